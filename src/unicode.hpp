// Unicode helpers over UTF-8 text, backed by ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::unicode {

// Full lower-casing of the whole string (root locale), e.g. "İ" becomes "i̇".
std::string lower_full(std::string_view utf8);
// Canonical composition (NFC).
std::string nfc(std::string_view utf8);
// Number of UTF-16 code units the text takes (ill-formed bytes count as U+FFFD).
std::size_t utf16_length(std::string_view utf8);

}  // namespace korvane::unicode
