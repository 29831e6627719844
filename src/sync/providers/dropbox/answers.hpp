// How Dropbox answers are read: success bodies as JSON, failure statuses and the service's error
// words as a few errors with fixed texts, and the headers of its content requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json/value.hpp"
#include "net/http.hpp"

namespace korvane::sync {

// The body as JSON; `Sync` with the parser's message and the whole body when it is not JSON.
Result<json::Value> read_json_response(const net::HttpResponse& response);

// A failure answer as full, signed out, rate limited or `SyncStatus` "{operation} ({status}):
// {body}", in that order of precedence.
CoreError dropbox_error_message(std::uint16_t status, std::optional<std::uint64_t> retry_after,
                                std::string_view body, std::string_view operation);
// The account lookup's failure: the missing permission, else as above for 401, else the
// lookup refused with the service's summary.
CoreError dropbox_auth_error_message(std::uint16_t status, std::optional<std::uint64_t> retry_after,
                                     std::string_view body);
// The header's seconds, else the body's `error.retry_after`.
std::optional<std::uint64_t> dropbox_retry_after(std::optional<std::uint64_t> retry_after,
                                                 std::string_view body);

// The request with "Dropbox-API-Arg"; a control character in the text fails it the way a
// request the HTTP client cannot send fails.
Result<net::HttpRequest> dropbox_api_arg_header(net::HttpRequest request, std::string_view json);
// The value when it is visible ASCII and tabs only.
std::optional<std::string> header_text(std::optional<std::string_view> value);
// The string `rev` of a "dropbox-api-result" JSON text.
std::optional<std::string> rev_from_api_result(const std::optional<std::string>& text);

// A failure answer's Retry-After seconds and its body text (lossy UTF-8).
std::string body_text(const net::HttpResponse& response);
CoreError failure_of(const net::HttpResponse& response, std::string_view operation);

}  // namespace korvane::sync
