// The one test of whether a path lies within a root folder, and the path forms it compares:
// the vault's path checks and the configuration's folder checks share it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// "a\b" as "a/b".
std::string forward_slashes(std::string_view text);

// The path as UTF-8 text (bad bytes as U+FFFD) without a Windows verbatim prefix.
std::string strip_verbatim_prefix(const std::filesystem::path& path);

// The canonical form of an existing path (links followed), or none.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// The canonical form (links followed), or the path as given when that fails. Never fails.
std::filesystem::path canonicalize_plain(const std::filesystem::path& path);

// Whether `path` is `root` or lies under it, compared as text ('\' read as '/').
bool path_within_root(const std::filesystem::path& path, const std::filesystem::path& root,
                      bool case_insensitive);

}  // namespace korvane
