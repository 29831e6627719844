// What every account command shares: the services it runs against, the three ways it holds the
// session's lock, key derivation off the command's task, bodies written with sorted members and
// the one log target of the account commands.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "cloud/api.hpp"
#include "cloud/kdf.hpp"
#include "cloud/keys.hpp"
#include "cloud/records.hpp"
#include "cloud/secret.hpp"
#include "cloud/session.hpp"

namespace korvane::cloud {

// What the save dialog is asked to show: one file-type filter and a proposed name.
struct SaveDialogRequest {
    std::string filter_name;
    std::string extension;
    std::string default_name;
};
// The chosen path, none when the user cancelled, or `Io` when the location is no local path.
using SaveDialog =
    std::function<Result<std::optional<std::filesystem::path>>(const SaveDialogRequest&)>;

struct CloudEnv {
    ManagedSession* session = nullptr;
    Runtime* runtime = nullptr;  // key derivation runs on its pool; inline when null
    // The folder of config.json; none when it cannot be resolved.
    std::function<std::optional<std::filesystem::path>()> app_data_dir;
    SaveDialog save_dialog;  // none: the host has no dialog and the save command is not offered
    std::function<Status(const std::string& url)> open_url;  // none: the desktop's browser
};

using SessionLock = std::unique_lock<FairMutex>;
inline SessionLock lock_session(const CloudEnv& env) {
    return SessionLock(env.session->mutex);
}
inline CloudSession& session_of(const CloudEnv& env) {
    return env.session->session;
}
inline std::optional<std::filesystem::path> app_dir_of(const CloudEnv& env) {
    return env.app_data_dir ? env.app_data_dir() : std::nullopt;
}

// Copy and release: the client copied under a moment's hold of the lock.
ApiClient copy_client(const CloudEnv& env);

// `derive_login_keys` on the runtime's blocking pool. A task that ends abnormally becomes
// `Sync` with `failure_prefix` ("KDF task panicked: ") and the runtime's description.
Result<LoginKeys> derive_keys_blocking(const CloudEnv& env, const SecretString& password,
                                       std::vector<unsigned char> salt, const KdfParams& params,
                                       std::string_view failure_prefix);

// Moves an argument's text into a wiping buffer and clears the argument's own copy.
SecretString take_secret(const std::string& argument);

// An object with its members in ascending byte order of their names, as request bodies are
// written.
json::Value sorted_object(json::Object members);

// Sends the request and accepts a 2xx reply; the body is not read.
Status send_expect_ok(const ApiClient& client, net::HttpRequest request, std::string_view label);
// Sends the request, accepts a 2xx reply and returns it for its body.
Result<net::HttpResponse> send_for_body(const ApiClient& client, net::HttpRequest request,
                                        std::string_view label);

// Creates or truncates the user's chosen file and writes the bytes whole, nothing added; the
// `errno` of the first failure, 0 on success.
int write_user_file(const std::filesystem::path& path, std::string_view bytes);

// A warning under the account commands' log target.
void warn_account(std::string_view text);

// The sign-in binding of the trusted-key pins to the account: the set is written back bound to
// `user_id`. On an account switch the previous account's stored secret key is deleted, so it is
// never used for the new one.
Status bind_pins_for_sign_in(CredentialStore& store, std::string_view user_id);

// Stores a vault key under its entry and lists it in the vault-keys index; a failure of the
// index is only a warning.
Status store_vault_key(CredentialStore& store, const std::string& entry_id, const Key32& key);

// POST `vault/self-grant`; a failure is only a warning, `failure_text` followed by the error.
void post_self_grant(const ApiClient& client, std::uint64_t generation,
                     const std::string& self_grant, std::string_view failure_text);

// After a password reset without the recovery key the account has a new key pair, and the
// service's self-grant still seals the vault key for the old one, which no device can open any
// more. A device that stores the vault key seals it again for the new key and gives it to the
// service, so the owner's other and new devices get it back. Nothing is sent when the
// self-grant opens; a failure to post is only a warning.
void reseal_stale_self_grant(CredentialStore& store, const ApiClient& client, const MeResponse& me,
                             const Key32& user_sk);

inline constexpr std::string_view kCloudNull = "null";

}  // namespace korvane::cloud
