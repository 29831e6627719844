// Blob names and checked blob fetches: the engine's boundary for names that reach a provider.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sync/engine/retry.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

// Exactly 64 lower-case hexadecimal digits: the only names the engine hands to a provider as
// blob names, whatever a remote manifest says.
bool is_blob_name(std::string_view name);

// The blob `hash` with its checks: NotFound when missing (or when `hash` is no blob name),
// Encoding when not UTF-8, Sync "hash_mismatch:{path}" when its content hash differs.
Result<std::string> fetch_checked_blob(const SyncProvider& provider, const RetryEnv& env,
                                       const std::string& hash, std::string_view path);

// Whether a fetch failure means the blob itself is unusable (missing, damaged, undecryptable)
// rather than the location being unreachable.
bool is_bad_blob_error(const CoreError& error);

}  // namespace korvane::sync
