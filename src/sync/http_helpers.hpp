// Small helpers the cloud-drive clients and their sign-ins share when building requests and
// reading answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "net/http.hpp"

namespace korvane::sync {

// The request with "Authorization: Bearer {token}", marked sensitive; the token as given.
net::HttpRequest bearer_header(net::HttpRequest request, std::string_view access_token);

// For a query value or a form body: every byte outside the unreserved set as "%XX" (a space is
// "%20", never "+").
std::string percent_encode_component(std::string_view text);

// The first Retry-After header in delta seconds (a leading "+" allowed); a date or anything
// else gives none.
std::optional<std::uint64_t> retry_after_header_secs(const std::vector<net::HttpHeader>& headers);

// A failure of the HTTP client itself as `Sync` with the client's display text.
template <class T>
Result<T> client_error_to_sync(net::HttpResult<T> result) {
    if (!result) return fail(ErrorKind::Sync, result.error().display());
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace korvane::sync
