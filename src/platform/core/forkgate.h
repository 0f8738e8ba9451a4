#pragma once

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
class Pass
{
public:
    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
};
} // namespace ForkGate
