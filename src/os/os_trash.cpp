/*
 * Moves files to the desktop trash, lists what is there and puts entries back, using the
 * freedesktop layout of files/ for the content and info/ for one record per entry. Content moves
 * by rename, which cannot cross file systems, so trash_for picks the home trash or one at the top
 * of the file's own mount. Trashing writes the record before moving the file, and restoring moves
 * the file before removing the record. An interruption between the two steps therefore leaves a
 * record without a file, which read_item skips. Restoring finds its entry through the same listing
 * that callers get.
 */
#include "os/os_trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <system_error>

#include "base/fs/fsutil.hpp"
#include "base/text/percent.hpp"
#include "base/text/utf8.hpp"
#include "os/folders.hpp"

namespace korvane::os {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Bounds the search for a free name, so a crowded trash ends in an error rather than an endless
// loop.
constexpr int kMaxNameAttempts = 1000;

struct TrashLocation {
    fs::path dir;                    // holds files/ and info/
    std::optional<fs::path> topdir;  // set for a mount's own trash: its records are relative
};

std::unexpected<CoreError> trash_error(std::string_view reason) {
    return fail(ErrorKind::Io, fmt::format("Trash error: {}", reason));
}

// The record's date is local time without a zone, so the parser below must read it back as local
// time as well.
std::string local_time_text(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<std::int64_t> parse_local_time(std::string_view text) {
    std::tm tm{};
    int year = 0, month = 0;
    if (std::sscanf(std::string(text).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return std::nullopt;
    // The C calendar counts years from 1900 and months from 0: "2024-03-05T10:00:00" gives tm_year
    // 124 and tm_mon 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    // A negative value lets mktime work out whether daylight saving applied on that date; 0 would
    // shift summer times by an hour.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

Result<fs::path> home_trash_dir() {
    const auto data = data_home_dir();
    if (!data) return fail(ErrorKind::Io, "no home folder for the trash (HOME is not set)");
    return *data / "Trash";
}

bool is_own_private_folder(const fs::path& dir) {
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder fails the test even when it points at
    // a folder of the same user.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Creates the trash folder with its two sub-folders, private to the user.
Status ensure_trash_dir(const fs::path& dir) {
    std::error_code ec;
    // The error is not checked here because a missing parent makes the first mkdir below fail and
    // report it.
    fs::create_directories(dir.parent_path(), ec);
    // The order matters: the trash folder must exist, and be checked, before its sub-folders are
    // made in it.
    for (const fs::path& folder : {dir, dir / "files", dir / "info"}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(io_error(errno));
        // A link or someone else's folder in its place would let another user read or
        // redirect what we trash.
        if (!is_own_private_folder(folder)) return fail(io_error(EACCES));
    }
    return {};
}

// The mount point holding `path`: the highest ancestor on the same device.
fs::path mount_top(const fs::path& path, dev_t device) {
    // Climbs until the parent is on another device or the root is reached. For /mnt/usb/a/b with
    // /mnt on another device the answer is /mnt/usb. Callers pass a path with its links resolved,
    // because parent_path() works on the text alone.
    fs::path top = path;
    while (top.has_relative_path()) {
        const fs::path up = top.parent_path();
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// `device` is the device of the target itself. The home trash is chosen when it is on that device,
// otherwise the per-user trash at the top of the target's mount.
Result<TrashLocation> trash_for(const fs::path& target, dev_t device) {
    const fs::path home = TRY(home_trash_dir());
    std::error_code ec;
    fs::create_directories(home.parent_path(), ec);
    struct stat st {};
    // A home trash that does not exist yet would be created on its parent's device, so the parent
    // is asked instead.
    const fs::path probe = ::stat(home.c_str(), &st) == 0 ? home : home.parent_path();
    if (::stat(probe.c_str(), &st) == 0 && st.st_dev == device) {
        TRY(ensure_trash_dir(home));
        return TrashLocation{home, std::nullopt};
    }
    const fs::path top = mount_top(target.parent_path(), device);
    // For user 1000 and a mount at /mnt/usb this is /mnt/usb/.Trash-1000.
    const fs::path dir = top / fmt::format(".Trash-{}", ::getuid());
    TRY(ensure_trash_dir(dir));
    return TrashLocation{dir, top};
}

std::string info_text(const TrashLocation& trash, const fs::path& target) {
    // A mount's own trash stores the path relative to the mount, so its records stay true when the
    // disk is mounted elsewhere: /mnt/usb/docs/a.md is stored as docs/a.md.
    const std::string stored =
        trash.topdir ? target.lexically_relative(*trash.topdir).native() : target.native();
    return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", percent_encode_path(stored),
                       local_time_text(std::time(nullptr)));
}

// A name for the trash entry, kept short enough that its record's name still fits.
std::string trash_name(const std::string& base, int attempt) {
    const std::string suffix = attempt == 1 ? "" : fmt::format(".{}", attempt);
    // File names are limited to 255 bytes and the record adds ".trashinfo", 10 bytes. The first
    // attempt leaves 245 bytes for the base; the second, with ".2", leaves 243.
    std::size_t limit = 255 - kInfoSuffix.size() - suffix.size();
    std::string name = base;
    // A name that is too long is cut at the start of a UTF-8 character: the limit moves back while
    // the first byte to be dropped is a continuation byte.
    if (name.size() > limit) {
        while (limit > 0 && (static_cast<unsigned char>(name[limit]) & 0xC0) == 0x80) --limit;
        name.resize(limit);
    }
    return name + suffix;
}

// Reads one record into an item, or gives none when it cannot be used, so that one bad record does
// not spoil the listing. `info_name` must end in the suffix, which list_location checks, as the
// name in files/ is found by cutting it off.
std::optional<OsTrashItem> read_item(const TrashLocation& trash, const std::string& info_name) {
    OsTrashItem item;
    item.info_path = trash.dir / "info" / info_name;
    item.trashed_path =
        trash.dir / "files" / info_name.substr(0, info_name.size() - kInfoSuffix.size());
    struct stat st {};
    if (::lstat(item.trashed_path.c_str(), &st) != 0) return std::nullopt;  // a stale record
    std::ifstream file(item.info_path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string line;
    bool in_section = false;
    std::optional<std::string> stored;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // Keys count only inside this section; another section header switches them off again.
            in_section = line == "[Trash Info]";
        } else if (in_section && line.starts_with("Path=") && !stored) {
            stored = percent_decode_strict(std::string_view(line).substr(5));
            // A path that cannot be decoded makes the whole record unusable, since there would be
            // no place to restore to.
            if (!stored) return std::nullopt;
        } else if (in_section && line.starts_with("DeletionDate=")) {
            // A date that cannot be read becomes 0, so the entry is kept but counts as very old.
            item.deleted_at = parse_local_time(std::string_view(line).substr(13)).value_or(0);
        }
    }
    if (!stored || stored->empty()) return std::nullopt;
    fs::path original(*stored);
    if (original.is_relative()) {
        // Records in the home trash must be absolute, as there is no mount to resolve a relative
        // one against.
        if (!trash.topdir) return std::nullopt;
        original = *trash.topdir / original;
    }
    original = original.lexically_normal();
    item.name = original.filename().native();
    item.former_folder = original.parent_path();
    // The root, or a path ending in a slash, leaves no file name to show or restore.
    if (item.name.empty()) return std::nullopt;
    return item;
}

// Carries the record's modification time next to the item; list_os_trash sorts by it and then
// drops it.
struct Listed {
    OsTrashItem item;
    struct timespec written {};
};

Status list_location(const TrashLocation& trash, std::vector<Listed>& out) {
    const fs::path info = trash.dir / "info";
    DIR* dir = ::opendir(info.c_str());
    if (dir == nullptr) {
        // A trash folder that was never used has no info/, which means an empty listing and not a
        // failure.
        if (errno == ENOENT) return {};
        return fail(io_error(errno));
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // A file called just ".trashinfo" is skipped too: its entry name would be empty and point
        // at files/ itself.
        if (name.size() <= kInfoSuffix.size() || !name.ends_with(kInfoSuffix)) continue;
        auto item = read_item(trash, name);
        if (!item) continue;
        // Starts zeroed, so a record that disappears before stat gets time 0 and sorts first.
        struct stat st {};
        ::stat(item->info_path.c_str(), &st);
        out.push_back({std::move(*item), st.st_mtim});
    }
    ::closedir(dir);
    return {};
}

}  // namespace

fs::path canonical_or_plain(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (!ec) return canonical;
    const fs::path normal = fs::absolute(path, ec).lexically_normal();
    // The path itself may be gone, as a trashed file is. Its parent is then resolved and the last
    // name put back, so two spellings of a former location still compare equal. If the parent is
    // gone too, the absolute, lexically normal path has to do.
    const fs::path parent = fs::canonical(normal.parent_path(), ec);
    if (!ec && normal.has_filename()) return parent / normal.filename();
    return normal;
}

Status move_to_os_trash(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (ec) return trash_error(os_error_text(ec.value()));
    // A trailing slash is dropped, as "/a/b/" has no file name to trash under.
    if (!absolute.has_filename()) absolute = absolute.parent_path();
    // Links are resolved in the parent only. Resolving the whole path would trash the file a link
    // points to instead of the link.
    const fs::path parent = fs::canonical(absolute.parent_path(), ec);
    if (ec) return trash_error(os_error_text(ec.value()));
    const fs::path target = parent / absolute.filename();

    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return trash_error(os_error_text(errno));
    auto trash = trash_for(target, st.st_dev);
    if (!trash) return trash_error(trash.error().detail);

    const std::string base = target.filename().native();
    // Built once, so the path and deletion date stay the same however many names are tried.
    const std::string record = info_text(*trash, target);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        // For "a.md" the names tried are "a.md", "a.md.2", "a.md.3" and so on.
        const std::string name = trash_name(base, attempt);
        const fs::path info = trash->dir / "info" / (name + std::string(kInfoSuffix));
        // The record is created first and exclusively: it reserves the name in files/.
        if (auto created = write_new_file(info, record, Durability::Flushed, 0600); !created) {
            if (created.error().kind == ErrorKind::AlreadyExists) continue;
            return trash_error(created.error().detail);
        }
        const fs::path destination = trash->dir / "files" / name;
        // Content may sit in files/ without a record, so a reserved name can still be taken there.
        // RENAME_NOREPLACE refuses to overwrite it; the reservation is then withdrawn and the next
        // name tried.
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, destination.c_str(),
                        RENAME_NOREPLACE) == 0)
            return {};
        // Saved first, because the unlink that follows may change errno.
        const int err = errno;
        ::unlink(info.c_str());
        if (err != EEXIST) return trash_error(os_error_text(err));
    }
    return trash_error(os_error_text(EEXIST));
}

Result<std::vector<OsTrashItem>> list_os_trash(const fs::path& near) {
    std::vector<TrashLocation> locations;
    // Without a home folder the listing goes on with the mount's trash alone.
    if (auto home = home_trash_dir()) locations.push_back({*home, std::nullopt});
    const fs::path place = canonical_or_plain(near);
    struct stat st {};
    // `near` may no longer exist, so the climb goes to the closest ancestor that does and takes
    // that one's mount.
    for (fs::path probe = place;; probe = probe.parent_path()) {
        if (::stat(probe.c_str(), &st) == 0) {
            const fs::path top = mount_top(probe, st.st_dev);
            const fs::path dir = top / fmt::format(".Trash-{}", ::getuid());
            // Compared with links resolved, so one trash folder reached by two spellings is not
            // listed twice.
            const bool is_home = !locations.empty() && canonical_or_plain(locations.front().dir) ==
                                                           canonical_or_plain(dir);
            if (!is_home) locations.push_back({dir, top});
            break;
        }
        if (!probe.has_relative_path()) break;
    }

    std::vector<Listed> listed;
    for (const TrashLocation& location : locations)
        if (auto status = list_location(location, listed); !status)
            return fail(ErrorKind::Io, fmt::format("Trash list error: {}", status.error().detail));
    // readdir gives no useful order, so entries are sorted by when their record was written,
    // oldest first. The record's path decides between equal times and keeps the result repeatable.
    std::ranges::stable_sort(listed, [](const Listed& a, const Listed& b) {
        if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
        if (a.written.tv_nsec != b.written.tv_nsec) return a.written.tv_nsec < b.written.tv_nsec;
        return a.item.info_path < b.item.info_path;
    });
    std::vector<OsTrashItem> items;
    items.reserve(listed.size());
    for (Listed& entry : listed) items.push_back(std::move(entry.item));
    return items;
}

// Puts back the newest trashed entry that came from `former_location`; `rel` serves only the error
// message.
Status restore_from_os_trash(const fs::path& former_location, std::string_view rel) {
    const fs::path target = canonical_or_plain(former_location);
    std::vector<OsTrashItem> items = TRY(list_os_trash(former_location));
    std::erase_if(items, [&](const OsTrashItem& item) {
        const fs::path listed = item.former_location();
        // Either match is enough: the resolved form covers different spellings through links, the
        // plain one an exact match with the record.
        return !(canonical_or_plain(listed) == target || listed == former_location);
    });
    if (items.empty())
        return fail(ErrorKind::NotFound, fmt::format("No trash item found for: {}", rel));
    sort_by_deletion_time(items);
    // Taking the last item relies on sort_by_deletion_time putting the newest at the end. The
    // reference points into `items`, which must not change from here on.
    const OsTrashItem& latest = items.back();

    const fs::path destination = latest.former_location();
    const auto occupied = [&] {
        return fail(ErrorKind::AlreadyExists,
                    fmt::format("Trash restore error: Destination already exists: {}",
                                path_display(destination)));
    };
    struct stat st {};
    // lstat also notices a dangling link in the way. The rename still needs RENAME_NOREPLACE, as
    // something may appear there between the check and the move.
    if (::lstat(destination.c_str(), &st) == 0) return occupied();
    if (::renameat2(AT_FDCWD, latest.trashed_path.c_str(), AT_FDCWD, destination.c_str(),
                    RENAME_NOREPLACE) != 0) {
        // The former folder is not created here, so if it is gone the rename fails and is reported
        // as Io, with the entry still in the trash.
        if (errno == EEXIST) return occupied();
        return fail(ErrorKind::Io, fmt::format("Trash restore error: {}", os_error_text(errno)));
    }
    ::unlink(latest.info_path.c_str());
    return {};
}

}  // namespace korvane::os
