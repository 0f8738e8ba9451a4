#pragma once

#include <QtGlobal>

#include <sys/types.h>

/**
 * @brief Keeps a fork from cutting through a worker's library calls.
 *
 * A library call may hold a lock of its library or the C library's (GMime's charset conversions take
 * glibc's iconv lock); a fork in another thread at that moment leaves the child a lock nobody will
 * release, and the child's first such call waits forever. A worker thread holds a Pass around each
 * unit of such work; a fork in any thread of the process first waits until no pass is held and lets
 * none begin until it is done, then the workers go on in the parent. The child has none of the
 * workers and starts with the gate open. A pass is never held by the thread that forks.
 */
namespace ForkGate {
/**
 * The one rule by which per-process state tells a fork: one handler, registered with the gate's,
 * counts the forks in the child. A state takes a mark when it is made and is its parent's, not its
 * own, while forkedSince says so: asked at every look, so no system call.
 */
struct Mark
{
    quint64 generation = 0;
    pid_t pid = 0; ///< asked of the kernel only where the handler could not be registered
};
/** This process as it is now. */
Mark mark();
/** True in a child made by fork after m was taken. */
bool forkedSince(const Mark& m);
/** This process's id, asked of the kernel once (again in a child after fork): temporary names carry it. */
pid_t processId();

class Pass
{
public:
    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
};
} // namespace ForkGate
