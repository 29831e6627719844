/*
 * Sends HTTP requests to a WebDAV server and turns the replies into responses, listings or worded
 * errors. Requests go through send_raw, which may repeat one at a slash-added address; webdav_send
 * puts the common error mapping on top, while the depth-1 listing calls send_raw directly with a
 * larger body bound and its own wording. Creating folders walks the ancestors of an address from
 * the top down, and threads sharing one connection coordinate through its mutex, condition
 * variable and two sets. URLs pass through credential redaction before they enter a message built
 * here.
 */
#include "sync/providers/webdav/requests.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

#include "base/text/ascii.hpp"
#include "sync/http_helpers.hpp"
#include "sync/providers/webdav/address.hpp"

namespace korvane::sync {
namespace {

constexpr std::string_view kDash = " \u2014 ";

std::string status_text(std::uint16_t status) {
    return std::to_string(status) + " " + std::string(net::reason_phrase(status));
}

// The text starts with its own dash so that it can be appended straight after the status. Statuses
// that webdav_status_error settles earlier, such as 401 or 507, do not get here from it; a 503
// without a usable Retry-After does, and takes the 5xx hint.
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

// 303 is left out because it asks for a GET elsewhere, while send_raw repeats the request with its
// method and body unchanged.
bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 307 || status == 308;
}

// One request, and once more at the address a redirect names when that is the same address
// with a "/" added (a server that wants collections addressed so, Apache's DirectorySlash).
// The request is made once and sent again as it is, so a body (a whole manifest) is never
// copied for it.
net::HttpResult<net::HttpResponse> send_raw(const WebdavConnection& connection,
                                            std::string_view method, const std::string& url,
                                            std::vector<net::HttpHeader> headers,
                                            std::optional<std::string> body,
                                            const WebdavLimits& limits) {
    net::HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.max_response_bytes = limits.max_body;
    request.total_timeout = limits.timeout;
    request.abandon = limits.abandon;
    // An std::function converts to true when it holds a callable, so the overall time-out is
    // lifted exactly when the caller supplied a way to abandon the request.
    request.without_total_timeout = static_cast<bool>(limits.abandon);
    auto response = connection.client.send(request);
    // A redirect that is not followed goes back as an ordinary response, here and in the two
    // checks below, so the caller sees the 3xx status and reports it like any other.
    if (!response || !is_redirect(response->status)) return response;
    const auto location = response->header("Location");
    if (!location) return response;
    auto target = slash_redirect_target(url, *location);
    if (!target) return response;
    // Only the address changes. The headers and body go out again, which is acceptable because
    // slash_redirect_target has already limited the target to the same origin.
    request.url = std::move(*target);
    return connection.client.send(request);
}

// A successful answer whose body did not arrive whole.
bool body_lost(const net::HttpError& error) {
    return error.partial_status >= 200 && error.partial_status <= 299;
}

CoreError too_large(std::string_view method, std::string_view url, std::size_t limit) {
    return CoreError{ErrorKind::TooLarge,
                     std::string(method) + " " + redact_url_credentials(url) +
                         " returned more than " + std::to_string(limit) + " bytes",
                     0};
}

std::vector<net::HttpHeader> propfind_headers(std::string_view depth) {
    return {{"depth", std::string(depth)}, {"Content-Type", "application/xml; charset=utf-8"}};
}

// Changes ASCII letters alone, whatever the locale: 'A' is 65 and 65 + 32 is 97, 'a'. Other bytes
// pass through untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// "scheme://authority" in lower case with a default port dropped, and the rest.
std::optional<std::pair<std::string, std::string>> split_origin(std::string_view url) {
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::size_t slash = url.find('/', sep + 3);
    std::string scheme = lower(url.substr(0, sep));
    std::string authority =
        lower(url.substr(sep + 3, slash == std::string_view::npos ? url.npos : slash - sep - 3));
    // The port must be the default of that very scheme: "http" with ":443" keeps it. The last
    // colon is the one before the port, so a bracketed IPv6 host such as "[::1]:443" is cut in the
    // right place.
    if ((scheme == "http" && authority.ends_with(":80")) ||
        (scheme == "https" && authority.ends_with(":443")))
        authority.resize(authority.rfind(':'));
    std::string path(slash == std::string_view::npos ? std::string_view("/") : url.substr(slash));
    return std::pair{scheme + "://" + authority, std::move(path)};
}

}  // namespace

