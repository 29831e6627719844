/*
 * Turns a stored refresh token into short-lived access tokens for Google Drive and sends requests
 * with them. An account value comes from load_google_tokens or google_drive_http_client, and its
 * copies point at one shared state, so a token renewed or dropped through one copy is renewed or
 * dropped for the others. A request first asks refresh_google_token for a token, then goes through
 * drive_send, and its caller checks the status. drive_error_message sorts a failed answer by
 * status and body text into quota, sign-in, rate limit, not found or a general error.
 */
#include "sync/providers/gdrive/client.hpp"

#include "base/text/ascii.hpp"
#include "base/text/percent.hpp"
#include "os/credentials.hpp"
#include "sync/http_helpers.hpp"

namespace korvane::sync {
namespace {

constexpr std::int64_t kDefaultExpirySecs = 3600;
constexpr auto kRenewMargin = std::chrono::seconds(60);

// The seconds of "expires_in": a whole number that fits i64, else the default.
std::int64_t expires_in_secs(const json::Value& answer) {
    const json::Value* value = answer.find("expires_in");
    if (value == nullptr) return kDefaultExpirySecs;
    if (const auto* n = value->get<std::int64_t>()) return *n;
    // A whole number can be held as signed or unsigned, so both kinds are tried.
    // 9223372036854775808 is one above INT64_MAX and gives 3600, as does a value held as a string.
    if (const auto* n = value->get<std::uint64_t>())
        return *n <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(*n)
                                                           : kDefaultExpirySecs;
    return kDefaultExpirySecs;
}

// now + secs, or the default when that leaves the range of the time type.
Timestamp expiry_after(Timestamp now, std::int64_t secs) {
    // The limit is 3153600000 seconds, about a hundred years either way: 4000000000 becomes 3600
    // before the addition can overflow. A small negative value passes and yields an expiry in the
    // past, so the next call renews again.
    constexpr std::int64_t kLimit = 100LL * 365 * 24 * 3600;
    if (secs > kLimit || secs < -kLimit) secs = kDefaultExpirySecs;
    return now + std::chrono::seconds(secs);
}

// The caller holds token_mutex, because the new token is written to the shared state here without
// a lock of its own. A failure leaves the cache as it was.
Result<std::string> renew(const DriveAccount& account, const GoogleClientValues& values) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = account.shared->settings.token_base + "/token";
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
    request.body = "client_id=" + percent_encode_component(values.id) +
                   "&client_secret=" + percent_encode_component(values.secret) +
                   "&refresh_token=" + percent_encode_component(account.refresh_token) +
                   "&grant_type=refresh_token";
    auto sent = account.shared->client.send(request);
    if (!sent)
        return fail(net::http_to_core_error("Failed to connect to Google OAuth", sent.error()));
    const net::HttpResponse& response = *sent;
    if (!response.ok()) {
        // Both cases mean that the refresh token no longer works and only a new sign-in helps. A
        // 400 without invalid_grant takes the mapping below instead, so it does not send the user
        // to Settings for nothing.
        if (response.status == 401 ||
            (response.status == 400 && response.body.find("invalid_grant") != std::string::npos))
            return fail(ErrorKind::AuthRequired, std::string(kDriveExpired));
        return fail(drive_error_message(response.status, retry_after_header_secs(response.headers),
                                        response.body, "Google Drive token refresh failed"));
    }
    const json::Value answer = TRY(read_google_token_json(response));
    const json::Value* access = answer.find("access_token");
    if (access == nullptr || access->get<std::string>() == nullptr)
        return fail(ErrorKind::Sync, "No access_token returned from Google.");
    const Timestamp now = account.shared->clock->now();
    account.shared->token =
        CachedToken{*access->get<std::string>(), expiry_after(now, expires_in_secs(answer))};
    return *access->get<std::string>();
}

}  // namespace

std::string DriveAccount::api_url(std::string_view rest) const {
    return shared->settings.api_base + "/drive/v3" + std::string(rest);
}
std::string DriveAccount::upload_url(std::string_view rest) const {
    return shared->settings.upload_base + "/upload/drive/v3" + std::string(rest);
}

// The clock is kept as a pointer, so it must outlive every copy of the account. A second call for
// the same email builds a separate state, whose token and folder ids are not shared with the
// first.
Result<DriveAccount> google_drive_http_client(std::string account_email, std::string refresh_token,
                                              GoogleClientSettings settings, const Clock& clock) {
    net::HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(20);
    options.no_data_timeout = std::chrono::seconds(60);
    options.total_timeout = std::chrono::seconds(45);
    auto shared = std::make_shared<DriveShared>();
    shared->client = net::HttpClient(std::move(options));
    shared->settings = std::move(settings);
    shared->clock = &clock;
    return DriveAccount{std::move(account_email), std::move(refresh_token), std::move(shared)};
}

