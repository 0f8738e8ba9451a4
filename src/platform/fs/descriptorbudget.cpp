#include "platform/fs/descriptorbudget.h"

#include <algorithm>
#include <atomic>
#include <sys/resource.h>

namespace {
std::atomic<int> g_drawn{0};
// The budget as last read from the limit; 0 until it is first asked for or after the limit changed.
std::atomic<int> g_budget{0};

int readBudget()
{
    struct rlimit r = {};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 0;
    constexpr rlim_t kCap = 1 << 20;
    return int(std::min<rlim_t>(r.rlim_cur == RLIM_INFINITY ? kCap : r.rlim_cur, kCap) / 2);
}
} // namespace

namespace DescriptorBudget {

Share Share::take(int n)
{
    Share s;
    if (n <= 0)
        return s;
    const int most = budget();
    int now = g_drawn.load(std::memory_order_relaxed);
    do {
        if (now + n > most)
            return s;
    } while (!g_drawn.compare_exchange_weak(now, now + n, std::memory_order_relaxed));
    s.m_n = n;
    return s;
}

Share& Share::operator=(Share&& o) noexcept
{
    if (this != &o) {
        reset();
        m_n = o.m_n;
        o.m_n = 0;
    }
    return *this;
}

void Share::reset()
{
    if (m_n > 0)
        g_drawn.fetch_sub(m_n, std::memory_order_relaxed);
    m_n = 0;
}

int budget()
{
    // Read once: every folder an archive holds takes a share, and a look at the limit is a system
    // call of its own. Whoever changes the limit says so (limitChanged).
    int b = g_budget.load(std::memory_order_relaxed);
    if (b == 0) {
        b = readBudget();
        g_budget.store(b, std::memory_order_relaxed);
    }
    return b;
}

void limitChanged() { g_budget.store(0, std::memory_order_relaxed); }

int drawn() { return g_drawn.load(std::memory_order_relaxed); }

} // namespace DescriptorBudget
