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

// The first Retry-After header in delta seconds (a leading "+" allowed); a date or anything
// else gives none.
std::optional<std::uint64_t> retry_after_header_secs(const std::vector<net::HttpHeader>& headers);

}  // namespace korvane::sync
