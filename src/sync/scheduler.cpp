#include "sync/scheduler.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

#include "base/json/json.hpp"
#include "base/timefmt.hpp"
#include "config/config.hpp"
#include "notes/paths.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/cleanup.hpp"
#include "sync/engine/pass.hpp"
#include "vault/state.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr seconds kLongestWait{30};
constexpr seconds kNudgeCancelsBackoffAfter{60};
constexpr seconds kPauseLifts{900};
constexpr seconds kDaily{86'400};
constexpr std::array<std::uint32_t, 9> kBackoffSteps = {1, 2, 4, 30, 8, 30, 30, 30, 16};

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

SyncScheduler::SyncScheduler(SchedulerEnv env)
    : env_(std::move(env)), clock_(env_.clock != nullptr ? *env_.clock : system_clock()) {}

void SyncScheduler::run(const CancelToken& stop) {
    while (!stop.cancelled()) {
        if (sleep_for(clock_, kLongestWait, stop, env_.state->sync_notify.get()) ==
            SleepOutcome::Cancelled)
            return;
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
    const auto minutes = std::chrono::duration_cast<seconds>(clock_.now() - *last).count() / 60;
    return minutes >= static_cast<std::int64_t>(section.interval_minutes);
}

void SyncScheduler::cycle() {
    vault::VaultState& state = *env_.state;
    const MonoTime now = clock_.monotonic();

    if (state.sync_wake->exchange(false) && !state.sync_pause_held->load()) {
        state.sync_paused->store(false);
        if (older_than(last_failure_at_, now, kNudgeCancelsBackoffAfter)) next_attempt_at_.reset();
        paused_since_.reset();
    }
    if (!state.sync_paused->load()) paused_since_.reset();
    if (state.sync_paused->load()) {
        if (!paused_since_ || now - *paused_since_ < kPauseLifts) return;
        spdlog::info("[sync scheduler] 15-minute retry timer unpausing automatic sync");
        state.sync_paused->store(false);
        state.sync_pause_held->store(false);
        paused_since_.reset();
    }
    if (next_attempt_at_ && now < *next_attempt_at_) return;

    const auto root = vault::current_vault_root(state);
    if (!root) return;
    if (older_than(last_trash_purge_at_, now, kDaily)) {
        last_trash_purge_at_ = now;
        if (env_.purge_trash) env_.purge_trash(*root);
    }

    if (!env_.app_data_dir) return;
    auto dir = env_.app_data_dir();
    if (!dir) return;
    auto loaded = load_config(*dir);
    if (!loaded) return;
    const SyncConfig section = loaded->config.sync;
    const auto vault_id = vault::vault_identity_for_sync(state);
    if (section.bound_vault_id && vault_id && *section.bound_vault_id != *vault_id) return;
    if (section.interval_minutes == 0 || !section.target) return;
    if (!due(section)) return;

    bool expected = false;
    if (!state.sync_running->compare_exchange_strong(expected, true)) return;
    // Releases `sync_running` on every way out of the cycle.
    struct Release {
        std::atomic<bool>* flag;
        void now() {
            if (flag != nullptr) flag->store(false);
            flag = nullptr;
        }
        ~Release() { now(); }
    } running{state.sync_running.get()};

    spdlog::info("[sync scheduler] Starting background sync pass...");
    auto device = load_or_create_sync_state(*root / ".korvane");
    if (!device) {
        spdlog::warn("[sync scheduler] Failed to load device id: {}",
                     describe_error(device.error()));
        return;
    }
    const SyncTarget target = from_stored(*section.target);
    auto provider = env_.build_provider ? env_.build_provider(target) : build_provider(target);
    if (!provider) {
        // A target that cannot be built fails like a pass, so it backs off or pauses instead of
        // being retried every cycle.
        spdlog::warn("[sync scheduler] Failed to build sync provider: {}",
                     describe_error(provider.error()));
        running.now();
        fail(provider.error());
        return;
    }
    if (env_.emit) env_.emit("sync-started", "null");

    SyncPassOptions options;
    options.vault_root = *root;
    options.provider = provider->get();
    options.device_id = std::move(*device);
    options.target_key = target_identity(target);
    options.trash = env_.trash;
    options.clock = &clock_;
    options.case_insensitive = notes::vault_case_insensitive.load();
    options.require_join_choice = true;
    options.tracker = &state;
    options.retry = env_.retry;
    options.cancel = env_.retry.cancel;
    Runtime local_runtime;
    Runtime& runtime = env_.runtime != nullptr ? *env_.runtime : local_runtime;
    auto report = run_sync_with_retries(runtime, options);

    if (report && older_than(last_cleanup_at_, clock_.monotonic(), kDaily)) {
        last_cleanup_at_ = clock_.monotonic();
        const auto now_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch())
                .count();
        auto cleaned = clean_orphan_blobs(**provider, now_ms, env_.retry);
        if (!cleaned)
            spdlog::warn("[sync scheduler] Clean-up skipped: {}", describe_error(cleaned.error()));
        else if (cleaned->deleted > 0)
            spdlog::info("[sync scheduler] Clean-up removed {} old remote blob(s), {} bytes",
                         cleaned->deleted, cleaned->bytes);
    }
    running.now();
    if (report)
        succeed(*report, vault_id);
    else
        fail(report.error());
}

void SyncScheduler::succeed(const SyncReport& report, const std::optional<std::string>& vault_id) {
    vault::VaultState& state = *env_.state;
    spdlog::info(
        "[sync scheduler] Background sync finished: {} up, {} down, {} deleted, {} "
        "conflicts",
        report.uploaded, report.downloaded, report.deleted, report.conflicts.size());
    state.sync_paused->store(false);
    state.sync_pause_held->store(false);
    backoff_minutes_ = 0;
    next_attempt_at_.reset();
    paused_since_.reset();
    SyncConfig section;
    if (auto dir = env_.app_data_dir()) {
        auto lock = lock_config();
        auto loaded = load_config(*dir);
        AppConfig config = loaded ? std::move(loaded->config) : AppConfig{};
        config.sync.last_synced_at = format_rfc3339(clock_.now());
        if (!config.sync.bound_vault_id) config.sync.bound_vault_id = vault_id;
        if (loaded) (void)save_config(*dir, config);
        section = config.sync;
    }
    if (env_.emit) {
        env_.emit("config:sync-changed", json::to_string(section));
        env_.emit("sync-report", json::to_string(report));
    }
}

void SyncScheduler::fail(const CoreError& error) {
    vault::VaultState& state = *env_.state;
    spdlog::warn("[sync scheduler] Background sync failed: {}", describe_error(error));
    const std::string_view code = error_code(error);
    const MonoTime now = clock_.monotonic();
    if (is_permanent_sync_error(code)) {
        spdlog::warn("[sync scheduler] Pausing automatic sync due to permanent error: {}", code);
        state.sync_paused->store(true);
        state.sync_pause_held->store(true);
        paused_since_ = now;
    } else {
        backoff_minutes_ = next_backoff_minutes(backoff_minutes_);
        spdlog::warn("[sync scheduler] Transient error ({}); backing off for {} minutes", code,
                     backoff_minutes_);
        last_failure_at_ = now;
        next_attempt_at_ = now + retry_jitter(std::chrono::minutes(backoff_minutes_), env_.retry);
    }
    if (env_.emit) env_.emit("sync-error", error_to_json(error));
}

}  // namespace korvane::sync
