#include "os/allocator.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace korvane::os {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
// Set beside the settings when the process starts itself again with them.
constexpr const char* kStartedTuned = "KORVANE_STARTED_TUNED";

}  // namespace

std::string allocator_tunables() {
    const unsigned heaps = std::max(8u, std::thread::hardware_concurrency());
    return "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=8388608:glibc.malloc.arena_max=" +
           std::to_string(heaps);
}

void use_tuned_allocator(char** argv) {
    if (std::getenv(kStartedTuned) != nullptr) {
        // The settings were read at this start: the programs this one starts go without them.
        ::unsetenv(kStartedTuned);
        ::unsetenv(kTunables);
        return;
    }
    if (std::getenv(kTunables) != nullptr || argv == nullptr || argv[0] == nullptr) return;
    if (::setenv(kTunables, allocator_tunables().c_str(), 1) != 0) return;
    if (::setenv(kStartedTuned, "1", 1) == 0) ::execv("/proc/self/exe", argv);
    // Not started again: this process goes on with the allocator as it is.
    ::unsetenv(kStartedTuned);
    ::unsetenv(kTunables);
}

}  // namespace korvane::os
