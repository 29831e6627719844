// Unicode helpers over UTF-8 text, backed by ICU.
//
// The per-code-point helpers take an ASCII fast path first: they run over every note on every
// search, and most note text is ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text/utf8.hpp"

namespace korvane::unicode {

// Full lower-casing of the whole string (root locale), e.g. "İ" becomes "i̇".
std::string lower_full(std::string_view utf8);
// Canonical composition (NFC).
std::string nfc(std::string_view utf8);
bool is_nfc(std::string_view utf8);
// True when every code point is well-formed, passes the NFC quick check and combines with
// nothing before it, so the text is in NFC; false says nothing either way. `path` picks the
// body that passes over ASCII (see scan_path.hpp).
bool passes_nfc_quick_check(std::string_view utf8, ScanPath path = best_scan_path());
// What one pass over bytes tells, each character decoded once: whether they are valid UTF-8
// (is_valid_utf8) and, when they are, whether they pass the NFC quick check as
// passes_nfc_quick_check does.
struct Utf8Checks {
    bool valid = true;
    bool nfc_quick = true;

    friend bool operator==(const Utf8Checks&, const Utf8Checks&) = default;
};
Utf8Checks check_utf8_and_nfc(std::string_view bytes, ScanPath path = best_scan_path());
// Number of UTF-16 code units the text takes (ill-formed bytes count as U+FFFD).
std::size_t utf16_length(std::string_view utf8);
std::size_t utf16_length(std::u32string_view code_points);
// UTF-16 offset of a byte position in UTF-8 text.
inline std::size_t utf16_offset(std::string_view utf8, std::size_t byte_pos) {
    return utf16_length(utf8.substr(0, byte_pos));
}

bool is_ascii(std::string_view text);

// Unicode's White_Space property, written out as ranges so that it is constexpr and needs no
// ICU call.
constexpr bool is_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}

// The first code point of the full lower-case mapping, so that folding keeps positions
// (U+0130 becomes plain "i").
char32_t lower_first(char32_t c);

// Removal of White_Space from the ends of UTF-8 text.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool starts_with_white_space(std::string_view text);

}  // namespace korvane::unicode
