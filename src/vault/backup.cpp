/*
 * Writes a vault into one zip archive, building it under a ".part" name and moving it to its final
 * name once complete. vault_backup settles the source and destination, and run_vault_backup drives
 * the steps: claim a part file, walk the tree into a flat list, write that list through minizip,
 * then rewrite the central directory in place. The descriptor of the part file passes from step to
 * step, so who closes it depends on how far the run got. A step that fails before the archive is
 * in place removes the part file.
 */
#include "vault/backup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/fs/fsutil.hpp"
#include "base/json/writer.hpp"
#include "base/runtime.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "os/folders.hpp"
#include "os/os_trash.hpp"
#include "vault/dir_list.hpp"
#include "vault/open.hpp"

namespace korvane::vault {

namespace {

std::string progress_json(std::size_t done, std::size_t total) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("done");
    w.u64(done);
    w.key("total");
    w.u64(total);
    w.end_object();
    return out;
}

// Links are listed too, but write_archive passes over them and they are not part of the total.
struct BackupEntry {
    fs::path path;
    std::string name;  // relative to the root, '/' separated; folders end with '/'
    EntryKind kind;
};

// Dot names are left out, except a ".korvane" at any depth and the dot names directly inside a
// folder of that name. So ".git" is skipped and ".korvane/.x" is kept, but ".korvane/sub/.x" is
// not, because only the immediate parent is looked at.
bool archived_name(const std::string& name, const fs::path& dir) {
    if (!name.starts_with('.')) return true;
    return name == ".korvane" || dir.filename() == ".korvane";
}

// Walks depth first and appends to the shared list, each folder ahead of its contents. An
// unreadable folder fails the whole walk instead of leaving a gap in the backup.
Status collect(const fs::path& dir, const std::string& prefix, const fs::path* skip_inside,
               std::vector<BackupEntry>& out) {
    auto entries = list_dir(dir);
    if (!entries)
        return fail(ErrorKind::Io,
                    "Backup walk error: " + path_display(dir) + ": " + entries.error().detail);
    for (const DirEntry& e : *entries) {
        if (!archived_name(e.name, dir)) continue;
        const fs::path path = dir / e.name;
        // Set only when the destination lies inside the vault; it keeps earlier backups and the
        // part file now being written out of the archive. Paths are compared in canonical form
        // because skip_inside is canonical. An entry that cannot be resolved, such as a dangling
        // link, is not skipped here.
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

// Local time down to the millisecond: 5 March 2024, 14:07:09.042 gives "20240305-140709-042".
std::string backup_stamp() {
    const CivilTime t = local_civil(system_clock().now());
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second, t.nanosecond / 1'000'000);
}

// Nothing closes fd automatically. run_vault_backup closes it when the walk fails, and otherwise
// hands it to write_archive, which takes it over.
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
        // The archive name is checked as well, so that the final move does not land on an existing
        // backup. With "x.zip" or "x.zip.part" taken, the next try is "x-1.zip".
        if (exists_nofollow(archive) || exists_nofollow(part)) continue;
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return PartFile{archive, part, fd};
        // EEXIST means another process or call created the name after the check above, so the loop
        // goes on to the next number; other errors would repeat for each name and end the search.
        if (errno != EEXIST) return fail(io_error(errno));
    }
}

// Stands in for minizip's own open step and returns the stream passed as opaque. The archive thus
// goes into the very file that O_EXCL created, and the name given to zipOpen2_64 is never opened.
voidpf ZCALLBACK open_given_stream(voidpf opaque, const void*, int) {
    return opaque;
}

// ZIP_ERRNO says the cause is in errno, so this has to be called before anything else can change
// errno.
std::string zip_error_text(int code) {
    if (code == ZIP_ERRNO && errno != 0) return os_error_text(errno);
    return fmt::format("zip writer error {}", code);
}

