/*
 * Creates a folder chain from the top down, then checks that its end is a folder.
 */
#include "base/fs/private_files.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace korvane {

std::error_code create_private_folders(const std::filesystem::path& dir) {
    std::filesystem::path so_far;
    for (const auto& part : dir) {
        so_far /= part;
        if (::mkdir(so_far.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return std::error_code(errno, std::generic_category());
    }
    std::error_code ec;
    // `EEXIST` is also given for a plain file, so the last name is checked here.
    if (!std::filesystem::is_directory(dir, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
}

}  // namespace korvane
