/*
 * Fills a fresh archive with mails of exact size, date and origin, runs the message statistics
 * over it and checks the rows, the counters and the HTML page. The MsgStats fixture supplies the
 * archive and add(), which pads each entry's files to the wanted number of bytes. A full run
 * empties its rows when the report is done, so tests that look at rows collect once more through
 * recollect(). The last test drives WriteMsgStatReport, the route for one selected archive, with
 * WatchingWindows observing the busy and cancel flags shared through OpState.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/fieldtable.h"
#include "reports/htmlreport.h"
#include "statistics/msgstats.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "headless_chromium.h"
#include "recording_errorlog.h"
#include "recording_opwindows.h"

namespace {

/** A progress window that notes whether the main window was busy, and cancels at archive line `cancelAt`. */
class WatchingWindows : public OperationWindowsPort
{
public:
    // Lines are counted from 1, so a `cancelAt` of 0 never matches and lets the run finish. The
    // OpState must be the one the run uses.
    WatchingWindows(OpState& op, int cancelAt)
        : m_op(op)
        , m_cancelAt(cancelAt)
    {}
    void showWait(const QString&) override {}
    void closeWait() override {}
    // Makes the view only when asked to and otherwise returns the present one or null. It stays
    // owned here, so callers must not keep the pointer past closeProgress.
    ProgressView* progressWindow(bool create) override
    {
        if (!m_view && create)
            m_view = std::make_unique<View>(*this);
        return m_view.get();
    }
    void closeProgress() override { m_view.reset(); }
    void raiseShown() override {}

    // Kept in the outer object and not in the view, so that the test can read it after the run has
    // closed its progress window.
    int lines = 0;
    bool alwaysBusy = true;

private:
    struct View : RecordingProgress
    {
        explicit View(WatchingWindows& w)
            : m_w(w)
        {}
        void setLine(bool archive, const QString& text) override
        {
            RecordingProgress::setLine(archive, text);
            // Once a single line arrives while the window is not busy, the flag stays false for
            // good. It looks at every line, including empty ones and those not for archives.
            m_w.alwaysBusy = m_w.alwaysBusy && m_w.m_op.Busy;
            // Compares for equality, so the cancel is requested exactly once, at that archive
            // line, and is not repeated on later ones.
            if (archive && !text.isEmpty() && ++m_w.lines == m_w.m_cancelAt)
                m_w.m_op.CancelRequested = true;
        }
        WatchingWindows& m_w;
    };
    OpState& m_op;
    int m_cancelAt;
    std::unique_ptr<View> m_view;
};

