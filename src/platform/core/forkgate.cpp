#include "platform/core/forkgate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include <pthread.h>
#include <unistd.h>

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

std::atomic<quint64> g_generation{0}; ///< forks this process descends by, counted in each child
std::atomic<pid_t> g_pid{0};          ///< this process's id once asked; 0 again in a child
bool g_watched = false;               ///< the handlers were registered

void afterForkChild()
{
    g_gate = new (g_storage) Gate;
    g_generation.fetch_add(1, std::memory_order_relaxed);
    g_pid.store(0, std::memory_order_relaxed);
}

/** Makes the gate and registers the handlers together, once: no fork falls between the two. */
void install()
{
    std::call_once(g_made, [] {
        g_gate = new (g_storage) Gate;
        // Without the handlers a fork is as unguarded as before, and a fork is told by the process id.
        g_watched = ::pthread_atfork(beforeFork, afterForkParent, afterForkChild) == 0;
    });
}

Gate& gate()
{
    install();
    return *g_gate;
}
} // namespace

ForkGate::Mark ForkGate::mark()
{
    install();
    return {g_generation.load(std::memory_order_relaxed), processId()};
}

bool ForkGate::forkedSince(const Mark& m)
{
    install();
    return g_watched ? g_generation.load(std::memory_order_relaxed) != m.generation : ::getpid() != m.pid;
}

pid_t ForkGate::processId()
{
    install();
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0 || !g_watched) {
        pid = ::getpid();
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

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
