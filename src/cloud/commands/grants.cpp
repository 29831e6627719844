/*
 * Passes the vault key on to a member who is waiting for it. The member's public key comes from
 * the service's pending list, is checked against the expected fingerprint and pinned. The vault
 * key from the credential store is then sealed for that key and posted. The session lock is held
 * from the access token to the service's reply, and success answers the JSON text `null`.
 */
#include <algorithm>

#include "base/text/percent.hpp"
#include "base/text/unicode.hpp"
#include "cloud/account.hpp"
#include "cloud/commands/commands.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "cloud/secrets.hpp"

namespace korvane::cloud {
namespace {

struct ApproveArgs {
    std::string memberId;
    std::string expectedFingerprint;
};
KORVANE_JSON_RECORD(ApproveArgs,
                    json::record<ApproveArgs>("ApproveArgs",
                                              json::field("memberId", &ApproveArgs::memberId),
                                              json::field("expectedFingerprint",
                                                          &ApproveArgs::expectedFingerprint)));

// A 64-digit key read from the credential store; the stored text is wiped with its copy.
Result<Key32> stored_key(std::optional<std::string> text,
                         Result<std::string> (*missing)(std::optional<std::string>)) {
    SecretString hex(TRY(missing(std::move(text))));
    return parse_key_hex(hex.str());
}

// The member is pinned with the key the user has just verified before any secret is touched, so
// a later step's failure leaves that trust in place and a different key is refused next time.
Result<std::string> approve_grant(const CloudEnv& env, const ApproveArgs& args) {
    // Trimming serves this emptiness test alone: "  " is refused, while any other text goes to
    // `check_member_pin` with its spaces as given.
    if (unicode::trim(args.expectedFingerprint).empty())
        return fail(ErrorKind::Validation, "Expected fingerprint cannot be empty.");
    auto lock = lock_session(env);
    CloudSession& session = session_of(env);
    CredentialStore& store = *session.store;
    const ApiClient client = TRY(session_access_token(session));

    const std::vector<PendingGrantItem> pending = TRY(api_pending_grants(client));
    // The first pending item of this member decides; a second one for the same id is not looked
    // at.
    const auto grant = std::ranges::find(pending, args.memberId, &PendingGrantItem::member_id);
    if (grant == pending.end()) return fail(ErrorKind::NotFound, "Pending member grant not found.");
    const auto pinned = TRY(get_pin(store, args.memberId));
    const PublicKey member_pk =
        TRY(check_member_pin(grant->public_key, args.expectedFingerprint, pinned));
    TRY(set_pin(store, args.memberId, key_fingerprint(member_pk)));

    const Key32 owner_sk = TRY(stored_key(TRY(store.read(kUserSkKind, "")), owner_sk_missing));
    const MeResponse me = TRY(api_me(client));
    if (!me.vault) return fail(ErrorKind::Sync, "Vault not found for owner.");
    const VaultSummary& vault = *me.vault;
    // The entry name carries the vault's current generation, so a key stored for generation 2 is
    // not picked up once the service reports 3.
    const Key32 vault_key = TRY(
        stored_key(TRY(store.read(kVaultKeyKind, vault_key_entry_id(vault.id, vault.generation))),
                   vault_key_missing));
    // Vault id, generation and member id go into the grant along with the keys. The member's
    // sign-in opens it with the same vault values and its own user id, so both sides must change
    // together.
    const std::string member_grant = TRY(create_member_grant(
        owner_sk, member_pk, vault_key, vault.id, vault.generation, args.memberId));

    // The id is one path segment, so a "/" inside it must be encoded or it would address another
    // resource.
    net::HttpRequest request =
        api_request(client, "POST", "vault/grants/" + percent_encode_component(args.memberId));
    add_auth_headers(client, request);
    json_body(request, sorted_object({{"member_grant", member_grant}}));
    TRY(send_expect_ok(client, std::move(request), "approve grant"));
    return std::string(kCloudNull);
}

}  // namespace

Command cloud_approve_grant_command(std::shared_ptr<const CloudEnv> env) {
    return command<ApproveArgs>(
        {.name = "cloud_approve_grant", .needs_vault = false},
        [env](const CommandInput<ApproveArgs>& in) { return approve_grant(*env, in.args); });
}

}  // namespace korvane::cloud
