// A Dropbox account's stored tokens, the access token kept in memory and renewed with the
// refresh token, and the account lookup of the sign-ins.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json/value.hpp"
#include "base/runtime.hpp"
#include "base/timefmt.hpp"
#include "net/http.hpp"
#include "sync/oauth/cached_token.hpp"
#include "sync/providers/dropbox/settings.hpp"

namespace korvane::sync {

// What the credential store holds for a Dropbox account.
struct DropboxTokenData {
    std::optional<std::string> refresh_token;
    std::optional<std::string> access_token;
    std::optional<Timestamp> expires_at;
    friend bool operator==(const DropboxTokenData&, const DropboxTokenData&) = default;
};

// The current object form, or the three-element array form; none for anything else.
std::optional<DropboxTokenData> parse_dropbox_token_data(std::string_view text);
// {"refresh_token":..,"access_token":..,"expires_at":..}, compact.
Result<std::string> serialize_dropbox_token_data(const DropboxTokenData& data);

// The cells shared by every copy of one account's client: the access token (its lock held
// across a renewal, so one renewal is in flight) and the manifest revision last seen.
struct DropboxTokenCell {
    std::mutex mu;
    std::optional<CachedToken> token;
};
struct DropboxRevCell {
    std::mutex mu;
    std::optional<std::string> rev;
};

struct DropboxClient {
    std::string account_email;
    std::optional<std::string> refresh_token;
    net::HttpClient client;
    std::shared_ptr<DropboxTokenCell> token;
    std::shared_ptr<DropboxRevCell> manifest_rev;
    std::shared_ptr<const DropboxSettings> settings;
    const Clock* clock = nullptr;

    Timestamp now() const { return clock->now(); }
    std::string api_url(std::string_view path) const {
        return settings->api_base + std::string(path);
    }
    std::string content_url(std::string_view path) const {
        return settings->content_base + std::string(path);
    }
};

// Builds the client from the stored value; nothing is sent to Dropbox.
Result<DropboxClient> load_dropbox_tokens(std::string_view email);
Result<DropboxClient> load_dropbox_tokens(std::string_view email, DropboxSettings settings,
                                          const Clock& clock);
Result<DropboxClient> build_dropbox_provider(std::string email,
                                             std::optional<std::string> refresh_token,
                                             std::optional<CachedToken> cached,
                                             DropboxSettings settings, const Clock& clock);

// The access token to send: the cached one while more than 60 seconds are left, else renewed.
Result<std::string> refresh_dropbox_token(const DropboxClient& client);
void invalidate_dropbox_token(const DropboxClient& client);

// A token endpoint answer as JSON; the message never carries the body.
Result<json::Value> parse_dropbox_token_response(const net::HttpResponse& response);
// The lifetime of a token answer: `expires_in` when a 64-bit integer, else 4 hours.
std::int64_t token_lifetime_secs(const json::Value& answer);
// `now` plus a lifetime, kept within the range of instants.
Timestamp expiry_after(Timestamp now, std::int64_t seconds);

Result<std::string> dropbox_account_email(const net::HttpClient& http,
                                          const DropboxSettings& settings,
                                          std::string_view access_token);

// The form body of the authorisation-code exchange.
std::string dropbox_code_exchange_body(std::string_view app_key, std::string_view code,
                                       std::string_view code_verifier,
                                       std::string_view redirect_uri);

}  // namespace korvane::sync
