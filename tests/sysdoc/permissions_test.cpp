/*
 * Checks how the folder permissions of an archive are written as HTML, against real ACL entries
 * set on the demo tree. Each test picks a backend number, calls capture(), runs a writer of doc
 * and compares the text that captured() returns. Tests that need an ACL call setAcl first and skip
 * themselves when it reports false.
 */
#include "sysdoc_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

class PermissionsTest : public SysDocFixture
{
protected:
    // Gives the folder a named-user entry; false when setfacl is missing or the file system has no ACLs.
    bool setAcl(const QString& folder, const QString& spec)
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/setfacl")).isExecutable())
            return false;
        // execute() returns a negative number when the program cannot start or crashes, so
        // comparing with 0 covers those as well as a failing exit code.
        return QProcess::execute(QStringLiteral("/usr/bin/setfacl"), {QStringLiteral("-m"), spec, folder}) == 0;
    }
};

TEST_F(PermissionsTest, FolderTableInAccountOrderWithLineBreaks)
{
    if (!setAcl(tree.vertrieb, QStringLiteral("u:nobody:r-x,g::r--,o::r--")))
        GTEST_SKIP() << "no setfacl or no ACL support here";
    ctx.session.ServerBackendType = 0;
    ctx.settings.AdminGroup = QStringLiteral("root");
    capture();
    doc->WriteFolderPermissions(tree.vertrieb + QStringLiteral("/"));
    const QString page = captured();
    ASSERT_TRUE(page.contains(QStringLiteral("Filesystem-Berechtigungen"))) << page.toStdString();
    const qsizetype jeder = page.indexOf(QStringLiteral(">Jeder<")), nobody = page.indexOf(QStringLiteral(">nobody<")),
                    root = page.indexOf(QStringLiteral(">root<"));
    // indexOf gives -1 for a missing name; with jeder above 0 and the two comparisons below, all
    // three names must be present.
    EXPECT_GT(jeder, 0);
    EXPECT_LT(jeder, nobody);
    EXPECT_LT(nobody, root);
    EXPECT_EQ(page.count(QStringLiteral(">Zulassen<")), 4);
    EXPECT_TRUE(page.contains(QStringLiteral("Vollzugriff")));
    EXPECT_TRUE(page.contains(QStringLiteral("Ordner auflisten /Daten lesen<BR>")));
    EXPECT_EQ(doc->ACLList, QStringList{QString()});
}

TEST_F(PermissionsTest, SectionRowsStartWithTheArchivePath)
{
    if (!setAcl(tree.vertrieb, QStringLiteral("u:nobody:r-x")))
        GTEST_SKIP() << "no setfacl or no ACL support here";
    ctx.session.ServerBackendType = 0;
    ctx.doc.DocRunning = true;
    capture();
    ASSERT_TRUE(doc->WriteArchiveACLSection(tree.vertrieb, false, true, true));
    const QString page = captured();
    EXPECT_TRUE(page.contains(QStringLiteral("<A name='arcacl'>")));
    EXPECT_GE(page.count(QStringLiteral("Vertrieb</FONT>")), 4);
    EXPECT_EQ(doc->WorkTable.size(), 1);
}

TEST_F(PermissionsTest, OtherBackendsWriteOnlyTheBars)
{
    ctx.session.ServerBackendType = 2;
    ctx.doc.DocRunning = true;
    capture();
    EXPECT_FALSE(doc->WriteArchiveACLSection(tree.vertrieb, false, true, true));
    EXPECT_TRUE(captured().contains(QStringLiteral("<A name='arcacl'>")));
    EXPECT_FALSE(captured().contains(QStringLiteral("Filesystem-")));
    // A new capture drops the earlier page, otherwise the bars written above would still be there
    // and isEmpty() could not hold.
    capture();
    doc->WriteFolderPermissions(tree.vertrieb);
    EXPECT_TRUE(captured().isEmpty());
    capture();
    // Only the second argument differs from the first call, and with it set even the bars are left
    // out.
    EXPECT_FALSE(doc->WriteArchiveACLSection(tree.vertrieb, true, true, true));
    EXPECT_TRUE(captured().isEmpty());
}
