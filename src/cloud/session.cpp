/*
 * Keeps a session's client supplied with a current access token. Sign-in and renewal both go
 * through the shared TokenRenewal and then install_access_token, which updates the token, its
 * expiry, both epochs and the client together. `renewal_epoch` is the shared renewal's count as
 * this session last saw it, while `token_epoch` counts this session's own changes. No function
 * here takes the session's lock.
 */
#include "cloud/session.hpp"

#include <cstdio>
#include <cstdlib>

#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

void install_access_token(CloudSession& s, RenewedToken renewed) {
    s.access_token = std::move(renewed.access);  // the old token wipes itself
    // Counts from when the token was obtained, not from now: one obtained at second 100 by another
    // caller and picked up at 500 still lapses at 940.
    s.access_expires_at = renewed.obtained_at + kAccessTokenLifetime;
    s.renewal_epoch = renewed.epoch;
    ++s.token_epoch;
    session_publish_token(s.client, *s.access_token);
}

}  // namespace

Result<RefreshResponse> api_refresh(const ApiClient& client, const SecretString& refresh_token) {
    std::string last_error;
    for (int attempt = 0; attempt < 3; ++attempt) {
        net::HttpRequest request = api_request(client, "POST", "auth/refresh");
        json::Value body = json::Object{{"refresh", refresh_token.str()}};
        json_body(request, body);
        // Done once json_body has used the value. The object has a single member, so front() is
        // the refresh token.
        wipe(*std::get<json::Object>(body.data).front().second.get<std::string>());
        request.total_timeout = std::chrono::seconds(15);
        auto reply = api_send(client, std::move(request), "refresh");
        if (!reply) {
            constexpr std::string_view kLabel = "refresh failed: ";
            std::string_view text = reply.error().detail;
            // Removes the label api_send may have put in front, so that the final message has
            // "refresh failed: " once and not twice.
            if (text.starts_with(kLabel)) text.remove_prefix(kLabel.size());
            last_error = std::string(text);
            continue;
        }
        // Any reply ends the loop, an error status included; only a send that failed is tried
        // again.
        TRY(decode_response(*reply));
        auto pair = read_json<RefreshResponse>(*reply);
        wipe(reply->body);
        return pair;
    }
    return fail(ErrorKind::Sync, "refresh failed: " + last_error);
}

Status api_logout_request(const ApiClient& client) {
    net::HttpRequest request = api_request(client, "POST", "auth/logout");
    add_auth_headers(client, request);
    request.body = std::string();
    const auto reply = TRY(api_send(client, std::move(request), "logout"));
    return decode_response(reply);
}

CloudSession cloud_session_new(CredentialStore& store, Clock& clock) {
    return cloud_session_new(store, api_refresh, api_logout_request, clock);
}

CloudSession cloud_session_new(CredentialStore& store, RefreshFn refresh, LogoutFn logout,
                               Clock& clock) {
    auto client = build_api_client(std::nullopt);
    // The built-in address is tried only when the first build fails.
    if (!client) client = build_api_client(kBuiltInBaseUrl);
    if (!client) {
        std::fputs("Default client must build\n", stderr);
        std::abort();
    }
    CloudSession s;
    s.client = std::move(*client);
    s.store = &store;
    s.clock = &clock;
    // The renewal contains a mutex and cannot be moved; sharing it by pointer lets the session be
    // returned by value. It and the session keep plain pointers to the store and the clock, so
    // both must outlive them.
    s.renewal = std::make_shared<TokenRenewal>(store, std::move(refresh), clock);
    s.logout = std::move(logout);
    return s;
}

Result<ApiClient> session_access_token(CloudSession& s) {
    if (!s.force_refresh && s.access_token && s.access_expires_at &&
        s.clock->monotonic() < *s.access_expires_at)
        return s.client;
    // Passing the epoch this session last saw means that even a forced refresh takes a newer token
    // another caller obtained, without a second request.
    auto renewed = TRY(renew_access_token(*s.renewal, s.client, s.renewal_epoch,
                                          "Please sign in to Korvane Cloud."));
    // Reached only on success, so after a failed renewal the next call is still forced.
    s.force_refresh = false;
    install_access_token(s, std::move(renewed));
    return s.client;
}

void session_force_refresh(CloudSession& s) {
    s.force_refresh = true;
}

Status session_set_tokens(CloudSession& s, SecretString access, SecretString refresh,
                          std::string email, std::string user_id) {
    // Runs first: if the refresh token cannot be stored, the session keeps its earlier tokens and
    // user.
    install_access_token(s, TRY(renewal_sign_in(*s.renewal, access, refresh)));
    s.email = std::move(email);
    s.user_id = std::move(user_id);
    return {};
}

void session_rebuild_client(CloudSession& s) {
    auto client = build_api_client(std::nullopt);
    if (!client) return;
    // The new client gets the current token, or none when signed out, before it replaces the old
    // one. If the build fails, the old client stays in use.
    session_set_token_cell(*client, s.access_token);
    s.client = std::move(*client);
}

void api_logout(CloudSession& s, const std::optional<std::filesystem::path>& app_dir) {
    // Must precede the clearing below, because getting a token may need the stored refresh token.
    // If none can be had, the service is not told and the local sign-out goes on.
    if (auto client = session_access_token(s); client && s.logout)
        (void)s.logout(*client);  // the service's answer does not change a local sign-out
    renewal_sign_out(*s.renewal);
    s.access_token.reset();
    s.access_expires_at.reset();
    ++s.token_epoch;
    session_set_token_cell(s.client, std::nullopt);
    s.email.reset();
    s.user_id.reset();
    s.provision_failure.reset();
    s.force_refresh = false;
    clear_cloud_secrets(*s.store, app_dir);
}

}  // namespace korvane::cloud
