// The calling thread's share of the heap, made ready for a burst of small
// allocations: a reader thread filling records, the module's thread editing.
#pragma once

#include <cstddef>

namespace brisk::drawing {

// Grows the thread's own heap by about `bytes` at once (less where it has
// that much free already) and gives the room back at once. A thread heap
// otherwise grows a page at a time, each step a change of the address
// space's protection that waits for the lock every other thread's page
// faults take. Nothing is done on the main thread: its heap grows otherwise.
void grow_thread_heap(size_t bytes);

} // namespace brisk::drawing
