// One sync pass between the vault and a sync location, and the report it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "notes/entries.hpp"
#include "sync/engine/report.hpp"
#include "sync/provider.hpp"

namespace korvane::sync {

// The report of a pass is the record the front end and the configuration already know.
using korvane::SyncConflict;
using korvane::SyncRename;
using korvane::SyncReport;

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
