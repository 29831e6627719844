#include "vault/dir_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace korvane::vault {

Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail(io_error(errno));
    const int dfd = ::dirfd(d);
    std::vector<DirEntry> out;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            const int err = errno;
            ::closedir(d);
            if (err != 0) return fail(io_error(err));
            return out;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            const int err = errno;
            ::closedir(d);
            return fail(io_error(err));
        }
        DirEntry entry;
        entry.name = std::string(name);
        entry.kind = S_ISREG(st.st_mode)   ? EntryKind::File
                     : S_ISDIR(st.st_mode) ? EntryKind::Dir
                     : S_ISLNK(st.st_mode) ? EntryKind::Link
                                           : EntryKind::Other;
        entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.mtime_ns =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        out.push_back(std::move(entry));
    }
}

Result<std::vector<DirEntry>> list_dir_kinds(const std::filesystem::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail(io_error(errno));
    const int dfd = ::dirfd(d);
    std::vector<DirEntry> out;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            const int err = errno;
            ::closedir(d);
            if (err != 0) return fail(io_error(err));
            return out;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        switch (e->d_type) {
            case DT_REG: entry.kind = EntryKind::File; break;
            case DT_DIR: entry.kind = EntryKind::Dir; break;
            case DT_LNK: entry.kind = EntryKind::Link; break;
            case DT_UNKNOWN: {
                struct stat st {};
                if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;
                    const int err = errno;
                    ::closedir(d);
                    return fail(io_error(err));
                }
                entry.kind = S_ISREG(st.st_mode)   ? EntryKind::File
                             : S_ISDIR(st.st_mode) ? EntryKind::Dir
                             : S_ISLNK(st.st_mode) ? EntryKind::Link
                                                   : EntryKind::Other;
                break;
            }
            default: entry.kind = EntryKind::Other; break;
        }
        entry.name = std::string(name);
        out.push_back(std::move(entry));
    }
}

}  // namespace korvane::vault
