// Running one piece of work per index on a few threads, for file work where each item waits
// on the disk more than it computes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace korvane {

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
        max_threads > 0 ? max_threads
                        : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (count < alone_below || threads == 1) return work();
    std::vector<std::jthread> pool;
    for (std::size_t t = 0; t < std::min(threads, count); ++t) pool.emplace_back(work);
}

// Threads for work that only waits on flushes to the disk: the flushes waiting at one moment
// keep the device's queue full, and a journalling file system commits them together.
inline constexpr std::size_t kFlushThreads = 64;

}  // namespace korvane
