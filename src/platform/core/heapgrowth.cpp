#include "platform/core/heapgrowth.h"

#include <malloc.h>

namespace HeapGrowth {

void inWholeHeaps()
{
    // The largest heap a thread's arena makes on 64-bit glibc (twice the largest mmap threshold).
    constexpr int wholeHeap = 64 * 1024 * 1024;
    (void)::mallopt(M_TOP_PAD, wholeHeap); // without it the heaps grow as before: slower, not wrong
}

} // namespace HeapGrowth
