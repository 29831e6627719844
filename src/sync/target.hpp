// Sync targets as the commands receive them, their identity (which names the base manifests and
// decides whether a vault was already synced with a location) and the provider built for one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/sync_config.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

// The command argument shares the stored form's record and JSON shape.
using SyncTarget = StoredSyncTarget;

// 16 lower-case hex digits: the start of SHA-256 over tag, normalised value and suffix.
std::string target_identity(const SyncTarget& target);

// Same kind and every field equal byte for byte.
bool sync_target_eq(const SyncTarget& a, const SyncTarget& b);

// The authority of the address (after any "://", up to '/', '?' or '#') holds an '@'.
bool url_has_user_info(std::string_view address);

// A new provider for `target`. Kinds without a provider in this build fail with `Sync`.
Result<std::unique_ptr<SyncProvider>> build_provider(const SyncTarget& target);

}  // namespace korvane::sync
