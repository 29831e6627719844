// The desktop's trash (freedesktop layout): moving files and folders in, listing them and
// putting them back. The home trash is $XDG_DATA_HOME/Trash; entries on other mounts go
// to $topdir/.Trash-$uid so that nothing is ever copied across file systems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::os {

namespace fs = std::filesystem;

struct OsTrashItem {
    fs::path trashed_path;        // the entry inside the trash's files/ folder
    fs::path info_path;           // its .trashinfo record
    std::string name;             // the name it had
    fs::path former_folder;       // the folder it was deleted from
    std::int64_t deleted_at = 0;  // seconds since the epoch

    fs::path former_location() const { return former_folder / name; }
};

// Moves a file or folder into the trash of its file system. `Io` "Trash error: {}".
Status move_to_os_trash(const fs::path& path);

// The items of the home trash and of the trash on the mount holding `near`, oldest
// deletion first (by the time their record was written). `Io` "Trash list error: {}".
Result<std::vector<OsTrashItem>> list_os_trash(const fs::path& near);

// Puts back the latest deletion from `former_location` (an already resolved path inside the
// vault; `rel` names it in messages). Never replaces anything: an occupied place gives
// `AlreadyExists` and moves nothing. No item: `NotFound` "No trash item found for: {rel}".
Status restore_from_os_trash(const fs::path& former_location, std::string_view rel);

// The canonical form of a path whose last component may not exist: the canonical parent
// joined with the name, or the path made lexically normal when even that fails.
fs::path canonical_or_plain(const fs::path& path);

}  // namespace korvane::os
