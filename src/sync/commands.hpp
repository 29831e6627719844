// The sync commands the front end calls: a pass now, the stored target and binding, the
// scheduler's nudge, the targets' credentials and connection tests.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "commands/command.hpp"
#include "notes/entries.hpp"

namespace korvane::vault {
struct VaultState;
}

namespace korvane::sync {

struct SyncEnv {
    vault::VaultState* state = nullptr;
    // The folder of config.json and of the pre-sync backups.
    std::function<Result<std::filesystem::path>()> app_data_dir;
    // Delivers an event to the pages; failures are ignored by the callers.
    std::function<void(std::string_view name, std::string_view payload)> emit;
    notes::TrashService trash;
    Runtime* runtime = nullptr;
    Clock* clock = nullptr;  // the system clock when null
};

std::vector<Command> sync_commands(std::shared_ptr<const SyncEnv> env);

}  // namespace korvane::sync
