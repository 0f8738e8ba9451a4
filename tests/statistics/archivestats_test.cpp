/*
 * Runs the archive statistics over a demo archive tree on disk and checks both the rows they
 * collect and the HTML page they write. The ArchiveStats fixture connects the demo server to an
 * AppContext and names the output file, and each test then sets the report options it needs. Tests
 * of the figures call CollectSectionRows and read WorkTable directly. Tests of the page go through
 * WriteStatsTable or the full WriteArchiveStatistics and read the file back with html(), which
 * works only after the report is closed. Expected sizes are measured on the disk at run time, so
 * they follow the demo data.
 */
#include "common/appcontext.h"
#include "platform/fs/filesystem.h"
#include "reports/htmlreport.h"
#include "statistics/archivestats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "headless_chromium.h"
#include "recording_errorlog.h"
#include "recording_opwindows.h"

namespace {

/** A progress window whose Cancel button is clicked once the run has named `after` archives. */
class CancellingWindows : public OperationWindowsPort
{
public:
    // The flag is set in the OpState passed here, so it must be the one the run under test looks
    // at, and it must outlive this object because only a reference is kept.
    CancellingWindows(OpState& op, int after)
        : m_op(op)
        , m_after(after)
    {}
    void showWait(const QString&) override {}
    void closeWait() override {}
    // The view is made on the first call with `create` set; before that a call without it returns
    // null. The pointer stays owned by m_view and is invalid after closeProgress.
    ProgressView* progressWindow(bool create) override
    {
        if (!m_view && create)
            m_view = std::make_unique<View>(*this);
        return m_view.get();
    }
    // Only the view goes. The count lives in the outer object, so names shown before and after a
    // reopened window add up.
    void closeProgress() override { m_view.reset(); }
    void raiseShown() override {}

private:
    struct View : RecordingProgress
    {
        explicit View(CancellingWindows& w)
            : m_w(w)
        {}
        void setLine(bool archive, const QString& text) override
        {
            RecordingProgress::setLine(archive, text);
            // The count rises only for non-empty archive lines, because the increment stands last
            // before the comparison. With `after` = 2 the first name gives 1 and nothing happens,
            // and the second gives 2 and requests the cancel. Later names request it again.
            if (archive && !text.isEmpty() && ++m_w.m_lines >= m_w.m_after)
                m_w.m_op.CancelRequested = true;
        }
        CancellingWindows& m_w;
    };
    OpState& m_op;
    int m_after;
    int m_lines = 0;
    std::unique_ptr<View> m_view;
};

struct ArchiveStats : DemoFixture
{
    // The base set-up must come first: the server, the demo tree and the temporary folder used
    // below belong to DemoFixture.
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.RootArchive = archive(tree.archiveRoot);
        // This text shows up in the page headings, which is why the tests look for
        // "Archiv-Statistik DEMO".
        report.env.ServerDescription = u"DEMO"_qs;
        // Only the path is set and no file is created, so a test can tell a run that wrote nothing
        // by the missing file.
        out = m_tmp.path() + u"/stat.htm"_qs;
    }

