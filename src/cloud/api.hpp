// The cloud client: its identification header, the service's base address and the token cell
// that every copy of one client shares, so a token renewed through one copy is used by all.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/secret.hpp"
#include "base/error.hpp"

namespace korvane::cloud {

// The built-in service address; a setting of the build.
#ifndef KORVANE_CLOUD_BASE_URL
#define KORVANE_CLOUD_BASE_URL "https://cloud.korvane.app/api/v1"
#endif
inline constexpr std::string_view kBuiltInBaseUrl = KORVANE_CLOUD_BASE_URL;

struct TokenCell {
    std::mutex mu;
    SecretString token;
    bool present = false;
};

struct ApiClient {
    std::string client_header;              // "korvane/{version} (linux)"
    std::optional<std::string> base_url;    // none: `cloud_base_url` at every request
    bool allow_http = false;                // fixed when the client is built
    std::shared_ptr<TokenCell> token_cell;  // shared by every copy
};

Result<ApiClient> build_api_client(std::optional<std::string_view> base_url);
// The built-in address, or in the end-to-end build a `KORVANE_CLOUD_URL` that is https or
// plain http to this machine.
std::string cloud_base_url();
// Whether `url` is an http address of this machine (localhost, 127.0.0.1, [::1]).
bool is_loopback_http(std::string_view url);
std::string api_url(const ApiClient& client, std::string_view path);

std::optional<SecretString> session_token_snapshot(const ApiClient& client);
void session_publish_token(const ApiClient& client, const SecretString& token);
void session_set_token_cell(const ApiClient& client, const std::optional<SecretString>& token);

}  // namespace korvane::cloud
