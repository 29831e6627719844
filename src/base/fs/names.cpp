/*
 * Decodes each candidate name from UTF-8 to UTF-32 and tests it against a `NameRules` table one
 * rule at a time. The first rule that fails ends the check with an `InvalidName` error, so the
 * order of the tests decides which message is reported. The two validators share the control,
 * illegal-character and reserved-name tests but differ in how they treat white space and length.
 * Ill-formed bytes are replaced before the character tests, so these judge the replaced text. No
 * file is touched and no state is kept.
 */
#include "base/fs/names.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <string>

#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

namespace korvane {
namespace {

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The first character of the rules' list that occurs, not the first one in the text.
std::optional<char32_t> first_illegal_char(std::u32string_view text, const NameRules& rules) {
    for (const char32_t c : rules.illegal_chars)
        if (text.find(c) != std::u32string_view::npos) return c;
    return std::nullopt;
}

std::unexpected<CoreError> invalid(std::string text) {
    return fail(ErrorKind::InvalidName, std::move(text));
}

}  // namespace

bool has_note_extension(std::string_view path) {
    return ascii_iends_with(path, ".md");
}

bool is_note_file_name(std::string_view name) {
    // More than three bytes means something stands before ".md".
    return name.size() > 3 && has_note_extension(name);
}

bool is_reserved_name(std::string_view name, const NameRules& rules) {
    // Without a period `find` gives `npos` and `substr` keeps the whole name. Trailing spaces are
    // dropped next, so "con .txt" is judged as "CON".
    std::u32string stem = utf8_to_u32_lossy(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == U' ') stem.pop_back();
    if (stem.empty()) return false;
    std::string folded;
    for (const char32_t c : stem) {
        if (c >= U'a' && c <= U'z') {
            folded += static_cast<char>(c - U'a' + U'A');
        } else if (c == U'\u00B9') {
            // The table lists plain digits only, so superscript one, two and three are folded onto
            // them: "com¹" becomes "COM1" and matches.
            folded += '1';
        } else if (c == U'\u00B2') {
            folded += '2';
        } else if (c == U'\u00B3') {
            folded += '3';
        } else {
            append_utf8(folded, c);
        }
    }
    return std::ranges::find(rules.reserved_names, folded) != rules.reserved_names.end();
}

Status validate_name(std::string_view name, const NameRules& rules) {
    const std::u32string chars = utf8_to_u32_lossy(name);
    const auto first = std::ranges::find_if_not(chars, unicode::is_white_space);
    if (first == chars.end()) return invalid("Name cannot be empty");
    // `chars.back()` is valid here because the check above has shown that there is at least one
    // character.
    if (first != chars.begin() || unicode::is_white_space(chars.back()))
        return invalid("Name cannot start or end with whitespace");
    if (rules.forbid_leading_period && chars.front() == U'.')
        return invalid("Name cannot start with a period");
    if (rules.forbid_trailing_period && chars.back() == U'.')
        return invalid("Name cannot end with a period");
    // Both limits are needed: a character beyond U+FFFF takes two UTF-16 units, so 101 of them
    // make 202 units and fail although they are only 101 characters.
    if (chars.size() > rules.max_name_chars ||
        unicode::utf16_length(chars) > rules.max_name_utf16_units)
        return invalid("Name exceeds maximum allowed length");
    if (std::ranges::any_of(chars, is_control)) return invalid("Name contains control characters");
    if (const auto c = first_illegal_char(chars, rules))
        return invalid(fmt::format("Name contains illegal character '{}'",
                                   to_utf8(std::u32string_view(&*c, 1))));
    if (is_reserved_name(name, rules))
        return invalid(fmt::format("'{}' is a reserved Windows filename", utf8_lossy(name)));
    return {};
}

Status validate_path_component(std::string_view component, const NameRules& rules) {
    const std::u32string chars = utf8_to_u32_lossy(component);
    // This has to come first, since `front()` and `back()` below need a character to look at.
    if (chars.empty()) return invalid("Path component cannot be empty");
    if (rules.forbid_leading_period && chars.front() == U'.')
        return invalid("Path component cannot start with a period");
    if (rules.forbid_trailing_period && chars.back() == U'.')
        return invalid("Path component cannot end with a period");
    // Only U+0020 at the end counts here; leading spaces are accepted, unlike in `validate_name`.
    if (rules.forbid_trailing_space && chars.back() == U' ')
        return invalid("Path component cannot end with whitespace");
    if (unicode::utf16_length(chars) > rules.max_component_utf16_units)
        return invalid(fmt::format("Path component exceeds {} UTF-16 code units",
                                   rules.max_component_utf16_units));
    if (std::ranges::any_of(chars, is_control))
        return invalid("Path component contains control characters");
    if (const auto c = first_illegal_char(chars, rules))
        return invalid(fmt::format("Path component contains illegal character '{}'",
                                   to_utf8(std::u32string_view(&*c, 1))));
    if (is_reserved_name(component, rules))
        return invalid(
            fmt::format("'{}' contains a reserved Windows device name", utf8_lossy(component)));
    return {};
}

}  // namespace korvane
