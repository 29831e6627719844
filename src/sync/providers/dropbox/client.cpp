/*
 * Turns what the credential store holds for a Dropbox account into a client, and keeps that
 * client's access token usable. Loading reads the stored text in one of several forms and passes
 * the tokens on to the builder, which puts the access token into a cell shared by every copy of
 * the client. Later calls ask for a token through the refresh function, which answers from that
 * cell or renews it at the token endpoint under the cell's lock. The account lookup and the code
 * exchange body need no client, only the values passed in.
 */
#include "sync/providers/dropbox/client.hpp"

#include <fmt/format.h>

#include "base/json/writer.hpp"
#include "base/text/percent.hpp"
#include "base/text/utf8.hpp"
#include "os/credentials.hpp"
#include "sync/http_helpers.hpp"
#include "sync/providers/dropbox/answers.hpp"

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kShortLivedPrefix = "sl.";
constexpr std::int64_t kDefaultLifetime = 14'400;
// Three hours, assumed for a stored access token that comes without an expiry of its own.
constexpr auto kStoredTokenLife = 10'800s;

// A string, null or missing; anything else makes the stored value unreadable.
bool read_optional_string(const json::Value& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    const auto* s = v.get<std::string>();
    if (s == nullptr) return false;
    out = *s;
    return true;
}

// Null leaves `out` empty and still succeeds, while text that is not an RFC 3339 instant fails the
// whole stored value.
bool read_expiry(const json::Value& v, std::optional<Timestamp>& out) {
    std::optional<std::string> text;
    if (!read_optional_string(v, text)) return false;
    if (!text) return true;
    auto t = parse_rfc3339(*text);
    if (!t) return false;
    out = *t;
    return true;
}

}  // namespace

std::optional<DropboxTokenData> parse_dropbox_token_data(std::string_view text) {
    auto value = json::parse(text, json::KeyOrder::document);
    if (!value) return std::nullopt;
    DropboxTokenData out;
    if (const auto* arr = value->get<json::Array>()) {
        // The array form is positional: refresh token, access token, expiry. A different length is
        // refused, so the indexing below stays in range.
        if (arr->size() != 3 || !read_optional_string((*arr)[0], out.refresh_token) ||
            !read_optional_string((*arr)[1], out.access_token) ||
            !read_expiry((*arr)[2], out.expires_at))
            return std::nullopt;
        return out;
    }
    const auto* obj = value->get<json::Object>();
    if (obj == nullptr) return std::nullopt;
    bool seen[3] = {false, false, false};
    for (const auto& [key, member] : *obj) {
        int index = key == "refresh_token"  ? 0
                    : key == "access_token" ? 1
                    : key == "expires_at"   ? 2
                                            : -1;
        // Unknown keys are skipped and missing ones leave their field empty, so "{}" parses to a
        // value with no tokens at all.
        if (index < 0) continue;
        // A key given twice makes the value unreadable instead of letting one of the two win.
        if (seen[index]) return std::nullopt;
        seen[index] = true;
        const bool ok = index == 0   ? read_optional_string(member, out.refresh_token)
                        : index == 1 ? read_optional_string(member, out.access_token)
                                     : read_expiry(member, out.expires_at);
        if (!ok) return std::nullopt;
    }
    return out;
}

// An absent field is written as null, not left out, which the parser above reads back as absent.
Result<std::string> serialize_dropbox_token_data(const DropboxTokenData& data) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("refresh_token");
    data.refresh_token ? w.string(*data.refresh_token) : w.null();
    w.key("access_token");
    data.access_token ? w.string(*data.access_token) : w.null();
    w.key("expires_at");
    data.expires_at ? w.string(format_rfc3339(*data.expires_at, UtcSuffix::Z)) : w.null();
    w.end_object();
    return out;
}

Result<DropboxClient> load_dropbox_tokens(std::string_view email) {
    return load_dropbox_tokens(email, TRY(dropbox_settings()), system_clock());
}

