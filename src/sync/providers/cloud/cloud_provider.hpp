// The provider of a Korvane Cloud target: the encrypted provider over the cloud vault's storage,
// under the vault key of the generation the account reports, inside the wrapper that renews a
// refused access token once. Token renewals go through the one renewal the account session
// shares, so a pass never presents a refresh token another caller is rotating.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "cloud/credentials.hpp"
#include "cloud/renewal.hpp"
#include "sync/provider.hpp"
#include "sync/target.hpp"

namespace korvane::sync {

struct CloudTargetEnv {
    cloud::CredentialStore* store = nullptr;
    std::shared_ptr<cloud::TokenRenewal> renewal;
    std::optional<std::string> base_url;  // none: the service's own address
};

// Reads the stored sign-in, renews the access token, asks the service (`me`) for the vault's key
// generation and opens the key stored for it.
Result<std::unique_ptr<SyncProvider>> build_cloud_provider(const CloudTargetEnv& env,
                                                           const KorvaneCloudTarget& target);

}  // namespace korvane::sync
