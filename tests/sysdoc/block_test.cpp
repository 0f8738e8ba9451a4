/*
 * Renders the property block of one archive and the descriptions of its rules, and searches the
 * resulting HTML for expected text. SetUp creates a new sub-archive without rules for each test; a
 * test adds rules or files to it, or changes rights, run state or statistics in the shared ctx,
 * and then renders. The text of a rendering exists between capture() and captured(), so capture()
 * has to precede each write call whose output is examined alone.
 */
#include "sysdoc_fixture.h"

#include "dvhost/dvconstants.h"

class BlockTest : public SysDocFixture
{
protected:
    void SetUp() override
    {
        SysDocFixture::SetUp();
        auto v = tree.admin.GetArchive(tree.vertrieb);
        ASSERT_OK(v);
        auto made = v->CreateSubArchive(QStringLiteral("Regeln"));
        ASSERT_OK(made);
        archive = *made;
        // A failed lookup gives an empty folder or a default DvRules here instead of ending the
        // setup, so such a failure shows up later, in the expectations of the test.
        folder = archive.ArchiveID().value_or(QString());
        rules = archive.Rules().value_or(DvRules());
    }
    // Adds the rule but does not save it: the caller sets its properties first and then calls
    // Save(). Because the function returns a value it cannot use the fatal ASSERT macros, so a
    // failure is recorded and a default DvRule is returned.
    DvRule addRule(const QString& name)
    {
        auto r = rules.Add(name);
        EXPECT_TRUE(r.has_value());
        return r.value_or(DvRule());
    }
    // The index is the archive's number in the run and ends up in its anchor, so block(7) yields
    // arc7. The false means that archives without rules get their block too.
    QString block(int index = 0)
    {
        capture();
        doc->WriteArchivePropertiesBlock(folder, false, index);
        return captured();
    }
    DvArchive archive;
    QString folder;
    DvRules rules;
};

