// Reading control files: keys, values, the archive list and where reading stops.
#include "batch/batchjob.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

namespace {

BatchClock fixedClock()
{
    BatchClock c;
    c.now = [] { return QDateTime(QDate(2026, 3, 9), QTime(7, 5, 4)); };
    c.computerName = [] { return QStringLiteral("ARCHIVHOST"); };
    return c;
}

// Reads the control text straight from memory, so no test here needs a file, and with the fixed
// clock the result is the same on each run.
BatchJob parse(const char* text) { return ParseBatchControl(QString::fromUtf8(text), fixedClock()); }

} // namespace

TEST(BatchControl, CommandLines)
{
    struct Case
    {
        const char* name;
        const char* text;
        qint16 command;
        // Tells the two kinds of -1 apart: a file that names no command and one that names an
        // unknown one.
        bool unknown;
    };
    // A later valid command replaces an earlier one, so copy followed by logs ends at 3. An
    // unknown one also discards what was set: archivecopymove gives 1, then foo resets it to -1
    // and sets the flag. Only blanks are trimmed from the value, so a leading tab becomes part of
    // the name and makes it unknown.
    const Case cases[] = {
        {"empty file", "", -1, false},
        {"comments and empty lines only", ";command=archivecopymove\r\n\r\n   \r\n; x=y\r\n", -1, false},
        {"line without =", "command archivecopymove\r\n", -1, false},
        {"mixed case, blanks around key, = and value", "  CoMMand   =   ArchiveCopyMove  \r\n", 1, false},
        {"statistics", "command=archivestatistics\n", 2, false},
        {"logs without final line end", "command=copydorvanlogs", 3, false},
        {"two valid commands: the later one", "command=archivecopymove\r\ncommand=copydorvanlogs\r\n", 3, false},
        {"unknown after a valid one stops everything", "command=archivecopymove\r\ncommand=foo\r\n", -1, true},
        {"valid after unknown is never read", "command=foo\r\ncommand=archivecopymove\r\n", -1, true},
        {"a tab is no blank", "command=\tarchivecopymove\r\n", -1, true},
        {"unknown key is ignored", "kommando=archivecopymove\r\ncommand=archivestatistics\r\n", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchJob job = parse(c.text);
        EXPECT_EQ(job.command, c.command);
        EXPECT_EQ(job.unknownCommand, c.unknown);
    }
}

TEST(BatchControl, ReadingStopsAtAnUnknownCommand)
{
    // The unknown third line ends the reading. What stood before it is kept, so sendMail is set,
    // while the mailto line behind it is never reached.
    const BatchJob job = parse("sendmail=y\r\ncommand=archivecopymove\r\ncommand=kopieren\r\nmailto=a@b\r\n");
    EXPECT_TRUE(job.sendMail);
    EXPECT_TRUE(job.mailTo.isEmpty()); // after the stop
}

TEST(BatchControl, YesNoAndChoiceValues)
{
    struct Case
    {
        const char* line;
        // A check instead of an expected value, because the options have different types and some
        // of them may be unset.
        std::function<bool(const BatchJob&)> check;
    };
    // Only the letter y, in either case, switches an option on; "yes", "1" and "j" do not. Choice
    // words ignore case too, and a word not known gives 0. Numbers are read from the front, so
    // "2,5" gives 2 for a whole number, while 32768 lies beyond 16 bits and leaves the option
    // unset. The comparisons with false and 0 on options that may be unset also prove that a value
    // was stored, since an empty optional equals neither.
    const Case cases[] = {
        {"sendmail=y", [](const BatchJob& j) { return j.sendMail; }},
        {"sendmail=Y", [](const BatchJob& j) { return j.sendMail; }},
        {"sendmail=yes", [](const BatchJob& j) { return !j.sendMail; }},
        {"sendmail=1", [](const BatchJob& j) { return !j.sendMail; }},
        {"sendmail=j", [](const BatchJob& j) { return !j.sendMail; }},
        {"deletedst=n", [](const BatchJob& j) { return j.deleteDst == false; }},
        {"makeidx=Y", [](const BatchJob& j) { return j.makeIdx == true; }},
        {"copymode=MOV", [](const BatchJob& j) { return j.copyMode == 1; }},
        {"copymode=move", [](const BatchJob& j) { return j.copyMode == 0; }},
        {"copymode=cpy", [](const BatchJob& j) { return j.copyMode == 0; }},
        {"logtype=rxlog", [](const BatchJob& j) { return j.logType == 1; }},
        {"logtype=TxLog", [](const BatchJob& j) { return j.logType == 2; }},
        {"logtype=bothlogs", [](const BatchJob& j) { return j.logType == 3; }},
        {"logtype=beide", [](const BatchJob& j) { return j.logType == 0; }},
        {"idxdatesortdir=UP", [](const BatchJob& j) { return j.dateIndexSortedUp == true; }},
        {"idxdatesortdir=down", [](const BatchJob& j) { return j.dateIndexSortedUp == false; }},
        {"arctypes=system", [](const BatchJob& j) { return j.arcTypes == 2; }},
        {"arctypes=alles", [](const BatchJob& j) { return j.arcTypes == 0; }},
        {"sortwithsize=subarcs", [](const BatchJob& j) { return j.sortWithSize == 4; }},
        {"sortwithsize=MsgSelf", [](const BatchJob& j) { return j.sortWithSize == 3; }},
        {"chartslen=25", [](const BatchJob& j) { return j.chartsLen == 25; }},
        {"chartslen=-32768", [](const BatchJob& j) { return j.chartsLen == -32768; }},
        {"chartslen=2,5", [](const BatchJob& j) { return j.chartsLen == 2; }},
        {"chartslen=zwanzig", [](const BatchJob& j) { return !j.chartsLen.has_value(); }},
        {"chartslen=32768", [](const BatchJob& j) { return !j.chartsLen.has_value(); }},
        {"chartsminimumsize=1,5", [](const BatchJob& j) { return j.chartsMinimumSize == 1.5; }},
        {"chartsminimumsize=viel", [](const BatchJob& j) { return !j.chartsMinimumSize.has_value(); }},
        {"includesubarcs=y", [](const BatchJob& j) { return j.command == -1; }},
        {"enableoldusers=y", [](const BatchJob& j) { return j.enableOldUsers == true; }},
        {"addonly=y", [](const BatchJob& j) { return j.addOnly == true; }},
        {"addonly=n", [](const BatchJob& j) { return j.addOnly == false; }},
        {"idxsize=50", [](const BatchJob& j) { return j.idxSize == 50; }},
        {"idxsize=0", [](const BatchJob& j) { return j.idxSize == 0; }},
        {"idxsize=-3", [](const BatchJob& j) { return !j.idxSize.has_value(); }},
        {"idxsize=viele", [](const BatchJob& j) { return !j.idxSize.has_value(); }},
        {"mailtolinks=n", [](const BatchJob& j) { return j.mailtoLinks == false; }},
        // The report mail's recipients are no switch of the index pages.
        {"mailto=n", [](const BatchJob& j) { return j.mailTo == u"n" && !j.mailtoLinks.has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(c.check(parse(c.line)));
    }
}

TEST(BatchControl, ValuesKeepWhatFollowsTheFirstEquals)
{
    // Only the first equals sign separates, and the blanks around key and value go: "mailsubject =
    // a=b == c " yields "a=b == c". In the body, "\\n" is a backslash and an n, two characters
    // that must arrive unchanged.
    const BatchJob job = parse("mailsubject = a=b == c \r\ncopyright=(c) 2026 = K&T\r\nmailbody=x\\ny %9\r\n");
    EXPECT_EQ(job.mailSubject, QStringLiteral("a=b == c"));
    EXPECT_EQ(job.copyright, QStringLiteral("(c) 2026 = K&T"));
    EXPECT_EQ(job.mailBody, QStringLiteral("x\\ny %9")); // placeholders stay for the mail
}

TEST(BatchControl, BadNumberKeepsTheOptionAndReadingGoesOn)
{
    // The second chartslen cannot be read as a number and leaves the 12 in place. Unlike an
    // unknown command it does not end the reading, as the sendmail line after it shows.
    const BatchJob job = parse("chartslen=12\r\nchartslen=viele\r\nsendmail=y\r\n");
    EXPECT_EQ(job.chartsLen, 12);
    EXPECT_TRUE(job.sendMail);
}

TEST(BatchControl, CommentGetsDateTimeAndComputerWhenRead)
{
    // %1 becomes the date, %2 the time and %3 the computer name, already while parsing; mail
    // subject and body keep theirs until the mail is composed. %4 has no meaning here and stays as
    // text.
    const BatchJob job = parse("comment=Stand %1 %2 auf %3, %4 bleibt\r\n");
    EXPECT_EQ(job.comment, QStringLiteral("Stand 09.03.2026 07:05:04 auf ARCHIVHOST, %4 bleibt"));
}

TEST(BatchControl, ArchiveList)
{
    struct Case
    {
        const char* name;
        const char* text;
        // Holds what srcarchive and dstarchive added. It can be empty although firstArchive() has
        // a value, as with statsarchive alone.
        QStringList listed;
        QString first;
    };
    // srcarchive and dstarchive add to one common list in file order, whichever key is used.
    // statsarchive writes to the first place without adding an entry: A, B, C becomes D, B, C, but
    // on an empty list D is visible only as the first archive. The next dstarchive then takes that
    // same place, so D followed by E leaves just E.
    const Case cases[] = {
        {"none", "command=archivecopymove", {}, {}},
        {"src, dst, src in file order", "srcarchive=A\ndstarchive=B\nsrcarchive=C", {"A", "B", "C"}, "A"},
        {"statsarchive after them replaces the first",
         "srcarchive=A\ndstarchive=B\nsrcarchive=C\nstatsarchive=D",
         {"D", "B", "C"},
         "D"},
        {"statsarchive alone fills only the free entry", "statsarchive=D", {}, "D"},
        {"a later dstarchive overwrites it", "statsarchive=D\ndstarchive=E", {"E"}, "E"},
        {"values as written",
         "srcarchive= Archive/Allgemein/Vertrieb/ ",
         {"Archive/Allgemein/Vertrieb/"},
         "Archive/Allgemein/Vertrieb/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchJob job = parse(c.text);
        EXPECT_EQ(job.listedArchives(), c.listed);
        EXPECT_EQ(job.firstArchive(), c.first);
    }
}

TEST(BatchControl, OptionsTheFileDoesNotSetStayUnset)
{
    // An option missing from the file must stay distinguishable from one set to "n", so these are
    // checked for having no value and not for being false.
    const BatchJob job = parse("command=archivecopymove\r\nsrcarchive=A\r\n");
    EXPECT_FALSE(job.dstDirectory.has_value());
    EXPECT_FALSE(job.deleteDst.has_value());
    EXPECT_FALSE(job.makeIdx.has_value());
    EXPECT_FALSE(job.delArcs.has_value());
    EXPECT_FALSE(job.comment.has_value());
}
