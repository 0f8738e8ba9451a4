/*
 * Checks the table of contents, the navigation bars and the search for the next section, in one
 * file and split over several. openReport() prepares a report; WriteDocToc() then records in
 * ctx.doc.NavState which sections are listed, and FindNextSection() and WriteSectionNavBar() work
 * from that, so the contents must be written first. Sections are numbered 0 to 10 throughout, in
 * the switches, in NavState and in the names of the part files.
 */
#include "sysdoc_fixture.h"

class NavigationTest : public SysDocFixture
{
protected:
    void openReport(bool split, const QString& name = QStringLiteral("System.html"))
    {
        doc->report().env.MultiPartFiles = split;
        ASSERT_TRUE(doc->report().OpenHtmlReport(tmp.filePath(name), true, HtmlReport::Documentation, true));
        doc->report().InitDocSections();
        // Starts after the report is open, so captured() returns just what the test writes from
        // here on.
        capture();
        ctx.doc.DocRunning = true;
    }
    void switches(std::initializer_list<int> on)
    {
        ReportOptions& o = ctx.options.reports;
        // The position in this array is the section number: switches({0, 4}) leaves the site
        // properties and the archive properties. Numbers must lie between 0 and 10, as nothing
        // checks them.
        bool* all[] = {&o.DocInpSiteProp, &o.DocInpUsrList,  &o.DocInpArcTree,  &o.DocInpACLTree,
                       &o.DocInpArchive,  &o.DocInpDenDom,   &o.DocInpPermDom,  &o.DocInpAuthDom,
                       &o.DocInpEtrnDom,  &o.DocInpGrabPop3, &o.DocInpResources};
        for (bool* b : all)
            *b = false;
        for (int k : on)
            *all[k] = true;
    }
};

TEST_F(NavigationTest, SingleFileContentsLinkAnchors)
{
    openReport(false);
    doc->WriteDocToc();
    const QString toc = captured();
    for (const char* a : {"#siteprop", "#usrlist", "#arctree", "#arcacl", "#arcprop", "#denydom", "#permdom",
                          "#authdom", "#etrndom", "#grabpop3", "#resources"})
        EXPECT_TRUE(toc.contains(QStringLiteral("<A href='%1'>").arg(QLatin1String(a)))) << a;
    EXPECT_EQ(doc->FindNextSection(0), QStringLiteral("#usrlist"));
    EXPECT_EQ(doc->report().NavNextIndex, 1);
}

TEST_F(NavigationTest, SplitModeNamesAndContentsLinks)
{
    openReport(true, QStringLiteral("a.b.htm"));
    doc->WriteDocToc();
    // Just the last suffix is split off, so the other dot of a.b.htm survives in a.b_003.htm.
    EXPECT_EQ(doc->report().SectionFileNames.value(3), QStringLiteral("a.b_003.htm"));
    EXPECT_EQ(doc->report().GetSectionFilePath(tmp.filePath(QStringLiteral("a.b.htm")), 3),
              tmp.filePath(QStringLiteral("a.b_003.htm")));
    // Section 0 lies in the main file and is reached by its anchor; section 1 has a file of its
    // own.
    EXPECT_TRUE(captured().contains(QStringLiteral("<A href='#siteprop'>Site Informationen</A>")));
    EXPECT_TRUE(captured().contains(QStringLiteral("<A href='a.b_001.htm'>Benutzerliste</A>")));
}

