// The manifest a sync location holds, read through its provider.
#pragma once

#include "base/error.hpp"
#include "sync/engine/manifest.hpp"
#include "sync/engine/retry.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

// The empty manifest when the location holds none; Encoding for bytes that are not UTF-8,
// Sync for a manifest that does not parse, UpdateRequired for a newer format. The provider
// calls are retried as transient failures allow.
Result<Manifest> read_remote_manifest(const SyncProvider& provider, const RetryEnv& env = {});

}  // namespace korvane::sync
