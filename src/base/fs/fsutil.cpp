#include "base/fs/fsutil.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/fs/flush_probe.hpp"
#include "base/parallel.hpp"
#include "base/runtime.hpp"
#include "base/text/percent.hpp"
#include "base/text/utf8.hpp"
#include "base/uuid.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;

std::function<void(FlushKind, const fs::path&)>& flush_probe() {
    static std::function<void(FlushKind, const fs::path&)> probe;
    return probe;
}

int flush(int fd, FlushKind kind, const fs::path& path) {
    if (flush_probe()) flush_probe()(kind, path);
    return ::fsync(fd);
}

// Waits before the second to fifth rename attempt.
constexpr std::array kReplaceRetryDelays = {40ms, 80ms, 160ms, 320ms};

// Another process holding the file shows up as a permission failure; those may clear.
bool is_transient(int err) {
    return err == EACCES || err == EPERM;
}

int rename_errno(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int rename_noreplace_errno(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                            : errno;
}

bool exists_following_links(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Either kind of existence: a dangling link still occupies its name.
bool name_taken(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::unexpected<CoreError> replace_failed(const fs::path& temp, int err) {
    ::unlink(temp.c_str());
    return fail(ErrorKind::Io, fmt::format("Failed to replace file: {}", os_error_text(err)));
}

std::unexpected<CoreError> already_exists(const fs::path& destination) {
    return fail(ErrorKind::AlreadyExists,
                fmt::format("Destination already exists: {}", path_display(destination)));
}

std::atomic<bool> noreplace_refused_for_testing{false};

constexpr std::string_view kMoveIntentMagic = "korvane-move 1\n";

// How a file system that cannot rename without replacing says so.
bool is_noreplace_refusal(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP;
}

std::unexpected<CoreError> rename_failed(const fs::path& source, const fs::path& destination,
                                         int err) {
    return fail(ErrorKind::Io,
                fmt::format("Failed to rename '{}' to '{}': {}", path_display(source),
                            path_display(destination), os_error_text(err)));
}

// A move is on disk only once both folders' entries are.
void sync_moved(const fs::path& source, const fs::path& destination) {
    sync_folder(destination.parent_path());
    if (source.parent_path() != destination.parent_path()) sync_folder(source.parent_path());
}

// The record: a magic line, the source relative to the destination's folder, and the
// destination's name, each ended by a NUL (which no path holds).
Result<fs::path> write_move_intent(const fs::path& source, const fs::path& destination) {
    const fs::path dir = destination.parent_path();
    const fs::path record =
        dir / fmt::format("{}{}{}", kMoveIntentPrefix, random_uuid_v4(), kMoveIntentSuffix);
    std::string text(kMoveIntentMagic);
    text += source.lexically_relative(dir).native();
    text += '\0';
    text += destination.filename().native();
    text += '\0';
    if (auto written = write_new_file(record, text); !written) {
        written.error().kind = ErrorKind::Io;
        return std::unexpected(std::move(written).error());
    }
    sync_folder(dir);
    return record;
}

void drop_move_intent(const fs::path& record) {
    ::unlink(record.c_str());
}

Status rename_fallback(const fs::path& source, const fs::path& destination) {
    if (name_taken(destination) || exists_following_links(destination))
        return already_exists(destination);
    // RENAME_NOREPLACE closes the gap between the check above and the rename: a destination
    // that appears meanwhile makes the rename fail instead of being replaced.
    // The file system refuses RENAME_NOREPLACE here, so the check above is all that keeps an
    // existing destination.
    const int err = rename_errno(source, destination);
    if (err == 0) {
        sync_moved(source, destination);
        return {};
    }
    return rename_failed(source, destination, err);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A short, stable digest of a name: tells apart the backups of long names that share the
// part that fits.
std::string name_digest(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return fmt::format("{:08x}", h);
}

// "." + the target's name (or `fallback`) + `suffix`, the name cut so that the whole fits the
// name limit. With `mark_cut`, a cut name also carries its digest so that it stays unique.
fs::path fitted_beside(const fs::path& target, std::string_view fallback, std::string_view suffix,
                       bool mark_cut) {
    const std::string name = target.filename().native();
    const bool usable = !name.empty() && name != "." && name != ".." && is_valid_utf8(name);
    const std::string_view shown = usable ? std::string_view(name) : fallback;
    const std::size_t room = kMaxNameBytes - 1 - suffix.size();
    if (shown.size() <= room) return target.parent_path() / fmt::format(".{}{}", shown, suffix);
    const std::string digest = mark_cut ? "~" + name_digest(shown) : std::string();
    return target.parent_path() /
           fmt::format(".{}{}{}", cut_name(shown, room - digest.size()), digest, suffix);
}

}  // namespace

std::string path_display(const fs::path& path) {
    return utf8_lossy(path.native());
}

std::string cut_name(std::string_view name, std::size_t max) {
    if (name.size() <= max) return std::string(name);
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

fs::path fs_replace_backup_path(const fs::path& target) {
    return fitted_beside(target, "file", ".bak.tmp", true);
}

fs::path temp_path_beside(const fs::path& target, std::string_view fallback) {
    return temp_path_beside(target, fallback, random_uuid_v4());
}

fs::path temp_path_beside(const fs::path& target, std::string_view fallback, std::string_view tag) {
    return fitted_beside(target, fallback, fmt::format(".{}.tmp", tag), false);
}

Status fs_replace(const fs::path& temp, const fs::path& target) {
    return fs_replace(temp, target, system_clock());
}

Status fs_replace(const fs::path& temp, const fs::path& target, Clock& clock) {
    // A rename onto a folder would otherwise end in the fallback below, which moves the
    // whole folder aside and puts the file in its place.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return replace_failed(temp, EISDIR);

    for (std::size_t attempt = 0;; ++attempt) {
        const int err = rename_errno(temp, target);
        if (err == 0) return {};
        if (!is_transient(err) || attempt == kReplaceRetryDelays.size()) break;
        sleep_for(clock, kReplaceRetryDelays[attempt]);
    }

    const fs::path backup = fs_replace_backup_path(target);
    const bool backup_held = exists_following_links(target) && rename_errno(target, backup) == 0;

    const int err = rename_errno(temp, target);
    if (err == 0) {
        if (backup_held) ::unlink(backup.c_str());
        return {};
    }
    if (backup_held) {
        if (const int restore_err = rename_errno(backup, target); restore_err != 0) {
            std::fputs(fmt::format("[fs_replace] Failed to restore backup {}: {}\n",
                                   path_display(backup), os_error_text(restore_err))
                           .c_str(),
                       stderr);
            return fail(ErrorKind::Io,
                        fmt::format("Failed to replace file and failed to restore backup. Backup "
                                    "is at '{}' and temp is at '{}': {}",
                                    path_display(backup), path_display(temp), os_error_text(err)));
        }
    }
    return replace_failed(temp, err);
}

Status move_by_hard_link(const fs::path& source, const fs::path& destination) {
    const int err = noreplace_refused_for_testing.load(std::memory_order_relaxed)
                        ? EINVAL
                        : rename_noreplace_errno(source, destination);
    if (err == 0) {
        sync_moved(source, destination);
        return {};
    }
    if (err == EEXIST) return already_exists(destination);
    if (!is_noreplace_refusal(err)) return rename_failed(source, destination, err);

    // This file system cannot rename without replacing. A file then moves in two steps, hard
    // link and unlink, with a record beside the destination so that opening the vault can
    // finish a move that was cut off between them.
    struct stat st {};
    if (::lstat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const fs::path record = TRY(write_move_intent(source, destination));
        const int link_err = ::link(source.c_str(), destination.c_str()) == 0 ? 0 : errno;
        if (link_err == 0) {
            const int unlink_err = ::unlink(source.c_str()) == 0 ? 0 : errno;
            if (unlink_err != 0) ::unlink(destination.c_str());
            sync_moved(source, destination);
            drop_move_intent(record);
            if (unlink_err == 0) return {};
            return fail(ErrorKind::Io,
                        fmt::format("Failed to remove source file after hard link: {}",
                                    os_error_text(unlink_err)));
        }
        drop_move_intent(record);
        if (link_err == EEXIST) return already_exists(destination);
        // No hard links here either: a checked rename is all that is left.
    }
    return rename_fallback(source, destination);
}

void set_noreplace_refused_for_testing(bool refused) {
    noreplace_refused_for_testing.store(refused, std::memory_order_relaxed);
}

bool is_move_intent_name(std::string_view name) {
    return name.starts_with(kMoveIntentPrefix) && name.ends_with(kMoveIntentSuffix);
}

void finish_move_intent(const fs::path& record, const fs::path& root) {
    const fs::path dir = record.parent_path();
    auto bytes = read_whole_file(record, false);
    // Only a record of ours, naming a destination in its own folder and a source that lies in
    // the vault, is acted on; anything else is dropped untouched.
    std::string_view text = bytes ? std::string_view(*bytes) : std::string_view();
    const bool ours = text.starts_with(kMoveIntentMagic);
    text.remove_prefix(ours ? kMoveIntentMagic.size() : text.size());
    const auto split = text.find('\0');
    if (ours && split != std::string_view::npos && text.ends_with('\0')) {
        const fs::path from = (dir / std::string(text.substr(0, split))).lexically_normal();
        const std::string to_name(text.substr(split + 1, text.size() - split - 2));
        const bool plain_name = !to_name.empty() && to_name != "." && to_name != ".." &&
                                to_name.find('/') == std::string::npos;
        std::error_code ec;
        const fs::path real_root = fs::canonical(root, ec);
        const fs::path real_from_dir = fs::canonical(from.parent_path(), ec);
        struct stat a {
        }, b{};
        if (plain_name && !ec && path_within(real_from_dir, real_root) &&
            ::lstat(from.c_str(), &a) == 0 && S_ISREG(a.st_mode) &&
            ::lstat((dir / to_name).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
            a.st_ino == b.st_ino) {
            // Cut off after the link: the destination holds the file, so the old name goes.
            ::unlink(from.c_str());
            sync_folder(from.parent_path());
        }
    }
    ::unlink(record.c_str());
    sync_folder(dir);
}

namespace {

Status write_new_file_as(const fs::path& path, std::string_view bytes, Durability durability,
                         unsigned mode, struct stat& st) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        const int err = errno;
        return fail(err == EEXIST ? ErrorKind::AlreadyExists : ErrorKind::Io, os_error_text(err));
    }
    int err = 0;
    if (!write_all(fd, bytes) ||
        (durability == Durability::Flushed && flush(fd, FlushKind::File, path) != 0) ||
        ::fstat(fd, &st) != 0)
        err = errno;
    // Only a start: a file system that cannot do it still flushes the file in full later.
    if (err == 0 && durability == Durability::Started)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(path.c_str());
        // A full disk, or a write the kernel refused part of, is never a taken name.
        return fail(io_error(err == EEXIST ? EIO : err));
    }
    if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) {
        ::unlink(path.c_str());
        return fail(ErrorKind::Io, "Write verification failed: byte length mismatch before rename");
    }
    return {};
}

}  // namespace

Status write_new_file(const fs::path& path, std::string_view bytes, Durability durability,
                      unsigned mode) {
    struct stat st {};
    return write_new_file_as(path, bytes, durability, mode, st);
}

Status write_new_file(const fs::path& path, std::string_view bytes, Durability durability,
                      struct ::stat& written) {
    return write_new_file_as(path, bytes, durability, 0666, written);
}

Status write_file_replacing(const fs::path& temp, const fs::path& target, std::string_view bytes,
                            Durability durability, unsigned mode) {
    if (auto written = write_new_file(temp, bytes, durability, mode); !written) {
        // The temporary name is ours alone; a taken one says nothing about the target.
        if (written.error().kind == ErrorKind::AlreadyExists) written.error().kind = ErrorKind::Io;
        return written;
    }
    TRY(fs_replace(temp, target));
    // The rename is durable only once the folder's entry is on disk as well.
    sync_folder(target.parent_path());
    return {};
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, std::string_view fallback,
                         unsigned mode) {
    return write_file_replacing(temp_path_beside(target, fallback), target, bytes,
                                Durability::Flushed, mode);
}

void sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    flush(fd, FlushKind::Folder, folder);
    ::close(fd);
}