Result<DropboxClient> load_dropbox_tokens(std::string_view email, DropboxSettings settings,
                                          const Clock& clock) {
    auto stored = TRY(os::credential_read(os::CredentialKind::Dropbox, email));
    if (!stored)
        return fail(ErrorKind::Sync,
                    fmt::format("No Dropbox credentials found for {}. Please sign in again in "
                                "Settings.",
                                email));
    // The stored text is tried as JSON first. Text that does not parse as token data is a bare
    // access token when it starts with "sl.", and otherwise a bare refresh token.
    std::optional<std::string> refresh;
    std::optional<CachedToken> cached;
    if (auto data = parse_dropbox_token_data(*stored)) {
        refresh = data->refresh_token;
        if (data->access_token)
            cached = CachedToken{*data->access_token,
                                 data->expires_at.value_or(clock.now() + kStoredTokenLife)};
    } else if (stored->starts_with(kShortLivedPrefix)) {
        // No refresh token goes with this form, so once the assumed three hours are nearly over
        // the refresh function can only ask for a new sign-in.
        cached = CachedToken{*stored, clock.now() + kStoredTokenLife};
    } else {
        // With nothing cached, the first call that needs a token has to renew.
        refresh = *stored;
    }
    return build_dropbox_provider(std::string(email), std::move(refresh), std::move(cached),
                                  std::move(settings), clock);
}

Result<DropboxClient> build_dropbox_provider(std::string email,
                                             std::optional<std::string> refresh_token,
                                             std::optional<CachedToken> cached,
                                             DropboxSettings settings, const Clock& clock) {
    // These limits suit short calls. Uploads and downloads set a longer `total_timeout` on their
    // own requests.
    net::HttpClientOptions options;
    options.connect_timeout = 20s;
    options.total_timeout = 45s;
    options.no_data_timeout = 60s;
    // The cells hold mutexes and are therefore shared by pointer, which keeps the client copyable.
    // The clock is kept as a bare pointer, so it must outlive the client and its copies.
    DropboxClient out{std::move(email),
                      std::move(refresh_token),
                      net::HttpClient(std::move(options)),
                      std::make_shared<DropboxTokenCell>(),
                      std::make_shared<DropboxRevCell>(),
                      std::make_shared<const DropboxSettings>(std::move(settings)),
                      &clock};
    // No lock is needed here, because no other copy of the client exists yet.
    out.token->token = std::move(cached);
    return out;
}

