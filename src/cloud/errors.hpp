// How a reply of Korvane Cloud that is not a success becomes one CoreError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvane::cloud {

// A `Retry-After` value in whole seconds ("+5" too); a date or anything else is none.
std::optional<std::uint64_t> parse_retry_after(std::string_view header);

CoreError map_server_error(std::uint16_t status, std::string_view code, std::string_view message,
                           std::optional<std::uint64_t> retry_secs);
CoreError map_http_status_error(std::uint16_t status, std::string_view body,
                                std::optional<std::uint64_t> retry_secs);

// The check every reply goes through before its body is used: 2xx passes; a redirect, or any
// other status with its (already read, possibly capped) body, becomes the mapped error.
Status decode_reply(std::uint16_t status, std::optional<std::string_view> retry_after_header,
                    std::string_view body);

// The update check's errors: "unavailable" when the service answered 503 or named the latest
// release unavailable.
CoreError map_update_check_error(const CoreError& error);

}  // namespace korvane::cloud