std::string collection_url(std::string_view url) {
    std::string out(url);
    if (!out.ends_with('/')) out += '/';
    return out;
}

std::optional<std::string> slash_redirect_target(std::string_view url, std::string_view location) {
    const auto from = split_origin(url);
    // A path that already ends in "/" has nothing to gain from the redirect, which also rules out
    // a second round. With a query or fragment, the added "/" would not land at the end of the
    // path.
    if (!from || from->second.ends_with('/') || from->second.find_first_of("?#") != url.npos)
        return std::nullopt;
    location = trim_ows(location);
    std::optional<std::pair<std::string, std::string>> to;
    // A path-only Location takes the origin of the request. One starting with "//" names a host of
    // its own, so it goes to split_origin, which finds nothing in it without a "://".
    if (location.starts_with('/') && !location.starts_with("//"))
        to = std::pair{from->first, std::string(location)};
    else
        to = split_origin(location);
    if (!to || to->first != from->first || to->second != from->second + "/") return std::nullopt;
    // The original spelling of scheme and authority, the new path.
    const std::size_t sep = url.find("://");
    const std::size_t slash = url.find('/', sep + 3);
    return std::string(url.substr(0, slash == url.npos ? url.size() : slash)) + to->second;
}

Result<net::HttpResponse> webdav_send(const WebdavConnection& connection, std::string_view method,
                                      const std::string& url, std::vector<net::HttpHeader> headers,
                                      std::optional<std::string> body, WebdavLimits limits) {
    auto response = send_raw(connection, method, url, std::move(headers), std::move(body), limits);
    if (response) return std::move(*response);
    if (response.error().body_too_large)
        return std::unexpected(too_large(method, url, limits.max_body));
    if (response.error().abandoned)
        return fail(ErrorKind::PreconditionFailed,
                    "Writing the WebDAV manifest took longer than its lock lasts");
    // Limited to GET: for another method, a failure after a 2xx status falls through to the
    // transport error below.
    if (method == "GET" && body_lost(response.error()))
        return fail(ErrorKind::Sync, "Reading " + redact_url_credentials(url) +
                                         " failed: " + response.error().display());
    return std::unexpected(webdav_tls_error_message(method, url, response.error()));
}

void webdav_send_quietly(const WebdavConnection& connection, std::string_view method,
                         const std::string& url, std::vector<net::HttpHeader> headers) {
    auto answer = webdav_send(connection, method, url, std::move(headers));
    // A 404 passes without a log line, because for a clean-up the thing being gone already is as
    // good as removing it.
    if (!answer || (!answer->ok() && answer->status != 404))
        spdlog::warn("sync: {} {} failed: {}", method, redact_url_credentials(url),
                     answer ? std::to_string(answer->status) : answer.error().detail);
}

// Hands back whatever status arrives, so callers check it before parsing. The body is bounded by
// the default answer limit, which suits a depth-0 look at one resource.
Result<net::HttpResponse> webdav_propfind_request(const WebdavConnection& connection,
                                                  const std::string& url, std::string_view depth,
                                                  std::string_view body) {
    return webdav_send(connection, "PROPFIND", url, propfind_headers(depth), std::string(body));
}

Result<std::vector<DavEntry>> webdav_propfind(const WebdavConnection& connection,
                                              const std::string& url, std::string_view body) {
    const WebdavLimits limits{kWebdavListingLimit, std::nullopt, {}};
    // Bypasses webdav_send so that a listing cut off after a 2xx status is reported as a lost
    // PROPFIND response instead of a connection failure.
    auto sent =
        send_raw(connection, "PROPFIND", url, propfind_headers("1"), std::string(body), limits);
    if (!sent) {
        if (sent.error().body_too_large)
            return std::unexpected(too_large("PROPFIND", url, limits.max_body));
        if (body_lost(sent.error()))
            return fail(ErrorKind::Sync,
                        "Reading the PROPFIND response failed: " + sent.error().display());
        return std::unexpected(webdav_tls_error_message("PROPFIND", url, sent.error()));
    }
    // Tested before the general check, since ok() would turn a missing collection into an error.
    if (sent->status == 404) return std::vector<DavEntry>{};
    if (!sent->ok())
        return std::unexpected(webdav_status_error("PROPFIND", url, sent->status, &sent->headers));
    return parse_propfind(sent->body);
}

