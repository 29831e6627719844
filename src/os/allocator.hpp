// The C library allocator's settings for this process.
#pragma once

namespace korvane::os {

// Sets the allocator up for a large index; called first thing in main, before any thread
// starts. Heaps grow and shrink 8 MiB at a time, so a growing index takes fewer trips to the
// system, and there is one heap per core at most (at least 8), so that threads that come and
// go reuse the heaps of those before them instead of adding new ones that keep their freed
// memory. Large pages are asked for on the index's big buffers, where they pay; the allocator
// asks for them wherever a heap grows only when told so in GLIBC_TUNABLES, which it reads as
// the process starts, and starting the process a second time for it cost more than it gave.
// An environment whose GLIBC_TUNABLES already holds allocator settings is left as it is.
void tune_allocator();

// Asks for large pages under the heap the calling thread allocates from, for threads about to
// fill it with many small blocks: on a virtual machine each first touch of a small page costs a
// fault in the guest and often one in the host. Costs a small allocation once the heap was asked
// for, so it may come before each piece of work.
void advise_large_pages_for_thread_heap();

// Gives the pages of freed blocks in every heap back to the system. For the end of a long piece
// of work whose threads are gone: the heaps they used keep their freed memory otherwise, so the
// process would grow by what the busiest of them once held. Takes a few milliseconds.
void release_free_memory();

}  // namespace korvane::os
