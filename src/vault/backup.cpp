#include "vault/backup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "fsutil.hpp"
#include "platform/folders.hpp"
#include "platform/os_trash.hpp"
#include "runtime.hpp"
#include "timefmt.hpp"
#include "utf8.hpp"
#include "vault/dir_list.hpp"
#include "vault/open.hpp"

namespace korvane::vault {

namespace {

struct BackupEntry {
    fs::path path;
    std::string name;  // relative to the root, '/' separated; folders end with '/'
    EntryKind kind;
};

bool archived_name(const std::string& name, const fs::path& dir) {
    if (!name.starts_with('.')) return true;
    return name == ".korvane" || dir.filename() == ".korvane";
}

Status collect(const fs::path& dir, const std::string& prefix, const fs::path* skip_inside,
               std::vector<BackupEntry>& out) {
    auto entries = list_dir(dir);
    if (!entries)
        return fail(ErrorKind::Io,
                    "Backup walk error: " + path_display(dir) + ": " + entries.error().detail);
    for (const DirEntry& e : *entries) {
        if (!archived_name(e.name, dir)) continue;
        const fs::path path = dir / e.name;
        if (skip_inside != nullptr) {
            std::error_code ec;
            const fs::path canonical = fs::canonical(path, ec);
            if (!ec && path_within(canonical, *skip_inside)) continue;
        }
        // Pipes, sockets and devices would block or make no sense in an archive.
        if (e.kind == EntryKind::Other) continue;
        const std::string name = prefix + e.name;
        if (e.kind == EntryKind::Dir) {
            out.push_back({path, name + "/", e.kind});
            TRY(collect(path, name + "/", skip_inside, out));
        } else {
            out.push_back({path, name, e.kind});
        }
    }
    return {};
}

std::string backup_stamp() {
    const CivilTime t = local_civil(system_clock().now());
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second, t.nanosecond / 1'000'000);
}

struct PartFile {
    fs::path archive;
    fs::path part;
    int fd = -1;
};

// The first free archive name whose ".part" file this call could create itself, so two
// backups started together never share a temporary file.
Result<PartFile> create_part_file(const fs::path& dest, const std::string& base) {
    for (unsigned n = 0;; ++n) {
        const std::string name = n == 0 ? base + ".zip" : fmt::format("{}-{}.zip", base, n);
        const fs::path archive = dest / name;
        const fs::path part = dest / (name + ".part");
        if (exists_nofollow(archive) || exists_nofollow(part)) continue;
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return PartFile{archive, part, fd};
        if (errno != EEXIST) return fail(io_error(errno));
    }
}

voidpf ZCALLBACK open_given_stream(voidpf opaque, const void*, int) {
    return opaque;
}

std::string zip_error_text(int code) {
    if (code == ZIP_ERRNO && errno != 0) return os_error_text(errno);
    return fmt::format("zip writer error {}", code);
}

class ZipWriter {
  public:
    static Result<ZipWriter> open(int fd) {
        FILE* file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            const int err = errno;
            ::close(fd);
            return fail(io_error(err));
        }
        zlib_filefunc64_def funcs;
        fill_fopen64_filefunc(&funcs);
        funcs.zopen64_file = open_given_stream;
        funcs.opaque = file;
        zipFile zip = zipOpen2_64("backup", APPEND_STATUS_CREATE, nullptr, &funcs);
        if (zip == nullptr) {
            std::fclose(file);
            return fail(ErrorKind::Io, "could not start the zip archive");
        }
        return ZipWriter(zip);
    }
    ZipWriter(ZipWriter&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}
    ~ZipWriter() {
        if (zip_ != nullptr) zipClose(zip_, nullptr);
    }

