// The C library allocator's settings for this process.
#pragma once

#include <string>

namespace korvane::os {

// The settings the allocator takes from GLIBC_TUNABLES, which it reads once, at start: large
// pages wherever a heap grows (the system hands them out only where asked), heaps that start
// 8 MiB large, and one heap per core at most (at least 8), so that a thread's first 8 MiB
// sit on whole large pages.
std::string allocator_tunables();

// Gives the process the allocator settings above; called first thing in main, with main's
// argv. A large index then fills whole large pages instead of taking a page fault for every
// 4 KiB it touches, which on a virtual machine is most of the cost of its memory: a cold index
// of 50,000 notes takes about a quarter less time, for about 16 MiB more resident memory.
// The allocator reads its settings only when a process starts, so while they are not in place
// the process starts itself again with them; the process so started takes them out of its
// environment again, so that the programs it starts run as usual. An environment that already
// holds GLIBC_TUNABLES is left as it is, and so is a process that cannot be started again.
void use_tuned_allocator(char** argv);

}  // namespace korvane::os
