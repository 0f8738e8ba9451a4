/*
 * Checks the resources section of the documentation and two helpers that classify archives. The
 * broadcast tests fill the broadcast folder through setLists, let section() write and capture the
 * page, and cut out the part between two headings with broadcastPart, so that text elsewhere on
 * the page cannot satisfy a check. setLists has to run before section(), as the page is built from
 * the files found at that time. The last two tests call IsSpecialArchive and IsArchiveLink
 * directly and need no page.
 */
#include "sysdoc_fixture.h"

#include "common/archivetests.h"
#include "platform/text/cp1252.h"

#include <QDir>
#include <QRegularExpression>
#include <functional>
#include <unistd.h>

class ResourcesTest : public SysDocFixture
{
protected:
    QString broadcast() const { return tree.root + QStringLiteral("/resources/broadcast"); }
    void setLists(const QList<std::pair<const char*, QByteArray>>& files)
    {
        // Empties the folder of plain files first, so a page shows just the lists given here and
        // none that the demo tree or an earlier pass left behind; with an empty argument no list
        // remains.
        QDir d(broadcast());
        for (const QString& n : d.entryList(QDir::Files))
            d.remove(n);
        for (const auto& [name, bytes] : files)
            writeFile(d.filePath(QString::fromUtf8(name)), bytes);
    }
    QString section()
    {
        capture();
        doc->WriteResourcesSection();
        return captured();
    }
    /** Everything from the broadcast-lists bar up to the graphics bar. */
    static QString broadcastPart(const QString& page)
    {
        const qsizetype from = page.indexOf(QStringLiteral("Rundsendungen"));
        // The length is the distance between the two headings: with hits at 100 and 900 the result
        // is the 800 characters from 100 on, the first heading included and the second not.
        return page.mid(from, page.indexOf(QStringLiteral("Grafiken")) - from);
    }
};

TEST_F(ResourcesTest, ListsSortedByDescriptionWithTheirFilesAsText)
{
    setLists({{"b.rnd", ";beta\r\n+49 1\r\n+49 2"},
              {"a.rnd", ";Alpha\r\n<script>alert(1)</script>"},
              {"g.rnd", ";gamma"},
              {"e.rnd", ""}});
    const QString part = broadcastPart(section());

    // The overview and the per-list blocks both run Alpha, beta, gamma.
    const qsizetype overview[] = {part.indexOf(QStringLiteral(">Alpha<")), part.indexOf(QStringLiteral(">beta<")),
                                  part.indexOf(QStringLiteral(">gamma<"))};
    EXPECT_TRUE(overview[0] >= 0 && overview[0] < overview[1] && overview[1] < overview[2]) << part.toStdString();
    const qsizetype blocks[] = {part.indexOf(QStringLiteral("<B>Alpha</B>")),
                                part.indexOf(QStringLiteral("<B>beta</B>")),
                                part.indexOf(QStringLiteral("<B>gamma</B>"))};
    EXPECT_TRUE(blocks[0] > overview[2] && blocks[0] < blocks[1] && blocks[1] < blocks[2]);
    EXPECT_TRUE(part.contains(QStringLiteral(";beta<BR>+49 1<BR>+49 2"))) << part.toStdString();
    EXPECT_TRUE(part.contains(QStringLiteral(";Alpha<BR>&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_FALSE(part.contains(QStringLiteral("<script>")));
    EXPECT_FALSE(part.contains(QStringLiteral("Datei kann nicht gelesen werden")));
    // The empty file's block holds a single blank cell, not the text of the list before it.
    const qsizetype emptyHead = part.indexOf(QStringLiteral("e.rnd</B>"));
    ASSERT_GE(emptyHead, 0);
    // Cut at the first table end after the heading, so a blank cell of another list cannot count
    // for this one.
    const QString emptyBlock = part.mid(emptyHead, part.indexOf(QStringLiteral("</TABLE>"), emptyHead) - emptyHead);
    EXPECT_TRUE(emptyBlock.contains(QStringLiteral("'> </FONT></TD>"))) << emptyBlock.toStdString();
}

TEST_F(ResourcesTest, NoLists)
{
    setLists({});
    QString part = broadcastPart(section());
    EXPECT_TRUE(part.contains(QStringLiteral("Keine Rundsendelisten definiert")));
    EXPECT_EQ(part.count(QStringLiteral("<TABLE")), 2) << part.toStdString(); // the bar and the overview only
}

TEST_F(ResourcesTest, AListFileThatCannotBeReadIsSaidSoAndTheRestGoesOn)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> make;
        // Root ignores the mode bits and would read the list normally, so that case is skipped for
        // it. The link case fails for root too: reading a process's memory from offset 0 hits an
        // unmapped address.
        bool needsUnprivileged;
    } cases[] = {
        // Opens, but every read fails.
        {"read error", [](const QString& f) { QFile::link(QStringLiteral("/proc/self/mem"), f); }, false},
        {"no read permission",
         [](const QString& f) {
             // The content is written first; afterwards only owner write is left, so opening the
             // file for reading is refused.
             writeFile(f, ";Gesperrt\r\n+49 3");
             QFile::setPermissions(f, QFileDevice::WriteOwner);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivileged && ::geteuid() == 0)
            continue; // the administrator reads every file
        setLists({{"a.rnd", ";Alpha\r\n+49 1"}, {"z.rnd", ";Zeta\r\n+49 2"}});
        // By name the file falls between a.rnd and z.rnd, so there is a readable list on each side
        // of it.
        const QString unreadable = QDir(broadcast()).filePath(QStringLiteral("m.rnd"));
        c.make(unreadable);
        const QString part = broadcastPart(section());
        QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(unreadable);
        const qsizetype head = part.indexOf(QStringLiteral("m.rnd</B>"));
        ASSERT_GE(head, 0) << part.toStdString();
        const QString block = part.mid(head, part.indexOf(QStringLiteral("</TABLE>"), head) - head);
        EXPECT_TRUE(block.contains(QStringLiteral("Datei kann nicht gelesen werden"))) << block.toStdString();
        EXPECT_EQ(part.count(QStringLiteral("Datei kann nicht gelesen werden")), 1);
        EXPECT_TRUE(part.contains(QStringLiteral(";Alpha<BR>+49 1")));
        EXPECT_TRUE(part.contains(QStringLiteral(";Zeta<BR>+49 2")));
    }
}

TEST_F(ResourcesTest, TitleAnchorNavigationAndStateLeftBehind)
{
    ctx.doc.DocRunning = false;
    // With DocRunning off the section still gets its title and anchor but no back link; the second
    // pass below turns it on and expects the link.
    QString page = section();
    EXPECT_TRUE(page.contains(QStringLiteral("<A name='resources'>Ressourcen "))) << page.left(400).toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("&laquo;")));
    EXPECT_TRUE(page.contains(QStringLiteral("standard.cov")));
    EXPECT_TRUE(page.contains(QStringLiteral("brief.fxt")));
    EXPECT_EQ(ctx.doc.SectionAnchor, QStringLiteral("#resources"));
    EXPECT_EQ(doc->report().ReportBorder, QStringLiteral("2"));
    EXPECT_EQ(doc->report().ReportFontSize, QStringLiteral("2"));

    ctx.doc.DocRunning = true;
    page = section();
    EXPECT_TRUE(page.contains(QStringLiteral("&laquo;")));
}

