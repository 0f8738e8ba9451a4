/*
 * Exercises the counting done ahead of a report or file operation, in which the selected pane rows
 * are turned into totals. A test puts rows into panes.lists, list 0 for archives and messages and
 * list 2 for folders and files, then calls MakeReportProfile or MakeFSReportProfile and reads the
 * totals back from ctx.op. Both sides share one AppContext, which the PreCount fixture links to
 * the demo session and to recording windows before the test body runs. The closing test needs no
 * session; it checks how finished counts are worded.
 */
#include "common/appcontext.h"
#include "common/precount.h"
#include "dvhost/arcrecord.h"
#include "dvhost/recordfile.h"
#include "platform/text/cp1252.h"
#include "record_files.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"
#include "recording_mainwindow.h"
#include "recording_opwindows.h"

namespace {

// Counting runs against the demo archive tree on disk, while the selection is whatever the test
// writes into panes.
struct PreCount : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.opWindows = &windows;
        panes.panes = true;
        ctx.mainWindow = &panes;
    }

    /** Appends a plain (non-link) record naming folder to holder's archive.dir. */
    void addRecord(const QString& holder, const QString& folder, const QString& name)
    {
        auto records = RecordsAt(holder + QStringLiteral("/archive.dir"));
        ASSERT_OK(records);
        ArcRecord rec;
        rec.setU8(3, 1);
        rec.setEntries({{ArcTag::Folder, Cp1252::encode(folder)}, {ArcTag::Name, Cp1252::encode(name)}});
        records->append(rec);
        ASSERT_OK(RecordFile::replace(holder + QStringLiteral("/archive.dir"), *records));
        // The records were written straight to the file and not through srv, so srv has to be told
        // that what it knows about holder is out of date before anything is counted.
        srv.Invalidate(holder);
    }

    // Uses the filter from ctx.settings, so expected numbers come from the demo data and need no
    // change when that data grows.
    qint32 entries(const QString& key) { return archive(key).Items(quint32(ctx.settings.DvItemFilter))->Count(); }

    AppContext ctx;
    // Takes ctx.op, so ctx must stay declared above it: members are initialised in declaration
    // order.
    RecordingOpWindows windows{ctx.op};
    RecordingMainWindow panes; // the pane lists the counts read
};

// A selected archive row. The tag carries the archive's ID, and the key ends in S for a link and
// in A for an archive of its own; the linked row in SelectionCases relies on that difference.
MainWindowPort::PaneItem archiveItem(const QString& tag, bool link = false)
{
    return {QStringLiteral("A"), link ? QStringLiteral("T2I1S") : QStringLiteral("T2I1A"), tag, 2, true};
}

} // namespace

