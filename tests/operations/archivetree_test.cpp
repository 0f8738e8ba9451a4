/*
 * Tests the loading of the archive tree, the creation of archives and links, and the export and
 * import of the archive structure as CSV. The fixtures build a small set of archives under
 * common() and call the operation on the shared ctx, whose session holds the pane archives and
 * whose options steer the export. Message boxes are scripted: an answer is queued before the call,
 * and a pending count of 0 afterwards shows that the box came. Results are checked in the
 * archives, the CSV file, the boxes and the error log.
 */
#include "dvhost/arcrecord.h"
#include "dvhost/recordfile.h"
#include "operations/archivecreate.h"
#include "operations/archivetree.h"
#include "operations/structureexport.h"
#include "operations/structureimport.h"
#include "platform/fs/fileio.h"
#include "record_files.h"

#include "operations/maintenanceoptions.h"
#include "operations_fixture.h"
#include "table_rows.h"

#include <QFile>

#include <cerrno>

namespace {

/**
 * common/Baum (folder .../BAUM) with b, B and Inner below it, two links to Vertrieb, a link to
 * Baum itself, a plain record naming Vertrieb/2024 and records naming the neighbour folder BAUMX.
 */
struct ArchiveTreeLoading : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        parent = archive(common()).CreateSubArchive("Baum{BAUM}").value();
        parentId = parent.ArchiveID().value();
        parentPath = parent.FullPath().value();
        // BAUMX begins with the letters of BAUM, so a test for "below the parent" that compared
        // bare prefixes would count .../BAUMX as part of .../BAUM.
        neighbour = make(archive(common()), "Nachbar{BAUMX}");
        for (const char* name : {"b", "B", "Inner", "PlainOut", "Sib", "SibLink"})
            make(parent, name);
        ASSERT_OK(DemoBuilder::addLink(srv, parentId, tree.vertrieb, "LinkOut"));
        ASSERT_OK(DemoBuilder::addLink(srv, parentId, tree.vertrieb, "LinkOut2"));
        ASSERT_OK(DemoBuilder::addLink(srv, parentId, parentId, "LinkSelf"));
        // Point records elsewhere: a plain one outside, and two into the neighbour folder.
        auto list = RecordsAt(parentId + "/archive.dir").value();
        for (ArcRecord& r : list) {
            const QString name = r.text(ArcTag::Name).value_or(QString());
            if (name == "PlainOut") {
                ASSERT_TRUE(r.setText(ArcTag::Folder, tree.vertrieb2024));
            }
            // Both records get the same neighbour folder and SibLink also gets the link flag, so
            // the filter is tried with a plain record and with a link.
            if (name == "Sib" || name == "SibLink") {
                ASSERT_TRUE(r.setText(ArcTag::Folder, neighbour));
            }
            if (name == "SibLink")
                r.setLinkFlag(true);
        }
        ASSERT_OK(RecordFile::replace(parentId + "/archive.dir", list));
        // The record file was rewritten directly and not through srv, so whatever srv holds for
        // this folder has to be dropped before the loader asks for it.
        srv.Invalidate(parentId);
    }

    // Children are indices into the loader's nodes. The texts keep the child order, so comparing
    // them checks sorting as well as filtering.
    QStringList childTexts(const ArchiveTreeLoader& loader, int node)
    {
        QStringList texts;
        for (int c : loader.node(node).children)
            texts << loader.node(c).text;
        return texts;
    }

    DvArchive parent;
    QString parentId, parentPath, neighbour;
};