TEST_F(NavigationTest, BarsLinkBackAndToTheNextListedSection)
{
    // With 0 and 4 on, the bar of section 0 skips 1 to 3 and leads to #arcprop, index 4. From
    // section 4 nothing follows: the name is empty, the index is 12, past the last section, and
    // "&raquo;" is missing. In split mode the double arrow back to System.html appears in the part
    // file of section 1 but not in the main file.
    struct Case
    {
        std::initializer_list<int> on;
        bool split;
        int section;
        QString prev, next;
        QString expectNext; // empty: none
        int expectIndex;
        std::initializer_list<const char*> contains, lacks;
    } cases[] = {
        {{0, 4},
         false,
         0,
         {},
         {},
         QStringLiteral("#arcprop"),
         4,
         {"<A href='#docstrt'>&laquo;</A>", "<A href='#arcprop'>&raquo;"},
         {"&laquo;&laquo;"}},
        {{0, 4},
         false,
         4,
         QStringLiteral("arc6"),
         QStringLiteral("arc8"),
         {},
         12,
         {"<A href='#arc6'> &lt; </A>", "<A href='#arc8'> &gt; </A>"},
         {"&raquo;"}},
        {{0, 1, 4},
         true,
         0,
         {},
         {},
         QStringLiteral("System_001.html"),
         1,
         {"<A href='#docstrt'>&laquo;</A>"},
         {"&laquo;&laquo;"}},
        {{0, 1, 4},
         true,
         1,
         {},
         {},
         QStringLiteral("System_004.html"),
         4,
         {"<A href='System.html'>&laquo;&laquo;</A><BR>", "<A href='System_004.html'>&raquo;</A>"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        switches(c.on);
        openReport(c.split);
        doc->WriteDocToc();
        // Drops the contents just written, so the searches below see the bar alone.
        capture();
        // The single back arrow links to this anchor, which is why the cases expect '#docstrt'.
        ctx.doc.SectionAnchor = QStringLiteral("#docstrt");
        doc->WriteSectionNavBar(c.section, c.prev, c.next);
        EXPECT_EQ(doc->report().NavNextFile, c.expectNext);
        EXPECT_EQ(doc->report().NavNextIndex, c.expectIndex);
        for (const char* s : c.contains)
            EXPECT_TRUE(captured().contains(QString::fromUtf8(s))) << s << "\n" << captured().toStdString();
        for (const char* s : c.lacks)
            EXPECT_FALSE(captured().contains(QString::fromUtf8(s))) << s;
        // Closes the file, as the next round opens a report under the same name.
        doc->report().CloseHtmlReport(false);
    }
}

TEST_F(NavigationTest, DomainGroupOffClearsItsEntries)
{
    openReport(false);
    doc->WriteDocToc();
    // Makes sure that the entry was filled before, so that finding it empty below means something.
    EXPECT_FALSE(ctx.doc.NavState[6].isEmpty());
    ctx.options.reports.DocInpDomains = false;
    capture();
    doc->WriteDocToc();
    // Sections 5 to 8 form the domain group. Its switch overrides their own, which this test does
    // not touch.
    for (int k = 5; k <= 8; ++k)
        EXPECT_TRUE(ctx.doc.NavState[k].isEmpty()) << k;
    EXPECT_FALSE(captured().contains(QStringLiteral("Domains")));
}

TEST_F(NavigationTest, BarOutsideARunWritesNothingButFindsTheNext)
{
    openReport(false);
    doc->WriteDocToc();
    // openReport() had set this to true.
    ctx.doc.DocRunning = false;
    capture();
    doc->WriteSectionNavBar(2, {}, {});
    EXPECT_TRUE(captured().isEmpty());
    // The bar is not written, but the section after 2 is still looked up and stored.
    EXPECT_EQ(doc->report().NavNextIndex, 3);
}

TEST_F(NavigationTest, UserStatisticsContents)
{
    openReport(false);
    // The list alternates a name and a second string, so four strings make two users, numbered
    // from 1.
    doc->WriteUserStatsToc({QStringLiteral("Anna"), QStringLiteral("x"), QStringLiteral("Bernd"), QStringLiteral("y")});
    EXPECT_TRUE(captured().contains(QStringLiteral("<A href='#usr1'>Anna</A>")));
    EXPECT_TRUE(captured().contains(QStringLiteral("<A href='#usr2'>Bernd</A>")));
    EXPECT_FALSE(captured().contains(QStringLiteral("#usr3")));
}
