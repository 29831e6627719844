// The rules every new file or folder name, and every component of a vault-relative path,
// must follow so that a vault stays usable on Windows file systems too.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace korvane {

struct NameRules {
    std::array<char32_t, 9> illegal_chars;
    std::array<std::string_view, 26> reserved_names;
    std::uint64_t max_component_utf16_units;
    std::uint64_t max_name_chars;
    std::uint64_t max_name_utf16_units;
    bool forbid_leading_period;
    bool forbid_trailing_period;
    bool forbid_trailing_space;
};

inline constexpr NameRules NAME_RULES{
    .illegal_chars = {U'\\', U'/', U':', U'*', U'?', U'"', U'<', U'>', U'|'},
    .reserved_names = {"CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2",   "COM3",   "COM4",
                       "COM5", "COM6", "COM7", "COM8", "COM9", "LPT0", "LPT1",   "LPT2",   "LPT3",
                       "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"},
    .max_component_utf16_units = 255,
    .max_name_chars = 200,
    .max_name_utf16_units = 200,
    .forbid_leading_period = true,
    .forbid_trailing_period = true,
    .forbid_trailing_space = true,
};

// A single new file or folder name (a note's name includes its ".md"). `InvalidName`
// with the text of the first rule that fails.
Status validate_name(std::string_view name, const NameRules& rules = NAME_RULES);

// One ordinary component of a vault-relative path. `InvalidName` as above.
Status validate_path_component(std::string_view component, const NameRules& rules = NAME_RULES);

// Ends in ".md" in any ASCII case. Only ASCII letters lower-case to "md", so no Unicode case
// folding is needed.
bool has_note_extension(std::string_view path);
// A Markdown note: the note extension after a name (a file named just ".md" is not a note).
bool is_note_file_name(std::string_view name);

// Whether the part before the first period names a Windows device (CON, com¹, LPT0...).
bool is_reserved_name(std::string_view name, const NameRules& rules = NAME_RULES);

}  // namespace korvane
