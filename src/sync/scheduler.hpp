// The background task that syncs the open vault on its own: it looks every 30 seconds (or at
// once when nudged), runs a pass when the configured interval has passed, backs off after
// transient failures, pauses after permanent ones and tells the front end through events.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "sync/run.hpp"

namespace korvane::sync {

// The scheduler starts passes as the command does, with its own trash purge and retry waits.
struct SchedulerEnv : SyncEnv {
    // Removes the vault's trash entries older than 30 days.
    std::function<void(const std::filesystem::path& root)> purge_trash;
    // Jitter of the back-off and the waits of the pass's retries.
    RetryEnv retry;
};

// Whether a failed pass with this wire code pauses automatic sync instead of backing off.
bool is_permanent_sync_error(std::string_view code);

// The back-off step that follows `current` minutes: 1, 2, 4, 8, 16, then 30.
std::uint32_t next_backoff_minutes(std::uint32_t current);

class SyncScheduler {
  public:
    explicit SyncScheduler(SchedulerEnv env);

    // Waits up to 30 s or until woken, then runs one cycle; until `stop` is cancelled.
    void run(const CancelToken& stop);
    // One cycle after its wait.
    void cycle();

  private:
    bool due(const SyncConfig& section) const;
    // `target` and `root` let the event name the location in its sentence.
    void fail(const CoreError& error, const SyncTarget& target, const std::filesystem::path& root);
    void clean_up(const SyncProvider& provider);
    void succeed(const SyncReport& report);

    SchedulerEnv env_;
    Clock& clock_;
    std::uint32_t backoff_minutes_ = 0;
    std::optional<MonoTime> next_attempt_at_;
    std::optional<MonoTime> paused_since_;
    std::optional<MonoTime> last_failure_at_;
    std::optional<MonoTime> last_cleanup_at_;
    std::optional<MonoTime> last_trash_purge_at_;
};

}  // namespace korvane::sync
