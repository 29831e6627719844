#include "base/parallel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace korvane {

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
    std::size_t idle = 0;
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

void serve(Pool& p) {
    std::unique_lock lock(p.mutex);
    for (;;) {
        ++p.idle;
        p.more.wait(lock, [&p] { return !p.queue.empty(); });
        --p.idle;
        Call* call = p.queue.front();
        p.queue.pop_front();
        ++call->running;
        lock.unlock();
        (*call->work)();
        lock.lock();
        if (--call->running == 0) call->done.notify_all();
    }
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
        for (std::size_t waiting = p.idle; waiting < p.queue.size(); ++waiting)
            std::thread([&p] { serve(p); }).detach();
    }
    p.more.notify_all();
    work();
    std::unique_lock lock(p.mutex);
    std::erase(p.queue, &call);
    call.done.wait(lock, [&call] { return call.running == 0; });
}

}  // namespace korvane