struct MsgStats : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.RootArchive = archive(tree.archiveRoot);
        // No kind of entry is filtered out by the user's setting, so the counts depend only on the
        // report options.
        ctx.settings.DvItemFilter = qint32(DvFilter::All);
        report.env.ServerDescription = u"DEMO"_qs;
        out = m_tmp.path() + u"/msgstat.htm"_qs;
        // Every test adds its mails to this archive, so a failure here ends the set-up with an
        // ASSERT.
        auto made = archive(common()).CreateSubArchive(u"Statistik{stat}"_qs);
        ASSERT_TRUE(made.has_value());
        stat = *made;
    }

    struct Mail
    {
        QString subject;
        bool external = false;
        qint64 size = 200; // physical bytes of the entry's files
        // The default lies in May 2024, outside the June range of the filter test, so only mails
        // given their own date can fall into it.
        QDateTime date = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
        QString sender = u"a@b"_qs;
    };

    /** Saves a mail and pads its files to the wanted physical size. */
    void add(DvArchive& into, const Mail& m)
    {
        // The entry is saved before its file path is read, because the files to be measured have
        // to be on the disk by then.
        auto item = into.NewItem(DvKind::EMail);
        ASSERT_TRUE(item.has_value());
        ASSERT_TRUE(item->SetSubject(m.subject).has_value());
        ASSERT_TRUE(item->SetField(DvFld::FldSender, DvValue::fromText(m.sender)).has_value());
        ASSERT_TRUE(item->SetField(DvFld::FldExternal, DvValue::fromBool(m.external)).has_value());
        ASSERT_TRUE(item->SetField(DvFld::FldDate, DvValue::fromDateTime(m.date)).has_value());
        ASSERT_TRUE(item->Save().has_value());
        const QString base = item->Field(DvFld::FldFilePath).value().toText();
        const QFileInfo fi(base);
        qint64 have = 0;
        // The path has no extension; all files of the form "base.*" together make up the entry's
        // size.
        for (const QFileInfo& f : fi.dir().entryInfoList({fi.fileName() + u".*"_qs}, QDir::Files))
            have += f.size();
        // Padding can only add bytes. A wanted size below that of the entry's own files would make
        // the resize below negative.
        ASSERT_LE(have, m.size) << "the entry's own files are larger than wanted";
        // The extra file fits the same "base.*" pattern and so belongs to the entry. If its own
        // files take 150 bytes and 1000 are wanted, it gets 850.
        QFile pad(base + u".PAD"_qs);
        ASSERT_TRUE(pad.open(QIODevice::WriteOnly) && pad.resize(m.size - have));
    }

    /** Collects anew with the counters of a fresh run (the report empties its rows at the end). */
    static void recollect(MessageStatistics& s, const DvArchive& start, bool walk)
    {
        // WorkTable is not cleared here: two calls in a row list "oben" only once, so the
        // collection starts its own rows. The counters are set to zero by hand to give them the
        // values of a new run.
        s.DocTypeTable.fill(0);
        s.SizeClassCounts.fill(0);
        s.MsgStatArchiveCount = 0;
        s.CollectMessageStatistics(start, walk);
    }

    // Keeps the order of the rows, so comparing the list also checks the sorting.
    QStringList subjects(const MessageStatistics& s) const
    {
        QStringList list;
        for (const MsgStatRow& r : s.WorkTable)
            list << r.subject;
        return list;
    }

    // Gives an empty string if the report can't be opened, so a missing page fails every check for
    // present text.
    QString html() const
    {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    AppContext ctx;
    HtmlReport report;
    QString out;
    DvArchive stat;
};

} // namespace

// A size equal to a limit belongs to the higher class: 102399 bytes give 0 and 102400 give 1.
// Everything from 50 MB (52428800) up falls into the top class 16. For document types, the small
// kinds tested keep their number up to 12, four larger ones follow as 13 to 16, and unknown kinds
// go to 0.
TEST(MsgStatClasses, SizeClassesAndDocumentTypes)
{
    const struct
    {
        qint64 size;
        int cls;
    } sizes[] = {{0, 0},         {102399, 0},    {102400, 1},    {512000, 2},    {1048576, 3},   {10485759, 11},
                 {10485760, 12}, {41943040, 15}, {52428799, 15}, {52428800, 16}, {3LL << 30, 16}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(SizeClassOf(c.size), c.cls);
    }
    const struct
    {
        int kind;
        int index;
    } kinds[] = {{0, 0}, {2, 2}, {8, 8}, {12, 12}, {13, 0}, {1072, 13}, {1068, 14}, {1069, 15}, {1009, 16}, {2072, 0}};
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(DocTypeIndex(c.kind), c.index);
    }
}

