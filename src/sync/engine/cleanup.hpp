// Removal of blobs no manifest names any more, in two confirmed phases.
#pragma once

#include <cstdint>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "sync/engine/retry.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

inline constexpr std::int64_t kOrphanMinAgeMs = 604'800'000;  // 7 days

struct CleanupResult {
    std::uint32_t deleted = 0;
    std::uint64_t bytes = 0;
    std::uint32_t kept_recent = 0;
    friend bool operator==(const CleanupResult&, const CleanupResult&) = default;
};
KORVANE_JSON_RECORD(
    CleanupResult,
    json::record<CleanupResult>("CleanupResult", json::field("deleted", &CleanupResult::deleted),
                                json::field("bytes", &CleanupResult::bytes),
                                json::field("keptRecent", &CleanupResult::kept_recent)));

// Deletes blobs that neither of two readings of the manifest names, that are at least seven
// days old at `now_ms` and that were not written again between the two listings. A manifest
// that names no resource deletes nothing.
Result<CleanupResult> clean_orphan_blobs(const SyncProvider& provider, std::int64_t now_ms,
                                         const RetryEnv& env = {});

}  // namespace korvane::sync
