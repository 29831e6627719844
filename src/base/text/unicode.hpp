// Unicode helpers over UTF-8 text, backed by ICU.
//
// The per-code-point helpers take an ASCII fast path first: they run over every note on every
// search, and most note text is ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::unicode {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Full lower-casing of the whole string (root locale), e.g. "İ" becomes "i̇".
std::string lower_full(std::string_view utf8);
// Canonical composition (NFC).
std::string nfc(std::string_view utf8);
bool is_nfc(std::string_view utf8);
// Number of UTF-16 code units the text takes (ill-formed bytes count as U+FFFD).
std::size_t utf16_length(std::string_view utf8);
std::size_t utf16_length(std::u32string_view code_points);
// UTF-16 offset of a byte position in UTF-8 text.
inline std::size_t utf16_offset(std::string_view utf8, std::size_t byte_pos) {
    return utf16_length(utf8.substr(0, byte_pos));
}

bool is_ascii(std::string_view text);

// The text with A-Z lowered and every other byte kept (for names and keywords that are ASCII
// by definition; use lower_full for user text).
std::string ascii_lower(std::string_view text);

// Decodes the code point at `pos` and moves `pos` past it. An ill-formed sequence yields
// U+FFFD and consumes its maximal ill-formed prefix (at least one byte).
char32_t decode_next(std::string_view text, std::size_t& pos);
// Decodes the code point that ends at `pos` and moves `pos` back to its first byte.
char32_t decode_prev(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t code_point);
std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);

// The White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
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
