/*
 * Runs the functions that make one document on its own and checks the file they leave in the work
 * folder, the calls recorded by the scripted user interface and the state left in the context. The
 * documents share one file name, so a later one replaces an earlier one, while the statistics have
 * a file of their own. The functions return false when they make nothing, and the tests then
 * expect that no further document was opened.
 */
#include "sysdoc_fixture.h"

#include "reports/singledocs.h"
#include "statistics/selectionstats.h"

#include <QDir>

class SingleDocsTest : public WorkFolderFixture
{};

TEST_F(SingleDocsTest, SimpleDocumentsReplaceTheFileAndHaveNoNavigation)
{
    struct Case
    {
        const char* name;
        // The three makers share this signature, so one loop can put them through the same checks.
        bool (*make)(AppContext&);
        const char* expected;
    } cases[] = {
        {"site", MakeSitePropertiesDoc, "Site Informationen"},
        {"user", MakeCurrentUserDoc, "Benutzer Informationen"},
        {"list", MakeUserListDoc, "Benutzerliste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the maker something to replace; a page that was appended to would still contain
        // this text.
        writeFile(docFile(), "earlier document");
        ctx.doc.DocRunning = true; // as right after a full documentation
        ASSERT_TRUE(c.make(ctx));
        const QString page = QString::fromLatin1(readFile(docFile()));
        EXPECT_TRUE(page.contains(QString::fromLatin1(c.expected)));
        EXPECT_FALSE(page.contains(QStringLiteral("earlier document")));
        EXPECT_FALSE(page.contains(QStringLiteral("&laquo;")));
        EXPECT_TRUE(page.contains(QStringLiteral("</BODY></HTML>")));
        EXPECT_EQ(opened().size(), 1);
        EXPECT_TRUE(opened().value(0).endsWith(QStringLiteral("doc$temp.html")));
        // Empties the record of opened documents, so that the next case counts from zero again.
        ui.clear();
    }
    EXPECT_TRUE(ui.calls(ScriptedUi::Kind::MsgBox).isEmpty());
}

TEST_F(SingleDocsTest, NoWorkFolderOpensNothing)
{
    writeFile(docFile(), "earlier document");
    // A work folder that cannot hold files: the old document is not opened either.
    writeFile(tmp.path() + QStringLiteral("/plain"), "x");
    // The parent "plain" is a file, so no folder can be made below it.
    ctx.session.TempFolder = tmp.path() + QStringLiteral("/plain/sub/");
    EXPECT_FALSE(MakeSitePropertiesDoc(ctx));
    EXPECT_FALSE(MakeACLListDoc(ctx));
    // No work folder at all: nothing lands in the current folder.
    ctx.session.TempFolder.clear();
    EXPECT_FALSE(MakeUserListDoc(ctx));
    // A relative name: with an empty folder in front, the document would land in the current
    // folder.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("doc$temp.html")));
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(SingleDocsTest, PermissionsAndRuleDocuments)
{
    ASSERT_TRUE(MakeACLListDoc(ctx));
    EXPECT_EQ(opened().size(), 1);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_EQ(mainWindow.panels[1].text, QStringLiteral("Bereit"));

    // The record is not cleared in this test, so the counts add up: the permissions list was the
    // first document, this is the second, and the failed request for T3I1 leaves it at two.
    ASSERT_TRUE(MakeCurrentObjectDoc(ctx, tree.adminIn, QStringLiteral("R0")));
    EXPECT_TRUE(QString::fromLatin1(readFile(docFile())).contains(QStringLiteral("Angebote an Vertrieb")));
    EXPECT_EQ(opened().size(), 2);
    EXPECT_FALSE(MakeCurrentObjectDoc(ctx, tree.adminIn, QStringLiteral("T3I1")));
    EXPECT_EQ(opened().size(), 2);
}

TEST_F(SingleDocsTest, SelectedArchiveDocumentAndStatistics)
{
    // A reference into the context, so the checks below see what the makers change in the options.
    ReportOptions& o = ctx.options.reports;
    // Both options start as the opposite of what is expected afterwards, which shows that
    // MakeArchiveDoc sets them itself.
    o.DocInpWithRout = false;
    o.DocInpDeCrypt = true;
    ASSERT_TRUE(MakeArchiveDoc(ctx, tree.vertrieb, false));
    QString page = QString::fromLatin1(readFile(docFile()));
    EXPECT_TRUE(page.contains(QStringLiteral("/Vertrieb</U>"))) << page.left(2000).toStdString();
    EXPECT_TRUE(o.DocInpWithRout);
    EXPECT_FALSE(o.DocInpDeCrypt);
    ASSERT_TRUE(MakeArchiveDoc(ctx, tree.adminIn, false)); // replaced without a question
    EXPECT_FALSE(QString::fromLatin1(readFile(docFile())).contains(QStringLiteral("/Vertrieb</U>")));
    EXPECT_FALSE(MakeArchiveDoc(ctx, QString(), true));
    EXPECT_EQ(opened().size(), 2);
    EXPECT_FALSE(ctx.op.Busy);

    // The same approach for the statistics: these four values must come back changed, for example
    // SortWithSize from 3 to 0.
    o.EnableUserStats = true;
    o.EnableArcCharts = true;
    o.SortWithSize = 3;
    o.EnableOldUsers = false;
    writeFile(tmp.path() + QStringLiteral("/work/stat$temp.html"), "old");
    ASSERT_TRUE(MakeArchiveStatistics(ctx, tree.vertrieb, true));
    EXPECT_FALSE(o.EnableUserStats);
    EXPECT_FALSE(o.EnableArcCharts);
    EXPECT_EQ(o.SortWithSize, 0);
    EXPECT_TRUE(o.EnableOldUsers);
    EXPECT_TRUE(o.EnableActiveUsers);
    EXPECT_TRUE(o.ArcStatSingleArchiveRun);
    EXPECT_TRUE(opened().last().endsWith(QStringLiteral("stat$temp.html")));
    EXPECT_NE(readFile(tmp.path() + QStringLiteral("/work/stat$temp.html")), QByteArray("old"));
    EXPECT_TRUE(ui.calls(ScriptedUi::Kind::MsgBox).isEmpty());
}
