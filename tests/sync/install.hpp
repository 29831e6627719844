// One installation of the application for the sync commands' tests: its own settings folder and
// vault, and the sync commands over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "sync/commands.hpp"
#include "trash/trash.hpp"
#include "vault/identity.hpp"
#include "vault/state.hpp"

namespace korvane::sync {

struct Install {
    korvane::testing::TempFolder home;
    korvane::testing::TempFolder vault;
    std::unique_ptr<vault::VaultState> state = vault::new_vault_state();
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    std::vector<std::pair<std::string, std::string>> events;
    // The commands' services; a test may change them before calling.
    std::shared_ptr<SyncEnv> env = std::make_shared<SyncEnv>();
    std::vector<Command> commands;
    VaultServices services;

    // With an identity, the vault gets its own vault.json as a created vault has.
    explicit Install(bool with_identity = true) {
        state->root = vault.path();
        if (with_identity) state->vault_id = *vault::ensure_vault_id(vault.path());
        env->state = state.get();
        env->sync = sync;
        env->app_data_dir = [this]() -> Result<std::filesystem::path> { return home.path(); };
        env->emit = [this](std::string_view name, std::string_view payload) {
            events.emplace_back(name, payload);
        };
        env->trash.move_to_trash = [](const std::filesystem::path& root,
                                      std::string_view rel) -> Status {
            TRY(move_to_trash(root, rel, system_clock()));
            return {};
        };
        commands = sync_commands(env);
        services.current_root = [this] { return state->root; };
    }

    CommandResult call(std::string_view name, std::string args = "{}") {
        return korvane::testing::run(commands, name, services, std::move(args));
    }
    SyncConfig sync_section() { return load_config(home.path())->config.sync; }
    void save_sync_section(const SyncConfig& section) {
        AppConfig config = load_config(home.path())->config;
        config.sync = section;
        ASSERT_TRUE(save_config(home.path(), config));
    }
};

}  // namespace korvane::sync
