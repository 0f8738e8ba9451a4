#pragma once

/**
 * @brief The descriptors kept open from one step of a run to the next (a walk's frames, the
 * folders and files a batch keeps) share one budget: half the process's soft limit, so that
 * whatever a step opens itself always finds room.
 *
 * A holder takes a Share before it keeps a descriptor and keeps nothing when none is left: it
 * lets go of something it kept earlier, or works the slower way without. Counted for the whole
 * process, like the descriptors.
 */
namespace DescriptorBudget {

/** Descriptors drawn from the budget, given back when the share goes. */
class Share
{
public:
    Share() = default;
    /** n descriptors; an empty share when they do not fit now. */
    [[nodiscard]] static Share take(int n);
    ~Share() { reset(); }
    Share(Share&& o) noexcept
        : m_n(o.m_n)
    {
        o.m_n = 0;
    }
    Share& operator=(Share&& o) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    explicit operator bool() const { return m_n > 0; }
    /** Gives the descriptors back. */
    void reset();

private:
    int m_n = 0;
};

/** How many descriptors may be kept at once now: read from the limit once, until limitChanged(). */
int budget();
/** The soft limit of open descriptors was changed (setrlimit): the budget is read again. */
void limitChanged();
/** How many are drawn now. */
int drawn();

} // namespace DescriptorBudget