namespace {

// True when `collection` answers a depth-0 PROPFIND as a collection.
bool collection_exists(const WebdavConnection& connection, const std::string& collection) {
    auto answer = webdav_propfind_request(connection, collection, "0", kPropfindBody);
    // 207 is the multistatus answer; a plain 200 from something that does not speak WebDAV does
    // not count. Transport and parse failures also give false, so the caller then reports the
    // MKCOL status it already has.
    if (!answer || answer->status != 207) return false;
    auto entries = parse_propfind(answer->body);
    return entries && !entries->empty() && entries->front().is_collection;
}

}  // namespace

Status webdav_mkcol(const WebdavConnection& connection, const std::string& url) {
    const std::string own = connection.base_url + "/";
    for (const std::string& collection : parent_collections(url)) {
        if (!collection.starts_with(own)) continue;
        {
            // Uploads run side by side and the first ones of a new location all need the same
            // folders. Sent together, every MKCOL of a folder but one fails (Apache answers 403
            // or 405) and is checked again with a PROPFIND, while every upload waits on the
            // slowest; so one request makes the folder and the others wait for it.
            std::unique_lock lock(connection.collections_mutex);
            connection.collections_changed.wait(
                lock, [&] { return !connection.making_collections.contains(collection); });
            // Checked after the wait, with the mutex held again, so a thread that waited for a
            // successful maker skips its own MKCOL. Inserting the claim under the same lock keeps
            // two threads from both becoming the maker.
            if (connection.known_collections.contains(collection)) continue;
            connection.making_collections.insert(collection);
        }
        // Whatever the outcome, the waiters go on: where the folder could not be made, each
        // tries it again itself and reports what it meets.
        bool made = false;
        // The destructor releases the claim on every way out of the iteration, including the early
        // returns inside TRY; otherwise the waiters would sleep for good. It reads `made` by
        // reference at that point, and `made` is declared first so that it is still alive.
        struct Settle {
            const WebdavConnection& connection;
            const std::string& collection;
            const bool& made;
            ~Settle() {
                {
                    std::lock_guard lock(connection.collections_mutex);
                    // Both sets change under one lock, so after a success no waiter can find the
                    // folder neither in the making nor known.
                    connection.making_collections.erase(collection);
                    if (made) connection.known_collections.insert(collection);
                }
                // One condition variable serves all folders, so every waiter is woken and tests
                // its own folder; waking one could pick a thread that waits for another.
                connection.collections_changed.notify_all();
            }
        } settle{connection, collection, made};
        net::HttpResponse response = TRY(webdav_send(connection, "MKCOL", collection));
        // 423: another device holds a lock there for a moment, as it makes the same folder or
        // tests the server; the folder is asked for again once it has had time to let go.
        for (int attempt = 1; response.status == 423 && attempt <= 4; ++attempt) {
            // The waits grow from 50 to 100, 150 and 200 ms, half a second in total, with up to
            // five MKCOL requests. A status still 423 afterwards goes through the existence check
            // below.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
            response = TRY(webdav_send(connection, "MKCOL", collection));
        }
        // Another device, or another object on this one, may have made the folder since this
        // object last looked; some servers answer that MKCOL with an error other than 405.
        // The folder being there is all that was asked.
        if (!response.ok() && response.status != 405 && !collection_exists(connection, collection))
            return std::unexpected(
                webdav_status_error("MKCOL", collection, response.status, &response.headers));
        // Set last, after a 2xx, a 405 or a confirming PROPFIND. An earlier return leaves it
        // false, and the folder is not recorded as known.
        made = true;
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
        // `headers` may be null, which counts as no Retry-After. Without a delay, a 429 is still
        // RateLimited, while a 503 goes on to the general error with the 5xx hint.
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

}  // namespace korvane::sync
