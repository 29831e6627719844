/*
 * Exercises the task runtime and the interruptible sleep used with it, on real threads. Tasks hand
 * results back through handles whose wait() gives a value or a CoreError, so the runtime tests
 * spawn, wait and compare. Tests on a ManualClock start a sleeper, wait until the clock counts it,
 * and only then advance time, notify or cancel, so that the event falls during the sleep. Anything
 * a task or thread captures by reference stays alive because the test waits for the handle or
 * joins the thread before it ends.
 */
#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Generous bound for waits that should end at once; only a hang ever reaches it.
constexpr auto kHang = 30s;

// Holds tasks until all of them are running at the same time.
class Rendezvous {
  public:
    // The count must match the number of tasks that will arrive; with fewer, each waiter stays
    // until kHang has passed and gets false.
    explicit Rendezvous(int count) : remaining_(count) {}
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        // The last arrival brings the count to zero and wakes the others; its own wait below
        // returns at once because the predicate already holds.
        if (--remaining_ == 0) cv_.notify_all();
        return cv_.wait_for(lock, kHang, [&] { return remaining_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int remaining_;
};

// A latch the test opens by hand.
class Gate {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a waiter cannot test the flag, miss the change and then
        // sleep through the notification. The flag is never reset, so a wait() that comes after
        // open() returns at once.
        open_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        // Gives false only if the gate is still shut after kHang, so a hang becomes a failed
        // check.
        return cv_.wait_for(lock, kHang, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Midnight UTC on 1 March 2026, a fixed start that keeps the manual-clock tests independent of the
// real date.
Timestamp start_time() {
    return Timestamp{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}};
}

TEST(Runtime, HandlesResolveWithTheTaskResult) {
    Runtime rt;
    EXPECT_EQ(rt.spawn([] { return 41 + 1; }).wait().value(), 42);
    EXPECT_TRUE(rt.spawn_blocking([] {}).wait().has_value());

    // An error the task returns becomes the handle's own error, not a Result nested inside a
    // successful one.
    auto failed = rt.spawn([]() -> Result<std::string> {
                        return fail(ErrorKind::NotFound, "Note not found");
                    }).wait();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), (CoreError{ErrorKind::NotFound, "Note not found", 0}));

    auto handle = rt.spawn([]() -> Status { return {}; });
    EXPECT_TRUE(handle.wait().has_value());
    EXPECT_FALSE(handle.wait().has_value());  // a handle gives its result once

    // Both the capture and the return value are move-only, so this compiles only if the runtime
    // moves the callable and its result all the way to the handle.
    auto owned = std::make_unique<int>(7);
    auto moved = rt.spawn([p = std::move(owned)]() mutable { return std::move(p); }).wait();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(**moved, 7);
}

TEST(Runtime, ExceptionsAtTheTaskRootBecomeIoAndReachTheHook) {
    std::vector<std::string> reported;
    // The hook may run on a worker thread while the test thread owns the vector, so both sides
    // take this lock.
    std::mutex reported_mutex;
    set_task_failure_hook([&](std::string_view text) {
        std::lock_guard lock(reported_mutex);
        reported.emplace_back(text);
    });
    Runtime rt;
    auto thrown = rt.spawn([]() -> Result<int> { throw std::runtime_error("boom"); }).wait();
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error(), (CoreError{ErrorKind::Io, "boom", 0}));

    // An int carries no what() text, so the test does not fix the wording, only that some text
    // exists and that the hook received the same one.
    auto odd = rt.spawn_blocking([] { throw 17; }).wait();
    ASSERT_FALSE(odd.has_value());
    EXPECT_EQ(odd.error().kind, ErrorKind::Io);
    EXPECT_FALSE(odd.error().detail.empty());
    {
        std::lock_guard lock(reported_mutex);
        // Equality here needs the hook to have run by the time wait() returns. The order is fixed
        // because the second task is spawned after the first has finished.
        EXPECT_EQ(reported, (std::vector<std::string>{"boom", odd.error().detail}));
    }

    // A hook that throws does not change the task's outcome.
    set_task_failure_hook([](std::string_view) { throw std::logic_error("hook"); });
    auto again = rt.spawn([] { throw std::runtime_error("again"); }).wait();
    // The hook is set through a free function and not on a Runtime, so it is cleared here to keep
    // it from reaching later tests.
    set_task_failure_hook({});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().detail, "again");
}

