// JSON text for a web view whose script engine stores a string in one byte a character only
// when every character fits: one non-ASCII letter anywhere in a large reply doubles the memory
// the whole reply text and every string parsed from it take in the page.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// Appends `json` with every non-ASCII character written as a \u escape (a pair for one beyond
// the Basic Multilingual Plane), so the text is pure ASCII and parses to the same value. Bytes
// that are not UTF-8 become U+FFFD, as a lenient decoder would read them.
void append_ascii_json(std::string& out, std::string_view json);

}  // namespace korvane::platform
