#include "heap.h"

#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace brisk::drawing {

void grow_thread_heap(size_t bytes) {
    // Blocks below the size the allocator maps on their own come from the
    // thread's heap. Freed together, their pages go back to the system but
    // the heap keeps its protection, so later growth up to there is free.
    constexpr size_t kStep = 96 << 10;
    thread_local const bool main_thread = ::syscall(SYS_gettid) == ::getpid();
    if (main_thread) return;
    std::vector<void*> blocks;
    blocks.reserve(bytes / kStep + 1);
    for (size_t got = 0; got < bytes; got += kStep) {
        void* p = std::malloc(kStep);
        if (!p) break;
        blocks.push_back(p);
    }
    for (void* p : blocks)
        std::free(p);
}

} // namespace brisk::drawing
