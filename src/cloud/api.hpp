// The cloud client: its identification header, the service's base address and the token cell
// that every copy of one client shares, so a token renewed through one copy is used by all.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "cloud/secret.hpp"
#include "net/http.hpp"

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
    net::HttpClient http;                   // shared connections, the client header, time-outs
};

// The largest reply body read for a JSON answer or an error; blobs and the manifest have
// their own caps, so a broken or hostile service cannot exhaust memory.
inline constexpr std::size_t kJsonReplyLimit = std::size_t{4} << 20;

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

// One call to the service, in its fixed order: `api_request`, `add_auth_headers`, `json_body`,
// `api_send`, `decode_response`, `read_json`.
net::HttpRequest api_request(const ApiClient& client, std::string method, std::string_view path);
// `Authorization` then `X-Korvane-Token` when the cell holds a token; nothing otherwise.
void add_auth_headers(const ApiClient& client, net::HttpRequest& request);
void json_body(net::HttpRequest& request, const json::Value& value);
// Sends and returns the reply whatever its status. A request that could not be sent becomes
// "{label} failed: {error}"; a body beyond its cap becomes "{body_failure}: {error}". The
// request's token headers and body are wiped afterwards.
Result<net::HttpResponse> api_send(const ApiClient& client, net::HttpRequest request,
                                   std::string_view label,
                                   std::string_view body_failure = "Failed to read response body");
// 2xx passes; anything else becomes the mapped error.
Status decode_response(const net::HttpResponse& reply);

template <class T>
Result<T> read_json(const net::HttpResponse& reply) {
    auto value = json::read_text<T>(reply.body);
    if (!value) return fail(ErrorKind::Sync, "JSON parse error: " + value.error().text());
    return std::move(*value);
}
// The reply as one generic JSON value.
inline Result<json::Value> response_json(const net::HttpResponse& reply) {
    return read_json<json::Value>(reply);
}

}  // namespace korvane::cloud
