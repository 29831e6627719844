/*
 * Both encoders run one byte-wise loop that differs only in whether '/' is kept, and both decoders
 * rely on one escape parser, differing in what they do when it returns -1.
 */
#include "base/text/percent.hpp"

#include "base/text/ascii.hpp"

namespace korvane {
namespace {

constexpr bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string encode(std::string_view text, bool keep_slash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be negative, which would make the shift below index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || (keep_slash && c == '/')) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// The byte an escape at `i` stands for, or -1 when `text[i]` starts no valid escape.
int escaped_byte(std::string_view text, std::size_t i) {
    // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41"
    // passes and gives 4 * 16 + 1 = 65.
    if (text[i] != '%' || i + 2 >= text.size()) return -1;
    const int hi = ascii_hex_value(text[i + 1]), lo = ascii_hex_value(text[i + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string percent_encode_component(std::string_view text) {
    return encode(text, false);
}

std::string percent_encode_path(std::string_view path) {
    return encode(path, true);
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Tested first because escaped_byte also gives -1 for ordinary characters, which must not
        // fail the decoding.
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int byte = escaped_byte(text, i);
        if (byte < 0) return std::nullopt;
        out += static_cast<char>(byte);
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return out;
}

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = escaped_byte(text, i);
        if (byte < 0) {
            // Only this one byte is kept and scanning resumes at the next, so "%%41" becomes "%A".
            out += text[i];
            continue;
        }
        out += static_cast<char>(byte);
        i += 2;
    }
    return out;
}

}  // namespace korvane
