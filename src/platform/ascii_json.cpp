#include "platform/ascii_json.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/text/utf8.hpp"

namespace korvane::platform {
namespace {

void put_unit(std::string& out, char16_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string ascii_json(std::string json) {
    const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    const auto first = std::find_if(json.begin(), json.end(), high);
    if (first == json.end()) return json;
    // Outside strings JSON is ASCII, so every non-ASCII character lies inside a string, where
    // an escape stands for it.
    const std::string_view text(json);
    std::string out;
    out.reserve(json.size() + json.size() / 16);
    std::size_t at = static_cast<std::size_t>(first - json.begin());
    out.append(text.substr(0, at));
    while (at < text.size()) {
        if (!high(text[at])) {
            const auto next =
                std::find_if(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), high);
            const auto end = static_cast<std::size_t>(next - text.begin());
            out.append(text.substr(at, end - at));
            at = end;
            continue;
        }
        const char32_t c = decode_next(text, at);
        if (c < 0x10000) {
            put_unit(out, static_cast<char16_t>(c));
        } else {
            const char32_t v = c - 0x10000;
            put_unit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            put_unit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

}  // namespace korvane::platform
