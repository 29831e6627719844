/*
 * Decides when the open vault is synced without the user asking, and what follows each result. run
 * waits and then calls cycle, which goes through a chain of early returns (pause, back-off, vault,
 * configuration, binding, interval) before it calls start_pass. The result goes to succeed or
 * fail, which set the back-off and pause times that the next cycle reads. The wake, paused,
 * pause_held and running flags are atomics in the shared SyncState, while the times are plain
 * members, so cycle must not run on two threads at once.
 */
#include "sync/scheduler.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

#include "base/json/json.hpp"
#include "base/timefmt.hpp"
#include "commands/events.hpp"
#include "config/config.hpp"
#include "sync/engine/cleanup.hpp"
#include "sync/plain_error.hpp"
#include "vault/state.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr seconds kLongestWait{30};
constexpr seconds kNudgeCancelsBackoffAfter{60};
constexpr seconds kPauseLifts{900};
constexpr seconds kDaily{86'400};
// Indexed by the current step in minutes, not by the number of attempts: from 0 the steps go 1, 2,
// 4, 8, 16, and 16 lies past the end, where next_backoff_minutes gives 30. The 30s at 3, 5, 6 and
// 7 fill indexes this sequence does not reach.
constexpr std::array<std::uint32_t, 9> kBackoffSteps = {1, 2, 4, 30, 8, 30, 30, 30, 16};

// A code not listed here counts as transient and is retried after a back-off.
constexpr std::array<std::string_view, 11> kPermanentCodes = {"auth_required",
                                                              "quota_exceeded",
                                                              "decrypt_failed",
                                                              "mass_delete_blocked",
                                                              "remote_mass_delete_blocked",
                                                              "vault_mismatch",
                                                              "join_choice_required",
                                                              "generation_mismatch",
                                                              "manifest_rollback",
                                                              "update_required",
                                                              "key_changed"};

// An unset time counts as old enough, so a daily job runs the first time it is reached.
bool older_than(const std::optional<MonoTime>& at, MonoTime now, seconds age) {
    return !at || now - *at >= age;
}

}  // namespace

bool is_permanent_sync_error(std::string_view code) {
    return std::ranges::find(kPermanentCodes, code) != kPermanentCodes.end();
}

std::uint32_t next_backoff_minutes(std::uint32_t current) {
    return current < kBackoffSteps.size() ? kBackoffSteps[current] : 30;
}

// clock_ is taken from env_ because the parameter has been moved from, so env_ must stay declared
// before clock_.
SyncScheduler::SyncScheduler(SchedulerEnv env)
    : env_(std::move(env)), clock_(env_.clock != nullptr ? *env_.clock : system_clock()) {}

void SyncScheduler::run(const CancelToken& stop) {
    while (!stop.cancelled()) {
        if (sleep_for(clock_, kLongestWait, stop, &env_.sync->notify) == SleepOutcome::Cancelled)
            return;
        // An exception costs one cycle, not the whole task.
        try {
            cycle();
        } catch (const std::exception& e) {
            spdlog::error("[sync scheduler] cycle failed: {}", e.what());
        }
    }
}

bool SyncScheduler::due(const SyncConfig& section) const {
    if (!section.last_synced_at) return true;
    auto last = parse_rfc3339(*section.last_synced_at);
    if (!last) return true;
    // Whole minutes, rounded down: with an interval of 15, 899 seconds give 14 and are not due,
    // while 900 give 15 and are. The wall clock is used because the stored time must still mean
    // something after a restart, unlike the monotonic times in cycle.
    const auto minutes = std::chrono::duration_cast<seconds>(clock_.now() - *last).count() / 60;
    return minutes >= static_cast<std::int64_t>(section.interval_minutes);
}

