/*
 * Answers what state the cloud account is in, and repairs what it can on the way. A run goes from
 * the stored sign-in to an access token, then to the account's own record, then to the user's
 * secret key, and last to the vault and its key. Each stage can end the run early with a status
 * built from what is known so far. An active account without a vault gets one, and a vault whose
 * key is not on this device has it recovered from the self-grant. The session lock is taken for
 * short stretches, and the account lookups and the vault creation run outside it.
 */
#include <fmt/format.h>

#include "cloud/account.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/records.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

using namespace std::chrono_literals;

// How long a failed vault creation is answered from memory before another attempt is made.
constexpr auto kProvisionRetryAfter = 30s;

// The defaults are the answer for a device that is signed out.
struct CloudStatus {
    bool signed_in = false;
    std::optional<std::string> email;
    // Holds the account's state as the service gives it, or one of the local values `none`,
    // `offline` and `vault_provision_failed`.
    std::string state = "none";
    std::optional<VaultSummary> vault;
    std::uint32_t pending_approvals = 0;
    bool needs_key_setup = false;
    // The error code of a failed vault creation; the other answers leave it unset.
    std::optional<std::string> vault_error;
};
KORVANE_JSON_RECORD(
    CloudStatus,
    json::record<CloudStatus>("CloudStatus", json::field("signed_in", &CloudStatus::signed_in),
                              json::field("email", &CloudStatus::email),
                              json::field("state", &CloudStatus::state),
                              json::field("vault", &CloudStatus::vault),
                              json::field("pending_approvals", &CloudStatus::pending_approvals),
                              json::field("needs_key_setup", &CloudStatus::needs_key_setup),
                              json::field("vault_error", &CloudStatus::vault_error)));

struct CreateVaultResponse {
    std::string id;
    std::uint64_t generation = 0;
    std::string role;
};
KORVANE_JSON_RECORD(CreateVaultResponse,
                    json::record<CreateVaultResponse>(
                        "CreateVaultResponse", json::field("id", &CreateVaultResponse::id),
                        json::field("generation", &CreateVaultResponse::generation),
                        json::field("role", &CreateVaultResponse::role)));

// One call of the command: the environment and what it has learnt so far.
struct StatusRun {
    const CloudEnv& env;
    CloudSession& session;
    ApiClient client;
    // The session's token epoch when `client` was taken. A higher one later means that the token
    // has been renewed since.
    std::uint64_t epoch = 0;
    MeResponse me;
    bool needs_key_setup = false;

    // Takes the session lock itself, as `offline` does, so the caller must have released it. The
    // session is cleared before the default status is returned.
    CloudStatus signed_out() {
        auto lock = lock_session(env);
        api_logout(session, std::nullopt);
        return CloudStatus{};
    }
    // Uses the email kept in the session, because `me` may not have been read yet.
    CloudStatus offline() {
        auto lock = lock_session(env);
        CloudStatus status;
        status.signed_in = true;
        status.email = session.email;
        status.state = "offline";
        return status;
    }
    // Needs `me` to be filled. It replaces the account's own state, so the caller sees the failure
    // instead of `active`.
    CloudStatus provision_failed(std::string code) {
        CloudStatus status;
        status.signed_in = true;
        status.email = me.user.email;
        status.state = "vault_provision_failed";
        status.pending_approvals = me.pending_approvals_count;
        status.needs_key_setup = needs_key_setup;
        status.vault_error = std::move(code);
        return status;
    }
    CloudStatus reply() const {
        CloudStatus status;
        status.signed_in = true;
        status.email = me.user.email;
        status.state = me.state;
        status.vault = me.vault;
        status.pending_approvals = me.pending_approvals_count;
        status.needs_key_setup = needs_key_setup;
        return status;
    }
};

bool is_auth_refusal(const CoreError& error) {
    return error_code(error) == "auth_required";
}

// The renewal after a refused token: another task's renewal since `epoch` is taken as it is.
Result<ApiClient> force_refresh_since(CloudSession& session, std::uint64_t epoch) {
    // Call it with the session lock held. If the refused token was of epoch 4 and the session is
    // now at 5 with a token, that client is returned without another renewal; at 4 it goes on to
    // renew. A higher epoch without a token renews too.
    if (session.token_epoch > epoch && session.access_token) return session.client;
    session_force_refresh(session);
    return session_access_token(session);
}

