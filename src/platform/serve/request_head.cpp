/*
 * Reads the start of an HTTP/1.x request from raw bytes, before its body is handled. The length
 * function tells whether the closing blank line has arrived and how many bytes the head takes; the
 * parser turns such a head into a request line, headers and body facts, or gives nothing if it is
 * malformed. Header and query lookups then work on the result.
 */
#include "platform/serve/request_head.hpp"

#include <charconv>

#include "base/text/ascii.hpp"
#include "vault/asset_scope.hpp"
#include "vault/dir_list.hpp"

namespace korvane::platform {
// Names match without regard to case, and the first of repeated headers wins.
std::optional<std::string_view> RequestHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (ascii_iequals(key, name)) return value;
    return std::nullopt;
}

std::optional<std::size_t> request_head_length(std::string_view bytes) {
    auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    // The 4 counts the blank line's own bytes: "GET / HTTP/1.1" followed by it ends at 14 and
    // gives 18.
    return end + 4;
}

std::optional<RequestHead> parse_request_head(std::string_view head) {
    RequestHead out;
    auto line_end = head.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view line = head.substr(0, line_end);
    auto first = line.find(' ');
    auto last = line.rfind(' ');
    // Two separate spaces are required: in "GET /a HTTP/1.1" they stand at 3 and 6, which leaves a
    // target of 6 - 3 - 1 = 2 characters.
    if (first == std::string_view::npos || first == last || first == 0) return std::nullopt;
    out.method = line.substr(0, first);
    out.target = line.substr(first + 1, last - first - 1);
    out.version = line.substr(last + 1);
    if (out.target.empty() || !out.version.starts_with("HTTP/1.")) return std::nullopt;

    std::optional<std::size_t> length;
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
        auto end = head.find("\r\n", pos);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view field = head.substr(pos, end - pos);
        pos = end + 2;
        if (field.empty()) break;
        auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view name = field.substr(0, colon);
        std::string_view value = trim_ows(field.substr(colon + 1));
        // Refuses "Host : x" as well as a folded line, which starts with a blank.
        if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
        out.headers.emplace_back(name, value);
        if (ascii_iequals(name, "Content-Length")) {
            std::size_t n = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The whole value must be digits that fit: "12a" stops early, "-1" does not parse and
            // a number too large sets the error.
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size())
                return std::nullopt;
            // Repeated lengths pass only if they agree, so the body has one size.
            if (length && *length != n) return std::nullopt;
            length = n;
        } else if (ascii_iequals(name, "Transfer-Encoding")) {
            out.chunked = true;
        } else if (ascii_iequals(name, "Expect")) {
            out.expects_continue = ascii_iequals(value, "100-continue");
        }
    }
    // A missing length also gives 0, so a chunked request is told apart by its flag.
    out.content_length = length.value_or(0);
    return out;
}

std::optional<std::string> query_value(std::string_view target, std::string_view key) {
    auto start = target.find('?');
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(start + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        // The key is compared undecoded and the first match decides: for "/?token=ab&x", "token"
        // gives "ab" and "x" an empty string, while an absent key gives nothing.
        if (pair.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string()
                                                : vault::percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

}  // namespace korvane::platform
