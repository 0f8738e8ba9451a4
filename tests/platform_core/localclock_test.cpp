#include "platform/core/localclock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

/** The process without TZ while it lives, as a desktop session usually starts it. */
class WithoutTz
{
public:
    WithoutTz()
        : m_old(std::getenv("TZ") ? std::optional<QByteArray>(std::getenv("TZ")) : std::nullopt)
    {
        ::unsetenv("TZ");
        ::tzset();
    }
    ~WithoutTz()
    {
        if (m_old)
            ::setenv("TZ", m_old->constData(), 1);
        ::tzset();
    }
    WithoutTz(const WithoutTz&) = delete;
    WithoutTz& operator=(const WithoutTz&) = delete;

private:
    std::optional<QByteArray> m_old;
};

} // namespace

// The cached zone must show what the C library shows, whether TZ is set or not.
TEST(LocalClock, WallClockAndMomentAreWhatLocalTimeGives)
{
    const qint64 moments[] = {
        0,                                  // the epoch
        1711846799,                         // a second before a spring change in Europe
        1711846800,                         // at it
        1729990799, 1729990800, 1729994400, // the autumn change and the hour it repeats
        1741000000,                         // a plain winter day
        4102444800,                         // beyond the zone file's transitions: the rule at its end
    };
    for (const bool tzSet : {true, false}) {
        SCOPED_TRACE(tzSet ? "TZ gesetzt" : "ohne TZ");
        std::optional<WithoutTz> without;
        if (!tzSet)
            without.emplace();
        for (const qint64 s : moments) {
            SCOPED_TRACE(s);
            const QDateTime want = QDateTime::fromSecsSinceEpoch(s, Qt::LocalTime);
            const QDateTime got = LocalClock::fromSecsSinceEpoch(s);
            EXPECT_EQ(got.date(), want.date());
            EXPECT_EQ(got.time(), want.time());
            EXPECT_EQ(got.toSecsSinceEpoch(), s);
        }
        // Now: taken before and after, so a second boundary between the two calls cannot fail it.
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = LocalClock::now();
        const QDateTime after = QDateTime::currentDateTime();
        const QDateTime wall(now.date(), now.time(), Qt::UTC);
        EXPECT_LE(QDateTime(before.date(), before.time(), Qt::UTC), wall);
        EXPECT_LE(wall, QDateTime(after.date(), after.time(), Qt::UTC));
    }
}
