#include "base/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korvane {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// One call of `run_beside`: its helpers not yet started and those running.
struct Call {
    const std::function<void()>* work = nullptr;
    std::size_t running = 0;
    std::condition_variable done;
};

// Threads kept for parallel work: a pass runs many short parallel steps, and starting threads
// for each (a stack mapped and unmapped every time) cost more than some of the steps. Never
// destroyed, so that its threads may still wait on it while the process ends.
struct Pool {
    std::mutex mutex;
    std::condition_variable more;
    std::deque<Call*> queue;
    std::deque<std::function<void()>> later;
    std::size_t idle = 0;  // threads waiting for work, and those started but not yet waiting
    std::size_t running_later = 0;
};

// Steps of `run_later` running at one moment: enough to keep a disk's queue busy, few enough
// that they never crowd out a pass's own threads.
constexpr std::size_t kLaterAtOnce = 8;

bool later_may_start(const Pool& p) {
    return !p.later.empty() && p.running_later < kLaterAtOnce;
}

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// A thread of the pool, counted as waiting from the moment it is started.
void serve(Pool& p) {
    std::unique_lock lock(p.mutex);
    for (bool first = true;; first = false) {
        if (!first) ++p.idle;
        p.more.wait(lock, [&p] { return !p.queue.empty() || later_may_start(p); });
        --p.idle;
        if (p.queue.empty()) {
            std::function<void()> step = std::move(p.later.front());
            p.later.pop_front();
            ++p.running_later;
            lock.unlock();
            step();
            step = nullptr;
            lock.lock();
            --p.running_later;
            continue;
        }
        Call* call = p.queue.front();
        p.queue.pop_front();
        ++call->running;
        lock.unlock();
        (*call->work)();
        lock.lock();
        if (--call->running == 0) call->done.notify_all();
    }
}

// Starts a thread while fewer wait than there are steps to start.
void add_threads(Pool& p) {
    const std::size_t later =
        std::min(p.later.size(), kLaterAtOnce - std::min(kLaterAtOnce, p.running_later));
    for (; p.idle < p.queue.size() + later; ++p.idle) std::thread([&p] { serve(p); }).detach();
}

}  // namespace

void run_beside(std::size_t helpers, const std::function<void()>& work) {
    if (helpers == 0) return work();
    Pool& p = pool();
    Call call{&work};
    {
        std::lock_guard lock(p.mutex);
        for (std::size_t i = 0; i < helpers; ++i) p.queue.push_back(&call);
        // Threads are added while too few wait; they stay for the next calls.
        add_threads(p);
    }
    p.more.notify_all();
    work();
    std::unique_lock lock(p.mutex);
    std::erase(p.queue, &call);
    call.done.wait(lock, [&call] { return call.running == 0; });
}

void run_later(std::function<void()> work) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        p.later.push_back(std::move(work));
        add_threads(p);
    }
    p.more.notify_one();
}

}  // namespace korvane