int flush_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = flush(fd, FlushKind::File, path) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

int flush_open_file(int fd, const fs::path& path) {
    return flush(fd, FlushKind::File, path) == 0 ? 0 : errno;
}

void set_flush_probe_for_testing(std::function<void(FlushKind, const fs::path&)> probe) {
    flush_probe() = std::move(probe);
}

Result<fs::path> vault_own_folder(const fs::path& root, std::string_view name) {
    fs::path folder = root / name;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return folder;
        return fail(io_error(errno));
    }
    if (!S_ISDIR(st.st_mode))
        return fail(ErrorKind::OutsideVault,
                    fmt::format("The vault's {} is a link or not a folder; it is not used: {}",
                                name, path_display(folder)));
    return folder;
}

Result<fs::path> ensure_vault_own_folder(const fs::path& root, std::string_view name) {
    const fs::path folder = TRY(vault_own_folder(root, name));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        if (errno != ENOENT) return fail(io_error(errno));
        // The root itself is missing: it is the caller's own path, so it is made as asked.
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail(io_error(ec));
    }
    // Checked again: something may have taken the name between the look and the mkdir.
    return vault_own_folder(root, name);
}

std::expected<std::string, int> read_whole_file(const fs::path& path, bool follow_links) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::unexpected(errno);
    auto bytes = read_whole_fd(fd);
    ::close(fd);
    return bytes;
}

std::expected<std::string, int> read_whole_fd(int fd) {
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

void close_later(int fd) {
    run_later([fd] { ::close(fd); });
}

bool exists_nofollow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory_following(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_within(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

}  // namespace korvane
