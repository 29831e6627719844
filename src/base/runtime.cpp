#include "base/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace korvane {

namespace detail {

void signal_cell(WaitCell& cell, bool woken) {
    std::lock_guard lock(cell.mutex);
    cell.signalled = true;
    if (woken) cell.woken = true;
    cell.cv.notify_all();
}

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "task ended with an exception of unknown type";
    }
}

namespace {
std::mutex hook_mutex;
std::function<void(std::string_view)> failure_hook;
}  // namespace

void report_task_failure(std::string_view text) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = failure_hook;
    }
    if (!hook) return;
    // A failing hook must not take the task's own result with it.
    try {
        hook(text);
    } catch (...) {
    }
}

struct Pool {
    std::mutex mutex;
    std::condition_variable work;     // idle workers wait here for tasks
    std::condition_variable retired;  // shutdown waits here for workers to end
    std::deque<Job> queue;
    std::unordered_map<std::thread::id, std::thread> threads;
    std::vector<std::thread> finished;  // ended workers, joined by the next submit or shutdown
    std::size_t idle = 0;
    std::size_t max_threads = 1;
    std::chrono::milliseconds keep_alive{0};
    bool stopping = false;
};

}  // namespace detail

namespace {

using detail::Pool;
using detail::WaitCell;

void worker_main(std::shared_ptr<Pool> pool) {
    pthread_setname_np(pthread_self(), "korvane-worker");
    std::unique_lock lock(pool->mutex);
    while (true) {
        if (!pool->queue.empty()) {
            detail::Job job = std::move(pool->queue.front());
            pool->queue.pop_front();
            lock.unlock();
            job(nullptr);
            // The task's captures die here, outside the lock, since their destructors may spawn.
            job = nullptr;
            lock.lock();
            continue;
        }
        if (pool->stopping) break;
        ++pool->idle;
        bool has_work = pool->work.wait_for(lock, pool->keep_alive,
                                            [&] { return !pool->queue.empty() || pool->stopping; });
        --pool->idle;
        if (!has_work) break;
    }
    auto self = pool->threads.find(std::this_thread::get_id());
    if (self != pool->threads.end()) {
        pool->finished.push_back(std::move(self->second));
        pool->threads.erase(self);
    }
    pool->retired.notify_all();
}

}  // namespace

// Ties one sleep to the token and the wake signal for its duration.
class SleepRegistration {
  public:
    SleepRegistration(std::shared_ptr<WaitCell> cell, const CancelToken& cancel, WakeSignal* wake);
    ~SleepRegistration();
    SleepRegistration(const SleepRegistration&) = delete;
    SleepRegistration& operator=(const SleepRegistration&) = delete;

    // Ends the registration; true when the wake signal handed its permit to this sleep.
    bool release();

  private:
    std::shared_ptr<WaitCell> cell_;
    std::shared_ptr<CancelToken::State> token_;
    WakeSignal* wake_;
    bool released_ = false;
};

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::vector<std::shared_ptr<WaitCell>> sleepers;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    state_->cancelled.store(true);
    std::vector<std::shared_ptr<WaitCell>> sleepers;
    {
        std::lock_guard lock(state_->mutex);
        sleepers = state_->sleepers;
    }
    for (const auto& cell : sleepers) detail::signal_cell(*cell);
}

bool CancelToken::cancelled() const {
    return state_->cancelled.load();
}

void WakeSignal::notify() {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
        permit_ = true;
        return;
    }
    // Handing the permit over while holding the lock lets a sleeper that is leaving find out
    // for sure whether it received it.
    std::shared_ptr<WaitCell> cell = std::move(waiters_.front());
    waiters_.pop_front();
    detail::signal_cell(*cell, true);
}

bool WakeSignal::try_take() {
    std::lock_guard lock(mutex_);
    return std::exchange(permit_, false);
}

SleepRegistration::SleepRegistration(std::shared_ptr<WaitCell> cell, const CancelToken& cancel,
                                     WakeSignal* wake)
    : cell_(std::move(cell)), token_(cancel.state_), wake_(wake) {
    {
        std::lock_guard lock(token_->mutex);
        token_->sleepers.push_back(cell_);
    }
    if (wake_ != nullptr) {
        std::lock_guard lock(wake_->mutex_);
        wake_->waiters_.push_back(cell_);
    }
}

SleepRegistration::~SleepRegistration() {
    release();
}

bool SleepRegistration::release() {
    if (released_) return false;
    released_ = true;
    {
        std::lock_guard lock(token_->mutex);
        std::erase(token_->sleepers, cell_);
    }
    if (wake_ == nullptr) return false;
    std::lock_guard lock(wake_->mutex_);
    auto it = std::find(wake_->waiters_.begin(), wake_->waiters_.end(), cell_);
    if (it != wake_->waiters_.end()) {
        wake_->waiters_.erase(it);
        return false;
    }
    // No longer queued: notify() took this cell and marked it under the signal's lock.
    return true;
}

Timestamp SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

MonoTime SystemClock::monotonic() const {
    return std::chrono::steady_clock::now();
}

void SystemClock::wait_until(const std::shared_ptr<WaitCell>& cell,
                             std::unique_lock<std::mutex>& lock, MonoTime deadline) {
    cell->cv.wait_until(lock, deadline, [&] { return cell->signalled; });
}

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

// The monotonic time of a manual clock starts well away from zero so that deadlines computed
// by subtraction never go below the epoch of steady_clock.
ManualClock::ManualClock(Timestamp start)
    : wall_(start), mono_(MonoTime{} + std::chrono::hours(24 * 365)) {}

