#pragma once

#include "platform/fs/descriptorbudget.h"

#include <sys/resource.h>

#include <algorithm>

/**
 * The soft limit of open descriptors lowered while it lives, and put back however the test ends: a
 * failed assertion must not leave the rest of the program starved.
 */
class LowDescriptorLimit
{
public:
    explicit LowDescriptorLimit(rlim_t soft)
    {
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        struct rlimit low = m_saved;
        low.rlim_cur = std::min(soft, m_saved.rlim_max);
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        DescriptorBudget::limitChanged();
    }
    ~LowDescriptorLimit()
    {
        // Put back the limit it lowered; a limit it never changed needs nothing.
        if (m_ok)
            (void)::setrlimit(RLIMIT_NOFILE, &m_saved);
        DescriptorBudget::limitChanged();
    }
    LowDescriptorLimit(const LowDescriptorLimit&) = delete;
    LowDescriptorLimit& operator=(const LowDescriptorLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved = {};
    bool m_ok = false;
};
