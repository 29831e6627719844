/*
 * Turns a path and an optional body into one HTTP exchange with the cloud service, and its outcome
 * into a Result. A request takes its address from the client's own base or from `cloud_base_url`,
 * gets its token from the shared cell and passes a scheme check before it is sent. The cell is
 * read and written here under its mutex, and readers receive a copy, so a request keeps the token
 * it was built with even when another thread replaces it.
 */
#include "cloud/api.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "cloud/errors.hpp"
#include "cloud/kdf.hpp"

namespace korvane::cloud {
namespace {

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string without_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

bool is_loopback_http(std::string_view url) {
    if (!starts_with_ci(url, "http://")) return false;
    std::string_view rest = url.substr(7);
    std::string_view host;
    // An IPv6 host contains colons itself, so it is cut at the closing bracket and keeps both
    // brackets. "[::1]:8080" yields "[::1]", while "[::1]x" is refused because only a port or a
    // path may follow.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(0, close + 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':' && rest.front() != '/') return false;
    } else {
        host = rest.substr(0, rest.find_first_of(":/"));
    }
    std::string lower(host);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]";
}

std::string cloud_base_url() {
    if (!cloud_e2e_build()) return std::string(kBuiltInBaseUrl);
    const char* raw = std::getenv("KORVANE_CLOUD_URL");
    // An unset variable or text that is not UTF-8 falls back silently; an address refused by the
    // check below falls back with a warning.
    if (raw == nullptr || !is_valid_utf8(raw)) return std::string(kBuiltInBaseUrl);
    const std::string_view value = unicode::trim(raw);
    if (starts_with_ci(value, "https://") || is_loopback_http(value))
        return without_trailing_slashes(value);
    spdlog::warn(
        "[korvane_lib::cloud::api] Ignoring KORVANE_CLOUD_URL: it must be https, or http to "
        "localhost.");
    return std::string(kBuiltInBaseUrl);
}

Result<ApiClient> build_api_client(std::optional<std::string_view> base_url) {
    ApiClient client;
    client.client_header = "korvane/" KORVANE_VERSION " (linux)";
    if (base_url) client.base_url = without_trailing_slashes(*base_url);
    client.allow_http = cloud_e2e_build();
    // The session token functions dereference this cell without a check, so a client must come
    // from here, not from plain default construction, before it reaches them.
    client.token_cell = std::make_shared<TokenCell>();
    net::HttpClientOptions options;
    options.default_headers.push_back({"X-Korvane-Client", client.client_header, false});
    options.connect_timeout = std::chrono::seconds(20);
    options.total_timeout = std::chrono::seconds(45);
    options.no_data_timeout = std::chrono::seconds(60);
    options.max_response_bytes = kJsonReplyLimit;
    client.http = net::HttpClient(std::move(options));
    return client;
}

std::string api_url(const ApiClient& client, std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    const std::string base = client.base_url ? *client.base_url : cloud_base_url();
    return base + "/" + std::string(path);
}

std::optional<SecretString> session_token_snapshot(const ApiClient& client) {
    std::lock_guard lock(client.token_cell->mu);
    if (!client.token_cell->present) return std::nullopt;
    return client.token_cell->token;
}

void session_publish_token(const ApiClient& client, const SecretString& token) {
    session_set_token_cell(client, token);
}

// Changes the token and `present` under one lock, so no snapshot sees one without the other.
// Passing none clears both, and the next snapshot then returns nothing.
void session_set_token_cell(const ApiClient& client, const std::optional<SecretString>& token) {
    std::lock_guard lock(client.token_cell->mu);
    client.token_cell->token = token ? *token : SecretString();  // the old one wipes itself
    client.token_cell->present = token.has_value();
}

net::HttpRequest api_request(const ApiClient& client, std::string method, std::string_view path) {
    net::HttpRequest request;
    request.method = std::move(method);
    request.url = api_url(client, path);
    return request;
}

void add_auth_headers(const ApiClient& client, net::HttpRequest& request) {
    auto token = session_token_snapshot(client);
    if (!token) return;
    // The last field marks the header as sensitive, which is what makes `api_send` wipe its value.
    request.headers.push_back({"Authorization", "Bearer " + token->str(), true});
    request.headers.push_back({"X-Korvane-Token", token->str(), true});
}

void json_body(net::HttpRequest& request, const json::Value& value) {
    request.headers.push_back({"content-type", "application/json", false});
    request.body = json::to_string(value);
}

// The wiping acts on this function's own `request`, so callers move theirs in; one passed by copy
// would leave its secrets behind in the caller.
Result<net::HttpResponse> api_send(const ApiClient& client, net::HttpRequest request,
                                   std::string_view label, std::string_view body_failure) {
    // The HTTP layer speaks both schemes; this client allows plain http only to this machine,
    // and only when it was built for the end-to-end test build.
    const bool scheme_ok = starts_with_ci(request.url, "https://") ||
                           (client.allow_http && is_loopback_http(request.url));
    // A refused scheme is not sent, but the request still goes through the wiping below before its
    // error is returned.
    auto reply = scheme_ok ? client.http.send(request) : net::HttpResult<net::HttpResponse>{};
    // Tokens, keys and codes travel in headers and bodies; no copy outlives the request.
    for (auto& header : request.headers)
        if (header.sensitive) wipe(header.value);
    if (request.body) wipe(*request.body);
    if (!scheme_ok) {
        HttpFailure failure{HttpFailure::Kind::Other, 0, request.url,
                            "builder error: URL scheme is not allowed"};
        return fail(http_error_to_app_error(label, failure));
    }
    if (!reply) {
        const std::string& text = reply.error().failure.text;
        // The text is the only mark that separates a reply lost while its body was read from a
        // request that failed otherwise, so this prefix must match the wording of the HTTP layer.
        if (text.starts_with("error decoding response body"))
            return fail(ErrorKind::Sync, fmt::format("{}: {}", body_failure, text));
        return fail(net::http_to_core_error(label, reply.error()));
    }
    return std::move(*reply);
}

Status decode_response(const net::HttpResponse& reply) {
    return decode_reply(reply.status, reply.header("Retry-After"), reply.body);
}

}  // namespace korvane::cloud
