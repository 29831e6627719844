// Character scanning shared by the redaction passes and the report.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"

namespace korvane::diagnostics_scan {

struct Decoded {
    char32_t cp;  // U+FFFD for an ill-formed sequence
    std::size_t len;
};

inline Decoded decode_at(std::string_view s, std::size_t i) {
    std::size_t next = i;
    const char32_t cp = decode_next(s, next);
    return {cp, next - i};
}

using unicode::is_white_space;

// Position of the first character at or after `from` that `stop` accepts, or the end.
template <class Stop>
std::size_t find_stop(std::string_view s, std::size_t from, Stop stop) {
    std::size_t i = from;
    while (i < s.size()) {
        const Decoded d = decode_at(s, i);
        if (stop(d.cp)) return i;
        i += d.len;
    }
    return s.size();
}

inline std::size_t skip_ws(std::string_view s, std::size_t from) {
    return find_stop(s, from, [](char32_t c) { return !is_white_space(c); });
}

}  // namespace korvane::diagnostics_scan