TEST_F(MsgStats, FiltersPickTheRowsLargestFirst)
{
    // The end date counts as the moment 00:00 of that day. A mail at exactly that time is in the
    // range, and one a second later is out.
    const QDateTime end(QDate(2024, 6, 30), QTime(0, 0));
    // One byte below 100 KB, with "grenze" exactly on it, to pin down which side of the size limit
    // each falls on.
    add(stat, {u"klein"_qs, true, 102399});
    add(stat, {u"grenze"_qs, false, 102400});
    add(stat, {u"gross"_qs, true, 300000});
    add(stat, {u"am Ende"_qs, false, 5000, end});
    add(stat, {u"danach"_qs, true, 6000, end.addSecs(1)});
    // One second before the first of June, just outside the start of the range.
    add(stat, {u"davor"_qs, true, 7000, QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59))});

    const struct
    {
        const char* name;
        // 0 takes all mails, 1 only external and 2 only internal ones.
        qint16 kind;
        // Counted in units of 1024 bytes and inclusive: 100 lets the mail with 102400 bytes in and
        // leaves the one with 102399 out.
        double minimumKb;
        bool dates;
        QStringList expected;
    } cases[] = {
        {"all", 0, 0, false, {u"gross"_qs, u"grenze"_qs, u"klein"_qs, u"davor"_qs, u"danach"_qs, u"am Ende"_qs}},
        {"size 100 KB", 0, 100, false, {u"gross"_qs, u"grenze"_qs}},
        {"external", 1, 0, false, {u"gross"_qs, u"klein"_qs, u"davor"_qs, u"danach"_qs}},
        {"internal", 2, 0, false, {u"grenze"_qs, u"am Ende"_qs}},
        {"June, end included", 0, 0, true, {u"am Ende"_qs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportOptions& o = ctx.options.reports;
        o.MsgStatScope = 4;
        o.MsgStatKind = c.kind;
        o.MsgStatChartsSize = c.minimumKb;
        o.MsgStatDateCheck = c.dates;
        o.MsgStatStartDate = QDate(2024, 6, 1);
        o.MsgStatEndDate = end.date();
        MessageStatistics s(ctx, report);
        // The complete run comes first to show that it succeeds with these filters.
        ASSERT_TRUE(s.WriteMessageStatistics(out, stat.ArchiveID().value(), true));
        // The rows are gone after the report; collect again to look at them.
        recollect(s, stat, false);
        EXPECT_EQ(subjects(s), c.expected);
        // Index 2 holds the e-mails. All six are counted here in every case, even where the
        // filters leave a single row.
        EXPECT_EQ(s.DocTypeTable[2], 6) << "every entry counts as a type, before the filters";
        // Unlike the types, the size classes count after the filters, so their sum must equal the
        // number of rows.
        qint64 counted = 0;
        for (qint64 n : s.SizeClassCounts)
            counted += n;
        EXPECT_EQ(counted, c.expected.size());
        EXPECT_EQ(s.MsgStatArchiveCount, 1);
    }
}

// Collects the same archive twice, without and with its sub-archives, to show what the walk adds
// and that neither the link record nor the linked folder adds anything.
TEST_F(MsgStats, SubArchivesAreWalkedWithoutLinksAndWithOneListingEach)
{
    add(stat, {u"oben"_qs, false, 1000});
    auto a = stat.CreateSubArchive(u"A{a}"_qs);
    ASSERT_TRUE(a.has_value());
    add(*a, {u"in A"_qs, true, 3000});
    ASSERT_TRUE(DemoBuilder::addLink(srv, stat.ArchiveID().value(), tree.adminIn, u"Zum Eingang"_qs).has_value());
    // A folder linked into the archive's folder is no sub-archive and none of its files count.
    ASSERT_TRUE(QFile::link(tree.root, stat.ArchiveID().value() + u"/wurzel"_qs));

    ReportOptions& o = ctx.options.reports;
    o.MsgStatScope = 4;
    MessageStatistics s(ctx, report);
    // Without the walk only the archive's own mail is listed, although A already exists below it.
    recollect(s, stat, false);
    EXPECT_EQ(subjects(s), QStringList{u"oben"_qs});
    recollect(s, stat, true);
    // The largest mail leads regardless of its archive, so the one from A with 3000 bytes comes
    // before the parent's with 1000.
    EXPECT_EQ(subjects(s), (QStringList{u"in A"_qs, u"oben"_qs}));
    EXPECT_EQ(s.WorkTable[0].size, 3000);
    EXPECT_EQ(s.WorkTable[0].archive, a->FullPath().value());
    // The add() helper stored plain "a@b"; the prefix is put in front by the collection because
    // the mail is external.
    EXPECT_EQ(s.WorkTable[0].sender, u"Ext:a@b"_qs);
    EXPECT_EQ(s.MsgStatArchiveCount, 2) << "the link to the in box is never visited";
}

TEST_F(MsgStats, AHugeFileCountsInTheTopClass)
{
    add(stat, {u"riesig"_qs, false, 200});
    // A sparse file of 3 GiB next to the entry's files: no 32-bit size may wrap or drop it.
    const auto items = stat.Items();
    const QString base = items->Item(0)->Field(DvFld::FldFilePath).value().toText();
    // Sharing the entry's base name makes this file part of its size, which becomes 3221225472 +
    // 200 bytes.
    QFile big(base + u".BIG"_qs);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(3LL << 30));
    big.close();
    ctx.options.reports.MsgStatScope = 4;
    MessageStatistics s(ctx, report);
    ASSERT_TRUE(s.WriteMessageStatistics(out, stat.ArchiveID().value(), true));
    // The counters hold the 17 classes twice. This mail is internal and falls into class 16 of the
    // second half, 17 + 16 = 33.
    EXPECT_EQ(s.SizeClassCounts[33], 1);
    EXPECT_TRUE(html().contains(FormatByteSize(double((3LL << 30) + 200)).toLatin1())) << html().toStdString();
}

