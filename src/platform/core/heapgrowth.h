#pragma once

/**
 * @brief How the C library's heaps take their address space.
 *
 * A thread's arena grows its heap by an mprotect of the page or two it needs next: an export of
 * 5,000 mails made 26,000 of them, each holding the address-space lock that the other threads'
 * page faults wait for. Called once at the start, before any thread, each new heap is made usable
 * whole (a heap is at most 64 MiB) and the main heap grows in steps of that size. Pages are still
 * backed only when touched; what a run has touched and freed stays with the process up to that
 * size per arena.
 */
namespace HeapGrowth {

void inWholeHeaps();

} // namespace HeapGrowth
