// The one HTTP client of the core, on libcurl. Every call blocks its thread (callers run on the
// runtime's pool); redirects are never followed, TLS is always verified and response bodies are
// capped, so a hostile or broken server can neither take credentials elsewhere nor exhaust memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane::net {

struct HttpHeader {
    std::string name;
    std::string value;
    // A secret (an authorisation value): never written to logs or failure texts.
    bool sensitive = false;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;  // added after the client's default headers
    // Sent as the body when present (an empty body is sent as Content-Length: 0).
    std::optional<std::string> body;
    // Per-request overrides of the client's limits. A total time of zero or less is already
    // spent: the request is not sent (curl would read a zero as no limit at all).
    std::optional<std::chrono::milliseconds> total_timeout;
    std::optional<std::size_t> max_response_bytes;
    // No overall limit: the transfer runs as long as it keeps moving and `abandon` lets it.
    bool without_total_timeout = false;
    // Asked while the transfer runs, and once before it starts; true ends it at once.
    std::function<bool()> abandon;
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::vector<HttpHeader> headers;  // in the order received, names as sent by the server
    std::string body;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
    bool ok() const { return status >= 200 && status <= 299; }
};

// A request that got no usable response. `failure` is what `http_error_to_app_error` classifies.
struct HttpError {
    HttpFailure failure;
    int curl_code = 0;  // 0 when the failure did not come from curl itself
    // The server's certificate was not accepted (decided by curl's code, not by its text).
    bool untrusted_certificate = false;
    // The status of a response whose headers arrived but whose body did not (lost, too large).
    std::uint16_t partial_status = 0;
    // The body went past the request's `max_response_bytes` and was cut off there.
    bool body_too_large = false;
    // The request's `abandon` ended it (or its time was spent before it started).
    bool abandoned = false;
    // curl's detailed message, when it gave one beyond the text of its code.
    std::string detail;

    // The client's display text: the kind of failure and the request's address.
    std::string display() const;
    // Everything known of the failure, for matching and diagnostics; never holds a secret.
    std::string debug() const;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

struct HttpClientOptions {
    std::vector<HttpHeader> default_headers;  // sent with every request, before its own headers
    std::string user_agent;                   // none sent when empty
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(300)};
    // A transfer that moves no byte for this long fails as a time-out.
    std::chrono::milliseconds no_data_timeout{std::chrono::seconds(60)};
    std::size_t max_response_bytes = std::size_t{256} << 20;
    // A PEM file of extra trusted roots, set only by test builds; empty uses the system store.
    std::string ca_file;
};

// A shared handle: copies share the same connections (kept alive between requests) and options.
// Safe to use from several threads at once.
class HttpClient {
  public:
    explicit HttpClient(HttpClientOptions options = {});

    // Sends the request and returns the response whatever its status.
    HttpResult<HttpResponse> send(const HttpRequest& request) const;

    const HttpClientOptions& options() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Turns an unsuccessful status into the failure the caller raises for it (classified SyncStatus).
HttpError status_failure(const HttpRequest& request, const HttpResponse& response);

// The core error of a failed request, labelled by the caller ("Dropbox request").
CoreError http_to_core_error(std::string_view label, const HttpError& error);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);

}  // namespace korvane::net
