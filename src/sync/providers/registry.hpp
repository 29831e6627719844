// Every kind of sync location, in the order of `SyncTarget`'s alternatives: how a target of
// the kind names itself and how its provider is built. Adding a provider is its folder, its
// record beside the others and one entry here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "config/sync_config.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

// Builds the provider of a Korvane Cloud target, over the account session's credential store
// and token renewal; empty while no account session is wired in.
using CloudProviderFactory =
    std::function<Result<std::unique_ptr<SyncProvider>>(const KorvaneCloudTarget&)>;

struct ProviderKind {
    // The target's value in its identity, normalised the way the kind compares locations.
    std::string (*identity_value)(const SyncTarget& target);
    // A new provider for a target of this kind.
    Result<std::unique_ptr<SyncProvider>> (*build)(const SyncTarget& target,
                                                   const CloudProviderFactory& cloud);
};

const ProviderKind& provider_kind(const SyncTarget& target);

}  // namespace korvane::sync