// Owns the minizip handle and, through it, the stream and descriptor. Entries are written one at a
// time as begin, any number of writes, then end; finish completes the archive and reports errors
// that the destructor would drop.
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
        // The other callbacks remain the stdio ones, which work on a FILE pointer; that is why
        // opaque has to be the FILE itself.
        funcs.zopen64_file = open_given_stream;
        funcs.opaque = file;
        zipFile zip = zipOpen2_64("backup", APPEND_STATUS_CREATE, nullptr, &funcs);
        if (zip == nullptr) {
            std::fclose(file);
            return fail(ErrorKind::Io, "could not start the zip archive");
        }
        return ZipWriter(zip);
    }
    // The source is left null, so just one object closes the handle.
    ZipWriter(ZipWriter&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}
    ~ZipWriter() {
        if (zip_ != nullptr) zipClose(zip_, nullptr);
    }

    Status begin(const std::string& name, bool folder) {
        zip_fileinfo info{};
        // Each entry gets the same date, 1 January 1980 (tm_mon counts from 0), whatever the
        // file's own time is.
        info.tmz_date.tm_year = 1980;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        // The high 16 bits hold the Unix mode, which readers honour because the "made by" value
        // below names Unix (3) as host system; 0x10 is the DOS folder flag.
        info.external_fa = folder ? ((040755u << 16) | 0x10u) : (0100755u << 16);
        bool ascii = true;
        for (unsigned char c : name) ascii = ascii && c < 0x80;
        // Bit 11 marks the name as UTF-8 and is set only for names that need it. The final 1 asks
        // for ZIP64 local headers up front, since the size is not known when the header is written
        // and a file may pass 4 GiB. Folders are stored without compression, as they have no data.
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
        // Cleared so that zip_error_text cannot report an errno left over from an earlier call.
        errno = 0;
        // The handle is given up even when zipClose fails, so the destructor does not close it a
        // second time.
        const int rc = zipClose(std::exchange(zip_, nullptr), nullptr);
        if (rc != ZIP_OK) return fail(ErrorKind::Io, zip_error_text(rc));
        return {};
    }

  private:
    explicit ZipWriter(zipFile zip) : zip_(zip) {}
    zipFile zip_;
};