    // Creates a sub-archive with the given number of mails and, if wanted, one extra file of known
    // size. It returns a value, so it has to use EXPECT, as gtest's ASSERT macros need a void
    // function. A failed creation yields a default DvArchive.
    DvArchive make(const DvArchive& parent, const QString& naming, int mails, qint64 extraBytes = 0)
    {
        auto made = parent.CreateSubArchive(naming);
        EXPECT_TRUE(made.has_value());
        // EXPECT does not leave the function, so this check keeps the code below from
        // dereferencing an empty result.
        if (!made)
            return {};
        if (mails > 0) {
            EXPECT_TRUE(DemoBuilder::addMails(*made, mails).has_value());
        }
        if (extraBytes > 0) {
            // The archive's ID is used as its folder path. Resizing the empty file gives it the
            // exact length without writing any data.
            QFile f(made->ArchiveID().value() + u"/extra.bin"_qs);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(extraBytes));
        }
        return *made;
    }

    /** Stat (2 mails) with A (3) / B (1), C (empty), a link to the admin's in box and a record naming a folder outside. */
    void buildStatTree()
    {
        // Parents are made before their children, since each sub-archive is created through its
        // parent's object. The tree holds 2 + 3 + 1 = 6 mails of its own, and the link adds those
        // of the in box.
        stat = make(archive(common()), u"Statistik{stat}"_qs, 2, 100);
        arcA = make(stat, u"A{a}"_qs, 3, 5000);
        arcB = make(arcA, u"B{b}"_qs, 1);
        arcC = make(stat, u"C{c}"_qs, 0);
        ASSERT_TRUE(DemoBuilder::addLink(srv, stat.ArchiveID().value(), tree.adminIn, u"Zum Eingang"_qs).has_value());
        // A folder link and a file link inside the tree are no part of its size.
        const QString statFolder = stat.ArchiveID().value();
        ASSERT_TRUE(QFile::link(tree.root, statFolder + u"/wurzel"_qs));
        // This link points at A's 5000-byte file, which already counts under A. Following it would
        // count those bytes twice.
        ASSERT_TRUE(QFile::link(arcA.ArchiveID().value() + u"/extra.bin"_qs, statFolder + u"/extra.lnk"_qs));
        // The in box's count is read from the demo data, so the expected totals hold whatever
        // number of messages it contains.
        inboxMessages = archive(tree.adminIn).Statistics()->Count();
    }

    // Adds up the files lying directly in the folder, hidden and system files included. Subfolders
    // are not entered and symbolic links are skipped, which matches what a row's ownSize is
    // expected to hold.
    static qint64 ownFiles(const QString& folder)
    {
        qint64 sum = 0;
        for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (!fi.isSymLink())
                sum += fi.size();
        return sum;
    }

    // Every byte becomes one character, so the ASCII markup can be searched whatever else the page
    // contains. A file that can't be opened gives an empty string, on which checks for present
    // text fail but checks for absent text pass.
    QString html() const
    {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // gtest builds a new fixture object for each test, so options set here by one test do not
    // reach the next.
    AppContext ctx;
    HtmlReport report;
    QString out;
    DvArchive stat, arcA, arcB, arcC;
    qint64 inboxMessages = 0;
};

// Fills a record by position, with the totals of the tree before the archive's own figures in both
// pairs. Swapping two numbers would still compile, because all five are qint64.
ArcStatRecord rec(const char* name, qint64 totalMessages, qint64 ownMessages, qint64 archives, qint64 totalSize,
                  qint64 ownSize)
{
    return {QString::fromUtf8(name), totalMessages, ownMessages, archives, totalSize, ownSize};
}

} // namespace

// A parent's row stands before its children's although its totals depend on theirs. The link to
// the in box adds its messages and one archive to the totals of the archive that holds it, but
// gets no row.
TEST_F(ArchiveStats, TreeFiguresComeBottomUpWithLinksCountedButNotEntered)
{
    buildStatTree();
    ctx.options.reports.EnableUserStats = false; // the archive statistics, all archives
    ctx.options.reports.ArcTypes = 0;
    ArchiveStatistics stats(ctx, report);
    stats.CollectSectionRows(stat, true);
    // Four rows against a totalArchives of 5: the link makes the difference. This is an ASSERT
    // because the lines below index the table.
    ASSERT_EQ(stats.WorkTable.size(), 4u);
    const ArcStatRecord& top = stats.WorkTable[0];
    EXPECT_EQ(top.name, stat.FullPath().value());
    EXPECT_EQ(top.ownMessages, 2);
    EXPECT_EQ(top.totalMessages, 2 + 3 + 1 + inboxMessages);
    EXPECT_EQ(top.totalArchives, 5); // itself, A, B, C and the link
    // The total must equal what the file system reports for the whole folder, while ownSize covers
    // only the files directly in it.
    EXPECT_EQ(top.totalSize, FileSystem::folderSize(stat.ArchiveID().value()).value());
    EXPECT_EQ(top.ownSize, ownFiles(stat.ArchiveID().value()));
    EXPECT_EQ(stats.WorkTable[1].name, arcA.FullPath().value());
    // A's own 3 mails plus the 1 in B make 4, and A and B make 2 archives.
    EXPECT_EQ(stats.WorkTable[1].totalMessages, 4);
    EXPECT_EQ(stats.WorkTable[1].totalArchives, 2);
    EXPECT_EQ(stats.WorkTable[1].totalSize, FileSystem::folderSize(arcA.ArchiveID().value()).value());
    EXPECT_EQ(stats.WorkTable[2].name, arcB.FullPath().value());
    EXPECT_EQ(stats.WorkTable[3].name, arcC.FullPath().value());
    EXPECT_EQ(stats.WorkTable[3].totalMessages, 0);

    // Without sub-archives only the archive's own row, still with its tree's totals.
    stats.CollectSectionRows(stat, false);
    // The second call on the same object leaves one row, not five, so each collection replaces the
    // rows of the one before.
    ASSERT_EQ(stats.WorkTable.size(), 1u);
    EXPECT_EQ(stats.WorkTable[0].totalArchives, 5);
}

