// Rules between a configured WebDAV address and the first request: the canonical address (also
// the identity of the stored password), the refusal of unsafe addresses, the redaction of
// addresses in messages and the error of a failed request.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/http.hpp"

namespace korvane::sync {

std::string normalize_webdav_url(std::string_view address);
// The authority of the address holds an "@" (user information).
bool url_has_credentials(std::string_view address);
std::string redact_url_credentials(std::string_view text);

// Why `address` may not be used, checked in the fixed order; success when it may.
Status check_webdav_address(std::string_view address);

// The error of a request that got no response; an untrusted certificate gets its own sentence.
CoreError webdav_tls_error_message(std::string_view label, std::string_view url,
                                   const net::HttpError& error);

}  // namespace korvane::sync
