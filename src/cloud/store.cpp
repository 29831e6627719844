#include "cloud/store.hpp"

#include <algorithm>

namespace korvane::cloud {

std::string read_etag(const std::optional<std::string_view>& header) {
    if (!header) return {};
    for (char c : *header) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 || b > 0x7E) && b != '\t') return {};
    }
    std::string_view v = *header;
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(v);
}

std::uint32_t upload_timeout_secs(std::size_t body_size) {
    return 60 + static_cast<std::uint32_t>(std::min<std::size_t>(body_size / 32768, 840));
}

bool is_remote_blob_name(std::string_view name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string encode_cursor(std::string_view cursor) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : cursor) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace korvane::cloud