TEST_F(ArchiveTreeLoading, FiltersAndSortsTheSubArchivesOfANode)
{
    struct Row
    {
        const char* name;
        bool showCircular;
        QStringList expected;
    };
    // Ordinal order goes by character code: B (66) comes first and b (98) last, after I, L, P and
    // S. With the filter on, four of the nine records drop out: LinkSelf, PlainOut, Sib and
    // SibLink.
    const Row rows[] = {
        {"filter on: below the parent and links outside, ordinal order",
         false,
         {"B", "Inner", "LinkOut", "LinkOut2", "b"}},
        {"switch on: every sub-archive",
         true,
         {"B", "Inner", "LinkOut", "LinkOut2", "LinkSelf", "PlainOut", "Sib", "SibLink", "b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ArchiveTreeLoader loader(srv, {row.showCircular, true, false});
        const int root = loader.addRoot("Baum");
        loader.LoadSubArchives(root, parentPath);
        EXPECT_EQ(childTexts(loader, root), row.expected);
        // Keys count from 1 in the order added; tags hold the folders.
        const auto& first = loader.node(loader.node(root).children.front());
        // B was created after b but carries number 1, so nodes are numbered after sorting. The key
        // is the eight-digit number, the path and a closing slash.
        EXPECT_EQ(first.key, "00000001" + parentPath + "/B/");
        EXPECT_EQ(first.tag, archive(parentPath + "/B").ArchiveID().value());
    }
}

TEST_F(ArchiveTreeLoading, AnArchiveReachedThroughTwoLinksGetsTwoNodes)
{
    ArchiveTreeLoader loader(srv, {});
    const int root = loader.addRoot("Baum");
    loader.LoadSubArchives(root, parentPath);
    QStringList vertriebKeys;
    for (int c : loader.node(root).children)
        if (loader.archiveIdOf(c) == tree.vertrieb)
            vertriebKeys << loader.node(c).key;
    ASSERT_EQ(vertriebKeys.size(), 2);
    EXPECT_NE(vertriebKeys[0], vertriebKeys[1]);
}

TEST(ArchiveNodeText, ShowsTheLastOfAtMostThreeHashParts)
{
    // The text is cut at the first two hashes at most, and the last piece is shown: "#x#y#z" gives
    // "", "x" and "y#z", so a third hash stays in the text. A name without a hash is its own last
    // piece.
    const std::pair<QString, QString> rows[] = {
        {"#intern#Post", "Post"}, {"A#B", "B"}, {"#x#y#z", "y#z"}, {"Post", "Post"}, {"", ""}};
    for (const auto& [name, shown] : rows) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ShortArchiveNodeText(name), shown);
    }
}

/** common/Lazy with three archives below it, three below each, three below each of those. */
struct LazyLoading : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        lazy = archive(common()).CreateSubArchive("Lazy").value();
        // 3 + 9 + 27 archives lie below Lazy, so reading the tree whole would give 40 nodes with
        // the root; reading one level ahead stays well under that.
        for (const char* a : {"a1", "a2", "a3"}) {
            DvArchive level1 = archive(make(lazy, a));
            for (const char* b : {"b1", "b2", "b3"}) {
                DvArchive level2 = archive(make(level1, b));
                for (const char* c : {"c1", "c2", "c3"})
                    make(level2, c);
            }
        }
    }
    DvArchive lazy;
};

TEST_F(LazyLoading, ReadsOnlyTheOpenedLevelsAndTheOneBelow)
{
    ArchiveTreeLoader loader(srv, {});
    int reads = 0;
    // Replaces the loader's way of listing sub-archives by one that counts and then does the real
    // listing, so reads is the number of listings made.
    loader.subArchives = [&reads](const DvArchive& a) {
        ++reads;
        return a.SubArchives();
    };
    const QString path = lazy.FullPath().value();
    const int root = loader.addRoot("Lazy");
    loader.LoadSubArchives(root, path);
    loader.ExpandNode(root);
    EXPECT_EQ(reads, 4);                   // Lazy, then a1..a3 ahead
    EXPECT_EQ(loader.nodes().size(), 13u); // root, 3, 9
    EXPECT_EQ(loader.selectedNode(), root);

    // Children are sorted, so index 1 is a2. Opening it lists b1 to b3: reads go from 4 to 7 and
    // nodes from 13 to 22, one for each c archive found.
    const int a2 = loader.node(root).children[1];
    loader.ExpandNode(a2);
    EXPECT_EQ(reads, 7);
    EXPECT_EQ(loader.nodes().size(), 22u);
    // b1 was listed when a2 was opened, and its tag now starts with an asterisk. The tag of a
    // child not yet listed is the bare folder, as the filter test above shows.
    EXPECT_TRUE(loader.node(loader.node(a2).children[0]).tag.startsWith("*"));
    // Opening it again reads nothing.
    loader.ExpandNode(a2);
    loader.ExpandNode(root);
    EXPECT_EQ(reads, 7);
}

