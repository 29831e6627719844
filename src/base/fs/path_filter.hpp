// Which paths of a vault are bookkeeping or hidden and so never count as notes.
#pragma once

#include <filesystem>
#include <string_view>

namespace korvane {

// True for a path outside `root`, for any component below the root that begins with "."
// (.korvane, .trash, .git, ...) and for "attachments" (any ASCII case) directly below the root.
// The root itself is not hidden. Paths are compared component by component with "/" and "\"
// both separating, since vaults are shared with Windows devices. Touches no file.
bool is_hidden_vault_path(const std::filesystem::path& root, const std::filesystem::path& path);

// The same answer for an entry named `name` in a folder that is not hidden itself, directly
// below the root or deeper, without splitting the whole path again: a walk asks it of every
// entry it meets.
bool is_hidden_vault_entry(std::string_view name, bool below_root);

}  // namespace korvane
