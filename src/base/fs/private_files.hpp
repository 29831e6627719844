// Files that hold the user's own words or settings outside the vault (note history, the
// configuration, the log) are readable by the user alone, whatever the process umask says.
#pragma once

#include <filesystem>
#include <system_error>

namespace korvane {

inline constexpr unsigned kPrivateFileMode = 0600;

// Creates the missing folders of `dir` with mode 0700; folders that exist are left as they are.
std::error_code create_private_folders(const std::filesystem::path& dir);

}  // namespace korvane