TEST_F(LazyLoading, ExpandCurArchiveOpensDownToThePath)
{
    const QString path = lazy.FullPath().value();
    struct Row
    {
        const char* name;
        QString search;
        bool found;
        QString selectedPath; ///< of the node left selected
    };
    // The search goes down one level per path part and leaves the deepest node it reached
    // selected, even when it returns false. A closing slash counts as a missing level: ".../a3/"
    // ends on a3 with false, just as ".../a3/nope" does.
    const Row rows[] = {
        {"whole path", path + "/a3/b2/c1", true, path + "/a3/b2/c1"},
        {"empty path", "", false, "Archive"},
        {"missing last level", path + "/a3/nope", false, path + "/a3"},
        {"missing middle level", path + "/nope/b2", false, path},
        {"trailing separator", path + "/a3/", false, path + "/a3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ArchiveTreeLoader loader(srv, {});
        const int root = loader.addRoot("Archive");
        loader.LoadSubArchives(root);
        // Opening the root also selects it. The row with the empty path relies on that, as its
        // search moves nowhere and "Archive" is expected.
        loader.ExpandNode(root);
        EXPECT_EQ(loader.ExpandCurArchive(row.search), row.found);
        EXPECT_EQ(ArchiveTreeLoader::pathOfKey(loader.node(loader.selectedNode()).key), row.selectedPath);
    }
}

// ---- creating archives and links

struct CreatingArchives : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        // In the calls below view 0 means the left pane and view 1 the right one. No archive is
        // set for view 2, which the failure rows use.
        ctx.session.LeftArchive = archive(common());
        ctx.session.RightArchive = archive(tree.vertrieb);
    }
};

TEST_F(CreatingArchives, CreatesInThePaneArchiveWithTheFolderAsTyped)
{
    const auto plain = CreateNewArchive(ctx, 0, "Neu", "");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->FullPath().value(), "Archive/Allgemein/Neu");
    const auto named = CreateNewArchive(ctx, 1, "Mit Ordner", "eigener");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->ArchiveID().value(), tree.vertrieb + "/eigener");
    EXPECT_EQ(named->DisplayName().value(), "Mit Ordner");
    EXPECT_TRUE(ui.messages().isEmpty());
}

TEST_F(CreatingArchives, AnOccupiedFolderInAnotherCaseNamesItsArchive)
{
    // The folder on disk is ocC and the request is OCC. Where the file system tells case apart
    // both could exist, so the clash has to be found by a comparison that ignores case.
    const QString occupant = make(archive(common()), "Belegt{ocC}");
    const QStringList before = children(common());
    ui.answerMsgBox(VbMsg::OK, "belegt bereits");
    const auto shown = CreateNewArchive(ctx, 0, "Zweites", "OCC");
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->ArchiveID().value(), occupant); // selected in the pane instead
    EXPECT_EQ(ui.messages(),
              QStringList{"Das Archiv\r\nArchive/Allgemein/Belegt\r\nbelegt bereits das angebene Verzeichnis."});
    EXPECT_EQ(children(common()), before);
}

TEST_F(CreatingArchives, RefusedNamesCreateNothing)
{
    const QStringList before = children(common());
    // The first three folders would lead out of the pane's folder, with either kind of slash. In
    // the last row the folder is fine, but view 2 has no archive to create in.
    const std::pair<const char*, int> rows[] = {{"..\\x", 0}, {"../x", 0}, {"..", 0}, {"x", 2}};
    for (const auto& [folder, view] : rows) {
        SCOPED_TRACE(folder);
        ui.answerMsgBox(VbMsg::OK, "Fehler bei Anlegen des Archives Neu");
        EXPECT_FALSE(CreateNewArchive(ctx, view, "Neu", folder).has_value());
    }
    EXPECT_EQ(children(common()), before);
    EXPECT_FALSE(ui.hasErrors());
    EXPECT_EQ(ui.pending(), 0);
}