// Checks first through the collected rows, then on FolderSizeTree itself, that a size is found
// even if the path asked for is spelled differently from the one walked.
TEST_F(ArchiveStats, SizesAreFoundByTheFolderNotByHowItIsSpelled)
{
    // A record may name its folder through a link, or in another letter case than the disk's.
    stat = make(archive(common()), u"Statistik{stat}"_qs, 2, 100);
    const auto ids = DemoBuilder::addDeepChain(srv, stat.ArchiveID().value(), 1, u"verweise"_qs);
    ASSERT_TRUE(ids.has_value());
    DvArchive linked = archive(ids->first());
    ASSERT_TRUE(DemoBuilder::addMails(linked, 2).has_value());
    // Resolves links in the path, so the expected sizes come from the folder that really holds the
    // files.
    const QString real = QFileInfo(ids->first()).canonicalFilePath();

    ctx.options.reports.EnableUserStats = false;
    ctx.options.reports.ArcTypes = 0;
    ArchiveStatistics stats(ctx, report);
    stats.CollectSectionRows(stat, true);
    ASSERT_EQ(stats.WorkTable.size(), 2u);
    EXPECT_EQ(stats.WorkTable[1].totalSize, FileSystem::folderSize(real).value());
    EXPECT_EQ(stats.WorkTable[1].ownSize, ownFiles(real));

    FolderSizeTree sizes;
    // The tree has to be walked before find can answer, and find knows only the folders this walk
    // came through.
    sizes.walk(stat.ArchiveID().value());
    const QString top = stat.ArchiveID().value();
    // Only the last part of the path is changed to upper case: "/tmp/stat" would become
    // "/tmp/STAT". The slash added in the lookup below is a second difference in spelling.
    const QString upper = top.left(top.lastIndexOf(u'/') + 1) + top.mid(top.lastIndexOf(u'/') + 1).toUpper();
    // If the folder name had no letters to change, both spellings would be equal and the lookup
    // would prove nothing.
    ASSERT_NE(upper, top);
    const auto found = sizes.find(upper + u"/"_qs);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->total, FileSystem::folderSize(top).value());
    EXPECT_FALSE(sizes.find(tree.adminIn).has_value()); // a folder the walk did not reach
}

