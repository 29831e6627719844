// Running one piece of work per index on a few threads, for file work where each item waits
// on the disk more than it computes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace korvane {

// The cores this process may run on: those of its CPU affinity mask, which a process started
// under `taskset` or in a container limited to some cores has fewer of than the machine.
unsigned usable_cores();

// Runs `work` on this thread and on `helpers` threads of a pool the process keeps, and returns
// once every run is over. A helper that has not started by the time this thread's run is over
// never starts: `work` must be a loop that takes its items from a shared counter.
void run_beside(std::size_t helpers, const std::function<void()>& work);

// Runs `work` on a thread of the same pool without waiting for it, for a step whose outcome
// nobody needs (closing a file whose freeing may wait on the disk). At most a few such steps run
// at once; the rest wait their turn, and `run_beside` is served first.
void run_later(std::function<void()> work);

// Runs `each(i)` for every i below `count` on `max_threads` threads, by default as many as the
// machine has (at most 8), or on this thread alone for fewer than `alone_below` items. Returns
// once every call is done.
template <class F>
void for_each_index(std::size_t count, std::size_t alone_below, F each,
                    std::size_t max_threads = 0) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) each(i);
    };
    const std::size_t threads =
        max_threads > 0 ? max_threads : std::clamp<std::size_t>(usable_cores(), 1, 8);
    if (count < alone_below || threads == 1) return work();
    run_beside(std::min(threads, count) - 1, work);
}

// Threads for work that only waits on flushes to the disk: the flushes waiting at one moment
// keep the device's queue full, and a journalling file system commits them together.
inline constexpr std::size_t kFlushThreads = 64;

}  // namespace korvane