    Status begin(const std::string& name, bool folder) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 1980;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        info.external_fa = folder ? ((040755u << 16) | 0x10u) : (0100755u << 16);
        bool ascii = true;
        for (unsigned char c : name) ascii = ascii && c < 0x80;
        const int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                               nullptr, folder ? 0 : Z_DEFLATED, 6, 0, -MAX_WBITS,
                                               DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                               (3 << 8) | 45, ascii ? 0 : (1 << 11), 1);
        if (rc != ZIP_OK) return fail(ErrorKind::Io, zip_error_text(rc));
        return {};
    }
    Status write(const char* data, std::size_t size) {
        const int rc = zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size));
        if (rc != ZIP_OK) return fail(ErrorKind::Io, zip_error_text(rc));
        return {};
    }
    Status end() {
        const int rc = zipCloseFileInZip(zip_);
        if (rc != ZIP_OK) return fail(ErrorKind::Io, zip_error_text(rc));
        return {};
    }
    Status finish() {
        errno = 0;
        const int rc = zipClose(std::exchange(zip_, nullptr), nullptr);
        if (rc != ZIP_OK) return fail(ErrorKind::Io, zip_error_text(rc));
        return {};
    }

  private:
    explicit ZipWriter(zipFile zip) : zip_(zip) {}
    zipFile zip_;
};

Status copy_into(ZipWriter& zip, const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(io_error(errno));
    std::array<char, 64 * 1024> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(io_error(err));
        }
        if (n == 0) break;
        if (auto w = zip.write(buf.data(), static_cast<std::size_t>(n)); !w) {
            ::close(fd);
            return w;
        }
    }
    ::close(fd);
    return {};
}

Status write_archive(const VaultHost& host, int fd, const std::vector<BackupEntry>& entries,
                     std::uint32_t total) {
    ZipWriter zip = TRY(ZipWriter::open(fd));
    std::uint32_t done = 0;
    for (const BackupEntry& e : entries) {
        if (e.kind == EntryKind::Link) continue;
        if (e.kind == EntryKind::Dir) {
            TRY(zip.begin(e.name, true));
            TRY(zip.end());
            continue;
        }
        TRY(zip.begin(e.name, false));
        TRY(copy_into(zip, e.path));
        TRY(zip.end());
        ++done;
        if (done % 10 == 0 || done == total)
            (void)host_emit(host, "backup-progress",
                            fmt::format(R"({{"done":{},"total":{}}})", done, total));
    }
    return zip.finish();
}

}  // namespace

Result<BackupResult> run_vault_backup(const VaultHost& host, const fs::path& root,
                                      const fs::path& dest) {
    std::error_code ec;
    if (!exists_nofollow(dest)) {
        fs::create_directories(dest, ec);
        if (ec) return fail(io_error(ec));
    }
    const fs::path canonical_root = platform::canonical_or_plain(root);
    const fs::path canonical_dest = platform::canonical_or_plain(dest);
    if (canonical_dest == canonical_root)
        return fail(ErrorKind::InvalidName, "Destination directory cannot be the vault root");
    const bool dest_inside = path_within(canonical_dest, canonical_root);

    const std::string name = vault_name(root);
    PartFile part = TRY(create_part_file(dest, name + "-backup-" + backup_stamp()));
    auto cleanup = [&](CoreError error) -> Result<BackupResult> {
        fs::remove(part.part, ec);
        return fail(std::move(error));
    };

    std::vector<BackupEntry> entries;
    if (auto walked = collect(root, "", dest_inside ? &canonical_dest : nullptr, entries);
        !walked) {
        ::close(part.fd);
        return cleanup(walked.error());
    }
    std::uint32_t total = 0;
    for (const BackupEntry& e : entries)
        if (e.kind == EntryKind::File) ++total;

    if (auto written = write_archive(host, part.fd, entries, total); !written)
        return cleanup(written.error());
    if (auto placed = fs_replace(part.part, part.archive); !placed) return cleanup(placed.error());

    struct stat st {};
    if (::stat(part.archive.c_str(), &st) != 0) return fail(io_error(errno));
    return BackupResult{path_display(part.archive), static_cast<std::uint64_t>(st.st_size), total,
                        format_rfc3339_local(system_clock().now())};
}

Result<BackupResult> vault_backup(const VaultHost& host, VaultState& state,
                                  std::string_view dest_dir) {
    const auto root = current_vault_root(state);
    if (!root) return fail(ErrorKind::NoVault);
    fs::path dest;
    const bool blank = dest_dir.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
    if (!blank) {
        dest = fs::path(dest_dir);
    } else {
        if (auto documents = platform::documents_dir()) {
            dest = *documents / "backups";
        } else {
            dest = TRY(platform::app_data_dir()) / "backups";
        }
        std::error_code ec;
        fs::create_directories(dest, ec);
    }
    return run_vault_backup(host, *root, dest);
}

}  // namespace korvane::vault
