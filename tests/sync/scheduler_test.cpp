/*
 * Runs SyncScheduler one cycle at a time on a manual clock and checks when a pass starts, which
 * events it emits and what it leaves in the saved config. Between cycles a test advances the
 * clock, edits the section through configure(), sets SyncState flags or plants an error in
 * Location. The fixture shares Location with the providers it builds, so such an error takes
 * effect in the next cycle. Passes otherwise run against a real temporary folder.
 */
#include "sync/scheduler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "base/timefmt.hpp"
#include "config/config.hpp"
#include "support/temp_folder.hpp"
#include "sync/providers/local/local_folder.hpp"
#include "vault/identity.hpp"
#include "vault/state.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::put;
using korvane::testing::TempFolder;
using std::chrono::minutes;
using std::chrono::seconds;

// What the tests change of the location between cycles.
struct Location {
    // Reads through get_object fail with it too; writes still go to the folder.
    std::optional<CoreError> failure;  // every listing fails with it
    // Makes build_provider fail, so the cycle has no provider to run a pass with.
    std::optional<CoreError> build_failure;
    // Counts list_blobs calls, taken as the sign of an orphan cleanup.
    int cleanups = 0;
};

// A real local-folder location whose listing can be made to fail.
class ControlledProvider final : public SyncProvider {
  public:
    ControlledProvider(fs::path root, std::shared_ptr<Location> location)
        : inner_(std::move(root)), location_(std::move(location)) {}
    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery& query) const override {
        // Checked when the operation is called, and the error is copied into the task. Resetting
        // `failure` later does not change a task that already exists.
        if (location_->failure)
            return ProviderTask<std::vector<RemoteEntry>>(
                [e = *location_->failure]() -> Result<std::vector<RemoteEntry>> {
                    return fail(e);
                });
        return inner_.list_objects(query);
    }
    ProviderTask<std::string> get_object(std::string_view name) const override {
        if (location_->failure)
            return ProviderTask<std::string>(
                [e = *location_->failure]() -> Result<std::string> { return fail(e); });
        return inner_.get_object(name);
    }
    ProviderTask<void> put_blob(std::string_view name, std::string_view data) const override {
        return inner_.put_blob(name, data);
    }
    ProviderTask<void> put_manifest(std::string_view data) const override {
        return inner_.put_manifest(data);
    }
    ProviderTask<std::vector<RemoteBlob>> list_blobs() const override {
        ++location_->cleanups;
        return inner_.list_blobs();
    }

  private:
    LocalFolderProvider inner_;
    std::shared_ptr<Location> location_;
};

class SchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state->root = vault.path();
        state->vault_id = *vault::ensure_vault_id(vault.path());
        put(vault, "note.md", "# Note\n");
        configure([](SyncConfig& s) {
            // The path does not matter: build_provider below ignores the target and opens `remote`
            // instead.
            s.target = LocalFolderTarget{"/unused"};
            s.interval_minutes = 5;
        });
        SchedulerEnv env;
        env.state = state.get();
        env.sync = sync;
        env.app_data_dir = [this]() -> Result<fs::path> { return home.path(); };
        env.emit = [this](std::string_view name, std::string_view payload) {
            events.emplace_back(name);
            payloads.emplace_back(payload);
        };
        env.purge_trash = [this](const fs::path&) { ++purges; };
        // Looks at `location` on each call, so a build failure can be set or changed while the
        // scheduler exists.
        env.build_provider = [this](const SyncTarget&) -> Result<std::unique_ptr<SyncProvider>> {
            if (location->build_failure) return fail(*location->build_failure);
            return std::make_unique<ControlledProvider>(remote.path(), location);
        };
        env.clock = &clock;
        env.retry.sleep = [](std::chrono::nanoseconds) { return SleepOutcome::Elapsed; };
        env.retry.random = [] { return 0u; };  // the shortest jitter: 0.8 times the delay
        scheduler.emplace(std::move(env));
    }

    // Changes the file on disk and not the scheduler itself, which has to pick the new section up
    // from there. A failed ASSERT leaves this helper but not the calling test.
    void configure(const std::function<void(SyncConfig&)>& change) {
        AppConfig config = load_config(home.path())->config;
        change(config.sync);
        ASSERT_TRUE(save_config(home.path(), config));
    }
    SyncConfig section() { return load_config(home.path())->config.sync; }
    // The events of one cycle.
    std::vector<std::string> cycle() {
        // `payloads` is not cleared here. Its indexes match those of `events` in the first cycle
        // only; after that a test has to count from the back.
        events.clear();
        scheduler->cycle();
        return events;
    }
    // Just sets the flag; it has no effect until the next cycle() call.
    void nudge() { sync->wake.store(true); }

    TempFolder home;
    TempFolder vault;
    TempFolder remote;
    ManualClock clock{Timestamp{} + std::chrono::hours(24 * 365 * 56)};
    std::unique_ptr<vault::VaultState> state = vault::new_vault_state();
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    std::shared_ptr<Location> location = std::make_shared<Location>();
    std::vector<std::string> events;
    std::vector<std::string> payloads;
    int purges = 0;
    // Declared last so that it is destroyed before the state and clock it holds pointers to.
    std::optional<SyncScheduler> scheduler;
};