// ---- archive tests ----

TEST_F(ResourcesTest, SpecialArchiveKinds)
{
    const QString root = rootId();
    const QString common = root + QStringLiteral("/common");
    QDir().mkpath(root + QStringLiteral("/commonwealth"));
    // kind is the expected code: 1 for the root itself, 2 for a path equal to one of the special
    // folders, 3 for one that starts with such a path, 0 for anything else, the empty path
    // included.
    struct Case
    {
        QString path;
        int kind;
    } cases[] = {
        {root.toUpper() + QStringLiteral("/"), 1}, // any case, trailing separator
        {common, 2},                               // own folder: not "below"
        {common + QStringLiteral("/Vertrieb"), 3},
        {root + QStringLiteral("/commonwealth"), 3},          // a plain text prefix, no separator needed
        {root + QStringLiteral("/SYSTEM/DORVAN/DOMAINS"), 2}, // below earlier codes, equal to a later one
        {root + QStringLiteral("/SYSTEM/DORVAN/DOMAINS/NOSEND/x"), 3},
        {root + QStringLiteral("/elsewhere"), 0}, // below the root alone
        {QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(IsSpecialArchive(ctx, c.path), c.kind);
    }
}

TEST_F(ResourcesTest, ArchiveLinkOnlyForLinksThatAreNoRoot)
{
    const QString common = rootId() + QStringLiteral("/common");
    ASSERT_OK(DemoBuilder::addLink(tree.admin, common, tree.vertrieb2024, QStringLiteral("Verweis")));
    auto holder = tree.admin.GetArchiveByDir(common);
    ASSERT_OK(holder);
    auto subs = holder->SubArchives();
    ASSERT_OK(subs);
    // Without this flag the loop would pass unnoticed if the link were not listed.
    bool sawLink = false;
    for (int i = 0; i < subs->Count(); ++i) {
        auto sub = subs->Item(i);
        ASSERT_OK(sub);
        SCOPED_TRACE(sub->DisplayName().value_or(QString()).toStdString());
        const bool verweis = sub->DisplayName().value_or(QString()) == QStringLiteral("Verweis");
        sawLink |= verweis;
        // Compares with IsLink() for each entry; the extra check below pins the known link to
        // true, so the two cannot both be wrong with false.
        EXPECT_EQ(IsArchiveLink(*sub), sub->IsLink());
        if (verweis) {
            EXPECT_TRUE(IsArchiveLink(*sub));
        }
    }
    EXPECT_TRUE(sawLink);
    EXPECT_FALSE(IsArchiveLink(ctx.session.RootArchive));
    EXPECT_FALSE(IsArchiveLink(DvArchive())); // unreadable: no link
}