TEST_F(MsgStats, ReportListsTopNWithTotalsOfAllRows)
{
    // Sizes run from 1000 to 5000 bytes, and the odd numbers are external.
    for (int i = 1; i <= 5; ++i)
        add(stat, {u"Mail %1"_qs.arg(i), i % 2 == 1, 1000 * i});
    ReportOptions& o = ctx.options.reports;
    o.MsgStatScope = 4;
    o.MsgStatWalk = false;
    o.MsgStatCharts = true;
    // Cuts the list to two mails, while the total line still speaks of all five.
    o.MsgStatChartsLen = 2;
    MessageStatistics s(ctx, report);
    ASSERT_TRUE(s.WriteMessageStatistics(out, stat.ArchiveID().value(), true));
    const QString h = html();
    EXPECT_TRUE(h.contains(u"Mail 5"_qs));
    EXPECT_TRUE(h.contains(u"Mail 4"_qs));
    EXPECT_FALSE(h.contains(u"Mail 3"_qs));
    EXPECT_TRUE(h.contains(u"Speicherplatz 5 Mail(s) gesamt"_qs)) << "the total names every collected row";
    EXPECT_EQ(s.MsgStatExtCount + s.MsgStatIntCount, 2) << "while the sizes add up the listed ones";
    // Only the listed mails 5 and 4 are added up: 5000 + 4000.
    EXPECT_EQ(s.MsgStatTotalSize, 9000);
    EXPECT_TRUE(h.contains(u" Top 2"_qs));
    EXPECT_TRUE(h.contains(u"Aktuelles Archiv ohne Subarchive"_qs));
    EXPECT_TRUE(h.contains(u"Durchsuchte Archive 1"_qs));
    // The size classes come before the document types.
    EXPECT_LT(h.indexOf(u"Gr&ouml;&szlig;enverteilung"_qs), h.indexOf(u"Dokumentenverteilung"_qs));
}