TEST_F(CreatingArchives, AFailureKeepsItsShortMessageAndLogsTheCause)
{
    // A plain file where the folder would go.
    ASSERT_OK(FileIo::writeAtomic(archive(common()).ArchiveID().value() + "/datei", "x"));
    struct Row
    {
        const char* name;
        int view;
        QString folder;
        QStringList logged; // parts of the one log line
        int failsWith;      // errno the making of the folder fails with; 0: none
    };
    // The limit of 268 holds for the complete folder path, not for the name: 240 characters and a
    // slash leave 27 for the pane's folder, so the first row fails only if that folder is longer.
    const Row rows[] = {
        {"folder path too long for the record", 0, QString(240, u'v'), {"1006", "zu lang", "höchstens 268"}, 0},
        {"no archive in the pane", 2, "", {"1001"}, 0},
        {"a file in the way", 0, "datei", {"1007", "Verzeichnis wird bereits verwendet"}, 0},
        {"a folder name naming another folder", 0, "..", {"1006", "Ungültiger Name: .."}, 0},
        // Root is refused nothing by the bits: the seam stands in for a pane folder without rights.
        {"no right in the folder",
         0,
         "",
         {" Fehler: 1014 - Schreibfehler: ", "(Ordner nicht anlegbar: Zugriff verweigert)"},
         EACCES},
        {"disk full", 0, "", {"(Ordner nicht anlegbar: Datenträger voll)"}, ENOSPC},
    };
    const QStringList before = children(common());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DeleteErrorLog();
        ui.answerMsgBox(VbMsg::OK, "Fehler bei Anlegen des Archives Lang");
        {
            // The fault ends with the block, before the log and the folders are read. With 0
            // nothing is made to fail, and the row has to fail through its own view or folder.
            const FileIo::FaultScope faults({.makeFolderFailsWith = r.failsWith});
            EXPECT_FALSE(CreateNewArchive(ctx, r.view, "Lang", r.folder).has_value());
        }
        EXPECT_EQ(ui.messages().last(), "Fehler bei Anlegen des Archives Lang") << "the message stays short";
        const QStringList log = logLines();
        ASSERT_EQ(log.size(), 1) << log.join("\n").toStdString();
        EXPECT_TRUE(log[0].contains("Fehler bei Anlegen des Archives Lang")) << log[0].toStdString();
        for (const QString& part : r.logged)
            EXPECT_TRUE(log[0].contains(part)) << part.toStdString() << " in " << log[0].toStdString();
    }
    EXPECT_EQ(children(common()), before);
    EXPECT_EQ(ui.pending(), 0);
}

TEST_F(CreatingArchives, LinksTheTargetIntoTheActivePane)
{
    ui.answerMsgBox(VbMsg::OK, "Fehler beim Zugriff auf Archive/Nirgends.");
    EXPECT_FALSE(CreateArchiveShortCut(ctx, 0, "Archive/Nirgends", "X"));
    ASSERT_EQ(logLines().size(), 1) << "the object API's reason goes to the log";
    EXPECT_TRUE(logLines()[0].contains("1001")) << logLines()[0].toStdString();
    const QString target = archive(tree.vertrieb2024).FullPath().value();
    EXPECT_TRUE(CreateArchiveShortCut(ctx, 1, target, "Kurz"));
    EXPECT_TRUE(children(tree.vertrieb).contains("Kurz"));
    EXPECT_FALSE(children(common()).contains("Kurz"));
}

// ---- archive-structure CSV

