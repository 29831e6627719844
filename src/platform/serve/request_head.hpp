// The head of one HTTP/1.1 request as the connection loop sees it before a worker takes the
// request: enough to know where the request ends and whether its body may be read at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::platform {

struct RequestHead {
    std::string_view method;
    std::string_view target;
    std::string_view version;
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::size_t content_length = 0;
    bool chunked = false;           // a Transfer-Encoding was given
    bool expects_continue = false;  // "Expect: 100-continue"

    // The first header of that name (letter case ignored), its value without surrounding blanks.
    std::optional<std::string_view> header(std::string_view name) const;
};

// The length of the head (through its blank line) at the start of `bytes`; nothing while it is
// incomplete.
std::optional<std::size_t> request_head_length(std::string_view bytes);

// Parses a complete head. Nothing when it is malformed, including a Content-Length that is not a
// number or is given twice with different values.
std::optional<RequestHead> parse_request_head(std::string_view head);

// The value of `key` in the query of a request target, %XX-decoded.
std::optional<std::string> query_value(std::string_view target, std::string_view key);

}  // namespace korvane::platform
