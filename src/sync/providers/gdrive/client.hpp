// The Google Drive account a provider works for: its refresh token, its HTTP client and the
// caches that every copy shares (access token, folder ids, manifest version), and the routines
// every Drive request needs: an access token renewed at most once at a time, JSON answers and
// the mapping of failed answers to user texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json/value.hpp"
#include "base/runtime.hpp"
#include "base/timefmt.hpp"
#include "net/http.hpp"
#include "sync/oauth/cached_token.hpp"
#include "sync/providers/gdrive/settings.hpp"

namespace korvane::sync {

struct FolderCache {
    std::optional<std::string> root_id;
    std::optional<std::string> blobs_id;
    std::map<std::string, std::string> shard_ids;
};

// What the copies of one account value share. `token_mutex` is held across a whole renewal, so
// concurrent operations wait for one renewal and then use its token.
struct DriveShared {
    net::HttpClient client;
    GoogleClientSettings settings;
    const Clock* clock = nullptr;
    std::mutex token_mutex;
    std::optional<CachedToken> token;
    std::mutex folders_mutex;
    FolderCache folders;
    std::mutex manifest_mutex;
    std::optional<std::string> manifest_version;
};

struct DriveAccount {
    std::string account_email;
    std::string refresh_token;
    std::shared_ptr<DriveShared> shared;

    std::string api_url(std::string_view rest) const;     // {api}/drive/v3{rest}
    std::string upload_url(std::string_view rest) const;  // {upload}/upload/drive/v3{rest}
};

inline constexpr std::string_view kDriveExpired =
    "Your Google Drive sign-in expired. Reconnect Google Drive in Settings.";
inline constexpr std::string_view kDriveRequest = "Google Drive request";

// The account value with its own client (20 s connect, 60 s without data, 45 s per request)
// and empty caches.
Result<DriveAccount> google_drive_http_client(std::string account_email, std::string refresh_token,
                                              GoogleClientSettings settings,
                                              const Clock& clock = system_clock());
// The stored refresh token of the account, with the settings of this computer.
Result<DriveAccount> load_google_tokens(std::string_view account_email);

// The cached access token while more than 60 seconds of it are left, else a new one.
Result<std::string> refresh_google_token(const DriveAccount& account);
void invalidate_google_token(const DriveAccount& account);

Result<json::Value> drive_read_json(const net::HttpResponse& response);
// Parse failures name the body's length only, never the body (it may hold tokens).
Result<json::Value> read_google_token_json(const net::HttpResponse& response);

CoreError drive_error_from_response(const net::HttpResponse& response, std::string_view context);
CoreError drive_error_message(std::uint16_t status, std::optional<std::uint64_t> retry_after,
                              std::string_view body, std::string_view context);

// Sends with the bearer token; an unsendable request is `http_error_to_app_error` with
// "Google Drive request".
Result<net::HttpResponse> drive_send(const DriveAccount& account, net::HttpRequest request,
                                     std::string_view access_token);

}  // namespace korvane::sync
