/*
 * Signs in with email and password and brings the account's keys onto the device. The password is
 * first turned into keys with the service's salt and parameters, and the login request stores the
 * tokens in the session. With those tokens the account record is fetched, the user's secret key
 * unlocked, and the vault key taken from the self-grant or else from a pending member grant. The
 * lock is let go during the slow first part and held throughout the last one.
 */
#include <fmt/format.h>

#include "cloud/account.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/device.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/records.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

struct LoginArgs {
    std::string email;
    std::string password;
};
KORVANE_JSON_RECORD(LoginArgs,
                    json::record<LoginArgs>("LoginArgs", json::field("email", &LoginArgs::email),
                                            json::field("password", &LoginArgs::password)));

// The shared vault's key from the pending member grant, checked against the pinned owner key,
// then given back to the service as a self-grant.
Status open_pending_member_grant(CredentialStore& store, const ApiClient& client,
                                 const MeResponse& me, const Key32& user_sk,
                                 const std::string& entry_id) {
    // `me.vault` is dereferenced further down without a test, so the caller must have checked it,
    // as `cloud_login` does.
    if (!me.pending_member_grant || !me.owner_pk) return {};
    auto owner_bytes = decode_base64_or_hex(*me.owner_pk);
    if (!owner_bytes || owner_bytes->size() != 32) return {};
    PublicKey owner_pk{};
    std::copy(owner_bytes->begin(), owner_bytes->end(), owner_pk.begin());
    const std::string claimed = key_fingerprint(owner_pk);
    const auto pinned = TRY(get_pin(store, "owner"));
    if (!pinned) {
        warn_account(
            "Pending member grant found but no pinned owner key exists on this device; skipping "
            "grant open.");
        return {};
    }
    // This error reaches the caller of the login command, although the tokens and the user's
    // secret key are already stored by then.
    if (*pinned != claimed)
        return fail(ErrorKind::KeyChanged,
                    fmt::format("Owner key changed! Pinned {}, claimed {}", *pinned, claimed));
    const VaultSummary& vault = *me.vault;
    auto vault_key = open_member_grant(user_sk, owner_pk, owner_pk, *me.pending_member_grant,
                                       vault.id, vault.generation, me.user.id);
    // A grant that does not open is no failure of the sign-in; the device just has no vault key
    // from it.
    if (!vault_key) return {};
    // The key is stored before the self-grant is made and posted, so a failure of either leaves
    // the device with a working vault key.
    TRY(store_vault_key(store, entry_id, *vault_key));
    auto self_grant =
        create_self_grant(user_sk, *vault_key, vault.id, vault.generation, me.user.id);
    if (!self_grant) return {};
    post_self_grant(client, vault.generation, *self_grant,
                    "Failed to post self-grant after member grant acceptance: ");
    return {};
}

Result<std::string> cloud_login(const CloudEnv& env, const LoginArgs& args) {
    SecretString password = take_secret(args.password);
    CloudSession& session = session_of(env);

    // Proving the password needs no token, so the lock is held only to copy the client.
    const ApiClient anonymous = copy_client(env);
    // The salt and the derivation parameters belong to the account, so they must be fetched before
    // any key can be derived.
    const PreloginResponse prelogin = TRY(api_prelogin(anonymous, args.email));
    std::vector<unsigned char> salt = TRY(hex_decode(prelogin.salt));
    const LoginKeys keys = TRY(
        derive_keys_blocking(env, password, std::move(salt), prelogin.kdf, "KDF task panicked: "));
    {
        // Only `auth_key` goes to the service; `enc_key` stays here and later opens the wrapped
        // secret key. The block ends the life of the hex text as soon as the login is done.
        SecretString auth_hex(hex_lower(keys.auth_key.bytes));
        net::HttpRequest request = api_request(anonymous, "POST", "auth/login");
        json_body(request, sorted_object({{"auth_key_hex", auth_hex.str()},
                                          {"device", device_to_json(device_descriptor())},
                                          {"email", args.email}}));
        auto reply = TRY(send_for_body(anonymous, std::move(request), "login"));
        auto signed_in = read_session_response(reply);
        // The body carries the tokens, so it is wiped before the result is tested and the failure
        // path is covered too.
        wipe(reply.body);
        if (!signed_in) return std::unexpected(signed_in.error());
        // Taken only after the reply, so other commands are not held up by the derivation or the
        // login request.
        auto lock = lock_session(env);
        TRY(session_set_tokens(session, SecretString(std::move(signed_in->access)),
                               SecretString(std::move(signed_in->refresh)), signed_in->user.email,
                               signed_in->user.id));
    }
    // Signed in from here on, whatever fails later.
    {
        std::string user_id;
        {
            // The inner block frees the lock again before the pins are bound; only the id is
            // copied under it.
            auto lock = lock_session(env);
            user_id = session.user_id.value_or("");
        }
        TRY(bind_pins_for_sign_in(*session.store, user_id));
    }

    // Held to the end, across the requests below. It must come after the earlier blocks have
    // released theirs, since each of them takes the same mutex.
    auto lock = lock_session(env);
    const ApiClient client = TRY(session_access_token(session));
    const MeResponse me = TRY(api_me(client));
    // An account without a wrapped secret key has nothing to unlock, yet the sign-in itself counts
    // as done.
    if (!me.user.wrapped_sk_pw) return std::string(kCloudNull);
    auto stored_hex = [&](const std::string& hex) {
        return store_user_secret_key(*session.store, hex);
    };
    const Key32 user_sk =
        TRY(unlock_user_secret_key(keys.enc_key, *me.user.wrapped_sk_pw, me.user.id, stored_hex));
    if (!me.vault) return std::string(kCloudNull);
    const std::string entry_id = vault_key_entry_id(me.vault->id, me.vault->generation);
    // A self-grant takes precedence: even when it does not open, the pending member grant is not
    // tried and resealing is attempted instead.
    if (me.self_grant) {
        auto vault_key = open_self_grant(user_sk, *me.self_grant, me.vault->id,
                                         me.vault->generation, me.user.id);
        if (vault_key)
            TRY(store_vault_key(*session.store, entry_id, *vault_key));
        else
            reseal_stale_self_grant(*session.store, client, me, user_sk);
        return std::string(kCloudNull);
    }
    TRY(open_pending_member_grant(*session.store, client, me, user_sk, entry_id));
    return std::string(kCloudNull);
}

}  // namespace

Command cloud_login_command(std::shared_ptr<const CloudEnv> env) {
    return command<LoginArgs>(
        {.name = "cloud_login", .needs_vault = false},
        [env](const CommandInput<LoginArgs>& in) { return cloud_login(*env, in.args); });
}

}  // namespace korvane::cloud
