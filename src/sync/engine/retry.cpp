/*
 * Works out the wait before a failed sync step is tried again, performs it, and words the
 * warnings. The retry loops in the header take a base delay, jitter it, log it and then sleep, so
 * the logged time is the jittered one. No state is kept between calls.
 */
#include "sync/engine/retry.hpp"

#include <spdlog/spdlog.h>
#include <sys/random.h>

#include <cmath>

namespace korvane::sync {

namespace {

std::uint32_t system_random() {
    std::uint32_t r = 0;
    // A failed call's -1 turns into a huge unsigned value in this comparison, so it takes the
    // fallback too.
    if (::getrandom(&r, sizeof r, 0) != sizeof r) return 0x80000000u;  // the middle factor, 1.0
    return r;
}

}  // namespace

std::chrono::nanoseconds retry_jitter(std::chrono::nanoseconds delay, std::uint32_t r) {
    // A delay of 50 ms becomes 40 ms for r = 0 and 60 ms for the largest r.
    const double factor = static_cast<double>(r) / 4294967295.0 * 0.4 + 0.8;
    const double seconds = static_cast<double>(delay.count()) / 1e9 * factor;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

std::chrono::nanoseconds retry_jitter(std::chrono::nanoseconds delay, const RetryEnv& env) {
    return retry_jitter(delay, env.random ? env.random() : system_random());
}

std::string format_retry_delay(std::chrono::nanoseconds delay) {
    const std::uint64_t ns = delay.count() < 0 ? 0 : static_cast<std::uint64_t>(delay.count());
    struct Unit {
        std::uint64_t size;
        int digits;
        const char* name;
    };
    static constexpr Unit kUnits[] = {
        {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\xC2\xB5s"}};
    for (const Unit& u : kUnits) {
        if (ns < u.size) continue;
        std::string out = std::to_string(ns / u.size);
        if (const std::uint64_t rest = ns % u.size; rest != 0) {
            std::string fraction = std::to_string(rest);
            // Puts back the leading zeros the number lost: 1,050,000,000 ns leaves 50000000,
            // padded to 050000000, which ends as "1.05s" and not "1.5s".
            fraction.insert(0, static_cast<std::size_t>(u.digits) - fraction.size(), '0');
            while (fraction.ends_with('0')) fraction.pop_back();
            out += "." + fraction;
        }
        return out + u.name;
    }
    return std::to_string(ns) + "ns";
}

std::chrono::nanoseconds retry_base_delay(const CoreError& error, std::uint32_t retry) {
    if (const auto secs = retry_after_secs(error))
        return std::chrono::seconds(std::min<std::uint64_t>(*secs, 60));
    // Retries 1, 2 and 3 give 100, 200 and 400 ms; limiting the shift to 20 keeps it defined for
    // any count.
    const std::uint64_t ms =
        std::min<std::uint64_t>(50ull << std::min<std::uint32_t>(retry, 20), 60'000);
    return std::chrono::milliseconds(ms);
}

SleepOutcome retry_sleep(const RetryEnv& env, std::chrono::nanoseconds delay) {
    // Asked first because an injected sleeper is not handed the token.
    if (env.cancel.cancelled()) return SleepOutcome::Cancelled;
    if (env.sleep) return env.sleep(delay);
    return sleep_for(system_clock(), delay, env.cancel);
}

void log_operation_retry(std::string_view label, const CoreError& error, std::uint32_t retry,
                         std::chrono::nanoseconds delay) {
    if (spdlog::should_log(spdlog::level::warn))
        spdlog::warn("sync: {} failed ({}); retry {}/3 in {}", label, describe_error(error), retry,
                     format_retry_delay(delay));
}

// `pass` is the pass that just failed, so the first rerun is logged as 1/3.
void log_pass_rerun(const CoreError& error, std::uint32_t pass, std::chrono::nanoseconds delay) {
    if (spdlog::should_log(spdlog::level::warn))
        spdlog::warn("sync: precondition failed ({}); retrying pass {}/3 in {}", error.detail, pass,
                     format_retry_delay(delay));
}

}  // namespace korvane::sync
