/*
 * Decodes the text one character at a time and appends a short escape, a hex escape or the
 * character's own bytes to a single output string.
 */
#include "base/text/debug_quoted.hpp"

#include <charconv>

#include "base/text/utf8.hpp"

namespace korvane {

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        // decode_next moves `i` past the character, so `start` keeps where its bytes begin.
        std::size_t start = i;
        const char32_t cp = decode_next(s, i);
        switch (cp) {
            case '\0':
                out += "\\0";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        bool invisible = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
                         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
        if (invisible) {
            char buf[16];
            auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
            out += "\\u{";
            out.append(buf, r.ptr);
            out += '}';
        } else {
            // Copying the source bytes rather than re-encoding `cp` keeps ill-formed input
            // unchanged.
            out.append(s.substr(start, i - start));
        }
    }
    out += '"';
    return out;
}

}  // namespace korvane