// The user's stored secret key, used only when it is the key of the account's public key: a key
// left by another account must not seal this account's vault.
std::optional<Key32> usable_secret_key(CredentialStore& store, const MeResponse& me) {
    // Gives none for a failed read, a missing entry, unreadable hex or an account without a public
    // key. Callers cannot tell these apart and treat them alike.
    auto text = store.read(kUserSkKind, "");
    if (!text || !*text) return std::nullopt;
    SecretString hex(std::move(**text));
    auto key = parse_key_hex(hex.str());
    if (!key || !me.user.public_key) return std::nullopt;
    auto published = decode_base64_or_hex(*me.user.public_key);
    // The public key is computed from the stored secret key and compared with the published one.
    // The length is checked first, since the comparison reads 32 bytes from the decoded value.
    const PublicKey own = public_key_of(*key);
    if (!published || published->size() != 32 ||
        !std::equal(own.begin(), own.end(), published->begin()))
        return std::nullopt;
    return std::move(*key);
}

Result<CreateVaultResponse> post_vault(const ApiClient& client, const std::string& self_grant,
                                       const std::string& vault_id) {
    net::HttpRequest request = api_request(client, "POST", "vault");
    add_auth_headers(client, request);
    json_body(request, sorted_object({{"self_grant", self_grant}, {"vault_id", vault_id}}));
    const auto reply = TRY(send_for_body(client, std::move(request), "create vault"));
    return read_json<CreateVaultResponse>(reply);
}

// Creates the account's vault with a new key; none when the reply is ready to be answered.
Result<std::optional<CloudStatus>> create_vault(StatusRun& run, const Key32& user_sk) {
    // Copied under the lock so that the time check below can run without it.
    std::optional<ProvisionFailure> remembered;
    {
        auto lock = lock_session(run.env);
        remembered = run.session.provision_failure;
    }
    // At exactly 30 seconds the failure still counts. The clock is monotonic, so a change of the
    // system time neither shortens nor extends the wait.
    if (remembered && run.session.clock->monotonic() - remembered->at <= kProvisionRetryAfter) {
        auto lock = lock_session(run.env);
        // The lock was released in between, and another call may have cleared the failure. Then
        // none is returned and `cloud_status` goes on with the record it has.
        if (run.session.provision_failure)
            return std::optional(run.provision_failed(run.session.provision_failure->code));
        return std::optional<CloudStatus>{};
    }
    const std::string vault_id = new_vault_id();
    const Key32 vault_key = random_key();
    // The grant is sealed for generation 1 and this account, and goes out with the request. That
    // way the vault key can be recovered later from the service's copy with the user's secret key.
    auto self_grant = create_self_grant(user_sk, vault_key, vault_id, 1, run.me.user.id);
    // Nothing was sent, so no failure is remembered and the next call tries again at once.
    if (!self_grant) return std::optional<CloudStatus>{};

    auto created = post_vault(run.client, *self_grant, vault_id);
    if (created) {
        {
            auto lock = lock_session(run.env);
            run.session.provision_failure.reset();
        }
        // Filed under the id and generation the service answered with, the same pair
        // `cloud_status` uses to look the key up.
        TRY(store_vault_key(*run.session.store,
                            vault_key_entry_id(created->id, created->generation), vault_key));
        // Read again so that the answer shows the new vault. If this fails, the old record stays
        // and the reply has no vault, though it exists and its key is stored.
        if (auto again = api_me(run.client)) run.me = std::move(*again);
        return std::optional<CloudStatus>{};
    }
    if (error_code(created.error()) == "conflict") {
        // Another call created it meanwhile: its key comes from the self-grant.
        if (auto again = api_me(run.client); again && again->vault) {
            run.me = std::move(*again);
            return std::optional<CloudStatus>{};
        }
    }
    // Also reached after a conflict when the account could not be read again or still shows no
    // vault.
    const std::string code(error_code(created.error()));
    {
        auto lock = lock_session(run.env);
        // The time is taken after the request, so the wait starts when the failure is known.
        run.session.provision_failure = ProvisionFailure{code, run.session.clock->monotonic()};
    }
    return std::optional(run.provision_failed(code));
}

