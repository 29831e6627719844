// Retries of provider operations and reruns of passes, with waits recorded instead of slept.
#include "sync/engine/retry.hpp"

#include <gtest/gtest.h>

namespace korvane::sync {
namespace {

using namespace std::chrono_literals;

// Supplies an environment whose sleeps return at once and are logged in `waits`. The sleep
// callback points back to the recorder, which must outlive the environments it hands out. The
// default draw is the middle of the 32-bit range, where the jitter factor is about 1.
struct Recorder {
    std::vector<std::chrono::nanoseconds> waits;
    RetryEnv env(std::uint32_t r = 0x80000000u) {
        RetryEnv e;
        e.sleep = [this](std::chrono::nanoseconds d) {
            waits.push_back(d);
            return SleepOutcome::Elapsed;
        };
        e.random = [r] { return r; };
        return e;
    }
};

// Fails for the first `successes_after` calls, then returns 7. With 1 the second call succeeds; 99
// is beyond the retry limit, so it fails throughout.
Result<int> failing_until(int& calls, int successes_after, CoreError error) {
    ++calls;
    if (calls > successes_after) return 7;
    return std::unexpected(error);
}

// Four calls are the first attempt plus three retries. The base waits of 100, 200 and 400 ms times
// 0.8 give 80, 160 and 320 ms.
TEST(SyncRetry, TransientFailuresAreRetriedThreeTimesWithDoublingWaits) {
    Recorder rec;
    int calls = 0;
    const CoreError net{ErrorKind::Network, "connection reset", 0};
    auto r =
        with_provider_retry(rec.env(0), "get_blob", [&] { return failing_until(calls, 99, net); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "connection reset");
    EXPECT_EQ(calls, 4);
    // The lowest draw gives the factor 0.8.
    EXPECT_EQ(rec.waits, (std::vector<std::chrono::nanoseconds>{80ms, 160ms, 320ms}));

    calls = 0;
    rec.waits.clear();
    EXPECT_EQ(with_provider_retry(rec.env(), "x", [&] { return failing_until(calls, 1, net); }), 7);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rec.waits.size(), 1u);
}

TEST(SyncRetry, WhatIsRetriedAndHowLongItWaits) {
    struct Case {
        CoreError error;
        bool retried;
        std::chrono::nanoseconds first_wait;  // before jitter (factor 1 at the middle draw)
    };
    // A requested wait of 120 s is cut to 60 s, and 0 s is honoured. "5 s" with a space is not
    // read as a delay, so the usual 100 ms applies. For Io the text decides: a refused connection
    // is retried, a denied permission is not. Status 404 is not retried even though its text says
    // "timeout".
    const Case cases[] = {
        {{ErrorKind::RateLimited, "Slow down, retry after 120s", 0}, true, 60s},
        {{ErrorKind::RateLimited, "retry after 5s", 0}, true, 5s},
        {{ErrorKind::RateLimited, "retry after 5 s", 0}, true, 100ms},
        {{ErrorKind::RateLimited, "retry after 0s", 0}, true, 0s},
        {{ErrorKind::SyncStatus, "busy", 503}, true, 100ms},
        {{ErrorKind::SyncStatus, "timeout", 404}, false, 0s},
        {{ErrorKind::Io, "Connection refused", 0}, true, 100ms},
        {{ErrorKind::Io, "Permission denied", 0}, false, 0s},
        {{ErrorKind::PreconditionFailed, "changed", 0}, false, 0s},
        {{ErrorKind::AuthRequired, "sign in", 0}, false, 0s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.detail);
        Recorder rec;
        int calls = 0;
        (void)with_provider_retry(rec.env(0x7FFFFFFF), "op",
                                  [&] { return failing_until(calls, 1, c.error); });
        EXPECT_EQ(calls, c.retried ? 2 : 1);
        if (c.retried) {
            ASSERT_EQ(rec.waits.size(), 1u);
            // The draw lies just below the middle, so the factor is not exactly 1 and the
            // comparison needs a tolerance.
            const auto d = rec.waits[0] - c.first_wait;
            EXPECT_LE(std::chrono::abs(d), 1ms);
        }
    }
}

TEST(SyncRetry, JitterStaysWithinAFifthAndDelaysPrintInTheirUnit) {
    EXPECT_EQ(retry_jitter(1s, 0u), 800ms);
    EXPECT_EQ(retry_jitter(1s, 0xFFFFFFFFu), 1200ms);
    EXPECT_EQ(retry_jitter(0s, 0x12345678u), 0s);
    // The draw is not fixed here, so only the range can be checked: 60 s times 0.8 is 48 s, times
    // 1.2 is 72 s.
    const auto mid = retry_jitter(60s, RetryEnv{});
    EXPECT_GE(mid, 48s);
    EXPECT_LE(mid, 72s);

    // The unit follows the size of the delay and trailing zeros are dropped: 1200 ms prints as
    // 1.2s. The escaped bytes are the micro sign in UTF-8.
    const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
        {93'512'004ns, "93.512004ms"}, {1200ms, "1.2s"}, {60s, "60s"},
        {1500ns, "1.5\xC2\xB5s"},      {999ns, "999ns"}, {0ns, "0ns"}};
    for (const auto& [delay, text] : cases) EXPECT_EQ(format_retry_delay(delay), text);
}

TEST(SyncRetry, PassesAreRerunOnlyAfterALostManifestRace) {
    Recorder rec;
    int passes = 0;
    const auto always = [&]() -> Result<int> {
        ++passes;
        return fail(ErrorKind::PreconditionFailed, "Remote manifest was modified");
    };
    auto r = run_with_pass_reruns<int>(rec.env(0x80000000u), always);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::PreconditionFailed);
    // Three passes in total, hence two waits, the second twice the first.
    EXPECT_EQ(passes, 3);
    ASSERT_EQ(rec.waits.size(), 2u);
    EXPECT_LE(std::chrono::abs(rec.waits[0] - 250ms), 1ms);
    EXPECT_LE(std::chrono::abs(rec.waits[1] - 500ms), 1ms);

    passes = 0;
    // The second pass fails for another reason, which ends the reruns and becomes the result.
    const auto then_auth = [&]() -> Result<int> {
        return ++passes == 1 ? fail(ErrorKind::PreconditionFailed, "x")
                             : fail(ErrorKind::AuthRequired, "sign in");
    };
    EXPECT_EQ(run_with_pass_reruns<int>(rec.env(), then_auth).error().kind,
              ErrorKind::AuthRequired);
    EXPECT_EQ(passes, 2);

    // A cancelled wait ends the reruns with the last result.
    RetryEnv cancelled = rec.env();
    // The recorder's sleep still reports Elapsed, so it is the cancelled token that stops the
    // reruns. The first pass runs regardless.
    cancelled.cancel.cancel();
    passes = 0;
    EXPECT_FALSE(run_with_pass_reruns<int>(cancelled, always));
    EXPECT_EQ(passes, 1);
}

}  // namespace
}  // namespace korvane::sync
