#include "os/allocator.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace korvane::os {
namespace {

// Runs `check` in a child process, so that the allocator settings stay out of the test process;
// the child's exit status, or -1.
template <class Check>
int in_child(Check check) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(check());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// How far the heap grows when it runs out, in whole MiB (at most 255, an exit status): blocks below
// the size served by mappings of their own are taken until the heap's size changes.
int heap_growth_mib() {
    std::vector<void*> kept;
    const std::size_t before = ::mallinfo2().arena;
    std::size_t after = before;
    for (int i = 0; i < 4000 && after == before; ++i) {
        kept.push_back(std::malloc(100 << 10));
        after = ::mallinfo2().arena;
    }
    for (void* block : kept) std::free(block);
    return static_cast<int>(std::min<std::size_t>((after - before) >> 20, 255));
}

// The heaps after many threads each held a block at the same time.
int heaps_for_threads(int threads) {
    std::barrier all(threads);
    std::vector<std::thread> started;
    for (int i = 0; i < threads; ++i)
        started.emplace_back([&] {
            void* block = std::malloc(1000);
            all.arrive_and_wait();
            std::free(block);
        });
    for (std::thread& t : started) t.join();
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = ::open_memstream(&text, &size);
    ::malloc_info(0, out);
    std::fclose(out);
    int heaps = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
    std::free(text);
    return heaps;
}

const int kHeaps = static_cast<int>(std::max(8u, std::thread::hardware_concurrency()));

// AddressSanitizer serves every allocation itself: glibc's heaps, and their settings, are not in
// use there.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_GLIBC_HEAPS() GTEST_SKIP() << "the sanitizer's allocator replaces glibc's"
#else
#define SKIP_WITHOUT_GLIBC_HEAPS() (void)0
#endif

TEST(TunedAllocator, HeapsGrowByMegabytesAndThreadsShareAFewOfThem) {
    SKIP_WITHOUT_GLIBC_HEAPS();
    EXPECT_GE(in_child([] {
                  ::unsetenv("GLIBC_TUNABLES");
                  tune_allocator();
                  return heap_growth_mib();
              }),
              8);
    EXPECT_LE(in_child([] {
                  ::unsetenv("GLIBC_TUNABLES");
                  tune_allocator();
                  return heaps_for_threads(4 * kHeaps);
              }),
              kHeaps);
}

// Whether the mapping holding `at` was asked for large pages.
bool advised_large(const void* at) {
    std::ifstream maps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 &&
            line.find(' ') > line.find('-'))
            inside = from <= address && address < to;
        else if (inside && line.starts_with("VmFlags:"))
            return line.find(" hg") != std::string::npos;
    }
    return false;
}

// The heap a thread allocates from next is asked for large pages: a heap of its own where its
// blocks lie, the main heap up to its top.
TEST(TunedAllocator, AThreadsHeapIsAskedForLargePages) {
    SKIP_WITHOUT_GLIBC_HEAPS();
    EXPECT_EQ(in_child([] {
                  bool advised = false;
                  std::thread([&] {
                      advise_large_pages_for_thread_heap();
                      void* block = std::malloc(1000);
                      advised = advised_large(block);
                      std::free(block);
                  }).join();
                  return advised ? 0 : 1;
              }),
              0);
    EXPECT_EQ(in_child([] {
                  advise_large_pages_for_thread_heap();
                  return advised_large(static_cast<char*>(::sbrk(0)) - 1) ? 0 : 1;
              }),
              0);
}

TEST(TunedAllocator, LeavesTheEnvironmentsOwnAllocatorSettings) {
    SKIP_WITHOUT_GLIBC_HEAPS();
    EXPECT_EQ(in_child([] {
                  ::setenv("GLIBC_TUNABLES", "glibc.malloc.check=0", 1);
                  tune_allocator();
                  return heap_growth_mib();
              }),
              0);
    // Other settings in the environment are no reason to leave the allocator as it is.
    EXPECT_GE(in_child([] {
                  ::setenv("GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=512", 1);
                  tune_allocator();
                  return heap_growth_mib();
              }),
              8);
}

}  // namespace
}  // namespace korvane::os