// Collects from the root archive once per ArcTypes value and checks where each row's archive lies:
// 2 keeps to the system branch, 1 to one user's branch, and 3 to what is outside both the system
// and user branches.
TEST_F(ArchiveStats, ScopesPickTheirArchives)
{
    // Both sides are put in lower case before the prefixes are compared, so the letter case of the
    // demo folders does not matter.
    const QString root = tree.archiveRoot.toLower();
    const struct
    {
        const char* name;
        qint16 arcTypes;
        std::function<bool(const QString&)> allowed;
    } cases[] = {
        {"system", 2, [&](const QString& id) { return id.toLower().startsWith(root + u"/system"_qs); }},
        {"other", 3,
         [&](const QString& id) {
             return !id.toLower().startsWith(root + u"/system"_qs) && !id.toLower().startsWith(root + u"/user"_qs);
         }},
        {"user", 1, [&](const QString& id) { return id.toLower().startsWith(root + u"/user/0000001"_qs); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ctx.options.reports.EnableUserStats = false;
        ctx.options.reports.EnableActiveUsers = false;
        ctx.options.reports.EnableOldUsers = false;
        ctx.options.reports.ArcTypes = k.arcTypes;
        ArchiveStatistics stats(ctx, report);
        stats.CollectSectionRows(ctx.session.RootArchive, true);
        // The loop below would pass on an empty table without checking anything.
        ASSERT_FALSE(stats.WorkTable.empty());
        for (const ArcStatRecord& r : stats.WorkTable) {
            // Rows carry the archive's full path as their name, while the prefixes above are
            // folder paths. The lookup turns the name back into the ID; if that fails, the name
            // itself is compared.
            const auto found = srv.GetArchive(r.name);
            const QString id = found ? found->ArchiveID().value() : r.name;
            EXPECT_TRUE(k.allowed(id)) << id.toStdString();
        }
    }
}

// With user statistics on and details off, the user folder gives one row for each of its three
// users even without sub-archives being asked for.
TEST_F(ArchiveStats, UserSummaryListsTheUsersFoldersWithTheirTreesTotals)
{
    ctx.options.reports.EnableUserStats = true;
    ctx.options.reports.EnableUserDetails = false;
    ctx.options.reports.EnableActiveUsers = true;
    ctx.options.reports.EnableOldUsers = false;
    ArchiveStatistics stats(ctx, report);
    stats.CollectSectionRows(archive(tree.archiveRoot + u"/user"_qs), false);
    ASSERT_EQ(stats.WorkTable.size(), 3u);
    for (const ArcStatRecord& r : stats.WorkTable)
        EXPECT_GT(r.totalArchives, 10) << r.name.toStdString(); // the whole tree of each user
    // Collecting the summary also measures the whole user folder. The table later uses this size
    // as the 100% for each user's share.
    EXPECT_EQ(stats.ArcStatUserRootSize, FileSystem::folderSize(tree.archiveRoot + u"/user"_qs).value());
}

// Hands finished rows straight to WriteStatsTable, so sorting, cutting and captions are checked
// without any archive behind them.
TEST_F(ArchiveStats, TablesSortCutAndCaption)
{
    // The rows are in no useful order on purpose of the check: by total size they rank d (30 MB),
    // c (20), a (10), b (5), e (1 byte), and by own messages c and b lead with 5 and 4.
    const std::vector<ArcStatRecord> five = {
        rec("e", 1, 1, 1, 1, 1),         rec("d", 9, 2, 3, 30LL << 20, 1), rec("c", 5, 5, 2, 20LL << 20, 5LL << 20),
        rec("b", 7, 4, 1, 5LL << 20, 4), rec("a", 2, 2, 1, 10LL << 20, 2),
    };
    const struct
    {
        const char* name;
        bool userStats, details, active, old, charts;
        // Here 0 sorts by total size and 3 by own messages. A `len` of 0 means no cut, so all five
        // rows are listed.
        qint16 sortWith, len;
        // The limit is in MB and includes its own value: with 10, archive a of exactly 10 MB stays
        // while b with 5 MB is dropped. The count row still says 5.
        double minimum;
        // The base for the shares. With 60 MB, d's 30 MB give 50,0%, a's 10 MB give 16,7%, and e's
        // single byte gives 0,000%.
        qint64 userRootSize;
        std::vector<const char*> present, absent;
    } cases[] = {
        {"own messages, top 2",
         false,
         false,
         false,
         false,
         true,
         3,
         2,
         0,
         0,
         {"Archive (Top 2 )", "<U><B>Nachrichten selbst </B></U>", ">1. c<", ">2. b<", "<B>2 Archive</B>"},
         {"3. "}},
        {"charts without a length",
         false,
         false,
         false,
         false,
         true,
         2,
         0,
         0,
         0,
         {"Archive ( )", "<B>5 Archive</B>", ">1. d<", ">5. e<"},
         {"Top"}},
        {"size limit counts the rows it leaves out",
         false,
         false,
         false,
         false,
         true,
         0,
         20,
         10,
         0,
         {"Archive (Top 20 &gt;= 10MB )", ">1. d<", ">2. c<", ">3. a<", "<B>5 Archive</B>"},
         {">4. b<", ">5. e<"}},
        {"plain archive table",
         false,
         false,
         false,
         false,
         false,
         4,
         0,
         0,
         0,
         {">Archive<", "<U><B>Subarchive</B></U>", ">d<", "<B>5 Archive</B>"},
         {"1. "}},
        {"user summary",
         true,
         false,
         true,
         true,
         false,
         0,
         0,
         0,
         60LL << 20,
         {"Aktive &amp; Verwaiste Benutzer-Archive", "<B>Benutzer Gesamt</B>", "1. d", "(50,0%)", "(16,7%)", "(0,000%)",
          "<B>5 Benutzer-Archive</B>"},
         {}},
        {"user details",
         true,
         true,
         true,
         true,
         false,
         0,
         0,
         0,
         0,
         {">Benutzer-Archive<", "(0%)"},
         {"Benutzer Gesamt", "Aktive", "1. "}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ReportOptions& o = ctx.options.reports;
        o.EnableUserStats = k.userStats;
        o.EnableUserDetails = k.details;
        o.EnableActiveUsers = k.active;
        o.EnableOldUsers = k.old;
        o.EnableArcCharts = k.charts;
        o.SortWithSize = k.sortWith;
        o.ChartsLen = k.len;
        o.ChartsMinimumSize = k.minimum;
        // Every case starts the page anew; text left from the case before would break the checks
        // for absent strings.
        ASSERT_TRUE(report.OpenHtmlReport(out, true, HtmlReport::Statistics, true));
        ArchiveStatistics stats(ctx, report);
        // Must be set before the table is written, since the shares are worked out then. The
        // details case leaves it at 0 and expects "(0%)" in place of a division by zero.
        stats.ArcStatUserRootSize = k.userRootSize;
        stats.WorkTable = five;
        stats.WriteStatsTable();
        // Closing comes before reading, so that the whole page is in the file when html() opens
        // it.
        report.CloseHtmlReport(false);
        const QString page = html();
        for (const char* p : k.present)
            EXPECT_TRUE(page.contains(QString::fromUtf8(p))) << p;
        for (const char* p : k.absent)
            EXPECT_FALSE(page.contains(QString::fromUtf8(p))) << p;
    }
}

// The smaller the share, the more decimals it gets: 0.5 shows three, 5 shows two, and 12.34 or 100
// show one, with a comma as separator. An exact 0 stays bare, which tells it apart from a tiny
// share shown as 0,000.
TEST(ArchiveStatsShare, DecimalsByMagnitude)
{
    const struct
    {
        double percent;
        const char* text;
    } cases[] = {{0, "0"}, {0.5, "0,500"}, {5, "5,00"}, {12.34, "12,3"}, {50, "50,0"}, {100, "100,0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatUserShare(c.percent), QString::fromUtf8(c.text));
    }
}

// Turns on all parts at once, with option values unlike those the single parts need, so that any
// option not put back would show in the comparison at the end.
TEST_F(ArchiveStats, FullRunWritesItsPartsInOrderAndRestoresTheOptions)
{
    buildStatTree();
    ReportOptions& o = ctx.options.reports;
    o.EnableUserStats = o.EnableUserDetails = o.EnableActiveUsers = o.EnableArchiveStats = true;
    o.EnableOldUsers = false;
    o.ArcTypes = 3;
    o.SortWithSize = 2;
    o.EnableArcCharts = true;
    o.ChartsLen = 7;
    o.ChartsMinimumSize = 1.5;
    // A copy, while `o` refers to the live options that the run changes and restores.
    const ReportOptions before = o;
    ArchiveStatistics stats(ctx, report);
    ASSERT_TRUE(stats.WriteArchiveStatistics(out, tree.archiveRoot, true));
    const QString page = html();
    const qsizetype summary = page.indexOf(u"Benutzer-Statistik DEMO"_qs);
    const qsizetype toc = page.indexOf(u"<B>Inhalt</B>"_qs);
    const qsizetype usr1 = page.indexOf(u"name='usr1'"_qs);
    const qsizetype usr3 = page.indexOf(u"name='usr3'"_qs);
    const qsizetype archives = page.indexOf(u"Archiv-Statistik DEMO"_qs);
    // indexOf gives -1 for missing text. Once the summary is known to be at 0 or later, each
    // strict comparison below also proves that the next heading exists.
    EXPECT_GE(summary, 0);
    EXPECT_LT(summary, toc);
    EXPECT_LT(toc, usr1);
    EXPECT_LT(usr1, usr3);
    EXPECT_LT(usr3, archives);
    // The search starts at the first user section, so names listed earlier in the summary do not
    // count.
    EXPECT_LT(page.indexOf(u"Anna Admin"_qs, usr1), page.indexOf(u"Bernd Berger"_qs, usr1));
    // The table of contents links to the same names that the sections set as anchors.
    EXPECT_TRUE(page.contains(u"href='#usr3'"_qs));
    EXPECT_TRUE(page.contains(u"Archive (Top 7 )"_qs));
    EXPECT_TRUE(stats.WorkTable.empty());
    // Each part changed options for itself only.
    EXPECT_EQ(o.EnableUserStats, before.EnableUserStats);
    EXPECT_EQ(o.EnableUserDetails, before.EnableUserDetails);
    EXPECT_EQ(o.EnableActiveUsers, before.EnableActiveUsers);
    EXPECT_EQ(o.EnableOldUsers, before.EnableOldUsers);
    EXPECT_EQ(o.EnableArchiveStats, before.EnableArchiveStats);
    EXPECT_EQ(o.ArcStatSingleArchiveRun, before.ArcStatSingleArchiveRun);
    EXPECT_EQ(o.ArcTypes, before.ArcTypes);
    EXPECT_EQ(o.SortWithSize, before.SortWithSize);
    EXPECT_EQ(o.EnableArcCharts, before.EnableArcCharts);
    EXPECT_EQ(o.ChartsLen, before.ChartsLen);
    EXPECT_EQ(o.ChartsMinimumSize, before.ChartsMinimumSize);
    // The root's size stays for the documentation of the root archive.
    EXPECT_EQ(o.ArcStatCurrentName, tree.archiveRoot.toLower());
    EXPECT_EQ(o.ArcStatSizeSum, double(FileSystem::folderSize(tree.archiveRoot).value()));
}

// User details depend on user statistics: with those off, neither the user sections nor their
// table of contents is written, and only the archive part remains.
TEST_F(ArchiveStats, DetailsNeedUserStatistics)
{
    ReportOptions& o = ctx.options.reports;
    o.EnableUserStats = false;
    o.EnableUserDetails = true;
    o.EnableArchiveStats = true;
    ArchiveStatistics stats(ctx, report);
    ASSERT_TRUE(stats.WriteArchiveStatistics(out, tree.archiveRoot, false));
    const QString page = html();
    EXPECT_TRUE(page.contains(u"Archiv-Statistik DEMO"_qs));
    EXPECT_FALSE(page.contains(u"usr1"_qs));
    EXPECT_FALSE(page.contains(u"Inhalt"_qs));
    EXPECT_TRUE(o.EnableUserDetails); // the choice is kept
}

TEST_F(ArchiveStats, MissingStartArchiveWritesNothingAndFails)
{
    // Has to exist before the run, so that the error reported there is recorded.
    RecordingErrorLog log;
    ArchiveStatistics stats(ctx, report);
    EXPECT_FALSE(stats.WriteArchiveStatistics(out, tree.archiveRoot + u"/gibtsnicht"_qs, true));
    EXPECT_FALSE(QFile::exists(out));
    // An ASSERT, because the next line reads the first entry.
    ASSERT_EQ(log.count(), 1);
    EXPECT_TRUE(log.entries[0].subject.contains(u"gibtsnicht"_qs));
}

// The mode for one chosen archive skips the user part and lists the whole tree below the start.
TEST_F(ArchiveStats, SingleArchiveRunListsEveryArchiveAndOverwrites)
{
    buildStatTree();
    // Leaves an empty file at the target, so the run has to replace an existing report. The
    // temporary QFile closes it at the end of the statement.
    ASSERT_TRUE(QFile(out).open(QIODevice::WriteOnly));
    ReportOptions& o = ctx.options.reports;
    o.ArcStatSingleArchiveRun = true;
    o.ArcTypes = 2; // ignored: every archive of the tree is a row
    o.EnableArcCharts = false;
    ArchiveStatistics stats(ctx, report);
    ASSERT_TRUE(stats.WriteArchiveStatistics(out, stat.ArchiveID().value(), true));
    const QString page = html();
    // The four are stat, A, B and C; the link gets no row here either.
    EXPECT_TRUE(page.contains(u"<B>4 Archive</B>"_qs));
    EXPECT_FALSE(page.contains(u"Benutzer-Statistik"_qs));
    EXPECT_EQ(o.ArcStatSizeSum, 0.0); // the root was not measured
}

TEST_F(ArchiveStats, CancelStillClosesTheReportAndFails)
{
    buildStatTree();
    // The tree has enough archives for a second name, so the cancel arrives while the run is still
    // under way.
    CancellingWindows windows(ctx.op, 2);
    ctx.opWindows = &windows;
    ReportOptions& o = ctx.options.reports;
    o.EnableUserStats = false;
    o.EnableArchiveStats = true;
    ArchiveStatistics stats(ctx, report);
    EXPECT_FALSE(stats.WriteArchiveStatistics(out, stat.ArchiveID().value(), true));
    const QString page = html();
    // The page must be complete up to its closing tag although the run reports failure.
    EXPECT_TRUE(page.contains(u"<HR"_qs, Qt::CaseInsensitive));
    EXPECT_TRUE(page.trimmed().endsWith(u"</HTML>"_qs, Qt::CaseInsensitive));
    EXPECT_FALSE(page.contains(u" Archive</B>"_qs)); // the table stopped without its count row
    // The context lives in the fixture and outlasts the local windows object, so the pointer is
    // cleared before that object is destroyed.
    ctx.opWindows = nullptr;
}

TEST_F(ArchiveStats, NamesFromTheServerShowAsTheirText)
{
    // Archive names hold no "/", so the markup comes as an element that needs no closing tag.
    const QString name = u"A&B <img src=x onerror=\"document.title='HACK'\"> \u20AC \u201E\u00FC\u201C"_qs;
    const DvArchive hostile = make(archive(common()), name + u"{hostile}"_qs, 1);
    // In this mode the start archive itself is a row, which brings its name into the page.
    ctx.options.reports.ArcStatSingleArchiveRun = true;
    ArchiveStatistics stats(ctx, report);
    ASSERT_TRUE(stats.WriteArchiveStatistics(out, hostile.ArchiveID().value(), true));
    const QString page = html();
    // The file is checked first, so this part of the test counts even where no browser is
    // installed.
    EXPECT_FALSE(page.contains(u"<img"_qs));
    EXPECT_TRUE(page.contains(u"A&amp;B &lt;img"_qs));

    // An empty optional means there is no browser and skips the rest; an empty text means the
    // browser ran without a result and fails.
    const auto dom = dumpDom(out);
    if (!dom)
        GTEST_SKIP() << "chromium is not installed";
    ASSERT_FALSE(dom->isEmpty()) << "chromium gave no DOM";
    EXPECT_FALSE(dom->contains(u"<img"_qs));
    // The image source does not exist, so a real img element would run its handler and change the
    // title.
    EXPECT_FALSE(dom->contains(u"<title>HACK"_qs));
    // A browser writes &, < and > in text as entities but leaves quotes alone, hence the mixed
    // spelling. The euro sign and the low quote lie outside Latin-1, so finding them shows that
    // the page's encoding reaches the browser intact.
    EXPECT_TRUE(
        dom->contains(u"A&amp;B &lt;img src=x onerror=\"document.title='HACK'\"&gt; \u20AC \u201E\u00FC\u201C"_qs))
        << dom->toStdString();
}
