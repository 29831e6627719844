// The Korvane Cloud account as this process holds it: the client, the current access token and
// when it lapses, and the user. The refresh token is kept only in the credential store, so a
// memory dump of the session holds nothing that outlives the hour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/runtime.hpp"
#include "cloud/api.hpp"
#include "cloud/credentials.hpp"
#include "cloud/fair_mutex.hpp"
#include "cloud/records.hpp"
#include "cloud/renewal.hpp"
#include "cloud/secret.hpp"

namespace korvane::cloud {

// The `auth/logout` request made with a client that carries the token.
using LogoutFn = std::function<Status(const ApiClient&)>;

struct ProvisionFailure {
    std::string code;
    MonoTime at;
};

struct CloudSession {
    ApiClient client;
    std::optional<SecretString> access_token;
    std::optional<MonoTime> access_expires_at;
    std::uint64_t token_epoch = 0;  // incremented whenever the tokens change
    std::optional<std::string> email;
    std::optional<std::string> user_id;
    std::optional<ProvisionFailure> provision_failure;

    CredentialStore* store = nullptr;
    Clock* clock = &system_clock();
    // Shared with the cloud sync providers; its own lock, never taken while it waits for this
    // session's.
    std::shared_ptr<TokenRenewal> renewal;
    std::uint64_t renewal_epoch = 0;  // the renewal's epoch when `access_token` was had
    LogoutFn logout;
    bool force_refresh = false;
};

// The one session of the process with its lock; commands take `mutex` around every use.
struct ManagedSession {
    FairMutex mutex;
    CloudSession session;
};

// The `auth/refresh` request: at most three sends of 15 seconds each; a reply the service
// gave is never sent again.
Result<RefreshResponse> api_refresh(const ApiClient& client, const SecretString& refresh_token);
// The reply of sign-in and registration.
inline Result<SessionResponse> read_session_response(const net::HttpResponse& reply) {
    return read_json<SessionResponse>(reply);
}
// The `auth/logout` request, made with the client's token.
Status api_logout_request(const ApiClient& client);

// A signed-out session whose client uses the default service address. The process stops with
// "Default client must build" when no client can be built.
CloudSession cloud_session_new(CredentialStore& store, RefreshFn refresh, LogoutFn logout,
                               Clock& clock = system_clock());
// The same with the service's own refresh and sign-out requests.
CloudSession cloud_session_new(CredentialStore& store, Clock& clock = system_clock());

// A copy of the client carrying a valid access token, renewing it from the stored refresh
// token when it has expired (or when a renewal was forced). The caller holds the lock.
Result<ApiClient> session_access_token(CloudSession& session);
// Makes the next `session_access_token` renew even while the cached token is still valid.
void session_force_refresh(CloudSession& session);
Status session_set_tokens(CloudSession& session, SecretString access, SecretString refresh,
                          std::string email, std::string user_id);
void session_rebuild_client(CloudSession& session);
// Signs out: tells the service when it can, then clears the local state and the stored secrets,
// vault keys included (the service keeps a sealed copy of each for the next sign-in). With
// `app_dir` the configured cloud target goes too; the device's own sign-out after the service
// refused it passes none, so signing in again resumes the sync the user set up. Always succeeds.
void api_logout(CloudSession& session, const std::optional<std::filesystem::path>& app_dir);

}  // namespace korvane::cloud