Timestamp ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

MonoTime ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

void ManualClock::wait_until(const std::shared_ptr<WaitCell>& cell,
                             std::unique_lock<std::mutex>& lock, MonoTime deadline) {
    {
        std::lock_guard guard(mutex_);
        // Checked after registering, so an advance between the caller's check and this wait
        // is never missed.
        if (mono_ >= deadline) return;
        cells_.push_back(cell);
        sleepers_changed_.notify_all();
    }
    cell->cv.wait(lock, [&] { return cell->signalled; });
    std::lock_guard guard(mutex_);
    std::erase(cells_, cell);
    sleepers_changed_.notify_all();
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::vector<std::shared_ptr<WaitCell>> cells;
    {
        std::lock_guard lock(mutex_);
        wall_ += by;
        mono_ += by;
        cells = cells_;
    }
    for (const auto& cell : cells) detail::signal_cell(*cell);
}

void ManualClock::set_now(Timestamp t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return cells_.size();
}

void ManualClock::wait_for_sleepers(std::size_t count) const {
    std::unique_lock lock(mutex_);
    sleepers_changed_.wait(lock, [&] { return cells_.size() >= count; });
}

SleepOutcome sleep_until(Clock& clock, MonoTime deadline, const CancelToken& cancel,
                         WakeSignal* wake) {
    if (cancel.cancelled()) return SleepOutcome::Cancelled;
    if (wake != nullptr && wake->try_take()) return SleepOutcome::Woken;

    auto cell = std::make_shared<WaitCell>();
    SleepRegistration registration(cell, cancel, wake);
    SleepOutcome outcome = SleepOutcome::Elapsed;
    {
        std::unique_lock lock(cell->mutex);
        while (true) {
            cell->signalled = false;
            if (cell->woken) {
                outcome = SleepOutcome::Woken;
                break;
            }
            if (cancel.cancelled()) {
                outcome = SleepOutcome::Cancelled;
                break;
            }
            if (clock.monotonic() >= deadline) break;
            clock.wait_until(cell, lock, deadline);
        }
    }
    if (registration.release()) {
        // The permit arrived as the sleep ended for another reason: a cancelled sleeper passes
        // it on rather than losing it.
        if (outcome == SleepOutcome::Cancelled) {
            wake->notify();
            return outcome;
        }
        return SleepOutcome::Woken;
    }
    return outcome;
}

SleepOutcome sleep_for(Clock& clock, std::chrono::nanoseconds duration, const CancelToken& cancel,
                       WakeSignal* wake) {
    MonoTime start = clock.monotonic();
    // Saturate rather than overflow for "sleep until cancelled" durations.
    MonoTime deadline = duration >= MonoTime::max() - start ? MonoTime::max() : start + duration;
    return sleep_until(clock, deadline, cancel, wake);
}

void set_task_failure_hook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(detail::hook_mutex);
    detail::failure_hook = std::move(hook);
}

Runtime::Runtime(RuntimeOptions options)
    : clock_(options.clock != nullptr ? options.clock : &system_clock()),
      pool_(std::make_shared<Pool>()) {
    pool_->max_threads = std::max<std::size_t>(options.max_threads, 1);
    pool_->keep_alive = options.keep_alive;
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::submit(detail::Job job) {
    std::vector<std::thread> reaped;
    std::unique_lock lock(pool_->mutex);
    if (pool_->stopping) {
        lock.unlock();
        CoreError refused{ErrorKind::Io, "the runtime is shut down", 0};
        job(&refused);
        return;
    }
    pool_->queue.push_back(std::move(job));
    reaped.swap(pool_->finished);
    if (pool_->queue.size() > pool_->idle && pool_->threads.size() < pool_->max_threads) {
        try {
            std::thread thread(worker_main, pool_);
            // The worker cannot look itself up before this insert: it needs the lock first.
            auto id = thread.get_id();
            pool_->threads.emplace(id, std::move(thread));
        } catch (const std::system_error& e) {
            // Without any worker the task would wait forever; with some it waits its turn.
            if (pool_->threads.empty()) {
                detail::Job orphan = std::move(pool_->queue.back());
                pool_->queue.pop_back();
                lock.unlock();
                CoreError refused{ErrorKind::Io,
                                  std::string("could not start a worker thread: ") + e.what(), 0};
                orphan(&refused);
                for (std::thread& t : reaped) t.join();
                return;
            }
            pool_->work.notify_one();
        }
    } else {
        pool_->work.notify_one();
    }
    lock.unlock();
    for (std::thread& t : reaped) t.join();
}

void Runtime::shutdown() {
    shutdown_.cancel();
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(pool_->mutex);
        pool_->stopping = true;
        pool_->work.notify_all();
        // A task that shuts the runtime down cannot join its own thread; it is let go and
        // ends once its task returns (it holds the pool alive until then).
        auto self = pool_->threads.find(std::this_thread::get_id());
        if (self != pool_->threads.end()) {
            self->second.detach();
            pool_->threads.erase(self);
        }
        pool_->retired.wait(lock, [&] { return pool_->threads.empty(); });
        ended.swap(pool_->finished);
    }
    for (std::thread& t : ended) t.join();
}

std::size_t Runtime::thread_count() const {
    std::lock_guard lock(pool_->mutex);
    return pool_->threads.size();
}

}  // namespace korvane
