// Showing entries in the file manager, and which vault-relative paths name existing files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

inline constexpr std::size_t kPathsExistLimit = 2000;

// One answer per path, in order: true only for an existing file (links followed). A path the
// resolver refuses answers false. More than 2000 paths is `Validation`.
Result<std::vector<bool>> check_paths_exist(const fs::path& root,
                                            const std::vector<std::string>& rels);

using Revealer = std::function<Status(const fs::path&)>;

// Shows an entry of the vault (the root for an empty `rel`).
Status reveal_entry(const fs::path& root, std::string_view rel, const Revealer& reveal);

// Shows an absolute path in the file manager if, links resolved, it is inside one of `allowed`
// (the vault, app data and logs, when they exist), so a page cannot reveal arbitrary files.
Status reveal_path(std::string_view abs_path, const std::vector<fs::path>& allowed,
                   const Revealer& reveal);

}  // namespace korvane::notes
