/*
 * Checks how the view settings decide which controls show, where two of them stand and what
 * pictures and tool tips they carry, and how header clicks, the rule view switch and double-clicks
 * on status panels change the state. The mode tests build a Modes, change its settings where
 * needed, call run() and read the results from vc, layout, sort and st. Settings keep one sort
 * order for the message view and another for the rule view, while PaneSortState holds the one in
 * force; several tests check that the two stay in step.
 */
#include "common/settings.h"
#include "panes/viewmodes.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

using MainLayout::Ctl;

namespace {

// Bundles what InitViewModeState works on. The constructor sets the geometry and the mode flags,
// and run() is separate so that a test can change more settings in between.
struct Modes
{
    Settings st;
    MainLayout::ControlLayout layout;
    ViewControls vc;
    PaneSortState sort;

    Modes(qint16 viewMode, qint16 left, qint16 right, bool tabs = true)
    {
        st.ViewMode = viewMode;
        st.VwTop = 2040;
        st.VwWidth = 5800;
        st.VwHeight = 5535;
        st.VwlLeft = 90;
        st.VwrLeft = 5970;
        st.DnWidth = 11655;
        st.DnTop = 7680;
        st.ViewTabs = tabs;
        st.LMOXViewMode = left;
        st.RMOXViewMode = right;
        // Has to come after the geometry above, as the places are worked out from it; run() then
        // moves controls within this layout.
        MainLayout::PlaceAbsolute(layout, st);
    }
    // The default rights leave out 0x2000, the bit that forbids the rule view.
    void run(qint32 rights = 0x10) { InitViewModeState(vc, layout, st, sort, rights); }
};

} // namespace

