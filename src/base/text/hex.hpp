// Bytes as hexadecimal text, the one encoder beside `ascii_hex_value` for reading digits back.
#pragma once

#include <span>
#include <string>

namespace korvane {

inline std::string hex_with(std::span<const unsigned char> bytes, const char* digits) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

inline std::string hex_lower(std::span<const unsigned char> bytes) {
    return hex_with(bytes, "0123456789abcdef");
}

inline std::string hex_upper(std::span<const unsigned char> bytes) {
    return hex_with(bytes, "0123456789ABCDEF");
}

}  // namespace korvane
