// One "device" for sync tests: its own vault folder and device id, syncing with a location
// through the real vault trash.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "sync/engine/pass.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "trash/trash.hpp"

namespace korvane::sync::testing {

struct Device {
    korvane::testing::TempFolder vault;
    std::string id;
    std::vector<std::string> trashed;
    // Adjusts the options of every pass (flags, retry waits, cancellation).
    std::function<void(SyncPassOptions&)> tweak;

    SyncPassOptions options(const SyncProvider& provider) {
        SyncPassOptions o;
        o.vault_root = vault.path();
        o.provider = &provider;
        o.device_id = id;
        o.target_key = "t1";
        o.retry.sleep = [](std::chrono::nanoseconds) { return SleepOutcome::Elapsed; };
        o.trash.move_to_trash = [this](const std::filesystem::path& root,
                                       std::string_view rel) -> Status {
            TRY(korvane::move_to_trash(root, rel, system_clock()));
            trashed.emplace_back(rel);
            return {};
        };
        if (tweak) tweak(o);
        return o;
    }

    Result<SyncReport> sync(Runtime& rt, const SyncProvider& provider) {
        return run_sync_with_retries(rt, options(provider));
    }
    Result<SyncReport> sync(Runtime& rt, const std::filesystem::path& location) {
        LocalFolderProvider provider(location);
        return sync(rt, provider);
    }
};

}  // namespace korvane::sync::testing
