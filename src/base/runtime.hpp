// Background work for the core: an elastic thread pool for command tasks and blocking work,
// cancellation, sleeps that end early on cancel or on a wake-up, and a clock tests can move.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/timefmt.hpp"

namespace korvane {

using MonoTime = std::chrono::steady_clock::time_point;

namespace detail {
// What one sleeping thread waits on; cancel tokens, wake signals and clocks signal it.
struct WaitCell {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;  // something changed: re-check before waiting again
    bool woken = false;      // a WakeSignal handed its permit to this sleeper
};
void signal_cell(WaitCell& cell, bool woken = false);
}  // namespace detail

// Wall-clock time for stamps and monotonic time for waits. Every wait in the core goes through
// a Clock so that tests can move time instead of waiting for it.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
    virtual MonoTime monotonic() const = 0;
    // Blocks the sleeper that owns `cell` (its mutex held by `lock`) until this clock reaches
    // `deadline` or the cell is signalled. May return early; callers re-check their conditions.
    virtual void wait_until(const std::shared_ptr<detail::WaitCell>& cell,
                            std::unique_lock<std::mutex>& lock, MonoTime deadline) = 0;
};

class SystemClock final : public Clock {
  public:
    Timestamp now() const override;
    MonoTime monotonic() const override;
    void wait_until(const std::shared_ptr<detail::WaitCell>& cell,
                    std::unique_lock<std::mutex>& lock, MonoTime deadline) override;
};

// The process's one system clock.
Clock& system_clock();

// A clock that only moves when told to; sleepers wake when it passes their deadline.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(Timestamp start);
    Timestamp now() const override;
    MonoTime monotonic() const override;
    void wait_until(const std::shared_ptr<detail::WaitCell>& cell,
                    std::unique_lock<std::mutex>& lock, MonoTime deadline) override;

    // Moves wall and monotonic time forward together and wakes the sleepers.
    void advance(std::chrono::nanoseconds by);
    // Sets the wall clock alone, as when the user changes the system time.
    void set_now(Timestamp t);
    // Threads currently blocked on this clock.
    std::size_t sleepers() const;
    // Blocks until at least `count` threads are blocked on this clock, so a test knows a
    // sleeper is in place before it moves time.
    void wait_for_sleepers(std::size_t count) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable sleepers_changed_;
    Timestamp wall_;
    MonoTime mono_;
    std::vector<std::shared_ptr<detail::WaitCell>> cells_;
};

// Shared cancellation flag; copies refer to the same flag.
class CancelToken {
  public:
    CancelToken();
    void cancel() const;
    bool cancelled() const;

  private:
    friend class SleepRegistration;
    struct State;
    std::shared_ptr<State> state_;
};

// A wake-up that holds at most one permit: notify() wakes the thread sleeping on it, or, when
// none is, makes the next sleep end at once. Several notifications before that count as one.
class WakeSignal {
  public:
    void notify();
    // Takes a stored permit without sleeping.
    bool try_take();

  private:
    friend class SleepRegistration;
    std::mutex mutex_;
    bool permit_ = false;
    std::deque<std::shared_ptr<detail::WaitCell>> waiters_;
};

enum class SleepOutcome { Elapsed, Cancelled, Woken };

// Sleeps on `clock` until the deadline passes, the token is cancelled or `wake` is notified.
// A cancelled token is looked at first, then a stored permit of `wake`.
SleepOutcome sleep_until(Clock& clock, MonoTime deadline, const CancelToken& cancel = {},
                         WakeSignal* wake = nullptr);
SleepOutcome sleep_for(Clock& clock, std::chrono::nanoseconds duration,
                       const CancelToken& cancel = {}, WakeSignal* wake = nullptr);

// Called with the text of every exception that reaches the root of a task, on the task's
// thread, before the task's handle resolves. Replaces any earlier hook; empty removes it.
// Installed once by install_panic_hook, since runtimes are also made where no Env reaches.
void set_task_failure_hook(std::function<void(std::string_view)> hook);

namespace detail {
template <class R>
struct TaskValue {
    using type = R;
};
template <class T>
struct TaskValue<Result<T>> {
    using type = T;
};
template <class F>
using task_value_t = typename TaskValue<std::invoke_result_t<std::decay_t<F>&>>::type;

std::string describe_current_exception();
void report_task_failure(std::string_view text);

// The root of every task: a thrown exception becomes Io with its text.
template <class T, class F>
Result<T> run_task_root(F& fn) noexcept {
    try {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            fn();
            return {};
        } else {
            return fn();
        }
    } catch (...) {
        std::string text = describe_current_exception();
        report_task_failure(text);
        return std::unexpected(CoreError{ErrorKind::Io, std::move(text), 0});
    }
}

// A queued task: run with nullptr, or resolved without running with the reason it was refused.
using Job = std::move_only_function<void(const CoreError* refused)>;
struct Pool;
}  // namespace detail

// The outcome of a spawned task. Dropping the handle detaches the task.
template <class T>
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::future<Result<T>> future) : future_(std::move(future)) {}

    bool valid() const { return future_.valid(); }
    bool ready() const {
        return future_.valid() &&
               future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Blocks until the task ends and gives its result; a handle gives its result once.
    Result<T> wait() {
        if (!future_.valid())
            return std::unexpected(CoreError{ErrorKind::Io, "the task handle is empty", 0});
        return future_.get();
    }

  private:
    std::future<Result<T>> future_;
};

struct RuntimeOptions {
    // The pool starts a thread whenever no idle one can take a task, up to this many.
    std::size_t max_threads = 512;
    // An idle thread ends after this long without work.
    std::chrono::milliseconds keep_alive{10'000};
    // The clock of the runtime's users; the system clock when null.
    Clock* clock = nullptr;
};

// The elastic pool. Command tasks (`spawn`) and blocking file, network and key-derivation work
// (`spawn_blocking`) share it; since every task may block, the pool grows instead of letting
// blocked tasks starve others. A task that returns Result<T> resolves its handle with that
// result; any other return type T is wrapped; exceptions become Io with their text.
class Runtime {
  public:
    explicit Runtime(RuntimeOptions options = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    template <class F>
    TaskHandle<detail::task_value_t<F>> spawn(F&& task) {
        return start(std::forward<F>(task));
    }
    template <class F>
    TaskHandle<detail::task_value_t<F>> spawn_blocking(F&& task) {
        return start(std::forward<F>(task));
    }

    Clock& clock() const { return *clock_; }
    // Cancelled as soon as shutdown begins, so long-running tasks can pass it to their sleeps.
    const CancelToken& shutdown_token() const { return shutdown_; }
    // Refuses new tasks (their handles resolve with Io), lets queued and running tasks finish
    // and joins the workers. Safe to call more than once and from a task.
    void shutdown();
    // Threads the pool has now.
    std::size_t thread_count() const;

  private:
    template <class F>
    TaskHandle<detail::task_value_t<F>> start(F&& task) {
        using T = detail::task_value_t<F>;
        std::promise<Result<T>> promise;
        TaskHandle<T> handle{promise.get_future()};
        submit([promise = std::move(promise),
                fn = std::decay_t<F>(std::forward<F>(task))](const CoreError* refused) mutable {
            if (refused != nullptr) {
                promise.set_value(std::unexpected(*refused));
                return;
            }
            promise.set_value(detail::run_task_root<T>(fn));
        });
        return handle;
    }
    void submit(detail::Job job);

    Clock* clock_;
    CancelToken shutdown_;
    std::shared_ptr<detail::Pool> pool_;
};

}  // namespace korvane
