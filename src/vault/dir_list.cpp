/*
 * Lists one folder through the POSIX directory calls, without descending into subfolders or
 * sorting. Both public functions share one loop and differ only in whether every entry is stat-ed.
 * A failure while reading discards the entries gathered so far, so a caller gets a whole listing
 * or an error.
 */
#include "vault/dir_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace korvane::vault {

namespace {

EntryKind kind_of(mode_t mode) {
    return S_ISREG(mode) ? EntryKind::File
           : S_ISDIR(mode) ? EntryKind::Dir
           : S_ISLNK(mode) ? EntryKind::Link
                           : EntryKind::Other;
}

// The one folder walk of both listings. With `sizes`, every entry is stat-ed for its size and
// time; without, only an entry whose kind the folder listing does not give.
Result<std::vector<DirEntry>> list_entries(const std::filesystem::path& dir, bool sizes) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail(io_error(errno));
    const int dfd = ::dirfd(d);
    std::vector<DirEntry> out;
    for (;;) {
        // `readdir` returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            // Saved first, since `closedir` may overwrite errno.
            const int err = errno;
            ::closedir(d);
            if (err != 0) return fail(io_error(err));
            return out;
        }
        // Views the buffer of `readdir`, which the next call may reuse; the entry therefore takes
        // its own copy below.
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        if (sizes || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            // Looked up relative to the open folder, so no path has to be joined, and a link is
            // described itself instead of its target.
            if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                const int err = errno;
                ::closedir(d);
                return fail(io_error(err));
            }
            entry.kind = kind_of(st.st_mode);
            if (sizes) {
                entry.size = static_cast<std::uint64_t>(st.st_size);
                // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2'000'000'005.
                entry.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                                 st.st_mtim.tv_nsec;
            }
        } else {
            entry.kind = e->d_type == DT_REG   ? EntryKind::File
                         : e->d_type == DT_DIR ? EntryKind::Dir
                         : e->d_type == DT_LNK ? EntryKind::Link
                                               : EntryKind::Other;
        }
        entry.name = std::string(name);
        out.push_back(std::move(entry));
    }
}

}  // namespace

Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) {
    return list_entries(dir, true);
}

Result<std::vector<DirEntry>> list_dir_kinds(const std::filesystem::path& dir) {
    return list_entries(dir, false);
}

}  // namespace korvane::vault
