#include "sync/providers/cloud/cloud_provider.hpp"

#include <atomic>

#include "cloud/account.hpp"
#include "cloud/encoding.hpp"
#include "cloud/keys.hpp"
#include "sync/providers/encrypted/encrypted_provider.hpp"
#include "sync/reauth.hpp"

namespace korvane::sync {
namespace {

constexpr std::string_view kSignedOut = "Korvane Cloud session required. Please sign in.";

CoreError key_not_found(const std::string& vault_id) {
    return CoreError{ErrorKind::Sync, "Vault key not found for " + vault_id + " in keychain.", 0};
}

// The access token a provider's client carries and the renewal epoch it came from.
struct CloudTokenState {
    std::shared_ptr<cloud::TokenRenewal> renewal;
    cloud::ApiClient client;
    std::atomic<std::uint64_t> epoch{0};
};

Status renew_into(CloudTokenState& state) {
    auto renewed = TRY(
        cloud::renew_access_token(*state.renewal, state.client, state.epoch.load(), kSignedOut));
    cloud::session_set_token_cell(state.client, renewed.access);
    state.epoch.store(renewed.epoch);
    return {};
}

}  // namespace

Result<std::unique_ptr<SyncProvider>> build_cloud_provider(const CloudTargetEnv& env,
                                                           const KorvaneCloudTarget& target) {
    auto stored = TRY(env.store->read(cloud::kRefreshKind, ""));
    const bool signed_in = stored && !stored->empty();
    if (stored) cloud::wipe(*stored);
    if (!signed_in) return fail(ErrorKind::AuthRequired, std::string(kSignedOut));

    auto state = std::make_shared<CloudTokenState>();
    state->renewal = env.renewal;
    state->client = TRY(cloud::build_api_client(env.base_url));
    // Noted before the renewal, so a renewal made while this one waits for the lock is reused.
    state->epoch.store(cloud::renewal_epoch(*env.renewal));
    TRY(renew_into(*state));

    // The account names the generation of its vault's current key; the highest number stored on
    // this device may be a key the service no longer accepts.
    const cloud::MeResponse me = TRY(cloud::api_me(state->client));
    if (!me.vault || me.vault->id != target.vault_id)
        return std::unexpected(key_not_found(target.vault_id));
    const std::uint64_t generation = me.vault->generation;
    auto key_text = TRY(
        env.store->read(cloud::kVaultKeyKind, target.vault_id + ":" + std::to_string(generation)));
    if (!key_text) return std::unexpected(key_not_found(target.vault_id));
    auto key = cloud::parse_key_hex(*key_text);
    cloud::wipe(*key_text);
    if (!key) return std::unexpected(key_not_found(target.vault_id));

    auto inner = new_encrypted_provider(state->client, *env.store, target.vault_id, generation,
                                        cloud::derive_vault_subkeys(*key));
    auto hook = std::make_shared<const std::function<ProviderTask<void>()>>(
        [state] { return ProviderTask<void>([state]() -> Status { return renew_into(*state); }); });
    return std::make_unique<ReauthProvider>(std::move(inner), std::move(hook));
}

}  // namespace korvane::sync