TEST(ViewModes, FourCombinations)
{
    // columns: file view, both archive lists, left properties, right properties
    struct Row
    {
        Ctl control;
        std::array<int, 4> shown; // 1 shown, 0 hidden, -1 kept
    };
    const Row rows[] = {
        {Ctl::LMOXView, {1, 1, 0, 1}},        {Ctl::LPRPView, {0, 0, 1, 0}},        {Ctl::RMOXView, {0, 1, 1, 0}},
        {Ctl::RPRPView, {-1, 0, 0, 1}},       {Ctl::RFSView, {1, 0, 0, 0}},         {Ctl::LMOXTabStrip, {1, 1, 1, 1}},
        {Ctl::RMOXTabStrip, {0, 1, 1, 1}},    {Ctl::RFSTabStrip, {1, 0, 0, 0}},     {Ctl::FullPathLMOX, {1, 1, 0, -1}},
        {Ctl::FullPathRMOX, {0, 1, 1, 0}},    {Ctl::FullPathFS, {1, 0, 0, 0}},      {Ctl::DrvBox, {1, 0, 0, 0}},
        {Ctl::LMOXMsgRoutView, {0, 1, 0, 1}}, {Ctl::RMOXMsgRoutView, {0, 1, 1, 0}}, {Ctl::LMOXPropView, {0, 1, 1, 0}},
        {Ctl::RMOXPropView, {0, 1, 0, 1}},    {Ctl::MOXFSView, {1, 1, 1, 0}},       {Ctl::MoxDeskArc, {1, 0, 0, 0}},
        {Ctl::ArcDirSync, {1, 1, 0, 1}},      {Ctl::GoToArcRoot, {1, 1, 0, 1}},     {Ctl::ArcBack, {1, 1, 0, 1}},
        {Ctl::DirArcSync, {1, 0, 0, 0}},      {Ctl::GoToDirRoot, {1, 1, 1, 0}},     {Ctl::DirBack, {1, 1, 1, 0}},
    };
    // ViewMode, LMOXViewMode and RMOXViewMode of the four modes. The order has to match the
    // columns of the table above, since m indexes both.
    const std::array<std::array<qint16, 3>, 4> flags{{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Both starting states are needed: they prove that a -1 really keeps what was there, and they
    // catch a control that the code forgets to set but that happens to start out right.
    for (bool before : {false, true}) {
        for (size_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(testing::Message() << "mode " << m << " previous visibility " << before);
            Modes x(flags[m][0], flags[m][1], flags[m][2]);
            x.vc.visible.fill(before);
            x.run();
            for (const Row& r : rows) {
                SCOPED_TRACE(MainLayout::ctlName(r.control).toStdString());
                // RPRPView in the file view, for example, has -1: it is expected shown when the
                // run began with everything visible and hidden when it began with nothing visible.
                const bool expected = r.shown[m] < 0 ? before : r.shown[m] == 1;
                EXPECT_EQ(x.vc.isShown(r.control), expected);
            }
            EXPECT_EQ(x.vc.DriveBar, m == 0);
            EXPECT_EQ(x.vc.IndexCommands, m == 0);
            EXPECT_EQ(x.vc.LinkImage, m == 0 ? u"Link" : u"ALink");
            EXPECT_EQ(x.vc.picture[size_t(Ctl::MOXFSView)], m == 0 ? u"AArchive" : u"IconFolderClosed");
            EXPECT_EQ(x.vc.toolTip[size_t(Ctl::MOXFSView)], m == 0 ? u"Archiv-Ansicht" : u"Datei-Ansicht");
        }
    }
}

TEST(ViewModes, PropertyButtonsMoveAndChangePicture)
{
    // The three cases differ in the property flags alone, so a changed place or picture comes from
    // them.
    Modes both(0, 0, 0);
    both.run();
    EXPECT_FLOAT_EQ(both.layout[Ctl::LMOXPropView].left, 4285);
    EXPECT_EQ(both.vc.picture[size_t(Ctl::LMOXPropView)], u"IconProperties");
    EXPECT_EQ(both.vc.toolTip[size_t(Ctl::RMOXPropView)], u"Eigenschaften-Ansicht");

    Modes left(0, 1, 0);
    left.run();
    EXPECT_FLOAT_EQ(left.layout[Ctl::LMOXPropView].left, 5605); // right end of the left pane
    EXPECT_EQ(left.vc.picture[size_t(Ctl::LMOXPropView)], u"IconBrws");
    EXPECT_EQ(left.vc.toolTip[size_t(Ctl::LMOXPropView)], u"Archivbrowser-Ansicht");

    Modes right(0, 0, 1);
    right.run();
    // 5970 + 5800 - 285: as far from the right edge of its pane as the left button is, which
    // stands at 90 + 5800 - 285 = 5605.
    EXPECT_FLOAT_EQ(right.layout[Ctl::RMOXPropView].left, 11485);
    EXPECT_EQ(right.vc.picture[size_t(Ctl::RMOXPropView)], u"IconBrws");
}

TEST(ViewModes, FileViewResetsTheLeftFlags)
{
    // Starts from flags that do not fit the file view: left properties and left rules both
    // switched on.
    Modes x(1, 1, 0);
    x.st.LMOXViewModeRouting = 1;
    x.st.LMOXSortingMode = 3;
    x.st.LMOXRoutingSortingMode = 8;
    x.run();
    EXPECT_EQ(x.st.LMOXViewMode, 0);
    EXPECT_EQ(x.st.LMOXViewModeRouting, 0);
    // The message view's column 3, not the rule view's 8: the routing flag is cleared before the
    // sort order is picked from the settings.
    EXPECT_EQ(x.sort.LeftSortColumn, 3);
    EXPECT_EQ(x.vc.picture[size_t(Ctl::LMOXMsgRoutView)], u"IconForwarding");
    EXPECT_EQ(x.vc.toolTip[size_t(Ctl::LMOXMsgRoutView)], u"Regelansicht");
}

TEST(ViewModes, DenyBitForcesMessageView)
{
    // Same settings with and without 0x2000. Both sides start in the rule view, so the bit has to
    // switch each of them back.
    for (qint32 rights : {0x10, 0x2010}) {
        SCOPED_TRACE(rights);
        Modes x(0, 0, 0);
        x.st.LMOXViewModeRouting = 1;
        x.st.RMOXViewModeRouting = 1;
        // The two orders differ in column and direction (7 descending, 2 ascending), so the checks
        // below can tell which one was taken.
        x.st.RMOXRoutingSortingMode = 7;
        x.st.RMOXRoutingSortingDirection = false;
        x.st.RMOXSortingMode = 2;
        x.st.RMOXSortingDirection = true;
        x.run(rights);
        const bool denied = rights & 0x2000;
        EXPECT_EQ(x.st.LMOXViewModeRouting, denied ? 0 : 1);
        EXPECT_EQ(x.st.RMOXViewModeRouting, denied ? 0 : 1);
        EXPECT_EQ(x.sort.RightSortColumn, denied ? 2 : 7);
        EXPECT_EQ(x.sort.RightSortDirection, denied);
        EXPECT_EQ(x.vc.toolTip[size_t(Ctl::RMOXMsgRoutView)], denied ? u"Regelansicht" : u"Nachrichtenansicht");
        EXPECT_EQ(x.vc.picture[size_t(Ctl::RMOXMsgRoutView)], denied ? u"IconForwarding" : u"IMail");
    }
}

TEST(ViewModes, NoTabsHidesEveryStrip)
{
    // The four modes again, now without tabs: the setting wins over the mode, even for strips the
    // mode would show.
    for (auto flags : {std::array<qint16, 3>{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        Modes x(flags[0], flags[1], flags[2], false);
        x.run();
        for (Ctl c : {Ctl::LMOXTabStrip, Ctl::RMOXTabStrip, Ctl::RFSTabStrip})
            EXPECT_FALSE(x.vc.isShown(c)) << MainLayout::ctlName(c).toStdString();
    }
}

TEST(ViewModes, RoutingSwitchKeepsEachViewsOrder)
{
    Settings st;
    PaneSortState sort;
    // Two different orders: messages by column 2 descending, rules by key 8 ascending.
    st.LMOXSortingMode = 2;
    st.LMOXSortingDirection = false;
    st.LMOXRoutingSortingMode = 8;
    st.LMOXRoutingSortingDirection = true;
    SetRoutingView(st, sort, Side::Left, true);
    EXPECT_EQ(st.LMOXViewModeRouting, 1);
    EXPECT_EQ(sort.LeftSortColumn, 8);
    // Position 2 of the rule view stands for key 8, which is already in force, so the click turns
    // the direction round and stores it with the rule view's settings.
    ArchiveHeaderClick(st, sort, Side::Left, 2, 4); // "Aktiv" again: descending
    EXPECT_FALSE(st.LMOXRoutingSortingDirection);
    SetRoutingView(st, sort, Side::Left, false);
    EXPECT_EQ(st.LMOXViewModeRouting, 0);
    EXPECT_EQ(sort.LeftSortColumn, 2);
    EXPECT_FALSE(sort.LeftSortDirection);
    EXPECT_EQ(st.LMOXSortingMode, 2); // untouched by the click in the rule view
}

TEST(Columns, CaptionsAndWidths)
{
    EXPECT_EQ(ColumnCaptions(ListKind::Archive, true), (QStringList{"Regel", "Aktiv", "Wert", "Ziel"}));
    // Back from the rule view the fifth column "An" is there again, 0.2 W wide.
    const QStringList message = ColumnCaptions(ListKind::Archive, false);
    ASSERT_EQ(message.size(), 5);
    EXPECT_EQ(message[4], "An");
    // 80 go off for the margin: 5880 - 80 = 5800, and 0.2 * 5800 = 1160. Together the five columns
    // take 1.2 times that width, so the list is wider than its pane.
    const auto widths = ColumnWidths(ListKind::Archive, false, 5880);
    ASSERT_EQ(widths.size(), 5u);
    EXPECT_FLOAT_EQ(widths[4], 1160);
    float sum = 0;
    for (float w : widths)
        sum += w;
    EXPECT_NEAR(sum, 1.2f * 5800, 0.01);

    EXPECT_EQ(ColumnWidths(ListKind::Archive, true, 5880).size(), 4u);
    // 0.15 * 5800; the rule view takes off the same margin as the message view.
    EXPECT_FLOAT_EQ(ColumnWidths(ListKind::Archive, true, 5880)[1], 870);
    // No margin here: 0.3 * 1000. The file list below does have one: 0.4 * (1080 - 80) = 400.
    EXPECT_FLOAT_EQ(ColumnWidths(ListKind::Property, false, 1000)[0], 300); // full width
    EXPECT_FLOAT_EQ(ColumnWidths(ListKind::Files, false, 1080)[0], 400);
    EXPECT_EQ(ColumnCaptions(ListKind::Files, false), (QStringList{"Name", "Datum", "Größe"}));
    EXPECT_EQ(ColumnCaptions(ListKind::Property, false)[3], "Verknüpfung");
    // 50 - 80 would be negative; the width stops at 0.
    EXPECT_FLOAT_EQ(ColumnWidths(ListKind::Files, false, 50)[0], 0); // narrower than its margin
}

TEST(Sorting, ArchiveClicks)
{
    Settings st;
    PaneSortState sort;
    st.LMOXViewModeRouting = 0;
    // A click and the state expected after it. Steps build on each other, so their order matters:
    // a repeated column turns the direction round, and a refused click has to show the values of
    // the step before.
    struct Step
    {
        int position;
        qint32 count;
        qint32 column;
        bool ascending;
    };
    const Step steps[] = {
        {2, 10, 2, true},                     // first click: ascending (oldest first)
        {2, 10, 2, false},                    // second: descending
        {2, 10, 2, true},                     // third: ascending again
        {5, 10, 4, true},                     // "An" stores key 4
        {4, 10, 5, true},                     // "Attachments/Link" stores key 5
        {3, 0, 5, true},                      // only archives listed: nothing changes
        {1, 0, 1, true},                      // the first column always sorts
        {1, 0, 1, false},  {6, 10, 1, false}, // no such column
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "position " << s.position);
        ArchiveHeaderClick(st, sort, Side::Left, s.position, s.count);
        EXPECT_EQ(sort.LeftSortColumn, s.column);
        EXPECT_EQ(sort.LeftSortDirection, s.ascending);
        EXPECT_EQ(st.LMOXSortingMode, s.column);
        EXPECT_EQ(st.LMOXSortingDirection, s.ascending);
    }
    // The way back from stored key to column position: 4 and 5 change places, and the rule view's
    // key 8 belongs to position 2.
    EXPECT_EQ(ArchiveSortColumn(4), 5);
    EXPECT_EQ(ArchiveSortColumn(5), 4);
    EXPECT_EQ(ArchiveSortColumn(8), 2);

    // Rule view on the right: columns map to keys 1, 8, 6, 7.
    st.RMOXViewModeRouting = 1;
    // The left side was sorted above with its own settings; here the right side's rule flag
    // decides, and the key goes to the rule view's setting.
    for (auto [position, key] : {std::pair{2, 8}, {3, 6}, {4, 7}}) {
        ArchiveHeaderClick(st, sort, Side::Right, position, 3);
        EXPECT_EQ(sort.RightSortColumn, key);
        EXPECT_EQ(st.RMOXRoutingSortingMode, key);
    }
    // The rule view has four columns, so a fifth has no key.
    EXPECT_FALSE(ArchiveSortKey(5, true, 3).has_value());
}

TEST(Sorting, FileClicks)
{
    Settings st;
    st.FSSortingMode = 1;
    st.FSSortingDirection = true;
    struct Step
    {
        int position;
        qint32 mode;
        bool ascending;
    };
    // Starting from column 1 ascending. The same column again turns the direction round; going to
    // 2 or 3 keeps it, so 2 begins descending and 3 ascending. The last step, from 3 descending
    // back to 1, gives ascending.
    for (const Step& s : {Step{1, 1, false}, Step{2, 2, false}, Step{2, 2, true}, Step{3, 3, true}, Step{3, 3, false},
                          Step{1, 1, true}}) {
        SCOPED_TRACE(s.position);
        EXPECT_TRUE(FileHeaderClick(st, s.position));
        EXPECT_EQ(st.FSSortingMode, s.mode);
        EXPECT_EQ(st.FSSortingDirection, s.ascending);
    }
    // A position without a column returns false and leaves the stored mode alone.
    EXPECT_FALSE(FileHeaderClick(st, 4));
    EXPECT_EQ(st.FSSortingMode, 1);
}

TEST(StatusBar, UserLevels)
{
    struct Case
    {
        qint32 rights;
        const char* level;
    };
    // Admin takes 0x1000 together with 0x10, and 0x2000 on top takes it away again. 0x200 gives
    // StdUsr with or without 0x10, but not once 0x1000 is set as well; the remaining cases, 0
    // among them, give AdvUsr.
    for (const Case c : {Case{0x1010, "Admin"}, Case{0x3010, "AdvUsr"}, Case{0x200, "StdUsr"}, Case{0x0, "AdvUsr"},
                         Case{0x1200, "AdvUsr"}, Case{0x210, "StdUsr"}, Case{0x10, "AdvUsr"}}) {
        SCOPED_TRACE(c.rights);
        EXPECT_EQ(UserLevelText(c.rights), QString::fromLatin1(c.level));
    }
}

TEST(StatusBar, PanelDoubleClick)
{
    bool left = true, right = false;
    // With 0 as the second argument the flag ends up true from either start and nothing is to be
    // refreshed; with 100 it flips and the pane of that side is named.
    EXPECT_EQ(StatusPanelDoubleClick(2, 0, left, right), PanelRefresh::None);
    EXPECT_TRUE(left);
    left = false;
    EXPECT_EQ(StatusPanelDoubleClick(2, 0, left, right), PanelRefresh::None);
    EXPECT_TRUE(left);
    EXPECT_EQ(StatusPanelDoubleClick(2, 100, left, right), PanelRefresh::Left);
    EXPECT_FALSE(left);
    EXPECT_EQ(StatusPanelDoubleClick(2, 100, left, right), PanelRefresh::Left);
    EXPECT_TRUE(left);
    EXPECT_EQ(StatusPanelDoubleClick(3, 100, left, right), PanelRefresh::Right);
    EXPECT_TRUE(right);
    // Panels other than 2 and 3 change neither flag.
    for (int panel : {1, 4, 5, 6})
        EXPECT_EQ(StatusPanelDoubleClick(panel, 100, left, right), PanelRefresh::None);
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
}
