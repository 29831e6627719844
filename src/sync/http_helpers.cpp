/*
 * Puts an access token on a request and reads from an answer how long the server wants callers to
 * wait. Both functions work on their arguments alone.
 */
#include "sync/http_helpers.hpp"

#include <algorithm>
#include <charconv>

#include "base/text/ascii.hpp"

namespace korvane::sync {

net::HttpRequest bearer_header(net::HttpRequest request, std::string_view access_token) {
    request.headers.push_back({"Authorization", "Bearer " + std::string(access_token), true});
    return request;
}

std::optional<std::uint64_t> retry_after_header_secs(const std::vector<net::HttpHeader>& headers) {
    auto found = std::ranges::find_if(
        headers, [](const net::HttpHeader& h) { return ascii_iequals(h.name, "Retry-After"); });
    if (found == headers.end()) return std::nullopt;
    std::string_view text = found->value;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return std::nullopt;
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars takes no plus sign itself, so one is dropped here.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Parsing must stop exactly at the end: "120" gives 120, while "120s", "-5" and a number past
    // 64 bits give none.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace korvane::sync