TEST_F(PreCount, ArchiveTreeSkipsOutsideAndPrefixNamedRecordsAndCountsLinksOnlyWhenFollowed)
{
    const QString y = tree.vertrieb2024;
    const QString angebote = tree.vertrieb + QStringLiteral("/Angebote___Auftraege");
    // Summed before the two extra records go in. Both rows below expect this same number, so
    // neither the foreign record nor the link may add messages.
    const qint32 expectedMessages = entries(tree.vertrieb) + entries(y) + entries(y + QStringLiteral("/Q1"))
                                    + entries(y + QStringLiteral("/Q2")) + entries(angebote);
    // A sibling whose folder name merely begins with Vertrieb's, and a record in Vertrieb naming its child.
    DvArchive common = archive(this->common());
    auto sibling = common.CreateSubArchive(QStringLiteral("VertriebAlt"));
    ASSERT_OK(sibling);
    auto deep = sibling->CreateSubArchive(QStringLiteral("Tief"));
    ASSERT_OK(deep);
    const QString deepId = deep->ArchiveID().value();
    // Makes sure the trap is set: the ID begins with Vertrieb's ID as plain text, yet no slash
    // follows it. A bare prefix comparison would take the folder for a child of Vertrieb and count
    // one archive too many.
    ASSERT_TRUE(deepId.startsWith(tree.vertrieb)) << deepId.toStdString();
    ASSERT_FALSE(deepId.startsWith(tree.vertrieb + u'/'));
    addRecord(tree.vertrieb, deepId, QStringLiteral("Fremd"));
    ASSERT_OK(DemoBuilder::addLink(srv, tree.vertrieb, tree.adminIn, QStringLiteral("Zum Eingang")));

    struct Row
    {
        const char* name;
        bool followLinks;
        qint32 archives;
    };
    // Vertrieb, 2024, Q1, Q2, Angebote; the record in 2024 pointing back up is outside.
    const Row rows[] = {{"links not followed", false, 5}, {"a followed link adds one archive", true, 6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        panes.lists[0] = {archiveItem(tree.vertrieb)};
        EXPECT_EQ(MakeReportProfile(ctx, true, r.followLinks), 1);
        EXPECT_EQ(ctx.op.ReportProfile.SelArchives, 1);
        EXPECT_EQ(ctx.op.ReportProfile.Archives, r.archives);
        EXPECT_EQ(ctx.op.ReportProfile.Messages, expectedMessages);
        // The flag is down again after the call, while the recorded text below shows that the wait
        // window was in use during it.
        EXPECT_FALSE(ctx.op.WaitShown);
        EXPECT_EQ(windows.waitText, "Reportprofil wird generiert");
    }
}

TEST_F(PreCount, SelectionCases)
{
    const QString in = tree.adminIn;
    const qint32 inEntries = entries(in);
    // With an empty inbox the row "one archive" would expect 0 messages and could not tell a
    // working count from none at all.
    ASSERT_GT(inEntries, 0);
    struct Row
    {
        const char* name;
        QList<MainWindowPort::PaneItem> items;
        bool includeArchives, followLinks;
        qint16 routing;
        int result;
        ReportProfileCounts expect;
    };
    const MainWindowPort::PaneItem message{QStringLiteral("m"), QStringLiteral("T3I4"), QString(), 3, true};
    const MainWindowPort::PaneItem unselected{QStringLiteral("m"), QStringLiteral("T3I5"), QString(), 3, false};
    const MainWindowPort::PaneItem control{QStringLiteral("[..]"), QStringLiteral("T1I0"), QString(), 1, true};
    // The result is the number of selected rows, whether or not they enter the profile: with
    // archives left out, an archive and a message return 2 but leave SelArchives at 0. The
    // expected counts stand in the order SelMessages, SelArchives, Messages, Archives. An archive
    // that cannot be opened still counts as one archive with 0 messages.
    const Row rows[] = {
        {"no selection", {unselected}, true, false, 0, 0, {0, 0, 0, 0}},
        {"one archive", {archiveItem(in)}, true, false, 0, 1, {0, 1, inEntries, 1}},
        {"archives left out", {archiveItem(in), message}, false, false, 0, 2, {1, 0, 1, 0}},
        {"a linked archive not followed", {archiveItem(in, true)}, true, false, 0, 1, {0, 1, 0, 0}},
        {"rules pane: archives count only as selected", {archiveItem(in), message}, true, false, 1, 2, {1, 0, 1, 0}},
        {"the parent entry counts only in the result", {control}, true, true, 0, 1, {0, 0, 0, 0}},
        {"an archive that cannot be opened",
         {archiveItem(QStringLiteral("/gibt/es/nicht"))},
         true,
         false,
         0,
         1,
         {0, 1, 0, 1}},
    };
    // Nothing clears the profile between rows, so each call has to start its counts from zero or
    // the numbers of the row before would be added in.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        panes.lists[0] = r.items;
        ctx.settings.LMOXViewModeRouting = r.routing;
        EXPECT_EQ(MakeReportProfile(ctx, r.includeArchives, r.followLinks), r.result);
        const auto& p = ctx.op.ReportProfile;
        EXPECT_EQ(p.SelMessages, r.expect.SelMessages);
        EXPECT_EQ(p.SelArchives, r.expect.SelArchives);
        EXPECT_EQ(p.Messages, r.expect.Messages);
        EXPECT_EQ(p.Archives, r.expect.Archives);
    }
    // CountSelectedLeftItems answers yes or no: two selected rows give true, one selected row
    // beside an unselected one gives false.
    panes.lists[0] = {message, message};
    EXPECT_TRUE(CountSelectedLeftItems(ctx.mainWindow));
    panes.lists[0] = {message, unselected};
    EXPECT_FALSE(CountSelectedLeftItems(ctx.mainWindow));
}

