// A text quoted as a debug listing shows it, for error messages and panic texts.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// In double quotes, with quotes, backslashes, tab, line feed, carriage return and NUL escaped,
// and characters that cannot be seen (controls, soft hyphen, zero-width and direction marks,
// the byte-order mark) as \u{hex}; everything else, ill-formed bytes included, stays as it is.
std::string debug_quoted(std::string_view text);

}  // namespace korvane
