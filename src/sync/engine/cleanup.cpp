/*
 * Finds blobs the manifest does not name, then reads the manifest and the listing again and
 * deletes only those that still qualify. The second look catches a pass of another device that
 * began to use a blob meanwhile. Failures in either phase's reads return before the first
 * deletion, and counts grow only as blobs are kept or removed.
 */
#include "sync/engine/cleanup.hpp"

#include <spdlog/spdlog.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sync/engine/base_store.hpp"
#include "sync/engine/blobs.hpp"
#include "sync/engine/remote_manifest.hpp"

namespace korvane::sync {

namespace {

// Tombstones are not filtered out, so a blob named by a deleted note's record is kept too.
std::set<std::string> referenced(const Manifest& m) {
    std::set<std::string> out;
    for (const auto& [id, r] : m.resources) out.insert(r.hash);
    return out;
}

// A difference too large for 64 bits is clamped to the end it ran past, so a sum that overflows
// cannot wrap round and turn a young blob into an old one.
std::int64_t age_ms(std::int64_t now, std::int64_t modified) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(now, modified, &out))
        return modified < 0 ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace

Result<CleanupResult> clean_orphan_blobs(const SyncProvider& provider, std::int64_t now_ms,
                                         const RetryEnv& env) {
    CleanupResult out;
    const Manifest first = TRY(read_remote_manifest(provider, env));
    // With no resources every blob would look unused, so an empty manifest ends the work here and
    // again after the second reading.
    if (first.resources.empty()) return out;
    const std::set<std::string> used_first = referenced(first);
    const std::vector<RemoteBlob> listed =
        TRY(with_provider_retry(env, "list_blobs", [&] { return provider.list_blobs().wait(); }));
    std::vector<RemoteBlob> candidates;
    for (const RemoteBlob& blob : listed) {
        if (used_first.contains(blob.name)) continue;
        // A time of zero or less is treated as unknown, not as very old, and the blob is kept. One
        // aged exactly kOrphanMinAgeMs already qualifies.
        if (blob.modified_ms <= 0 || age_ms(now_ms, blob.modified_ms) < kOrphanMinAgeMs) {
            ++out.kept_recent;
            continue;
        }
        candidates.push_back(blob);
    }
    if (candidates.empty()) return out;

    const Manifest second = TRY(read_remote_manifest(provider, env));
    if (second.resources.empty()) return out;
    const std::set<std::string> used_second = referenced(second);
    std::map<std::string, std::int64_t> relisted;
    for (const RemoteBlob& blob :
         TRY(with_provider_retry(env, "list_blobs", [&] { return provider.list_blobs().wait(); })))
        relisted[blob.name] = blob.modified_ms;

    for (const RemoteBlob& blob : candidates) {
        if (used_second.contains(blob.name)) continue;
        const auto again = relisted.find(blob.name);
        // Gone from the second listing, so there is nothing left to delete or count.
        if (again == relisted.end()) continue;
        if (again->second > blob.modified_ms) {
            ++out.kept_recent;
            continue;
        }
        // Names come from a listing of the location: only content hashes are handed back.
        if (!is_blob_name(blob.name)) continue;
        auto removed = with_provider_retry(env, "delete_blob",
                                           [&] { return provider.delete_blob(blob.name).wait(); });
        if (removed) {
            ++out.deleted;
            out.bytes += blob.size;
            continue;
        }
        // The first group would meet the next blobs as well, so it ends the run as an error,
        // without the counts so far. A conflict also stops it but returns those counts; other
        // failures cost only the one blob.
        switch (removed.error().kind) {
            case ErrorKind::AuthRequired:
            case ErrorKind::QuotaExceeded:
            case ErrorKind::RateLimited:
                return std::unexpected(removed.error());
            case ErrorKind::Conflict:
            case ErrorKind::PreconditionFailed:
                return out;
            default:
                if (spdlog::should_log(spdlog::level::warn))
                    spdlog::warn("sync clean-up: could not delete blob {}: {}",
                                 short_log_hash(blob.name), describe_error(removed.error()));
        }
    }
    return out;
}

}  // namespace korvane::sync