struct StructureCsv : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        base = archive(common()).CreateSubArchive("Export").value();
        baseId = base.ArchiveID().value();
        one = make(base, "Eins");
        // The one archive at a second level; it tells an export of the whole subtree from one of
        // depth 0.
        make(archive(one), "Unter");
        two = make(base, "Zwei");
        ctx.session.LeftArchive = base;
        file = m_tmp.path() + "/tree.csv";
        auto& o = *ctx.options.maintenance;
        // These switches use -1 for on and 0 for off. A TreeDepth of -1 means the whole subtree,
        // and 0 the selected archives without anything below them.
        o.ArcTreeExpRoot = 0;
        o.ArcTreeExpRelPath = -1;
        o.ArcTreeExpFieldNames = -1;
        ctx.options.reports.TreeDepth = -1;
    }
    ArcTreeExportSource selection(QStringList selectedIds)
    {
        ArcTreeExportSource s;
        s.activeView = 0;
        for (const QString& id : {one, two})
            s.items.append({"T2I1A", id, selectedIds.contains(id)});
        // Selected but without a folder: no line may be written for it.
        s.items.append({"T3I1", "", true});
        return s;
    }
    QStringList lines()
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        return QString::fromLatin1(bytes).split("\r\n", Qt::SkipEmptyParts);
    }
    DvArchive base;
    QString baseId, one, two, file;
};

TEST_F(StructureCsv, WritesTheSelectionAsTheOptionsSay)
{
    const QString bp = base.FullPath().value();
    const QString header = "\"ArchivePath\";\"DisplayName\";\"DirPath\";\"H\"";
    ASSERT_EQ(header.size(), 41);
    ASSERT_EQ(ArcTreeCsvHeader(), header);
    // Ids are folder paths. Cutting off the length of the base leaves the part from the slash on,
    // which is what a relative export writes.
    const QString rel1 = one.mid(baseId.size()), rel2 = two.mid(baseId.size());
    const QString unterId = archive(bp + "/Eins/Unter").ArchiveID().value();
    struct Row
    {
        const char* name;
        qint16 relative, header;
        qint32 depth;
        QStringList expected;
    };
    // The last column says how to read the paths: R for relative to the left pane's archive, A for
    // absolute. Unter appears in the first row alone because the second has depth 0.
    const Row rows[] = {
        {"relative, whole subtree",
         -1,
         -1,
         -1,
         {header, "\"/Eins\";\"Eins\";\"" + rel1 + "\";\"R\"",
          "\"/Eins/Unter\";\"Unter\";\"" + unterId.mid(baseId.size()) + "\";\"R\"",
          "\"/Zwei\";\"Zwei\";\"" + rel2 + "\";\"R\""}},
        {"absolute, depth 0, no header",
         0,
         0,
         0,
         {"\"" + bp + "/Eins\";\"Eins\";\"" + one + "\";\"A\"", "\"" + bp + "/Zwei\";\"Zwei\";\"" + two + "\";\"A\""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctx.options.maintenance->ArcTreeExpRelPath = row.relative;
        ctx.options.maintenance->ArcTreeExpFieldNames = row.header;
        ctx.options.reports.TreeDepth = row.depth;
        // The file of the previous row would bring up the question whether to overwrite it, for
        // which no answer is queued.
        QFile::remove(file);
        ASSERT_TRUE(WriteArchiveTreeCsv(ctx, selection({one, two}), file));
        EXPECT_EQ(lines(), row.expected);
    }
    ArcTreeExportSource filePane;
    filePane.activeView = 2;
    EXPECT_FALSE(WriteArchiveTreeCsv(ctx, filePane, file));
}

TEST_F(StructureCsv, WholeTreeOnlyForAdministrators)
{
    ctx.options.maintenance->ArcTreeExpRoot = -1;
    ASSERT_TRUE(WriteArchiveTreeCsv(ctx, selection({two}), file));
    const QStringList admin = lines();
    // A selection of Zwei alone gives two lines, so more than five show that the export started at
    // the root and passed over the selection.
    ASSERT_GT(admin.size(), 5);
    // The root's own line: no path, no folder.
    EXPECT_TRUE(admin[1].startsWith("\"\";\"") && admin[1].endsWith("\";\"\";\"R\"")) << admin[1].toStdString();

    ctx.session.UserRights = 0x1000; // no administrator
    QFile::remove(file);
    // Without the right the switch is ignored, not refused: the call succeeds and writes the
    // header and Zwei.
    ASSERT_TRUE(WriteArchiveTreeCsv(ctx, selection({two}), file));
    EXPECT_EQ(lines().size(), 2);
}

TEST_F(StructureCsv, AnUnreachableRootKeepsItsBoxAndLogsWhy)
{
    ctx.options.maintenance->ArcTreeExpRoot = -1;
    ctx.session.DvSession = DvServer(); // no session: the object API refuses the root
    ui.answerMsgBox(VbMsg::OK, "Der Zugriff auf die Archive-Root ist nicht möglich.");
    EXPECT_FALSE(WriteArchiveTreeCsv(ctx, selection({two}), file));
    EXPECT_EQ(ui.pending(), 0);
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("Archive-Root") && log[0].contains("1021")) << log[0].toStdString();
}

TEST_F(StructureCsv, AnExistingFileIsKeptOnNo)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("alt");
    f.close();
    ui.answerMsgBox(VbMsg::No, "existiert bereits");
    EXPECT_FALSE(WriteArchiveTreeCsv(ctx, selection({one}), file));
    EXPECT_EQ(readBytes(file), "alt");
    ui.answerMsgBox(VbMsg::Yes, "Datei überschreiben ?");
    EXPECT_TRUE(WriteArchiveTreeCsv(ctx, selection({one}), file));
    EXPECT_EQ(ui.pending(), 0);
}

