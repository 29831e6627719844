// Folders that must never become a vault: drive roots, the home folder itself, system and
// program folders, and the application's own configuration, data and logs folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "os/folders.hpp"

namespace korvane {

// The form in which locations are compared: a Windows verbatim prefix dropped, UTF-8,
// '\' read as '/', "." and ".." resolved lexically, full Unicode lower case, no trailing '/'.
// "/" becomes the empty text.
std::string compare_form(std::string_view path);

// A path that only Windows knows (a drive letter or a leading "\\"): such a candidate is
// compared as written instead of being made absolute here.
bool is_windows_only_path(std::string_view path);

// The compare form of an environment variable's value; nothing when unset or not UTF-8.
std::optional<std::string> normalize_for_compare(const char* variable);

// Each takes a candidate in compare form and answers a refusal text or nothing.
std::optional<std::string_view> check_drive_root(std::string_view candidate);
std::optional<std::string_view> check_profile_dirs(std::string_view candidate);
std::optional<std::string_view> check_vault_location(
    std::string_view candidate, std::string_view app_id = os::app_identifier());

// The whole guard for a folder: made absolute, links resolved where they exist, then the
// drive-root, profile and location checks in this order. A refusal is `InvalidName`.
Status guard_vault_location(const std::filesystem::path& folder,
                            std::string_view app_id = os::app_identifier());

}  // namespace korvane
