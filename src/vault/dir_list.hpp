// One folder's entries in the order the file system lists them, typed without following
// links. The vault's walks (counting, repairs, copy, backup) share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace korvane::vault {

enum class EntryKind { File, Dir, Link, Other };

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
    std::uint64_t size = 0;  // as lstat reports it
    std::int64_t mtime_ns = 0;
};

// `Io` with the system's text when the folder cannot be opened or read. An entry that
// vanishes while listed is left out.
Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir);

// The same names and kinds, with no size or time: the kind comes from the folder listing itself
// where the file system gives it, so most entries cost no stat at all.
Result<std::vector<DirEntry>> list_dir_kinds(const std::filesystem::path& dir);

}  // namespace korvane::vault