TEST_F(StructureCsv, ANameWithSemicolonAndQuotesComesBackWhole)
{
    const QString odd = make(base, "Rechnungen; \"alt\"");
    ctx.options.maintenance->ArcTreeExpRelPath = -1;
    ArcTreeExportSource source;
    source.items.append({"T2I1A", odd, true});
    ASSERT_TRUE(WriteArchiveTreeCsv(ctx, source, file));
    // A field stands in quotes and quotes inside it are doubled, so the semicolon is text and no
    // separator: "alt" becomes ""alt"" in path and name.
    EXPECT_TRUE(lines().contains("\"/Rechnungen; \"\"alt\"\"\";\"Rechnungen; \"\"alt\"\"\";\"" + odd.mid(baseId.size())
                                 + "\";\"R\""));

    const QString target = make(archive(common()), "Ziel");
    // The import creates below the left pane's archive, so the pane is moved to an empty one. The
    // exact list then shows that the row became one archive with its name whole.
    ctx.session.LeftArchive = archive(target);
    ui.answerMsgBox(VbMsg::Yes, "importieren ?").answerMsgBox(VbMsg::OK, "importiert");
    ImportArchiveTree(ctx, file, 0);
    EXPECT_EQ(children(target), QStringList{"Rechnungen; \"alt\""});
    EXPECT_FALSE(ui.hasErrors());

    // A file with nothing but the header is refused.
    const QString headerOnly = m_tmp.path() + "/leer.csv";
    QFile h(headerOnly);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    h.write((ArcTreeCsvHeader() + "\r\n").toLatin1());
    h.close();
    ui.answerMsgBox(VbMsg::OK, "Fehler beim Öffnen von " + headerOnly);
    ImportArchiveTree(ctx, headerOnly, 0);
    EXPECT_EQ(ui.pending(), 0);
    EXPECT_EQ(children(target).size(), 1);
}

TEST_F(StructureCsv, AFailedSyncOfTheNewArchivesIsReportedAsAnError)
{
    ASSERT_TRUE(WriteArchiveTreeCsv(ctx, selection({one, two}), file));
    const QString target = make(archive(common()), "Ziel");
    ctx.session.LeftArchive = archive(target);
    ui.answerMsgBox(VbMsg::Yes, "importieren ?").answerMsgBox(VbMsg::OK, "mit 1 Fehler(n)");
    {
        // The block starts after the export and the making of Ziel, so that the sync error meets
        // the import alone.
        const FileIo::FaultScope faults({.flushFailsWith = EIO});
        ImportArchiveTree(ctx, file, 0);
    }
    EXPECT_EQ(ui.pending(), 0);
    EXPECT_FALSE(ui.hasErrors()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ui.calls().last().title, "Beendet");
    // Three archives are imported, but one error is reported and logged: the failed sync counts
    // once for the run, and the log line names the CSV file.
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(file)) << log[0].toStdString();
}

} // namespace
