#include "platform/ascii_json.hpp"

#include <cstddef>
#include <string_view>

#include "base/text/ascii_run.hpp"
#include "base/text/utf8.hpp"

namespace korvane::platform {
namespace {

void put_unit(std::string& out, char16_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

void append_ascii_json(std::string& out, std::string_view json) {
    std::size_t at = ascii_run_end(json, 0);
    // Room for the worst case, so that a large reply is never copied as it grows: a byte above
    // 0x7F becomes at most six.
    std::size_t high = 0;
    for (std::size_t scan = at; scan < json.size(); scan = ascii_run_end(json, scan + 1)) ++high;
    out.reserve(out.size() + json.size() + 5 * high);
    // Outside strings JSON is ASCII, so every non-ASCII character lies inside a string, where
    // an escape stands for it.
    out.append(json.substr(0, at));
    while (at < json.size()) {
        const char32_t c = decode_next(json, at);
        if (c < 0x10000) {
            put_unit(out, static_cast<char16_t>(c));
        } else {
            const char32_t v = c - 0x10000;
            put_unit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            put_unit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
        const std::size_t end = ascii_run_end(json, at);
        out.append(json.substr(at, end - at));
        at = end;
    }
}

}  // namespace korvane::platform
