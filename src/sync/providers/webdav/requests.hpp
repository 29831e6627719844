// The request layer under the WebDAV provider: one request with the connection's credentials,
// the PROPFIND listing of a collection, the creation of missing collections, and the error of an
// unsuccessful status with a hint for the user.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "net/http.hpp"
#include "sync/providers/webdav/multistatus.hpp"

namespace korvane::sync {

// What every request of one provider object shares. The client sends the Basic authorisation
// and the user agent with every request.
struct WebdavConnection {
    std::string base_url;  // normalised: no trailing "/", no query or user information
    net::HttpClient client;
    // Collections known to exist; only grows, so each folder chain is created once per object.
    mutable std::mutex collections_mutex;
    mutable std::set<std::string> known_collections;
    // Collections one request is making right now; the others that need one wait for it.
    mutable std::set<std::string> making_collections;
    mutable std::condition_variable collections_changed;
};

// The server is outside the program, so every answer is read only up to a bound: an answer that
// is looked at for its status and headers, and one depth-1 listing. Manifests and blobs have
// bounds of their own (webdav_provider.hpp).
inline constexpr std::size_t kWebdavAnswerLimit = std::size_t{1} << 20;    // 1 MiB
inline constexpr std::size_t kWebdavListingLimit = std::size_t{64} << 20;  // 64 MiB

// What one request may take besides the client's own limits.
struct WebdavLimits {
    std::size_t max_body = kWebdavAnswerLimit;
    // The whole request, when shorter than the client's overall time-out.
    std::optional<std::chrono::milliseconds> timeout;
    // Ends the request as soon as it returns true (the lock it runs under has lapsed); the
    // request then has no overall time-out of its own and fails as PreconditionFailed.
    std::function<bool()> abandon;
};

// Sends one request; a transport failure is the error of `webdav_tls_error_message`, a body over
// `limits.max_body` is `TooLarge`, any status is returned for the caller to examine. An answer
// that redirects to the same address with a "/" added (a collection asked for without it) is
// followed once; no other redirect is followed.
Result<net::HttpResponse> webdav_send(const WebdavConnection& connection, std::string_view method,
                                      const std::string& url,
                                      std::vector<net::HttpHeader> headers = {},
                                      std::optional<std::string> body = std::nullopt,
                                      WebdavLimits limits = {});

// Sends a request whose failure changes nothing for the caller (a clean-up); a failure is logged.
void webdav_send_quietly(const WebdavConnection& connection, std::string_view method,
                         const std::string& url, std::vector<net::HttpHeader> headers = {});

// PROPFIND with the given depth and body; the request shape every PROPFIND here has.
Result<net::HttpResponse> webdav_propfind_request(const WebdavConnection& connection,
                                                  const std::string& url, std::string_view depth,
                                                  std::string_view body = kPropfindBody);

// The depth-1 listing of a collection (the collection itself included); a collection that does
// not exist lists as empty. `url` is the collection's address with its trailing "/".
Result<std::vector<DavEntry>> webdav_propfind(const WebdavConnection& connection,
                                              const std::string& url,
                                              std::string_view body = kPropfindBody);

// The address of a collection: `url` with one trailing "/".
std::string collection_url(std::string_view url);

// Where a redirect from `url` to `location` may be followed: only to the same origin and the
// same path with a "/" added. Nothing for any other target.
std::optional<std::string> slash_redirect_target(std::string_view url, std::string_view location);

// Makes every missing parent collection of `url` at or below the configured address, from the
// top down, each once however many requests need it at the same moment. Folders above the
// configured address belong to the server and are never touched.
Status webdav_mkcol(const WebdavConnection& connection, const std::string& url);

CoreError webdav_status_error(std::string_view op, std::string_view url, std::uint16_t status,
                              const std::vector<net::HttpHeader>* headers = nullptr);

// The ancestors of an absolute URL, each ending in "/", from the top down.
std::vector<std::string> parent_collections(std::string_view url);

}  // namespace korvane::sync
