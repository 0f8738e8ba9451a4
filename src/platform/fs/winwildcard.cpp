/*
 * Matches names against a pattern folded and analysed once, in the constructor. matches() folds
 * the name too, since globMatch() compares characters exactly, then tries the whole pattern before
 * the two looser extension rules. match() builds a matcher for each call.
 */
#include "platform/fs/winwildcard.h"

namespace {

bool globMatch(QStringView p, QStringView n)
{
    qsizetype pi = 0, ni = 0, starP = -1, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == QLatin1Char('?') || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            starP = pi++;
            starN = ni;
        } else if (starP >= 0) {
            // Mismatch after a star: let the last star take one more character and retry. With
            // "*ab" on "aab", "b" fails at index 1, so matching restarts from there and succeeds.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}

} // namespace

WinWildcard::WinWildcard(QString pattern, int options)
    : m_pattern(pattern.toCaseFolded())
{
    m_all = m_pattern == u"*.*" || m_pattern == u"*";
    if (m_pattern.endsWith(u".*"))
        m_withoutExtension = m_pattern.chopped(2);
    if (options & ShortNameExtensions) {
        const qsizetype dot = m_pattern.lastIndexOf(QLatin1Char('.'));
        m_shortExt = dot >= 0 && m_pattern.size() - dot - 1 == 3;
    }
}

bool WinWildcard::matches(QStringView name) const
{
    if (m_all)
        return true;
    const QString n = name.toString().toCaseFolded();
    if (globMatch(m_pattern, n))
        return true;
    // Only for names without a dot.
    if (!m_withoutExtension.isEmpty() && !n.contains(QLatin1Char('.')) && globMatch(m_withoutExtension, n))
        return true;
    if (m_shortExt) {
        const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
        // "a.html" has its dot at 1 and four characters after it, so "a.htm" is tried.
        if (dot >= 0 && n.size() - dot - 1 > 3)
            return globMatch(m_pattern, QStringView(n).left(dot + 4));
    }
    return false;
}

bool WinWildcard::match(QStringView pattern, QStringView name, int options)
{
    return WinWildcard(pattern.toString(), options).matches(name);
}

bool WinWildcard::hasWildcards(QStringView text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}