Result<DriveAccount> load_google_tokens(std::string_view account_email) {
    std::optional<std::string> stored =
        TRY(os::credential_read(os::CredentialKind::Google, account_email));
    if (!stored)
        return fail(ErrorKind::Sync, "No Google Drive credentials found for " +
                                         std::string(account_email) +
                                         ". Please sign in again in Settings.");
    GoogleClientSettings settings = TRY(google_settings());
    return google_drive_http_client(std::string(account_email), std::move(*stored),
                                    std::move(settings));
}

Result<std::string> refresh_google_token(const DriveAccount& account) {
    std::lock_guard lock(account.shared->token_mutex);
    const auto& cached = account.shared->token;
    // Strictly less: a token that expires at 12:00:00 still serves at 11:58:59, while at 11:59:00
    // the sum equals the expiry and a renewal starts. The text is copied out under the lock, as
    // another thread may clear the cache right after.
    if (cached && account.shared->clock->now() + kRenewMargin < cached->expires_at)
        return cached->access_token;
    const GoogleClientValues values = TRY(google_client_values(account.shared->settings));
    return renew(account, values);
}

// Drops only the access token. The refresh token, folder ids and manifest version stay, so the
// next refresh_google_token call renews and work goes on.
void invalidate_google_token(const DriveAccount& account) {
    std::lock_guard lock(account.shared->token_mutex);
    account.shared->token.reset();
}

// The error text carries the whole body, which is why renew parses its answer with
// read_google_token_json instead.
Result<json::Value> drive_read_json(const net::HttpResponse& response) {
    auto parsed = json::parse(response.body);
    if (!parsed)
        return fail(ErrorKind::Sync, "Failed to parse JSON response: " + parsed.error().text() +
                                         " (body: " + response.body + ")");
    return std::move(*parsed);
}

Result<json::Value> read_google_token_json(const net::HttpResponse& response) {
    auto parsed = json::parse(response.body);
    if (!parsed)
        return fail(ErrorKind::Sync, "Failed to parse token JSON response: " +
                                         parsed.error().text() + " (unexpected response, " +
                                         std::to_string(response.body.size()) + " bytes)");
    return std::move(*parsed);
}

CoreError drive_error_from_response(const net::HttpResponse& response, std::string_view context) {
    return drive_error_message(response.status, retry_after_header_secs(response.headers),
                               response.body, context);
}

// The order of the checks decides, since one answer can match several. A 403 that names
// storageQuotaExceeded is a full drive, a 403 with userRateLimitExceeded is a rate limit because
// the shorter word is part of it, and a plain 403 reaches the general mapping at the end.
CoreError drive_error_message(std::uint16_t status, std::optional<std::uint64_t> retry_after,
                              std::string_view body, std::string_view context) {
    static constexpr std::string_view kFull =
        "Your Google Drive is full. Free up space or upgrade your storage, then sync again.";
    // The words searched for are in lower case, so the body must be lowered first or no mixed-case
    // reason would match.
    const std::string lowered = ascii_lower(body);
    const auto has = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
    const auto limited = [&] {
        std::string text = "Google Drive is rate limiting requests";
        if (retry_after) text += "; retry after " + std::to_string(*retry_after) + "s";
        return CoreError{ErrorKind::RateLimited, text, 0};
    };
    if (has("storagequotaexceeded")) return {ErrorKind::QuotaExceeded, std::string(kFull), 0};
    if (status == 401) return {ErrorKind::AuthRequired, std::string(kDriveExpired), 0};
    if (status == 507) return {ErrorKind::QuotaExceeded, std::string(kFull), 0};
    if (has("invalid_grant")) return {ErrorKind::AuthRequired, std::string(kDriveExpired), 0};
    // A 503 counts as rate limiting only when the service names a wait; without one it falls
    // through to the general mapping.
    if (status == 503 && retry_after) return limited();
    if (status == 429 || has("ratelimitexceeded")) return limited();
    if (status == 404)
        return {ErrorKind::NotFound, std::string(context) + ": not found on Google Drive", 0};
    return sync_status_error(
        std::string(context) + " (" + std::to_string(status) + "): " + std::string(body), status);
}

// Fails only when the request got no answer. An answer with an error status comes back as a normal
// response, so callers look at the status before they use the body.
Result<net::HttpResponse> drive_send(const DriveAccount& account, net::HttpRequest request,
                                     std::string_view access_token) {
    auto sent = account.shared->client.send(bearer_header(std::move(request), access_token));
    if (!sent) return fail(net::http_to_core_error(kDriveRequest, sent.error()));
    return std::move(*sent);
}

}  // namespace korvane::sync