TEST(Runtime, PoolGrowsSoBlockedTasksDoNotStarveOthers) {
    Runtime rt;
    constexpr int kTasks = 24;
    // Each task blocks until all 24 are running, so a pool that stopped at a smaller size would
    // leave them waiting until kHang and make them return false.
    Rendezvous all_running(kTasks);
    std::vector<TaskHandle<bool>> handles;
    for (int i = 0; i < kTasks; ++i)
        handles.push_back(rt.spawn_blocking([&] { return all_running.arrive_and_wait(); }));
    for (auto& h : handles) EXPECT_TRUE(h.wait().value());
    // The workers are idle by now, so the count holds only while the default keep-alive has not
    // run out.
    EXPECT_GE(rt.thread_count(), static_cast<std::size_t>(kTasks));

    // A command task that waits for blocking work it started.
    auto nested = rt.spawn(
        [&] { return rt.spawn_blocking([] { return std::string("scan"); }).wait().value(); });
    // The outer task keeps its thread while it waits, so the inner one must get a second thread or
    // neither would finish.
    EXPECT_EQ(nested.wait().value(), "scan");
}

TEST(Runtime, TasksBeyondTheThreadLimitQueueAndAllRun) {
    Runtime rt(RuntimeOptions{.max_threads = 2});
    std::atomic<int> done{0};
    std::atomic<std::size_t> most_threads{0};
    std::vector<TaskHandle<void>> handles;
    for (int i = 0; i < 40; ++i) {
        handles.push_back(rt.spawn([&] {
            std::size_t now = rt.thread_count();
            std::size_t seen = most_threads.load();
            // Records the maximum without a lock. A failed exchange reloads seen, so with now at 2
            // and seen at 1, another thread storing 2 first makes seen 2 and ends the loop.
            while (now > seen && !most_threads.compare_exchange_weak(seen, now)) {
            }
            ++done;
        }));
    }
    for (auto& h : handles) EXPECT_TRUE(h.wait().has_value());
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(most_threads.load(), 2u);
}

TEST(Runtime, IdleThreadsEnd) {
    Runtime rt(RuntimeOptions{.keep_alive = 1ms});
    ASSERT_TRUE(rt.spawn([] {}).wait().has_value());
    auto give_up = std::chrono::steady_clock::now() + kHang;
    // Threads leave some time after their last task, not when its handle resolves, so the count is
    // polled up to a limit.
    while (rt.thread_count() != 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(rt.thread_count(), 0u);
    // With the pool back at zero threads, a new task must start one again.
    EXPECT_EQ(rt.spawn([] { return 5; }).wait().value(), 5);
}

TEST(Runtime, ShutdownCancelsSleepersFinishesQueuedWorkAndRefusesNewTasks) {
    // With a single thread, the sleeper keeps the second task in the queue until shutdown wakes
    // it.
    auto rt = std::make_unique<Runtime>(RuntimeOptions{.max_threads = 1});
    Gate started;
    auto sleeper = rt->spawn([&] {
        started.open();
        return sleep_for(rt->clock(), std::chrono::hours(1), rt->shutdown_token());
    });
    auto queued = rt->spawn([] { return 9; });  // waits for the only thread
    // Makes sure the sleeper already holds the only thread when shutdown begins.
    ASSERT_TRUE(started.wait());
    rt->shutdown();
    EXPECT_EQ(sleeper.wait().value(), SleepOutcome::Cancelled);
    EXPECT_EQ(queued.wait().value(), 9);
    // There is no polling here: the workers must be gone by now, not merely on their way out.
    EXPECT_EQ(rt->thread_count(), 0u);

    // A refused spawn still returns a handle, and the refusal arrives as the error from wait().
    auto refused = rt->spawn([] { return 1; }).wait();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Io);
    rt.reset();  // the destructor's second shutdown is harmless
}

TEST(Runtime, ShutdownFromInsideATaskDoesNotDeadlock) {
    Runtime rt;
    auto handle = rt.spawn([&] {
        // This call runs on a worker, so a shutdown that waited for every running task would wait
        // for itself. The token must already read as cancelled when it returns.
        rt.shutdown();
        return rt.shutdown_token().cancelled();
    });
    EXPECT_TRUE(handle.wait().value());
}

TEST(Sleep, CancellingWakesASleeperAndACancelledTokenNeverSleeps) {
    CancelToken token;
    ManualClock clock(start_time());
    std::thread sleeper_thread;
    SleepOutcome outcome = SleepOutcome::Elapsed;
    sleeper_thread = std::thread([&] { outcome = sleep_for(clock, 1h, token); });
    // The manual clock stands still, so once the sleeper is counted only the cancel can end its
    // sleep.
    clock.wait_for_sleepers(1);
    token.cancel();
    sleeper_thread.join();
    EXPECT_EQ(outcome, SleepOutcome::Cancelled);

    // The system clock path: an hour-long sleep ends on cancel.
    CancelToken second;
    std::thread system_sleeper([&] { outcome = sleep_for(system_clock(), 1h, second); });
    // Nothing waits for this sleeper to begin, so the cancel may land before or during the sleep;
    // both must give Cancelled.
    second.cancel();
    system_sleeper.join();
    EXPECT_EQ(outcome, SleepOutcome::Cancelled);

    // The token is already cancelled and nobody advances this clock, so the call has to return
    // without sleeping.
    EXPECT_EQ(sleep_for(clock, 1h, token), SleepOutcome::Cancelled);
    EXPECT_EQ(sleep_for(system_clock(), 0ns), SleepOutcome::Elapsed);
}

