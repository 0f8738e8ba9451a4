#include "platform/core/forkgate.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include <pthread.h>

namespace {
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;       ///< passes held
    bool forking = false; ///< a fork waits or runs: no pass begins
};

// Made in place and never destroyed: workers may pass while static objects go at the exit, and the
// child makes it anew, its parent's waiters being none of its threads.
alignas(Gate) unsigned char g_storage[sizeof(Gate)];
Gate* g_gate = nullptr;
std::once_flag g_made;
thread_local int t_depth = 0; ///< this thread's passes: an inner one neither waits nor counts

void beforeFork()
{
    Gate& g = *g_gate;
    std::unique_lock lock(g.mutex);
    g.forking = true;
    g.changed.wait(lock, [&] { return g.inside == 0; });
    // Held across the fork: in the child the gate is made anew, in the parent opened below.
    lock.release();
}

void afterForkParent()
{
    Gate& g = *g_gate;
    g.forking = false;
    g.mutex.unlock();
    g.changed.notify_all();
}

void afterForkChild() { g_gate = new (g_storage) Gate; }

Gate& gate()
{
    std::call_once(g_made, [] {
        g_gate = new (g_storage) Gate;
        // Without the handlers a fork is as unguarded as before; nothing else depends on them.
        (void)::pthread_atfork(beforeFork, afterForkParent, afterForkChild);
    });
    return *g_gate;
}
} // namespace

ForkGate::Pass::Pass()
{
    if (t_depth++ > 0)
        return;
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return !g.forking; });
    ++g.inside;
}

ForkGate::Pass::~Pass()
{
    if (--t_depth > 0)
        return;
    Gate& g = *g_gate;
    bool last = false;
    {
        const std::lock_guard lock(g.mutex);
        last = --g.inside == 0 && g.forking;
    }
    if (last)
        g.changed.notify_all();
}
