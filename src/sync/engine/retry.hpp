// Retries of single provider operations and reruns of whole passes after another device wrote
// the manifest first. Waits go through an injectable sleeper and random source, so tests move
// through them without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/runtime.hpp"

namespace korvane::sync {

// How the engine waits and draws jitter. Empty members fall back to the system clock (with the
// cancel token) and the operating system's random source.
struct RetryEnv {
    // Waits for the delay; a wait that ends by cancellation stops the retrying.
    std::function<SleepOutcome(std::chrono::nanoseconds)> sleep;
    std::function<std::uint32_t()> random;
    CancelToken cancel;
};

inline constexpr std::uint32_t kMaxOperationRetries = 3;
inline constexpr std::uint32_t kMaxPasses = 3;

// `delay` times 0.8 + 0.4 * r / 0xFFFFFFFF, to the nearest nanosecond.
std::chrono::nanoseconds retry_jitter(std::chrono::nanoseconds delay, std::uint32_t r);
// As above with a fresh draw from `env` (the system's random source when it has none).
std::chrono::nanoseconds retry_jitter(std::chrono::nanoseconds delay, const RetryEnv& env);

// "93.512004ms", "1.2s", "60s", "500ns": the unit notation of the retry log lines.
std::string format_retry_delay(std::chrono::nanoseconds delay);

// The wait before retry number `retry` (1 to 3) of an operation that failed with `error`,
// before jitter: the server's wait capped at 60 s, else 50 ms doubled per retry.
std::chrono::nanoseconds retry_base_delay(const CoreError& error, std::uint32_t retry);

SleepOutcome retry_sleep(const RetryEnv& env, std::chrono::nanoseconds delay);

// The warnings before an operation retry and before a pass rerun.
void log_operation_retry(std::string_view label, const CoreError& error, std::uint32_t retry,
                         std::chrono::nanoseconds delay);
void log_pass_rerun(const CoreError& error, std::uint32_t pass, std::chrono::nanoseconds delay);

// Runs `attempt` until it succeeds, fails with an error that is not transient, or has been
// retried three times; the last error is returned unchanged. `label` names the operation in
// the warning logged before each retry.
template <class F>
auto with_provider_retry(const RetryEnv& env, std::string_view label, F&& attempt)
    -> decltype(attempt()) {
    for (std::uint32_t retries = 0;; ++retries) {
        auto result = attempt();
        if (result || !is_retryable_error(result.error()) || retries >= kMaxOperationRetries)
            return result;
        const auto delay = retry_jitter(retry_base_delay(result.error(), retries + 1), env);
        log_operation_retry(label, result.error(), retries + 1, delay);
        if (retry_sleep(env, delay) == SleepOutcome::Cancelled) return result;
    }
}

// Runs `pass` up to three times while it fails with PreconditionFailed, waiting 250 ms times
// the pass number (jittered) before each rerun; the last result is returned unchanged.
template <class T>
Result<T> run_with_pass_reruns(const RetryEnv& env, const std::function<Result<T>()>& pass) {
    for (std::uint32_t p = 1;; ++p) {
        Result<T> result = pass();
        if (result || result.error().kind != ErrorKind::PreconditionFailed || p >= kMaxPasses)
            return result;
        const auto delay = retry_jitter(std::chrono::milliseconds(250) * p, env);
        log_pass_rerun(result.error(), p, delay);
        if (retry_sleep(env, delay) == SleepOutcome::Cancelled) return result;
    }
}

}  // namespace korvane::sync