using Events = std::vector<std::string>;
// Order is part of the comparison. It also fixes the payload positions in a first cycle: 1 is the
// saved section, 2 the report.
const Events kSuccess = {"sync-started", "config:sync-changed", "sync-report"};
const Events kFailure = {"sync-started", "sync-error"};

TEST_F(SchedulerTest, RunsWhenDueAndRecordsThePass) {
    EXPECT_EQ(cycle(), kSuccess);
    const SyncConfig after = section();
    EXPECT_EQ(after.bound_vault_id, state->vault_id);
    ASSERT_TRUE(after.last_synced_at);
    EXPECT_EQ(*after.last_synced_at, format_rfc3339(clock.now()));
    EXPECT_EQ(payloads[1], json::to_string(after));
    EXPECT_EQ(json::read_text<korvane::SyncReport>(payloads[2])->uploaded, 1u);
    EXPECT_FALSE(sync->running.load());

    // One second short of the five-minute interval, so the pass must wait; the further second
    // below makes it due.
    clock.advance(minutes(4) + seconds(59));
    nudge();
    EXPECT_EQ(cycle(), Events{}) << "a nudge does not bypass the interval";
    clock.advance(seconds(1));
    EXPECT_EQ(cycle(), kSuccess);
}

TEST_F(SchedulerTest, AStaleSettingsSaveKeepsWhatThePassWrote) {
    // Loaded before the pass, so this copy lacks the binding and the sync time that the pass
    // writes. Saving it must change the interval and keep those two.
    AppConfig stale = load_config(home.path())->config;
    EXPECT_EQ(cycle(), kSuccess);
    const SyncConfig written = section();
    stale.sync.interval_minutes = 60;
    ASSERT_TRUE(app_config_save(home.path(), stale, {}));
    SyncConfig expected = written;
    expected.interval_minutes = 60;
    EXPECT_EQ(section(), expected);
}

TEST_F(SchedulerTest, WaitsForTheIntervalFromALastSyncInTheFuture) {
    configure([&](SyncConfig& s) {
        s.last_synced_at = format_rfc3339(clock.now() + std::chrono::hours(1));
    });
    // The recorded time is 60 minutes ahead and the interval is 5, so the pass is due at minute
    // 65: 64 is too early, one more is enough.
    clock.advance(minutes(64));
    EXPECT_EQ(cycle(), Events{});
    clock.advance(minutes(1));
    EXPECT_EQ(cycle(), kSuccess);

    configure([](SyncConfig& s) { s.last_synced_at = "yesterday"; });
    EXPECT_EQ(cycle(), kSuccess) << "an unreadable time makes the pass due";
}

TEST_F(SchedulerTest, BacksOffOneTwoFourEightSixteenThirtyMinutes) {
    location->failure = CoreError{ErrorKind::Network, "offline", 0};
    for (int step : {1, 2, 4, 8, 16, 30, 30}) {
        EXPECT_EQ(cycle(), kFailure) << step;
        // The fixture's draw shortens each step to 0.8 of its length: 1 minute becomes 48 s and 30
        // minutes become 24. Each wait is tested one second early and then at its end. The
        // repeated 30 shows that the steps stop growing.
        const auto wait = std::chrono::duration_cast<seconds>(minutes(step) * 0.8);
        clock.advance(wait - seconds(1));
        EXPECT_EQ(cycle(), Events{}) << step;
        clock.advance(seconds(1));
    }
    EXPECT_EQ(payloads.back(), R"({"code":"network_error","message":"offline"})");

    location->failure.reset();
    EXPECT_EQ(cycle(), kSuccess);
    location->failure = CoreError{ErrorKind::Network, "offline", 0};
    // Without this the success just recorded would hold the next pass back for the five-minute
    // interval, and the failure would not occur.
    configure([](SyncConfig& s) { s.last_synced_at.reset(); });
    EXPECT_EQ(cycle(), kFailure);
    // The first step again: 60 s times 0.8.
    clock.advance(seconds(48));
    EXPECT_EQ(cycle(), kFailure) << "a success starts the steps again at one minute";
}

TEST_F(SchedulerTest, ANudgeCancelsABackOffOnlyAMinuteAfterTheFailure) {
    location->failure = CoreError{ErrorKind::Network, "offline", 0};
    EXPECT_EQ(cycle(), kFailure);
    EXPECT_EQ(cycle(), Events{}) << "backing off";
    location->failure.reset();
    // Still inside the 48-second back-off and less than a minute after the failure, so the nudge
    // changes nothing. The second nudge comes at 60 s.
    clock.advance(seconds(30));
    nudge();
    EXPECT_EQ(cycle(), Events{});
    clock.advance(seconds(30));
    nudge();
    EXPECT_EQ(cycle(), kSuccess);
}