Result<CloudStatus> cloud_status(const CloudEnv& env) {
    StatusRun run{env, session_of(env), {}};
    CredentialStore& store = *run.session.store;

    // Decides whether there is a sign-in at all. A store that cannot be read is answered as signed
    // out, but the session is not cleared, so a later call can still find the sign-in.
    auto stored = store.read(kRefreshKind, "");
    if (!stored) {
        warn_account("cloud: could not read the stored sign-in, treating it as signed out: " +
                     describe_error(stored.error()));
        return CloudStatus{};
    }
    if (!*stored) return CloudStatus{};
    // Only its presence matters here, so the text is wiped at once.
    wipe(**stored);

    {
        auto lock = lock_session(env);
        auto client = session_access_token(run.session);
        if (!client) {
            if (!is_auth_refusal(client.error())) {
                // Released first because `offline` and `signed_out` take the same lock.
                lock.unlock();
                return run.offline();
            }
            lock.unlock();
            return run.signed_out();
        }
        run.client = std::move(*client);
        // Read under the same lock as the client, so that the two belong together.
        run.epoch = run.session.token_epoch;
    }

    auto me = api_me(run.client);
    if (!me && is_auth_refusal(me.error())) {
        Result<ApiClient> renewed = [&] {
            auto lock = lock_session(env);
            return force_refresh_since(run.session, run.epoch);
        }();
        // Only a refused renewal ends the sign-in; an unreachable service keeps it.
        if (!renewed) return is_auth_refusal(renewed.error()) ? run.signed_out() : run.offline();
        run.client = std::move(*renewed);
        // Tried once more with the renewed token. A second refusal ends the sign-in; other errors
        // fall through to the offline answer.
        me = api_me(run.client);
        if (!me && is_auth_refusal(me.error())) return run.signed_out();
    }
    if (!me) return run.offline();
    run.me = std::move(*me);
    {
        auto lock = lock_session(env);
        // Kept for later calls: `offline` shows this email, and registration can take up this id.
        run.session.email = run.me.user.email;
        run.session.user_id = run.me.user.id;
    }

    auto sk_present = store.read(kUserSkKind, "");
    // An unreadable store counts as having no key, and the run ends before the vault steps.
    if (!sk_present) {
        run.needs_key_setup = true;
        return run.reply();
    }
    const bool present = sk_present->has_value();
    if (*sk_present) wipe(**sk_present);
    std::optional<Key32> user_sk;
    // Looked up for active accounts alone, so in other states `user_sk` stays empty and the vault
    // steps are skipped.
    if (present && run.me.state == "active") user_sk = usable_secret_key(store, run.me);
    // An active account with another account's key stored gives true, since `user_sk` is empty. A
    // state other than `active` and `web_only` with a key present gives false, as that key has not
    // been checked.
    run.needs_key_setup =
        run.me.state == "web_only" || !present || (run.me.state == "active" && !user_sk);
    if (!user_sk) return run.reply();

    // A value is a finished answer about a failed creation. None means to go on with `run.me`,
    // which may have a vault by now.
    if (!run.me.vault)
        if (auto answered = TRY(create_vault(run, *user_sk))) return std::move(*answered);
    if (!run.me.vault) return run.reply();

    const std::string entry_id = vault_key_entry_id(run.me.vault->id, run.me.vault->generation);
    auto has_key = store.read(kVaultKeyKind, entry_id);
    // With the key in place, the self-grant is handed on for a check of whether it is stale. A
    // failed read is treated like a missing key and leads to the self-grant below.
    if (has_key && *has_key) {
        wipe(**has_key);
        reseal_stale_self_grant(store, run.client, run.me, *user_sk);
        return run.reply();
    }
    if (!run.me.self_grant) return run.reply();
    auto vault_key = open_self_grant(*user_sk, *run.me.self_grant, run.me.vault->id,
                                     run.me.vault->generation, run.me.user.id);
    // A grant that does not open leaves the status as it is, while a key that opens but cannot be
    // stored fails the command.
    if (vault_key) TRY(store_vault_key(store, entry_id, *vault_key));
    return run.reply();
}

}  // namespace

Command cloud_status_command(std::shared_ptr<const CloudEnv> env) {
    return command<NoArgs>({.name = "cloud_status", .needs_vault = false},
                           [env](const CommandInput<NoArgs>&) -> Result<std::string> {
                               return json::to_string(TRY(cloud_status(*env)));
                           });
}

}  // namespace korvane::cloud
