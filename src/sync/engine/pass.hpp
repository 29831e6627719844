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
#include "sync/engine/retry.hpp"
#include "sync/provider.hpp"

namespace korvane::vault {
struct VaultState;
}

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
    // Set after the user said yes to deleting many notes, so neither deletion check stops it.
    bool allow_mass_delete = false;
    // No join choice was made: a first sync with notes on both sides is refused.
    bool require_join_choice = false;
    // The vault's file system ignores letter case (case-only renames go through a temporary).
    bool case_insensitive = false;
    // Where the pass records the files it writes, so the watcher ignores them.
    vault::VaultState* tracker = nullptr;
    // Waits and jitter of retries; empty members use the system's.
    RetryEnv retry;
    // The blobs of notes given their first id are sent from their staged texts while the
    // stamping flushes and puts the notes in place, instead of each note being read and hashed
    // again for its upload once the stamping is done.
    bool send_while_stamping = false;
};

// The most the texts staged for sending while the stamping goes on may hold: the stamping
// waits past it.
inline constexpr std::uint64_t kStagedSendBytes = 32ull << 20;

// Runs one pass on the calling thread (a task of the runtime); the scan runs on `runtime`'s
// blocking pool. A PreconditionFailed answer of the location means another device wrote first:
// the caller reruns the pass.
Result<SyncReport> run_sync_pass(Runtime& runtime, const SyncPassOptions& options);

// A pass frees its copies of the vault's records after it has reported, and the next pass
// starts once they are gone; this waits for that too, for a caller that measures the memory a
// process keeps between passes.
void wait_for_pass_cleanup();

// The entry point of a sync: the pass, run again (at most three passes in all) while another
// device keeps writing the location's manifest first.
Result<SyncReport> run_sync_with_retries(Runtime& runtime, const SyncPassOptions& options);

}  // namespace korvane::sync
