#include "cloud/session.hpp"

#include <cstdio>
#include <cstdlib>

#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

void install_access_token(CloudSession& s, SecretString access) {
    s.access_token = std::move(access);  // the old token wipes itself
    s.access_expires_at = s.clock->monotonic() + kAccessTokenLifetime;
    ++s.token_epoch;
    session_publish_token(s.client, *s.access_token);
}

}  // namespace

CloudSession cloud_session_new(CredentialStore& store, RefreshFn refresh, LogoutFn logout,
                               Clock& clock) {
    auto client = build_api_client(std::nullopt);
    if (!client) client = build_api_client(kBuiltInBaseUrl);
    if (!client) {
        std::fputs("Default client must build\n", stderr);
        std::abort();
    }
    CloudSession s;
    s.client = std::move(*client);
    s.store = &store;
    s.clock = &clock;
    s.refresh = std::move(refresh);
    s.logout = std::move(logout);
    return s;
}

Result<ApiClient> session_access_token(CloudSession& s) {
    if (!s.force_refresh && s.access_token && s.access_expires_at &&
        s.clock->monotonic() < *s.access_expires_at)
        return s.client;
    auto stored = TRY(s.store->read(kRefreshKind, ""));
    SecretString refresh_token(stored ? std::move(*stored) : std::string());
    if (stored) wipe(*stored);
    if (refresh_token.empty())
        return fail(ErrorKind::AuthRequired, "Please sign in to Korvane Cloud.");
    auto reply = TRY(s.refresh(s.client, refresh_token));
    SecretString access(std::move(reply.access));
    SecretString rotated(std::move(reply.refresh));
    wipe(reply.access);
    wipe(reply.refresh);
    TRY(store_cloud_secret(*s.store, kRefreshKind, "", rotated.str()));
    s.force_refresh = false;
    install_access_token(s, std::move(access));
    return s.client;
}

void session_force_refresh(CloudSession& s) {
    s.force_refresh = true;
}

Status session_set_tokens(CloudSession& s, SecretString access, SecretString refresh,
                          std::string email, std::string user_id) {
    TRY(store_cloud_secret(*s.store, kRefreshKind, "", refresh.str()));
    install_access_token(s, std::move(access));
    s.email = std::move(email);
    s.user_id = std::move(user_id);
    return {};
}

void session_rebuild_client(CloudSession& s) {
    auto client = build_api_client(std::nullopt);
    if (!client) return;
    session_set_token_cell(*client, s.access_token);
    s.client = std::move(*client);
}

void api_logout(CloudSession& s, const std::optional<std::filesystem::path>& app_dir) {
    if (auto client = session_access_token(s); client && s.logout)
        (void)s.logout(*client);  // the service's answer does not change a local sign-out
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