TEST_F(BlockTest, RulesByNameAndRightsGateTheirParts)
{
    // Saved as beta, Alpha, gamma but expected as Alpha, beta, gamma, so a block that listed the
    // rules in the order of creation would fail.
    for (const char* n : {"beta", "Alpha", "gamma"})
        ASSERT_OK(addRule(QString::fromUtf8(n)).Save());
    writeFile(folder + QStringLiteral("/archive.add"), QByteArray(431, '\0'));
    // With 0x10 alone both parts show. Adding 0x200 (0x210) takes away the settings, adding 0x2000
    // (0x2010) takes away the rules, and neither bit touches the other part.
    struct Case
    {
        qint32 rights;
        bool settings, rules;
    } cases[] = {{0x10, true, true}, {0x210, false, true}, {0x2010, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        ctx.session.UserRights = c.rights;
        const QString page = block();
        EXPECT_EQ(page.contains(QStringLiteral("Optionen")), c.settings);
        EXPECT_EQ(page.contains(QStringLiteral("Regeln</B>")), c.rules);
        if (c.rules) {
            // indexOf gives -1 for a missing name, so a > 0 together with a < b < g also proves
            // that all three rules are on the page.
            const qsizetype a = page.indexOf(QStringLiteral(">Alpha<")), b = page.indexOf(QStringLiteral(">beta<")),
                            g = page.indexOf(QStringLiteral(">gamma<"));
            EXPECT_GT(a, 0);
            EXPECT_LT(a, b);
            EXPECT_LT(b, g);
        }
    }
}

TEST_F(BlockTest, AnchorsNeighboursAndLinks)
{
    ctx.doc.DocRunning = true;
    // Made for 10, the table allows the numbers 0 to 9: 7 has neighbours on both sides, 9 has none
    // after it and 0 none before it.
    doc->WorkTable = FlatTable(10);
    const QString page = block(7);
    EXPECT_TRUE(page.contains(QStringLiteral("<A name='arc7'><U>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<A href='#arc6'> &lt; </A>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<A href='#arc8'> &gt; </A>")));
    EXPECT_FALSE(block(9).contains(QStringLiteral("#arc10")));
    EXPECT_FALSE(block(0).contains(QStringLiteral("#arc-1")));
    // Outside a run the same index gets no neighbour links.
    ctx.doc.DocRunning = false;
    EXPECT_FALSE(block(7).contains(QStringLiteral("#arc6")));

    // A link gets no block, nor does a path that names no archive.
    capture();
    doc->WriteArchivePropertiesBlock(tree.adminIn + QStringLiteral("/../nowhere"), false, 0);
    EXPECT_TRUE(captured().isEmpty());
}

TEST_F(BlockTest, SizeComesFromTheStatisticsWhenTheySummedThisFolder)
{
    writeFile(folder + QStringLiteral("/data.bin"), QByteArray(1234567, 'x'));
    // Grouped with dots like the figure below, 1234567 reads 1.234.567. Matching just its start
    // leaves room for other files in the folder: 5432 more bytes, up to 1.239.999, still pass.
    EXPECT_TRUE(block().contains(QStringLiteral("1.23")));
    // The lower-case name must still be recognised as this folder. The sum of 3 GiB, 3221225472
    // bytes, is far from the real size on disk, so finding it shows that the statistics were used.
    ctx.options.reports.ArcStatCurrentName = folder.toLower();
    ctx.options.reports.ArcStatSizeSum = 3.0 * 1024 * 1024 * 1024;
    EXPECT_TRUE(block().contains(QStringLiteral("3.221.225.472&nbsp;&nbsp;("))
                || block().contains(QStringLiteral("3.221.225.472  (")));
    ctx.options.reports.ArcStatCurrentName.clear();
}

TEST_F(BlockTest, OnlyWithRulesSkipsArchivesWithout)
{
    capture();
    doc->WriteArchivePropertiesBlock(folder, true, 0);
    EXPECT_TRUE(captured().isEmpty());
}

TEST_F(BlockTest, RuleDescriptions)
{
    // The leading letters make order by name and order of creation agree, so the indexes 0 to 3
    // passed to describe() mean these four rules either way.
    auto dist = addRule(QStringLiteral("a Verteilen"));
    ASSERT_OK(dist.Save());
    auto both = addRule(QStringLiteral("b Beides"));
    // Forwarding and auto reply are both set, and the description still has to name Auto-Reply.
    ASSERT_OK(both.SetForward(true));
    ASSERT_OK(both.SetAutoReply(true));
    ASSERT_OK(both.SetRouteOnlySubject(true));
    ASSERT_OK(both.Save());
    auto always = addRule(QStringLiteral("c Immer"));
    ASSERT_OK(always.SetRouteAlways(true));
    ASSERT_OK(always.SetNewMessage(true));
    // This rule has just a start date and the next one just an end date. Neither alone is enough
    // for a validity text.
    ASSERT_OK(always.SetValidFrom(QDateTime(QDate(2024, 1, 1), QTime(0, 0))));
    // A destination is what removes the "[nicht definiert]" that the first rule, saved without
    // one, has to show.
    ASSERT_OK(always.SetDestinations({archive}));
    ASSERT_OK(always.Save());
    auto conds = addRule(QStringLiteral("d Bedingungen"));
    ASSERT_OK(conds.SetMiscellaneous(true));
    ASSERT_OK(conds.SetValidUntil(QDateTime(QDate(2030, 1, 1), QTime(0, 0))));
    auto list = conds.Conditions();
    ASSERT_OK(list);
    // Times are seconds since midnight: 30600 is 8 * 3600 + 1800 and shows as 8:30, while 3599, 59
    // minutes and 59 seconds, is rounded up to 1:00. Weekday 0 is Sunday. Combine 0 reads "Und"
    // and 1 reads "Oder".
    struct Cond
    {
        qint32 field;
        DvValue value;
        qint32 combine;
    } cs[] = {{DvCond::TimeOfDay, DvValue::fromInt(30600), 0},
              {DvCond::TimeOfDay, DvValue::fromInt(3599), 1},
              {DvCond::Weekday, DvValue::fromInt(0), 0}};
    for (const Cond& c : cs) {
        auto item = list->Add();
        ASSERT_OK(item);
        ASSERT_OK(item->SetFieldID(DvValue::fromInt(c.field)));
        ASSERT_OK(item->SetOperator(0));
        ASSERT_OK(item->SetCombine(c.combine));
        ASSERT_OK(item->SetValue(c.value));
    }
    ASSERT_OK(conds.Save());

    auto describe = [&](int i) {
        capture();
        doc->WriteRuleDescription(folder, i);
        return captured();
    };
    const QString a = describe(0);
    EXPECT_TRUE(a.contains(QStringLiteral(">Verteilen<")));
    EXPECT_TRUE(a.contains(QStringLiteral("[nicht definiert]")));
    const QString b = describe(1);
    EXPECT_TRUE(b.contains(QStringLiteral(">Auto-Reply<")));
    const QString c = describe(2);
    EXPECT_TRUE(c.contains(QStringLiteral(">Generell umleiten<")));
    EXPECT_FALSE(c.contains(QStringLiteral("G&uuml;ltig von")));
    EXPECT_FALSE(c.contains(QStringLiteral("[nicht definiert]")));
    const QString d = describe(3);
    EXPECT_TRUE(d.contains(QStringLiteral(">Sonstiges<")));
    EXPECT_FALSE(d.contains(QStringLiteral("G&uuml;ltig bis"))) << "no start date: no validity";
    EXPECT_TRUE(d.contains(QStringLiteral(">8:30<")));
    EXPECT_TRUE(d.contains(QStringLiteral(">1:00<")));
    EXPECT_TRUE(d.contains(QStringLiteral(">Sonntag<")));
    EXPECT_LT(d.indexOf(QStringLiteral(" Und ")), d.indexOf(QStringLiteral(" Oder ")));
    // A rule that is not there describes nothing.
    EXPECT_TRUE(describe(9).isEmpty());
}
