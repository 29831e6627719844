#include "os/allocator.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "base/parallel.hpp"

namespace korvane::os {

namespace {

// The main heap grows by moving the break, each growth a mapping that was not asked for: what
// lies between the end asked for last time and the break now is asked for.
void advise_main_heap(std::uintptr_t at, std::uintptr_t brk) {
    static std::atomic<std::uintptr_t> advised_to{0};
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t from = advised_to.load(std::memory_order_relaxed);
    if (brk <= from || !advised_to.compare_exchange_strong(from, brk)) return;
    if (from == 0) from = at;
    from &= ~(page - 1);
    (void)::madvise(reinterpret_cast<void*>(from), brk - from, MADV_HUGEPAGE);
}

}  // namespace

void tune_allocator() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr &&
        std::string_view(tunables).find("glibc.malloc.") != std::string_view::npos)
        return;
    const unsigned heaps = std::max(8u, usable_cores());
    ::mallopt(M_ARENA_MAX, static_cast<int>(heaps));
    ::mallopt(M_TOP_PAD, 8 << 20);
}

void release_free_memory() {
#ifndef __SANITIZE_ADDRESS__
    ::malloc_trim(0);
#endif
    // Under the address sanitizer glibc's heaps hold none of this program's memory, and trimming
    // them while threads start and end walks heaps that are not set up for it.
}

void advise_large_pages_for_thread_heap() {
    // The allocator's heaps beside the main one: 64 MiB mappings aligned to their size, grown in
    // place. A heap that fills is followed by another, so the heap is looked up each time.
    constexpr std::uintptr_t kHeapSpan = std::uintptr_t{64} << 20;
    thread_local std::uintptr_t advised = 0;
    void* probe = std::malloc(64);
    if (probe == nullptr) return;
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    // A thread may be handed the main heap, which lies below the break.
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (at < brk) return advise_main_heap(at, brk);
    const std::uintptr_t heap = at & ~(kHeapSpan - 1);
    if (heap == advised) return;
    advised = heap;
    (void)::madvise(reinterpret_cast<void*>(heap), kHeapSpan, MADV_HUGEPAGE);
}

}  // namespace korvane::os