// The signed reading is tried first and may return a negative number. An unsigned value above
// INT64_MAX, or one that is not an integer, gives the default of 14400 seconds.
std::int64_t token_lifetime_secs(const json::Value& answer) {
    const json::Value* v = answer.find("expires_in");
    if (v == nullptr) return kDefaultLifetime;
    if (const auto* n = v->get<std::int64_t>()) return *n;
    if (const auto* n = v->get<std::uint64_t>(); n && *n <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(*n);
    return kDefaultLifetime;
}

Timestamp expiry_after(Timestamp now, std::int64_t seconds) {
    // Far beyond any real lifetime, and small enough that the sum stays in range.
    constexpr std::int64_t kLimit = 50LL * 365 * 86'400;
    // The clamp works in both directions. A lifetime of -5 gives an instant five seconds before
    // `now`, which the refresh function treats as expired.
    return now + std::chrono::seconds(std::clamp(seconds, -kLimit, kLimit));
}

Result<std::string> refresh_dropbox_token(const DropboxClient& client) {
    // The lock stays held while the request is on its way. Callers that arrive meanwhile wait,
    // then find the new token in the cell and send no renewal of their own.
    std::lock_guard lock(client.token->mu);
    // The time is taken before the request is sent, so the new expiry is counted from then and
    // errs on the early side by the length of the round trip.
    const Timestamp now = client.now();
    // The comparison is strict: a token with 61 seconds left is returned, one with exactly 60 is
    // renewed. The margin gives the caller time to use it.
    if (client.token->token && client.token->token->expires_at > now + 60s)
        return client.token->token->access_token;
    if (!client.refresh_token)
        return fail(ErrorKind::Sync,
                    "Dropbox access token has expired and no refresh token is stored. Please sign "
                    "in again in Settings.");
    TRY(require_dropbox_app_key(*client.settings));
    net::HttpRequest request;
    request.method = "POST";
    request.url = client.api_url("/oauth2/token");
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
    // Both values are percent-encoded, since a raw "&" or "+" would change how the form is read.
    request.body =
        "grant_type=refresh_token&client_id=" + percent_encode_component(client.settings->app_key) +
        "&refresh_token=" + percent_encode_component(*client.refresh_token);
    auto response = client.client.send(request);
    if (!response)
        return fail(
            net::http_to_core_error("Failed to connect to Dropbox OAuth", response.error()));
    // Tested before the general failure, so that a refused refresh token reaches the caller as
    // `AuthRequired` and not as an ordinary sync error.
    if (response->status == 400 || response->status == 401)
        return fail(ErrorKind::AuthRequired,
                    "Dropbox could not renew your sign-in. Reconnect Dropbox in Settings.");
    if (!response->ok()) return fail(failure_of(*response, "Dropbox token refresh failed"));
    const json::Value answer = TRY(parse_dropbox_token_response(*response));
    const json::Value* access = answer.find("access_token");
    if (access == nullptr || access->get<std::string>() == nullptr)
        return fail(ErrorKind::Sync, "No access_token returned by Dropbox.");
    const std::string token = *access->get<std::string>();
    // The cell is written only after a complete answer, so a failed renewal leaves its old content
    // in place. The new token is kept in memory and not written to the credential store here.
    client.token->token = CachedToken{token, expiry_after(now, token_lifetime_secs(answer))};
    return token;
}

void invalidate_dropbox_token(const DropboxClient& client) {
    // The mutex is the one held across a renewal, so this waits for a running one and then drops
    // its result. It must not be called by code already holding the lock.
    std::lock_guard lock(client.token->mu);
    client.token->token.reset();
}

Result<json::Value> parse_dropbox_token_response(const net::HttpResponse& response) {
    const std::string text = utf8_lossy(response.body);
    auto value = json::parse(text);
    if (!value)
        return fail(ErrorKind::Sync,
                    fmt::format("Failed to parse token JSON response: {} (unexpected response, {} "
                                "bytes)",
                                value.error().message, text.size()));
    return std::move(*value);
}

// The access token is used exactly as given, without cache or renewal, so an expired one comes
// back as a failure status.
Result<std::string> dropbox_account_email(const net::HttpClient& http,
                                          const DropboxSettings& settings,
                                          std::string_view access_token) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = settings.api_base + "/2/users/get_current_account";
    request.body = "";  // Content-Length: 0, and no Content-Type
    request = bearer_header(std::move(request), access_token);
    auto response = http.send(request);
    if (!response)
        return fail(
            net::http_to_core_error("Failed to retrieve Dropbox account info", response.error()));
    if (!response->ok())
        return fail(dropbox_auth_error_message(
            response->status, retry_after_header_secs(response->headers), body_text(*response)));
    const json::Value answer = TRY(read_json_response(*response));
    const json::Value* email = answer.find("email");
    if (email == nullptr || email->get<std::string>() == nullptr)
        return fail(ErrorKind::Sync, "Could not retrieve Dropbox account email.");
    return *email->get<std::string>();
}

// The exchange is proved by the PKCE `code_verifier`, so no client secret is sent. The verifier
// must belong to the challenge that was used to obtain the code, and the redirect URI must match
// that step too.
std::string dropbox_code_exchange_body(std::string_view app_key, std::string_view code,
                                       std::string_view code_verifier,
                                       std::string_view redirect_uri) {
    return "grant_type=authorization_code&client_id=" + percent_encode_component(app_key) +
           "&code=" + percent_encode_component(code) +
           "&code_verifier=" + percent_encode_component(code_verifier) +
           "&redirect_uri=" + percent_encode_component(redirect_uri);
}

}  // namespace korvane::sync