TEST_F(SchedulerTest, APermanentErrorPausesForFifteenMinutes) {
    location->failure = CoreError{ErrorKind::AuthRequired, "sign in", 0};
    EXPECT_EQ(cycle(), kFailure);
    EXPECT_TRUE(sync->paused.load());
    // `paused` stops the passes; `pause_held` marks a pause that a nudge cannot lift.
    EXPECT_TRUE(sync->pause_held.load());
    location->failure.reset();
    // One second short of 15 minutes (900 s). No pass has succeeded yet, so the pause alone holds
    // this one back, not the interval.
    clock.advance(seconds(899));
    nudge();
    EXPECT_EQ(cycle(), Events{}) << "a nudge does not lift a held pause";
    clock.advance(seconds(1));
    EXPECT_EQ(cycle(), kSuccess);
    EXPECT_FALSE(sync->paused.load());

    location->failure = CoreError{ErrorKind::AuthRequired, "sign in", 0};
    // Makes a pass due again at once, so that the new failure can occur right after the success.
    configure([](SyncConfig& s) { s.last_synced_at.reset(); });
    EXPECT_EQ(cycle(), kFailure);
    location->failure.reset();
    // What the target and binding commands do: the pause is lifted at once.
    sync->pause_held.store(false);
    sync->paused.store(false);
    nudge();
    EXPECT_EQ(cycle(), kSuccess);
}

TEST_F(SchedulerTest, AProviderThatCannotBeBuiltBacksOffOrPausesAndSaysSo) {
    location->build_failure = CoreError{ErrorKind::Sync, "Enter the account name.", 0};
    // There is no "sync-started" because the failure comes before a pass begins.
    EXPECT_EQ(cycle(), Events{"sync-error"});
    EXPECT_EQ(cycle(), Events{}) << "backing off instead of retrying every cycle";
    EXPECT_FALSE(sync->running.load());

    // Past the 48 s back-off, so the provider is built again and now meets an error that pauses
    // instead.
    clock.advance(minutes(1));
    location->build_failure = CoreError{ErrorKind::AuthRequired, "sign in", 0};
    EXPECT_EQ(cycle(), Events{"sync-error"});
    EXPECT_TRUE(sync->pause_held.load());
}

TEST_F(SchedulerTest, StaysQuietWhenHeldBack) {
    sync->running.store(true);
    EXPECT_EQ(cycle(), Events{});
    // The scheduler must leave a flag it did not set.
    EXPECT_TRUE(sync->running.load());
    sync->running.store(false);

    configure([](SyncConfig& s) { s.bound_vault_id = "another-vault"; });
    EXPECT_EQ(cycle(), Events{});
    // The section is still bound to "another-vault"; with no id to compare, the binding is not
    // applied.
    state->vault_id.reset();
    EXPECT_EQ(cycle(), kSuccess) << "a vault without identity is not held back by the binding";
}

TEST_F(SchedulerTest, PurgesTheTrashDailyEvenWithoutAutomaticSync) {
    // Zero turns automatic passes off, so cycles emit nothing while the purge keeps its own daily
    // schedule.
    configure([](SyncConfig& s) { s.interval_minutes = 0; });
    EXPECT_EQ(cycle(), Events{});
    EXPECT_EQ(purges, 1);
    // The first cycle purged at once. 23 hours later is too early; one more hour completes the
    // day.
    clock.advance(std::chrono::hours(23));
    cycle();
    EXPECT_EQ(purges, 1);
    clock.advance(std::chrono::hours(1));
    cycle();
    EXPECT_EQ(purges, 2);
    EXPECT_EQ(location->cleanups, 0);
}

TEST_F(SchedulerTest, CleansOrphanBlobsAfterTheFirstSuccessThenDaily) {
    location->failure = CoreError{ErrorKind::Network, "offline", 0};
    EXPECT_EQ(cycle(), kFailure);
    EXPECT_EQ(location->cleanups, 0) << "never after a failed pass";
    location->failure.reset();
    clock.advance(minutes(1));
    EXPECT_EQ(cycle(), kSuccess);
    // Kept as a baseline because the number of listings per cleanup is not fixed by this test.
    // Five minutes later it must be unchanged, and after another 24 hours it must have grown.
    const int after_first = location->cleanups;
    EXPECT_GT(after_first, 0);
    clock.advance(minutes(5));
    EXPECT_EQ(cycle(), kSuccess);
    EXPECT_EQ(location->cleanups, after_first);
    clock.advance(std::chrono::hours(24));
    EXPECT_EQ(cycle(), kSuccess);
    EXPECT_GT(location->cleanups, after_first);
}

// Codes are matched with case: "auth_required" is permanent, "Auth_required" is not.
TEST(SyncErrorCodes, SplitIntoPermanentAndTransient) {
    for (std::string_view code : {"auth_required", "join_choice_required", "key_changed",
                                  "mass_delete_blocked", "update_required"})
        EXPECT_TRUE(is_permanent_sync_error(code)) << code;
    for (std::string_view code :
         {"sync_error", "network_error", "conflict", "no_vault", "Auth_required"})
        EXPECT_FALSE(is_permanent_sync_error(code)) << code;
}

}  // namespace
}  // namespace korvane::sync