void SyncScheduler::cycle() {
    vault::VaultState& state = *env_.state;
    SyncState& sync = *env_.sync;
    const MonoTime now = clock_.monotonic();

    // The exchange takes the nudge even when pause_held denies it any effect, so it is not
    // replayed once the pause lifts.
    if (sync.wake.exchange(false) && !sync.pause_held.load()) {
        sync.paused.store(false);
        // A nudge 30 seconds after a transient failure leaves the back-off in place; one after 60
        // seconds or more drops it. backoff_minutes_ is kept, so another failure moves on to the
        // next step.
        if (older_than(last_failure_at_, now, kNudgeCancelsBackoffAfter)) next_attempt_at_.reset();
        paused_since_.reset();
    }
    if (!sync.paused.load()) paused_since_.reset();
    if (sync.paused.load()) {
        if (!paused_since_ || now - *paused_since_ < kPauseLifts) return;
        spdlog::info("[sync scheduler] 15-minute retry timer unpausing automatic sync");
        sync.paused.store(false);
        sync.pause_held.store(false);
        paused_since_.reset();
    }
    if (next_attempt_at_ && now < *next_attempt_at_) return;

    const auto root = vault::current_vault_root(state);
    if (!root) return;
    if (older_than(last_trash_purge_at_, now, kDaily)) {
        // Stamped before the call, so a purge that throws is not tried again every cycle. The
        // purge comes ahead of the configuration checks and so does not need sync to be set up.
        last_trash_purge_at_ = now;
        if (env_.purge_trash) env_.purge_trash(*root);
    }

    if (!env_.app_data_dir) return;
    auto dir = env_.app_data_dir();
    if (!dir) return;
    auto loaded = load_config(*dir);
    if (!loaded) return;
    const SyncConfig section = loaded->config.sync;
    if (!check_bound_vault(env_)) return;
    if (section.interval_minutes == 0 || !section.target) return;
    if (!due(section)) return;
    // Only an early way out; the compare-and-swap in start_pass decides who runs.
    if (sync.running.load()) return;

    spdlog::info("[sync scheduler] Starting background sync pass...");
    PassRequest request;
    request.target = *section.target;
    request.retry = env_.retry;
    request.on_started = [this] { emit_sync_started(env_.emit); };
    request.after_success = [this](const SyncProvider& provider) { clean_up(provider); };
    auto report = start_pass(env_, *root, request);
    if (report) return succeed(*report);
    const PassFailure& failure = report.error();
    switch (failure.stage) {
        case PassStage::Binding:
        case PassStage::Running:
            // No pass was attempted, so there is no event and no back-off; the next cycle looks
            // again.
            return;
        case PassStage::Device:
            spdlog::warn("[sync scheduler] Failed to load device id: {}",
                         describe_error(failure.error));
            return;
        case PassStage::Provider:
            // A target that cannot be built fails like a pass, so it backs off or pauses instead
            // of being retried every cycle.
            spdlog::warn("[sync scheduler] Failed to build sync provider: {}",
                         describe_error(failure.error));
            return fail(failure.error, *section.target, *root);
        case PassStage::Pass:
            return fail(failure.error, *section.target, *root);
    }
}

void SyncScheduler::clean_up(const SyncProvider& provider) {
    if (!older_than(last_cleanup_at_, clock_.monotonic(), kDaily)) return;
    // Set before the work, so a failed clean-up also waits a day.
    last_cleanup_at_ = clock_.monotonic();
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch())
            .count();
    auto cleaned = clean_orphan_blobs(provider, now_ms, env_.retry);
    if (!cleaned)
        spdlog::warn("[sync scheduler] Clean-up skipped: {}", describe_error(cleaned.error()));
    else if (cleaned->deleted > 0)
        spdlog::info("[sync scheduler] Clean-up removed {} old remote blob(s), {} bytes",
                     cleaned->deleted, cleaned->bytes);
}

void SyncScheduler::succeed(const SyncReport& report) {
    spdlog::info(
        "[sync scheduler] Background sync finished: {} up, {} down, {} deleted, {} "
        "conflicts",
        report.uploaded, report.downloaded, report.deleted, report.conflicts.size());
    // start_pass has already lifted the shared pause flags; only the scheduler's own state is left
    // to clear.
    backoff_minutes_ = 0;
    next_attempt_at_.reset();
    paused_since_.reset();
    if (env_.emit) env_.emit("sync-report", json::to_string(report));
}

void SyncScheduler::fail(const CoreError& error, const SyncTarget& target,
                         const std::filesystem::path& root) {
    SyncState& sync = *env_.sync;
    spdlog::warn("[sync scheduler] Background sync failed: {}", describe_error(error));
    const std::string_view code = error_code(error);
    const MonoTime now = clock_.monotonic();
    if (is_permanent_sync_error(code)) {
        spdlog::warn("[sync scheduler] Pausing automatic sync due to permanent error: {}", code);
        sync.paused.store(true);
        // Makes cycle ignore nudges until the flag is cleared, as a successful pass or the
        // 15-minute timer does.
        sync.pause_held.store(true);
        paused_since_ = now;
    } else {
        backoff_minutes_ = next_backoff_minutes(backoff_minutes_);
        spdlog::warn("[sync scheduler] Transient error ({}); backing off for {} minutes", code,
                     backoff_minutes_);
        last_failure_at_ = now;
        next_attempt_at_ = now + retry_jitter(std::chrono::minutes(backoff_minutes_), env_.retry);
    }
    if (env_.emit) env_.emit("sync-error", error_to_json(plain_sync_error(error, &target, root)));
}

}  // namespace korvane::sync