TEST_F(PreCount, FolderTreeWithLinksLoopsAndMailArchiveFolders)
{
    QTemporaryDir outside;
    const QString root = m_tmp.path() + QStringLiteral("/files");
    // Creates an empty file, closed when f goes out of scope. A failed ASSERT_TRUE leaves only
    // this lambda; the test itself runs on.
    auto write = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    QDir().mkpath(root + QStringLiteral("/sel/plain/archiv/sub"));
    write(root + QStringLiteral("/sel/a.txt"));
    write(root + QStringLiteral("/sel/plain/b.txt"));
    // archiv and sub each hold a .qvr file, sel and plain hold none. The second count below keeps
    // just the first two.
    write(root + QStringLiteral("/sel/plain/archiv/MoxDeskRootArc.qvr"));
    write(root + QStringLiteral("/sel/plain/archiv/index.htm"));
    write(root + QStringLiteral("/sel/plain/archiv/sub/MoxDeskSubArc.qvr"));
    write(root + QStringLiteral("/top.txt"));
    write(outside.path() + QStringLiteral("/x1"));
    write(outside.path() + QStringLiteral("/x2"));
    // A loop back to the selected folder and a link leading out of the tree.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sel"), root + QStringLiteral("/sel/plain/loop")));
    // Following this link would bring in x1 and x2 and give 7 files below sel where 5 are
    // expected.
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("/sel/out")));

    ctx.session.FileViewPath = root;
    panes.lists[2] = {
        {QStringLiteral("sel"), QStringLiteral("sel"), QStringLiteral("T2I1"), 2, true},
        {QStringLiteral("top.txt"), QStringLiteral("top.txt"), QStringLiteral("T3I2"), 3, true},
    };
    EXPECT_EQ(MakeFSReportProfile(ctx, true), 2);
    auto p = ctx.op.FSReportProfile;
    EXPECT_EQ(p.SelFolders, 1);
    EXPECT_EQ(p.SelFiles, 1);
    EXPECT_EQ(p.Folders, 4);   // sel, plain, archiv, sub
    EXPECT_EQ(p.Files, 1 + 5); // top.txt, then a.txt, b.txt, two in archiv, one in sub

    EXPECT_EQ(MakeFSReportProfile(ctx, false), 2);
    // p is a copy, so it has to be fetched again after the second call.
    p = ctx.op.FSReportProfile;
    EXPECT_EQ(p.Folders, 2); // only the mail-archive root and sub folder
    // top.txt counts because it is selected itself. The other three are MoxDeskRootArc.qvr,
    // index.htm and MoxDeskSubArc.qvr; a.txt and b.txt drop out, although the walk still passes
    // through their folders to reach archiv.
    EXPECT_EQ(p.Files, 1 + 3);

    // CountFolderTree is called directly here, so the test empties the profile first. A folder
    // that does not exist still counts as one folder with no files.
    ctx.op.FSReportProfile = {};
    CountFolderTree(ctx.op.FSReportProfile, root + QStringLiteral("/nicht-da"), true, true);
    EXPECT_EQ(ctx.op.FSReportProfile.Folders, 1);
    EXPECT_EQ(ctx.op.FSReportProfile.Files, 0);
}

TEST(SelectionTexts, ZeroOneAndMany)
{
    AppContext ctx;
    struct Row
    {
        qint32 n;
        const char *arcMsg, *rules, *dirFile;
    };
    // Only 1 takes the singular; 0 is worded like 7. The trailing blank and the line ends are part
    // of the texts.
    const Row rows[] = {
        {0, "0 Archive / 0 Messages ", "0 Regeln\r\n", "0 Verzeichnisse\r\n0 Dateien\r\n"},
        {1, "1 Archiv / 1 Message ", "1 Regel\r\n", "1 Verzeichnis\r\n1 Datei\r\n"},
        {7, "7 Archive / 7 Messages ", "7 Regeln\r\n", "7 Verzeichnisse\r\n7 Dateien\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        // Archives and Messages get the same number, so these rows do not show which of the two a
        // text reads.
        ctx.op.ReportProfile.Archives = ctx.op.ReportProfile.Messages = r.n;
        ctx.op.FSReportProfile.Folders = ctx.op.FSReportProfile.Files = r.n;
        EXPECT_EQ(GetArcMsgCountText(ctx.op.ReportProfile), QString::fromUtf8(r.arcMsg));
        EXPECT_EQ(GetRuleCountText(ctx.op.ReportProfile), QString::fromUtf8(r.rules));
        EXPECT_EQ(GetDirFileCountText(ctx.op.FSReportProfile), QString::fromUtf8(r.dirFile));
    }
    // Different numbers show that each word picks its own singular or plural and that the two
    // counts are not swapped.
    ctx.op.ReportProfile.Archives = 3;
    ctx.op.ReportProfile.Messages = 1;
    EXPECT_EQ(GetArcMsgCountText(ctx.op.ReportProfile), "3 Archive / 1 Message ");
}