TEST(Sleep, ManualClockWakesTheSleeperOnlyAtItsDeadline) {
    ManualClock clock(start_time());
    MonoTime begin = clock.monotonic();
    MonoTime woke_at{};
    std::thread sleeper([&] {
        EXPECT_EQ(sleep_for(clock, 30s), SleepOutcome::Elapsed);
        woke_at = clock.monotonic();
    });
    clock.wait_for_sleepers(1);
    // One second short of the deadline. A sleeper woken here could read a difference of 29s and
    // fail the check below.
    clock.advance(29s);
    clock.advance(1s);
    sleeper.join();
    EXPECT_GE(woke_at - begin, 30s);
    EXPECT_EQ(clock.now(), start_time() + 30s);
    EXPECT_EQ(clock.sleepers(), 0u);

    // Moving only the wall clock wakes nobody whose deadline is still ahead.
    clock.set_now(start_time() - 1h);
    EXPECT_EQ(clock.now(), start_time() - 1h);
    // The wall clock went back an hour, yet monotonic time still shows the 30 seconds advanced,
    // and deadlines follow the latter.
    EXPECT_EQ(clock.monotonic(), begin + 30s);
}

TEST(Sleep, WakeSignalHoldsOnePermit) {
    ManualClock clock(start_time());
    WakeSignal wake;
    CancelToken token;

    // Notified before the sleep: the sleep ends at once; two notifications are one permit.
    wake.notify();
    wake.notify();
    EXPECT_EQ(sleep_for(clock, 30s, token, &wake), SleepOutcome::Woken);
    // The sleep took the single permit, so the second notification left nothing behind.
    EXPECT_FALSE(wake.try_take());

    // Notified during the sleep.
    SleepOutcome outcome = SleepOutcome::Elapsed;
    std::thread sleeper([&] { outcome = sleep_for(clock, 30s, token, &wake); });
    clock.wait_for_sleepers(1);
    wake.notify();
    sleeper.join();
    EXPECT_EQ(outcome, SleepOutcome::Woken);
    EXPECT_FALSE(wake.try_take());  // the permit was used by the sleeper

    // Without a notification the sleep runs to its deadline.
    std::thread plain([&] { outcome = sleep_for(clock, 30s, token, &wake); });
    clock.wait_for_sleepers(1);
    clock.advance(30s);
    plain.join();
    EXPECT_EQ(outcome, SleepOutcome::Elapsed);

    // A cancelled token wins over a stored permit and leaves it for the next sleep.
    wake.notify();
    token.cancel();
    EXPECT_EQ(sleep_for(clock, 30s, token, &wake), SleepOutcome::Cancelled);
    // Taking the permit succeeds, which shows that the cancelled sleep did not consume it.
    EXPECT_TRUE(wake.try_take());
}

TEST(Sleep, ScheduledTaskOnTheRuntimeFollowsTheTestClock) {
    ManualClock clock(start_time());
    // The runtime holds a pointer to the clock, so the clock is declared first and destroyed last.
    Runtime rt(RuntimeOptions{.clock = &clock});
    WakeSignal nudge;
    std::atomic<int> cycles{0};
    auto loop = rt.spawn([&] {
        while (true) {
            SleepOutcome why = sleep_for(rt.clock(), 30s, rt.shutdown_token(), &nudge);
            if (why == SleepOutcome::Cancelled) return cycles.load();
            ++cycles;
        }
    });
    clock.wait_for_sleepers(1);
    clock.advance(30s);  // one cycle by time
    while (cycles.load() < 1) std::this_thread::yield();
    // The cycle count was checked first, so the sleeper seen here is the loop's next sleep and not
    // the one that just ended.
    clock.wait_for_sleepers(1);
    nudge.notify();  // one cycle by nudge, with no time passing
    while (cycles.load() < 2) std::this_thread::yield();
    clock.wait_for_sleepers(1);
    rt.shutdown();
    // Cancellation returns before the increment, so the result is exactly the two cycles triggered
    // above.
    EXPECT_EQ(loop.wait().value(), 2);
}

}  // namespace
}  // namespace korvane
