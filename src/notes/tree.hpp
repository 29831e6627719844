// The vault as one tree of folders and Markdown notes, bounded in depth and breadth.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "notes/results.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

// Folders nested deeper than this below the root are listed with no children.
inline constexpr int kTreeMaxDepth = 20;
// At most this many directory entries are examined per scan.
inline constexpr std::uint64_t kTreeMaxEntries = 20000;

// Hidden entries (a leading "."), the root's "attachments", links, other files and names a
// rel cannot express are left out. Folders come first; names sort without case.
Result<TreeNode> scan_tree(const fs::path& root, Clock& clock = system_clock());

// Stable: folders first, then by full lower-case name as UTF-8 bytes.
void sort_tree_nodes(std::vector<TreeNode>& nodes);

// The JSON of `scan_tree`'s tree, the reply of `tree_scan`, written as the folders are read.
Result<std::string> scan_tree_json(const fs::path& root, Clock& clock = system_clock());

}  // namespace korvane::notes
