#include "sync/providers/webdav/requests.hpp"

#include "sync/http_helpers.hpp"
#include "sync/providers/webdav/address.hpp"

namespace korvane::sync {
namespace {

constexpr std::string_view kDash = " \u2014 ";

std::string status_text(std::uint16_t status) {
    return std::to_string(status) + " " + std::string(net::reason_phrase(status));
}

std::string_view status_hint(std::uint16_t status) {
    switch (status) {
        case 403:
            return " \u2014 that account may not have access to this folder";
        case 404:
            return " \u2014 check the server address and folder path";
        case 405:
            return " \u2014 this address may not be a WebDAV endpoint";
        case 409:
            return " \u2014 a folder above this one does not exist on the server";
        default:
            break;
    }
    if (status >= 500 && status <= 599)
        return " \u2014 the server reported an error, try again shortly";
    return {};
}

net::HttpResult<net::HttpResponse> send_raw(const WebdavConnection& connection,
                                            std::string_view method, const std::string& url,
                                            std::vector<net::HttpHeader> headers,
                                            std::optional<std::string> body) {
    net::HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    return connection.client.send(request);
}

// A successful answer whose body did not arrive whole.
bool body_lost(const net::HttpError& error) {
    return error.partial_status >= 200 && error.partial_status <= 299;
}

std::vector<net::HttpHeader> propfind_headers(std::string_view depth) {
    return {{"depth", std::string(depth)}, {"Content-Type", "application/xml; charset=utf-8"}};
}

}  // namespace

Result<net::HttpResponse> webdav_send(const WebdavConnection& connection, std::string_view method,
                                      const std::string& url, std::vector<net::HttpHeader> headers,
                                      std::optional<std::string> body) {
    auto response = send_raw(connection, method, url, std::move(headers), std::move(body));
    if (response) return std::move(*response);
    if (method == "GET" && body_lost(response.error()))
        return fail(ErrorKind::Sync, "Reading " + redact_url_credentials(url) +
                                         " failed: " + response.error().display());
    return std::unexpected(webdav_tls_error_message(method, url, response.error()));
}

Result<net::HttpResponse> webdav_propfind_request(const WebdavConnection& connection,
                                                  const std::string& url, std::string_view depth,
                                                  std::string_view body) {
    return webdav_send(connection, "PROPFIND", url, propfind_headers(depth), std::string(body));
}

Result<std::vector<DavEntry>> webdav_propfind(const WebdavConnection& connection,
                                              const std::string& url, std::string_view body) {
    auto sent = send_raw(connection, "PROPFIND", url, propfind_headers("1"), std::string(body));
    if (!sent) {
        if (body_lost(sent.error()))
            return fail(ErrorKind::Sync,
                        "Reading the PROPFIND response failed: " + sent.error().display());
        return std::unexpected(webdav_tls_error_message("PROPFIND", url, sent.error()));
    }
    if (sent->status == 404) return std::vector<DavEntry>{};
    if (!sent->ok())
        return std::unexpected(webdav_status_error("PROPFIND", url, sent->status, &sent->headers));
    return parse_propfind(sent->body);
}

Status webdav_mkcol(const WebdavConnection& connection, const std::string& url) {
    const std::string own = connection.base_url + "/";
    for (const std::string& collection : parent_collections(url)) {
        if (!collection.starts_with(own)) continue;
        {
            std::lock_guard lock(connection.collections_mutex);
            if (connection.known_collections.contains(collection)) continue;
        }
        net::HttpResponse response = TRY(webdav_send(connection, "MKCOL", collection));
        if (!response.ok() && response.status != 405)
            return std::unexpected(
                webdav_status_error("MKCOL", collection, response.status, &response.headers));
        std::lock_guard lock(connection.collections_mutex);
        connection.known_collections.insert(collection);
    }
    return {};
}

CoreError webdav_status_error(std::string_view op, std::string_view url, std::uint16_t status,
                              const std::vector<net::HttpHeader>* headers) {
    const std::string shown = redact_url_credentials(url);
    const std::string head = std::string(op) + " " + shown;
    if (status == 401)
        return CoreError{ErrorKind::AuthRequired,
                         head + " returned " + status_text(status) + std::string(kDash) +
                             "the username or app password is wrong",
                         0};
    if (status == 507)
        return CoreError{ErrorKind::QuotaExceeded,
                         "The WebDAV server is out of space. Free up space there, then sync again.",
                         0};
    if (status == 412)
        return CoreError{ErrorKind::PreconditionFailed,
                         head + " failed precondition: remote manifest was modified concurrently",
                         0};
    if (status == 503 || status == 429) {
        if (auto secs = headers ? retry_after_header_secs(*headers) : std::nullopt)
            return CoreError{ErrorKind::RateLimited,
                             head + " returned " + status_text(status) + std::string(kDash) +
                                 "retry after " + std::to_string(*secs) + "s",
                             0};
        if (status == 429)
            return CoreError{ErrorKind::RateLimited,
                             head + " returned " + status_text(status) + std::string(kDash) +
                                 "the server is rate limiting requests",
                             0};
    }
    return sync_status_error(
        head + " returned " + status_text(status) + std::string(status_hint(status)), status);
}

std::vector<std::string> parent_collections(std::string_view url) {
    std::vector<std::string> out;
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return out;
    std::size_t slash = url.find('/', sep + 3);
    std::string base(url.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    std::string_view path = url.substr(slash);
    while (path.starts_with('/')) path.remove_prefix(1);
    const bool ends_with_slash = path.ends_with('/');
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        std::size_t next = path.find('/');
        std::string_view piece = path.substr(0, next);
        if (!piece.empty()) pieces.push_back(piece);
        if (next == std::string_view::npos) break;
        path.remove_prefix(next + 1);
    }
    if (!ends_with_slash && !pieces.empty()) pieces.pop_back();
    std::string current = base;
    for (std::string_view piece : pieces) {
        current += "/";
        current += piece;
        out.push_back(current + "/");
    }
    return out;
}

std::string percent_encode_segment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '-' || u == '.' || u == '_' || u == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

}  // namespace korvane::sync