Status copy_into(ZipWriter& zip, const fs::path& path) {
    // O_NOFOLLOW makes the backup fail if the file was swapped for a link after the walk, rather
    // than archive what the link points to.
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

// ---- the central directory in ZIP64 form ----

constexpr std::uint32_t kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50, kLocator64Sig = 0x07064b50;
constexpr std::uint16_t kZip64Field = 0x0001;
// All ones in a 32-bit or 16-bit header field means that the real value stands in a ZIP64
// structure, so a real value equal to the limit needs ZIP64 too.
constexpr std::uint32_t kMax32 = 0xffffffff;
constexpr std::uint16_t kMax16 = 0xffff;

// Reads from the highest byte down: 50 4b 01 02 with width 4 gives 0x02014b50. There is no bounds
// check, so callers must have checked that at + width fits.
std::uint64_t get_le(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void put_le(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Overwrites in place and never grows the string, unlike put_le, which appends.
void set_le(std::string& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Returns exactly size bytes or fails; pread may deliver fewer at a time, hence the loop.
Result<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(io_error(errno));
        if (n == 0) return fail(ErrorKind::Io, "the archive ended early");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

Status write_at(int fd, std::uint64_t offset, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(io_error(errno));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status damaged() {
    return fail(ErrorKind::Io, "the zip writer left a damaged central directory");
}

// One central-directory record with version 4.5 needed and both sizes in a ZIP64 field (the
// header offset too when it needs one); other extra fields are kept.
Status rewrite_central_record(std::string_view cd, std::size_t& at, std::string& out) {
    // The fixed part of a record is 46 bytes and must be present before the three lengths inside
    // it can be read; the next check then covers the variable part.
    if (cd.size() - at < 46 || get_le(cd, at, 4) != kCentralSig) return damaged();
    const std::size_t name_len = get_le(cd, at + 28, 2), extra_len = get_le(cd, at + 30, 2),
                      comment_len = get_le(cd, at + 32, 2);
    if (cd.size() - at < 46 + name_len + extra_len + comment_len) return damaged();
    std::uint64_t compressed = get_le(cd, at + 20, 4), size = get_le(cd, at + 24, 4),
                  offset = get_le(cd, at + 42, 4);
    std::string kept_extra;
    const std::string_view extra = cd.substr(at + 46 + name_len, extra_len);
    for (std::size_t e = 0; e + 4 <= extra.size();) {
        const std::uint16_t id = get_le(extra, e, 2);
        const std::size_t len = get_le(extra, e + 2, 2);
        if (extra.size() - e - 4 < len) return damaged();
        if (id == kZip64Field) {
            // Its values stand, in this order, for the header fields that are all ones.
            std::size_t v = e + 4;
            // The order of this list matters: with only size and offset all ones, the field holds
            // 16 bytes, first the size and then the offset, and compressed keeps its header value.
            for (std::uint64_t* field : {&size, &compressed, &offset}) {
                if (*field != kMax32) continue;
                if (v + 8 > e + 4 + len) return damaged();
                *field = get_le(extra, v, 8);
                v += 8;
            }
        } else {
            // The old ZIP64 field is not kept, because a fresh one is written below and a record
            // must not carry two.
            kept_extra.append(extra.substr(e, 4 + len));
        }
        e += 4 + len;
    }
    // Small entries keep their sizes in the header as well, as in the local headers, since
    // some readers take the field's values only for header fields that are all ones. A large
    // entry marks both sizes, so the field's values stand in their documented order.
    const bool big_offset = offset >= kMax32;
    std::string record(cd.substr(at, 46));
    set_le(record, 6, 45, 2);
    // A large offset alone also marks both sizes, so that the 24-byte field lines up with three
    // marked header fields.
    if (big_offset || size >= kMax32 || compressed >= kMax32) {
        set_le(record, 20, kMax32, 4);
        set_le(record, 24, kMax32, 4);
    }
    if (big_offset) set_le(record, 42, kMax32, 4);
    const std::size_t zip64_len = big_offset ? 24 : 16;
    // The extra length is a 16-bit field. The 4 is the field's own id and length, so a small entry
    // with no other extra data gets 4 + 16 = 20 bytes.
    if (kept_extra.size() + 4 + zip64_len > kMax16) return damaged();
    set_le(record, 30, kept_extra.size() + 4 + zip64_len, 2);
    record.append(cd.substr(at + 46, name_len));
    put_le(record, kZip64Field, 2);
    put_le(record, zip64_len, 2);
    put_le(record, size, 8);
    put_le(record, compressed, 8);
    if (big_offset) put_le(record, offset, 8);
    record += kept_extra;
    record.append(cd.substr(at + 46 + name_len + extra_len, comment_len));
    out += record;
    // Moves the caller's position to the next record by the old lengths, not the new ones; it
    // stays put when the record is rejected.
    at += 46 + name_len + extra_len + comment_len;
    return {};
}

// minizip gives every local header the ZIP64 form but the central directory only for entries
// of 4 GiB or more; readers go by the central directory, so it is written again in that form,
// followed by a new end record.
Status central_directory_in_zip64_form(const fs::path& archive) {
    const int fd = ::open(archive.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(io_error(errno));
    // Closes the descriptor on every way out, including the early returns hidden in TRY.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(io_error(errno));
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    if (file_size < 22) return damaged();
    // The archive has no comment, so its end record is its last 22 bytes.
    const std::string end = TRY(read_at(fd, file_size - 22, 22));
    if (get_le(end, 0, 4) != kEndSig) return damaged();
    std::uint64_t count = get_le(end, 10, 2), cd_size = get_le(end, 12, 4),
                  cd_offset = get_le(end, 16, 4);
    std::uint16_t made_by = (3 << 8) | 45;
    // One marked value is enough to send the reader to the ZIP64 end record, which is found
    // through the 20-byte locator directly before the end record.
    if (count == kMax16 || cd_size == kMax32 || cd_offset == kMax32) {
        if (file_size < 22 + 20) return damaged();
        const std::string locator = TRY(read_at(fd, file_size - 22 - 20, 20));
        if (get_le(locator, 0, 4) != kLocator64Sig) return damaged();
        const std::string end64 = TRY(read_at(fd, get_le(locator, 8, 8), 56));
        if (get_le(end64, 0, 4) != kEnd64Sig) return damaged();
        made_by = static_cast<std::uint16_t>(get_le(end64, 12, 2));
        count = get_le(end64, 32, 8);
        cd_size = get_le(end64, 40, 8);
        cd_offset = get_le(end64, 48, 8);
    }
    // Subtracting after the first test, instead of adding the two values, keeps a huge cd_size
    // from wrapping round and passing.
    if (cd_offset > file_size || cd_size > file_size - cd_offset) return damaged();
    // The whole directory has to be in memory before writing starts, because the new one goes over
    // it at the same offset. The entry data ahead of that offset does not move, so the header
    // offsets in the records stay valid.
    const std::string cd = TRY(read_at(fd, cd_offset, cd_size));
    std::string out;
    // An estimate only: 20 bytes for the new field of a record with a small offset, and 56 + 20 +
    // 22 = 98 for the end structures.
    out.reserve(cd.size() + count * 20 + 98);
    for (std::size_t at = 0; at < cd.size();) TRY(rewrite_central_record(cd, at, out));
    // Taken before the end records are appended to the same string; later, out.size() would count
    // them as directory too.
    const std::uint64_t new_size = out.size();
    if (count >= kMax16 || new_size >= kMax32 || cd_offset >= kMax32) {
        const std::uint64_t end64_at = cd_offset + new_size;
        put_le(out, kEnd64Sig, 4);
        // The length this record declares leaves out its first 12 bytes: 56 - 12 = 44.
        put_le(out, 44, 8);
        put_le(out, made_by, 2);
        put_le(out, 45, 2);
        put_le(out, 0, 4);
        put_le(out, 0, 4);
        put_le(out, count, 8);
        put_le(out, count, 8);
        put_le(out, new_size, 8);
        put_le(out, cd_offset, 8);
        put_le(out, kLocator64Sig, 4);
        put_le(out, 0, 4);
        put_le(out, end64_at, 8);
        put_le(out, 1, 4);
    }
    put_le(out, kEndSig, 4);
    put_le(out, 0, 2);
    put_le(out, 0, 2);
    // Capping yields the all-ones marker exactly when the ZIP64 record was written above: 70000
    // entries are stored as 65535 here and as 70000 there.
    put_le(out, std::min<std::uint64_t>(count, kMax16), 2);
    put_le(out, std::min<std::uint64_t>(count, kMax16), 2);
    put_le(out, std::min<std::uint64_t>(new_size, kMax32), 4);
    put_le(out, std::min<std::uint64_t>(cd_offset, kMax32), 4);
    put_le(out, 0, 2);
    TRY(write_at(fd, cd_offset, out));
    // Cuts off what is left of the old ending if the new one is shorter, and flushes to disk
    // before the caller gives the archive its final name.
    if (::ftruncate(fd, static_cast<off_t>(cd_offset + out.size())) != 0 || ::fsync(fd) != 0)
        return fail(io_error(errno));
    return {};
}

// Takes over fd: whether it succeeds or fails, the descriptor is closed on return, through
// ZipWriter. The total must be the number of files in entries, without folders and links, or the
// last progress report is missed.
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
        // With 25 files, progress goes out at 10, 20 and 25; with none, nothing is sent. The
        // result of sending is ignored, so it cannot stop a backup.
        if (done % 10 == 0 || done == total)
            (void)host_emit(host, "backup-progress", progress_json(done, total));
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
    // Canonical forms are compared so that a link leading to the vault root is recognised as the
    // root. A folder below the root is accepted, and the walk then leaves it out.
    const fs::path canonical_root = os::canonical_or_plain(root);
    const fs::path canonical_dest = os::canonical_or_plain(dest);
    if (canonical_dest == canonical_root)
        return fail(ErrorKind::InvalidName, "Destination directory cannot be the vault root");
    const bool dest_inside = path_within(canonical_dest, canonical_root);

    const std::string name = vault_name(root);
    PartFile part = TRY(create_part_file(dest, name + "-backup-" + backup_stamp()));
    // Removes only the part file and returns the original error, even if the removal fails. It
    // does not close the descriptor, which the failed-walk branch below does itself.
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
    // Reopens the part file by path, which works only after write_archive has finished and closed
    // its stream.
    if (auto rewritten = central_directory_in_zip64_form(part.part); !rewritten)
        return cleanup(rewritten.error());
    if (auto placed = fs_replace(part.part, part.archive); !placed) return cleanup(placed.error());

    struct stat st {};
    // From here the archive is in place, so a failure is reported but the finished file stays.
    if (::stat(part.archive.c_str(), &st) != 0) return fail(io_error(errno));
    return BackupResult{path_display(part.archive), static_cast<std::uint64_t>(st.st_size), total,
                        format_rfc3339_local(system_clock().now())};
}

Result<BackupResult> vault_backup(const VaultHost& host, VaultState& state,
                                  std::string_view dest_dir) {
    const auto root = current_vault_root(state);
    if (!root) return fail(ErrorKind::NoVault);
    fs::path dest;
    // True for an empty string as well as for one of whitespace alone. Any other value is used as
    // given, without trimming.
    const bool blank = dest_dir.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
    if (!blank) {
        dest = fs::path(dest_dir);
    } else {
        if (auto documents = os::documents_dir()) {
            dest = *documents / "backups";
        } else {
            dest = TRY(os::app_data_dir()) / "backups";
        }
        std::error_code ec;
        // The error is not looked at here: if the folder is still absent, run_vault_backup tries
        // to create it again and reports the failure.
        fs::create_directories(dest, ec);
    }
    return run_vault_backup(host, *root, dest);
}

}  // namespace korvane::vault
