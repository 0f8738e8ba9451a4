/*
 * Tests the walk that collects the archives below a start folder into a flat table, and the
 * section of the report that draws them. TreeTest::collect resets the table, runs the walk and
 * returns the rows, from which namesOf and kindOf pick the cells to compare. The cases cover the
 * depth limit, links and records that lead out of the subtree, the kind given to an archive, and
 * the order of rows and legend.
 */
#include "sysdoc_fixture.h"

#include "dvhost/arcrecord.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"

#include <QDir>

namespace {

// A row takes four cells, with the name in the second and the kind in the fourth. The condition r
// + 3 < size drops an incomplete last row: 8 cells give rows at 0 and 4.
QStringList namesOf(const FlatTable& t)
{
    QStringList names;
    for (qsizetype r = 0; r + 3 < t.size(); r += 4)
        names << t[r + 1].toString();
    return names;
}

// The first row with the name counts. A missing name gives -1, which stays distinct from the valid
// kind 0.
int kindOf(const FlatTable& t, const QString& name)
{
    for (qsizetype r = 0; r + 3 < t.size(); r += 4)
        if (t[r + 1].toString() == name)
            return t[r + 3].toInt();
    return -1;
}

} // namespace

class TreeTest : public SysDocFixture
{
protected:
    FlatTable collect(const QString& start, qint32 depth)
    {
        FlatTable table;
        // Starts at 0 yet must equal depth in the end, so it is the two calls below that set it
        // and bring it back.
        qint32 count = 0;
        ResetArchiveList(table, count, depth);
        CollectArchiveTree(ctx, table, count, start, false);
        EXPECT_EQ(count, depth) << "the depth is back at its start value";
        return table;
    }
    // The parent folder of Vertrieb, which is the archive Allgemein.
    QString common() const { return QFileInfo(tree.vertrieb).path(); }
};

TEST_F(TreeTest, DepthLimitsTheWalkAndLinksAreNeitherListedNorEntered)
{
    // Depth 0 lists the start alone. Depth 2 reaches 2024 by way of Vertrieb but not Q1 and Q2
    // below it, and -1 sets no limit. The lists are compared in order, so a parent has to come
    // before its children.
    struct Case
    {
        qint32 depth;
        QStringList names;
    } cases[] = {
        {0, {QStringLiteral("Allgemein")}},
        {2,
         {QStringLiteral("Allgemein"), QStringLiteral("Vertrieb"), QStringLiteral("2024"),
          QStringLiteral("Angebote & Aufträge"), QStringLiteral("Projekte Süd")}},
        {-1,
         {QStringLiteral("Allgemein"), QStringLiteral("Vertrieb"), QStringLiteral("2024"), QStringLiteral("Q1"),
          QStringLiteral("Q2"), QStringLiteral("Angebote & Aufträge"), QStringLiteral("Projekte Süd")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // "Eingang Anna" (a link) and "Zurück zu Vertrieb" (a record pointing back up) never appear.
        EXPECT_EQ(namesOf(collect(common(), c.depth)), c.names);
    }
}

TEST_F(TreeTest, AFolderBesideTheParentWithTheSameBeginningIsNotBelowIt)
{
    auto vertrieb = tree.admin.GetArchive(tree.vertrieb);
    ASSERT_OK(vertrieb);
    // A real subarchive as a counterpart: it has to be found, so an empty walk cannot pass the
    // test.
    auto made = vertrieb->CreateSubArchive(QStringLiteral("Neben"));
    ASSERT_OK(made);
    // A copy of 2024's folder beside it, whose name merely begins with 2024's folder name.
    const QString beside = tree.vertrieb2024 + QStringLiteral("2");
    ASSERT_TRUE(QDir().mkpath(beside));
    for (const char* f : {"archive.add", "archive.dir", "archive.dat"})
        QFile::copy(tree.vertrieb2024 + u'/' + QLatin1String(f), beside + u'/' + QLatin1String(f));
    auto dir = tree.admin.store()->records().dir(tree.vertrieb2024, FolderAnchors::nowhere());
    ASSERT_OK(dir);
    // The existing records are kept and one is added, because replace below is given the complete
    // list for the file.
    QList<ArcRecord> recs = (*dir)->records;
    ArcRecord rec;
    rec.markOurs();
    rec.setEntries({{ArcTag::Folder, QFile::encodeName(beside)}, {ArcTag::Name, "Nachbar"}});
    recs.append(rec);
    ASSERT_OK(RecordFile::replace(tree.vertrieb2024 + QStringLiteral("/archive.dir"), recs));
    // The record file was rewritten past the session, so the session is told before the walk reads
    // the folder.
    tree.admin.Invalidate(tree.vertrieb2024);

    const QStringList names = namesOf(collect(tree.vertrieb, -1));
    EXPECT_FALSE(names.contains(QStringLiteral("Nachbar")));
    EXPECT_TRUE(names.contains(QStringLiteral("Neben")));
}

TEST_F(TreeTest, KindsOfTheServersArchives)
{
    const FlatTable t = collect(rootId(), -1);
    EXPECT_EQ(t[3].toInt(), 1) << "the root comes first";
    EXPECT_EQ(kindOf(t, QStringLiteral("Benutzer")), 2);
    EXPECT_EQ(kindOf(t, QStringLiteral("Anna Admin")), 4);
    EXPECT_EQ(kindOf(t, QStringLiteral("Eingang")), 5);
    // Vertrieb follows its parent: if Allgemein has kind 0, so has Vertrieb, otherwise it must be
    // 3.
    EXPECT_EQ(kindOf(t, QStringLiteral("Vertrieb")), kindOf(t, QStringLiteral("Allgemein")) == 0 ? 0 : 3);
}

TEST_F(TreeTest, SectionWithLegendAndLink)
{
    capture();
    ctx.options.reports.TreeDepth = -1;
    EXPECT_FALSE(doc->WriteArchiveTreeSection(common(), true, true));
    EXPECT_TRUE(captured().isEmpty());
    // The first call, made before this flag was set and with true as its second argument, returned
    // false and wrote nothing.
    ctx.doc.DocRunning = true;
    ASSERT_TRUE(doc->WriteArchiveTreeSection(common(), false, true));
    const QString page = captured();
    EXPECT_TRUE(page.contains(QStringLiteral("<A name='arctree'>")));
    // Sorted by path without regard to case; the legend in its fixed order.
    EXPECT_LT(page.indexOf(QStringLiteral(">Vertrieb<")), page.indexOf(QStringLiteral(">Q1<")));
    const qsizetype legend = page.indexOf(QStringLiteral("Legende"));
    qsizetype at = legend;
    for (const char* text :
         {"Dorvan Archiv-Root", "Benutzer pers&ouml;nliche Root", "Benutzer Subarchive", "Spezielle Dorvan-Archive",
          "Subarchive von speziellen Dorvan-Archiven", "Benutzerdefinierte Archive"}) {
        // Searching on from the previous hit checks the order as well: a text that stands earlier,
        // or is absent and gives -1, fails the comparison.
        const qsizetype next = page.indexOf(QString::fromUtf8(text), at);
        EXPECT_GT(next, at) << text;
        at = next;
    }
}
