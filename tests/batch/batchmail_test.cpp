// Composing the report mail's subject and body, and splitting its lists.
#include "batch/batchmail.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

namespace {

/** A clock that moves on by `step` milliseconds at every reading. */
BatchClock steppingClock(QDateTime start, qint64 step)
{
    // Held by shared pointer, so copies of the clock go on from the same moment instead of each
    // starting over. The first reading gives start itself; the step is added afterwards.
    auto now = std::make_shared<QDateTime>(start);
    BatchClock c;
    c.now = [now, step] {
        const QDateTime t = *now;
        *now = now->addMSecs(step);
        return t;
    };
    c.computerName = [] { return QStringLiteral("ARCHIVHOST"); };
    return c;
}

// 100 ms before midnight, so that a small step changes the second, the time and the date at once.
const QDateTime kStart(QDate(2026, 3, 9), QTime(23, 59, 59, 900));

} // namespace

TEST(BatchReport, SubjectTakesOnlyDateTimeAndComputer)
{
    // A step of 0 makes the clock stand still, so the expected time is exactly that of kStart.
    const BatchClock clock = steppingClock(kStart, 0);
    EXPECT_EQ(ComposeBatchSubject(QStringLiteral("Export %1 %2 %3 %4 %5\\n"), clock),
              QStringLiteral("Export 09.03.2026 23:59:59 ARCHIVHOST %4 %5\\n"));
}

TEST(BatchReport, BodyPlaceholdersPerCommand)
{
    // The first value belongs to %5, the next to %6 and so on. Five values reach up to %9, the
    // three of the other lists only up to %7, and placeholders beyond the last value stay as they
    // are.
    const QStringList copyMove{QStringLiteral("A\r\nB\r\n"), QStringLiteral("/export"), QStringLiteral("/job.txt"),
                               QStringLiteral("Copy"), QStringLiteral("Copy A\r\n3 Mail(s)\r\n")};
    const QStringList statistics{QStringLiteral("A"), QStringLiteral("/stat.html"), QStringLiteral("/job.txt")};
    const QStringList logs{QStringLiteral("A"), QStringLiteral("/job.txt"), QStringLiteral("Sendeprotokoll")};
    struct Case
    {
        const char* name;
        const char* body;
        QStringList values;
        const char* expected;
    };
    // Placeholders are replaced in ascending order over the whole text. A %5 that turns into
    // "Archiv %7" is therefore completed in the %7 pass, whereas a %6 that turns into "Ordner %5"
    // comes too late for the %5 pass and keeps it.
    const Case cases[] = {
        {"word, \\n and the list", "Archive:\\n%5", copyMove, "Archive:\r\nA\r\nB\r\n"},
        {"copy: %6 to %9", "%6|%7|%8|%9", copyMove, "/export|/job.txt|Copy|Copy A\r\n3 Mail(s)\r\n"},
        {"statistics: %8 and %9 stay", "%5|%6|%7|%8|%9", statistics, "A|/stat.html|/job.txt|%8|%9"},
        {"logs", "%5|%6|%7|%8", logs, "A|/job.txt|Sendeprotokoll|%8"},
        {"stamp and case", "%1 %2 %3 %N", logs, "09.03.2026 23:59:59 ARCHIVHOST %N"},
        {"a value holding a later placeholder is replaced again",
         "%5",
         {QStringLiteral("Archiv %7"), QStringLiteral("x"), QStringLiteral("Sendeprotokoll")},
         "Archiv Sendeprotokoll"},
        {"a value holding an earlier placeholder stays",
         "%6",
         {QStringLiteral("a"), QStringLiteral("Ordner %5"), QStringLiteral("c")},
         "Ordner %5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchClock clock = steppingClock(kStart, 0);
        EXPECT_EQ(ComposeBatchBody(QString::fromUtf8(c.body), clock, kStart, c.values), QString::fromUtf8(c.expected));
    }
}

// The duration is the difference of the two times cut to full seconds, not the elapsed time
// rounded. After 99 ms it is still 23:59:59 and gives 0s; after 150 ms the clock shows 00:00:00
// and gives 1s. 1050 ms ends at 00:00:00.950, still 1s, and 1100 ms at 00:00:01, which makes 2s.
TEST(BatchReport, DurationCountsSecondBoundaries)
{
    struct Case
    {
        qint64 elapsedMs;
        const char* expected;
    };
    // The start lies 100 ms before a full second.
    for (const Case& c :
         {Case{0, "0s"}, Case{99, "0s"}, Case{150, "1s"}, Case{1050, "1s"}, Case{1100, "2s"}, Case{61'000, "61s"}}) {
        SCOPED_TRACE(c.elapsedMs);
        const BatchClock clock = steppingClock(kStart.addMSecs(c.elapsedMs), 0);
        EXPECT_EQ(ComposeBatchBody(QStringLiteral("%4"), clock, kStart, {}), QString::fromUtf8(c.expected));
    }
}

TEST(BatchReport, DateAndTimeAreReadAnewForEachPlaceholder)
{
    // The clock passes midnight between the date and the time.
    const BatchClock clock = steppingClock(kStart, 200);
    EXPECT_EQ(ComposeBatchSubject(QStringLiteral("%1 %2"), clock), QStringLiteral("09.03.2026 00:00:00"));
}

TEST(BatchReport, RecipientsAndAttachments)
{
    // Recipients lose the blanks around them but keep empty entries. Attachments are the other way
    // round: blank entries are dropped, while a leading blank stays part of the file name.
    EXPECT_EQ(SplitBatchRecipients(QStringLiteral("a@x.invalid, b@x.invalid")),
              (QStringList{QStringLiteral("a@x.invalid"), QStringLiteral("b@x.invalid")}));
    EXPECT_TRUE(SplitBatchRecipients(QString()).isEmpty());
    EXPECT_EQ(SplitBatchRecipients(QStringLiteral("a,,b")).size(), 3); // the server refuses the empty one
    EXPECT_EQ(SplitBatchAttachments(QStringLiteral("/r/a.html,, ,/r/b.html")),
              (QStringList{QStringLiteral("/r/a.html"), QStringLiteral("/r/b.html")}));
    EXPECT_EQ(SplitBatchAttachments(QStringLiteral(" /r/a.html")), QStringList{QStringLiteral(" /r/a.html")});
    EXPECT_TRUE(SplitBatchAttachments(QString()).isEmpty());
}
