// One sync pass between the vault and a sync location, and the report it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "notes/entries.hpp"
#include "base/runtime.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

struct SyncConflict {
    std::string original_rel;
    std::string copy_rel;
};
KORVANE_JSON_RECORD(SyncConflict,
                    json::record<SyncConflict>("SyncConflict",
                                               json::field("originalRel",
                                                           &SyncConflict::original_rel),
                                               json::field("copyRel", &SyncConflict::copy_rel)));

struct SyncRename {
    std::string id;
    std::string from_rel;
    std::string to_rel;
};
KORVANE_JSON_RECORD(SyncRename,
                    json::record<SyncRename>("SyncRename", json::field("id", &SyncRename::id),
                                             json::field("fromRel", &SyncRename::from_rel),
                                             json::field("toRel", &SyncRename::to_rel)));

struct SyncReport {
    std::uint64_t uploaded = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t deleted = 0;
    std::vector<SyncConflict> conflicts;
    std::vector<SyncRename> renames;
    std::vector<std::string> skipped;
    std::vector<std::string> downloaded_paths;
};
KORVANE_JSON_RECORD(SyncReport, json::record<SyncReport>(
                                    "SyncReport", json::field("uploaded", &SyncReport::uploaded),
                                    json::field("downloaded", &SyncReport::downloaded),
                                    json::field("deleted", &SyncReport::deleted),
                                    json::field("conflicts", &SyncReport::conflicts),
                                    json::field("renames", &SyncReport::renames),
                                    json::field("skipped", &SyncReport::skipped),
                                    json::field("downloadedPaths", &SyncReport::downloaded_paths)));

struct SyncPassOptions {
    std::filesystem::path vault_root;
    const SyncProvider* provider = nullptr;
    std::string device_id;
    std::optional<std::string> target_key;
    std::optional<std::string> expected_vault_id;
    notes::TrashService trash;
    // The wall clock for tombstone times and conflict-copy dates.
    Clock* clock = nullptr;
    // Stops the pass between entries; what it already did stays consistent.
    CancelToken cancel;
};

// Runs one pass on the calling thread (a task of the runtime); the scan runs on `runtime`'s
// blocking pool. A PreconditionFailed answer of the location means another device wrote first:
// the caller reruns the pass.
Result<SyncReport> run_sync_pass(Runtime& runtime, const SyncPassOptions& options);

}  // namespace korvane::sync