// Each cause must stop the run before the output file is created, and must log exactly one error.
TEST_F(MsgStats, NoStartArchiveOrNoDateWritesNothing)
{
    const struct
    {
        const char* name;
        QString start;
        bool badDate;
    } cases[] = {
        {"no archive", QString(), false},
        {"missing archive", tree.archiveRoot + u"/gibtsnicht"_qs, false},
        {"no date", QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log per case, so the count of 1 belongs to this case alone.
        RecordingErrorLog log;
        ReportOptions& o = ctx.options.reports;
        o.MsgStatDateCheck = c.badDate;
        // A default QDate is invalid and stands for a date that was never entered.
        o.MsgStatStartDate = c.badDate ? QDate() : QDate(2024, 1, 1);
        o.MsgStatEndDate = QDate(2024, 2, 1);
        MessageStatistics s(ctx, report);
        // The date case is given an existing archive, so that the missing date is the only reason
        // left to fail.
        EXPECT_FALSE(s.WriteMessageStatistics(out, c.badDate ? stat.ArchiveID().value() : c.start, true));
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(log.count(), 1);
    }
}

// Puts markup into a subject, a sender and an archive name, then compares what the file holds with
// what a browser makes of it.
TEST_F(MsgStats, ReportShowsHostileTextLiterallyInABrowser)
{
    add(stat,
        {u"<script>x</script> Grüße „€“"_qs, true, 4000, QDateTime(QDate(2024, 5, 1), QTime(12, 0)), u"Name <a@b>"_qs});
    auto amp = stat.CreateSubArchive(u"A&B{amp}"_qs);
    ASSERT_TRUE(amp.has_value());
    add(*amp, {u"drin"_qs, false, 3000});
    ctx.options.reports.MsgStatScope = 4;
    ctx.options.reports.MsgStatWalk = true;
    MessageStatistics s(ctx, report);
    ASSERT_TRUE(s.WriteMessageStatistics(out, stat.ArchiveID().value(), true));
    // Works on the file alone and so also runs where the browser part is skipped.
    EXPECT_FALSE(html().contains(u"<script>"_qs));
    const auto dom = dumpDom(out);
    if (!dom)
        GTEST_SKIP() << "chromium is not installed";
    ASSERT_FALSE(dom->isEmpty()) << "chromium gave no DOM";
    EXPECT_FALSE(dom->contains(u"<script>x"_qs));
    EXPECT_TRUE(dom->contains(u"&lt;script&gt;x&lt;/script&gt; Gr\u00FC\u00DFe \u201E\u20AC\u201C"_qs))
        << dom->toStdString();
    EXPECT_TRUE(dom->contains(u"Ext:Name &lt;a@b&gt;"_qs));
    // The path comes from the archive itself; only its & has to be written the way a browser
    // prints it in text.
    EXPECT_TRUE(dom->contains(amp->FullPath().value().replace(u"&"_qs, u"&amp;"_qs)));
}

// Runs the report for one selected archive twice, once to the end and once cancelled at the second
// archive, and checks the flags and the page after each.
TEST_F(MsgStats, SelectedArchiveRunHoldsTheWindowBusyAndACancelOpensNothing)
{
    add(stat, {u"oben"_qs, false, 1000});
    auto a = stat.CreateSubArchive(u"A{a}"_qs);
    ASSERT_TRUE(a.has_value());
    add(*a, {u"in A"_qs, true, 3000});
    // Ends with a slash, since the report's file name is joined on to form the path expected
    // below.
    ctx.session.TempFolder = m_tmp.path() + u"/"_qs;
    ReportOptions& o = ctx.options.reports;
    // These options are set to values the run for one archive must override; the checks after the
    // loop expect each of them changed.
    o.MsgStatScope = 1;
    o.MsgStatCharts = true;
    o.MsgStatDateCheck = true;
    o.MsgStatKind = 2;
    const QString temp = m_tmp.path() + u"/stat$temp.html"_qs;
    const struct
    {
        const char* name;
        int cancelAt;
        bool written;
    } cases[] = {{"whole run", 0, true}, {"cancelled in the walk", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the page of the case before, so that a file found afterwards was written by this
        // run.
        QFile::remove(temp);
        WatchingWindows windows(ctx.op, c.cancelAt);
        ctx.opWindows = &windows;
        // Each case has to start without a pending cancel, or the run could stop before its first
        // archive.
        ctx.op.CancelRequested = false;
        WriteMsgStatReport(ctx, stat.ArchiveID().value(), true);
        // Cleared before the local windows object goes out of scope, as the context outlives it.
        ctx.opWindows = nullptr;
        EXPECT_GT(windows.lines, 0);
        EXPECT_TRUE(windows.alwaysBusy) << "a second report could start from the run's pump";
        // The busy state must be released after a cancelled run as well as after a finished one.
        EXPECT_FALSE(ctx.op.Busy);
        ASSERT_TRUE(QFile::exists(temp));
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString page = QString::fromLatin1(f.readAll());
        EXPECT_TRUE(page.trimmed().endsWith(u"</HTML>"_qs, Qt::CaseInsensitive)) << "closed with its footer";
        // The two archives are stat and A. A cancelled page has its footer but lacks this line,
        // which is how the test tells the two outcomes apart.
        EXPECT_EQ(page.contains(u"Durchsuchte Archive 2"_qs), c.written);
    }
    // The single-archive run's options stay for the dialog.
    EXPECT_EQ(o.MsgStatScope, 4);
    EXPECT_TRUE(o.MsgStatWalk);
    EXPECT_FALSE(o.MsgStatCharts);
    EXPECT_FALSE(o.MsgStatDateCheck);
    EXPECT_EQ(o.MsgStatKind, 0);
}
