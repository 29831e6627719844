/*
 * Checks that the sync_run command and the scheduler apply the same conditions before a pass
 * starts. BothEntryPoints holds one installation with a single note and an empty folder as the
 * sync location, and lets a test start a pass either way. A foreign binding or a pass in progress
 * must stop both; an unbound location must end up bound to the vault. Results are read from the
 * saved sync section, the running flag and the folder's contents.
 */
#include "sync/run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "config/config.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "sync/install.hpp"
#include "sync/scheduler.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::core_error;
using korvane::testing::put;
using korvane::testing::TempFolder;

// The command and the scheduler over one installation, so both start passes the same way.
struct BothEntryPoints {
    TempFolder location;
    Install install;
    ManualClock clock{Timestamp{} + std::chrono::hours(24 * 365 * 56)};
    std::vector<std::string> scheduler_events;
    // Declared last so that it is destroyed first, before the installation and clock its
    // environment points to.
    std::optional<SyncScheduler> scheduler;

    BothEntryPoints() {
        put(install.vault, "n.md", "n\n");
        SchedulerEnv env;
        env.state = install.state.get();
        // Shares the installation's sync state, so the command and the scheduler see the same
        // running flag.
        env.sync = install.sync;
        env.app_data_dir = [this]() -> Result<fs::path> { return install.home.path(); };
        env.emit = [this](std::string_view name, std::string_view) {
            scheduler_events.emplace_back(name);
        };
        env.clock = &clock;
        env.retry.sleep = [](std::chrono::nanoseconds) { return SleepOutcome::Elapsed; };
        env.retry.random = [] { return 0u; };
        scheduler.emplace(std::move(env));
    }

    // Saves a section without a last sync time, which makes a pass due in the first cycle. An
    // empty `bound` leaves the location unbound.
    void configure(std::optional<std::string> bound) {
        install.save_sync_section(
            SyncConfig{LocalFolderTarget{location.path().string()}, 5, std::nullopt, bound});
    }
    // The path is serialised as JSON because it may contain characters such as backslashes that
    // need escaping.
    CommandResult run_command() {
        return install.call("sync_run", R"({"target":{"kind":"localFolder","path":)" +
                                            json::to_string(location.path().string()) + "}}");
    }
    std::vector<std::string> run_cycle() {
        scheduler_events.clear();
        scheduler->cycle();
        return scheduler_events;
    }
    // Works because the folder starts out empty and the tests put nothing in it themselves.
    bool location_written() { return !fs::is_empty(location.path()); }
};

TEST(StartPass, BothEntryPointsRefuseALocationBoundToAnotherVault) {
    BothEntryPoints both;
    both.configure("other-vault");

    EXPECT_EQ(core_error(both.run_command()),
              (CoreError{ErrorKind::VaultMismatch, "Sync is set up for a different vault", 0}));
    // The command reports the mismatch as an error, while the scheduler skips the pass silently.
    EXPECT_EQ(both.run_cycle(), std::vector<std::string>{}) << "no pass and no event";
    EXPECT_FALSE(both.location_written());
    EXPECT_EQ(both.install.sync_section().bound_vault_id, "other-vault");
    EXPECT_FALSE(both.install.sync->running.load());
}

TEST(StartPass, BothEntryPointsLeaveARunningPassAlone) {
    BothEntryPoints both;
    both.configure(std::nullopt);
    // Set by hand to act as a pass under way. A refused start must not clear it, or a further
    // start could overlap that pass.
    both.install.sync->running.store(true);

    EXPECT_EQ(core_error(both.run_command()),
              (CoreError{ErrorKind::Conflict, "A sync pass is already in progress", 0}));
    EXPECT_EQ(both.run_cycle(), std::vector<std::string>{});
    EXPECT_TRUE(both.install.sync->running.load()) << "the running pass keeps its flag";
    EXPECT_FALSE(both.location_written());
    EXPECT_EQ(both.install.sync_section().last_synced_at, std::nullopt);
}

TEST(StartPass, BothEntryPointsBindAnUnboundLocationToTheVaultThatPassed) {
    for (const bool from_command : {true, false}) {
        // A fresh installation for each way in: the first pass binds the location, which would
        // leave the second nothing to prove.
        BothEntryPoints both;
        both.configure(std::nullopt);
        if (from_command)
            ASSERT_TRUE(both.run_command());
        else
            ASSERT_EQ(both.run_cycle(), (std::vector<std::string>{
                                            "sync-started", "config:sync-changed", "sync-report"}));
        EXPECT_EQ(both.install.sync_section().bound_vault_id, both.install.state->vault_id)
            << (from_command ? "command" : "scheduler");
        EXPECT_TRUE(both.location_written());
        EXPECT_FALSE(both.install.sync->running.load());
    }
}

}  // namespace
}  // namespace korvane::sync
