/*
 * Checks the positions that the main window's layout code computes, without creating a window. The
 * functions share a ControlLayout, which holds the control rectangles, and a Settings object,
 * which holds the rounded geometry. A reset writes the default geometry to the settings,
 * PlaceAbsolute puts the controls there, and SizeControls then adapts them to a new window size.
 * The expected numbers come from the default 12000 by 9045 window.
 */
#include "common/settings.h"
#include "panes/mainlayout.h"

#include <gtest/gtest.h>

using namespace MainLayout;

namespace {

// VwTop has to be set before the reset, because ResetWindowGeometry leaves it as it is while
// PlaceAbsolute positions the controls from the settings. The top differs by 800 between the
// modes.
struct Fixture
{
    Settings st;
    ControlLayout layout;
    bool savedViewMode = true;

    explicit Fixture(qint16 viewMode = 1)
    {
        st.ViewMode = viewMode;
        st.VwTop = viewMode ? 2040 : 1240;
        ResetWindowGeometry(layout, st, savedViewMode);
        PlaceAbsolute(layout, st);
    }
    // Clamps first, so a size below the minimum reaches SizeControls as the minimum.
    void resize(float w, float h) { SizeControls(layout, st, {clampWidth(w), clampHeight(h), 0, 0}); }
    float left(Ctl c) const { return layout[c].left; }
};

struct Expect
{
    Ctl control;
    float left;
    float top;
    float width;
};

// Compares left, top and width only; the tests check heights separately.
void check(const Fixture& f, std::initializer_list<Expect> rows)
{
    for (const Expect& row : rows) {
        SCOPED_TRACE(ctlName(row.control).toStdString());
        EXPECT_FLOAT_EQ(f.layout[row.control].left, row.left);
        EXPECT_FLOAT_EQ(f.layout[row.control].top, row.top);
        EXPECT_FLOAT_EQ(f.layout[row.control].width, row.width);
    }
}

} // namespace

TEST(MainLayout, DefaultsInFileViewMode)
{
    Fixture f;
    // The left pane covers 90 to 5890 and the right one starts 80 further on, at 5970. Buttons are
    // 330 apart and end flush with their pane: 5605 + 285 = 5890. A strip stops 45 before its
    // neighbouring button, as in 4945 - 45 - 90 = 4810.
    check(f, {{Ctl::LMOXView, 90, 2040, 5800},          {Ctl::RFSView, 5970, 2040, 5800},
              {Ctl::FullPathLMOX, 90, 1665, 5800},      {Ctl::ArcBack, 5605, 1300, 285},
              {Ctl::GoToArcRoot, 5275, 1300, 285},      {Ctl::ArcDirSync, 4945, 1300, 285},
              {Ctl::LMOXMsgRoutView, 4615, 1300, 285},  {Ctl::LMOXPropView, 4285, 1300, 285},
              {Ctl::DirBack, 11485, 1300, 285},         {Ctl::GoToDirRoot, 11155, 1300, 285},
              {Ctl::DirArcSync, 10825, 1300, 285},      {Ctl::MOXFSView, 10825, 1300, 285},
              {Ctl::RMOXMsgRoutView, 10495, 1300, 285}, {Ctl::MoxDeskArc, 10495, 1300, 285},
              {Ctl::RMOXPropView, 10165, 1300, 285},    {Ctl::LMOXTabStrip, 90, 1300, 4810},
              {Ctl::RMOXTabStrip, 5970, 1300, 4480},    {Ctl::RFSTabStrip, 6870, 1300, 3580},
              {Ctl::DrvBox, 5970, 1300, 855},           {Ctl::FilterWarning, 11585, 120, 240}});
    EXPECT_FLOAT_EQ(f.layout[Ctl::LMOXView].height, 5535);
    EXPECT_FLOAT_EQ(f.layout[Ctl::LMOXView].top + f.layout[Ctl::LMOXView].height, 7575);
    // Five tabs on the 4810 wide left strip.
    EXPECT_EQ(f.layout.tabWidth[LeftStrip], 942);

    // The same size again moves nothing and rewrites the geometry.
    const ControlLayout before = f.layout;
    // Resizing to the present size must be a no-op for the controls, or small shifts would add up
    // over repeated resize events.
    f.resize(12000, 9045);
    for (int c = 0; c < kControlCount; ++c) {
        SCOPED_TRACE(ctlName(Ctl(c)).toStdString());
        EXPECT_FLOAT_EQ(f.layout.rect[size_t(c)].left, before.rect[size_t(c)].left);
        EXPECT_FLOAT_EQ(f.layout.rect[size_t(c)].top, before.rect[size_t(c)].top);
        EXPECT_FLOAT_EQ(f.layout.rect[size_t(c)].width, before.rect[size_t(c)].width);
    }
    EXPECT_EQ(f.st.VwWidth, 5800);
    EXPECT_EQ(f.st.VwHeight, 5535);
}

TEST(MainLayout, WiderWindowSharesTheDifference)
{
    Fixture f;
    f.resize(13000, 9045);
    // The window grows by 1000 and each pane by 500. The left pane's buttons and the right pane's
    // left edge therefore move by 500, and the buttons at the right edge by 1000, as DirBack does
    // from 11485 to 12485.
    check(f, {{Ctl::LMOXView, 90, 2040, 6300},
              {Ctl::RMOXView, 6470, 2040, 6300},
              {Ctl::RFSView, 6470, 2040, 6300},
              {Ctl::FullPathRMOX, 6470, 1665, 6300},
              {Ctl::FullPathLMOX, 90, 1665, 6300},
              {Ctl::ArcBack, 6105, 1300, 285},
              {Ctl::LMOXPropView, 4785, 1300, 285},
              {Ctl::DrvBox, 6470, 1300, 855},
              {Ctl::DirBack, 12485, 1300, 285},
              {Ctl::RMOXPropView, 11165, 1300, 285},
              {Ctl::RFSTabStrip, 7370, 1300, 4080},
              {Ctl::FilterWarning, 12585, 120, 240}});
    EXPECT_FLOAT_EQ(f.layout[Ctl::DispItemName].width, 12655);
    EXPECT_EQ(f.st.DnWidth, 12655);
    EXPECT_EQ(f.st.FrmWidth, 13000);
    EXPECT_EQ(f.st.VwrLeft, 6470);
    // The right pane's right edge and the right row moved by the whole difference.
    EXPECT_FLOAT_EQ(f.layout[Ctl::RFSView].right(), 12770);
}

TEST(MainLayout, MinimumSizeAndTallerWindow)
{
    Fixture f;
    f.resize(5000, 3000);
    EXPECT_EQ(f.st.FrmWidth, kMinWindowWidth);
    EXPECT_EQ(f.st.FrmHeight, kMinWindowHeight);
    // The pane lost 1357.5, half of the width difference, so the clamped window is 12000 - 2715 =
    // 9285 wide. The height fell by 3045, from 9045 to 6000.
    EXPECT_FLOAT_EQ(f.layout[Ctl::LMOXView].width, 4442.5f);
    EXPECT_FLOAT_EQ(f.layout[Ctl::LMOXView].height, 2490);
    EXPECT_EQ(f.st.VwWidth, 4442); // halves to even
    EXPECT_EQ(f.st.VwHeight, 2490);

    Fixture g;
    g.resize(12000, 10045);
    // Height goes to the panes and the name box; the rows above stay.
    EXPECT_FLOAT_EQ(g.layout[Ctl::LMOXView].height, 6535);
    EXPECT_FLOAT_EQ(g.layout[Ctl::RPRPView].height, 6535);
    EXPECT_FLOAT_EQ(g.layout[Ctl::ArcBack].top, 1300);
    // The name box stays 105 below the panes: 2040 + 6535 + 105 = 8680.
    EXPECT_EQ(g.st.DnTop, 8680);
}

TEST(MainLayout, ViewModeOneToZero)
{
    Fixture f;
    f.st.ViewMode = 0;
    // Mode 0 moves the rows up by 800, and the panes gain that height: 5535 + 800 = 6335. Their
    // bottom stays at 7575.
    ApplyViewMode(f.layout, f.st, f.savedViewMode);
    EXPECT_FALSE(f.savedViewMode);
    EXPECT_EQ(f.st.VwTop, 1240);
    f.resize(12000, 9045);
    check(f, {{Ctl::LMOXView, 90, 1240, 5800},
              {Ctl::RMOXView, 5970, 1240, 5800},
              {Ctl::FullPathLMOX, 90, 865, 5800},
              {Ctl::ArcBack, 5605, 500, 285},
              {Ctl::DrvBox, 5970, 500, 855},
              // the left strip now ends before the property button
              {Ctl::LMOXTabStrip, 90, 500, 4150},
              {Ctl::RMOXTabStrip, 5970, 500, 4150},
              // without an anchor the file strip keeps its width
              {Ctl::RFSTabStrip, 6870, 500, 3580}});
    EXPECT_FLOAT_EQ(f.layout[Ctl::LMOXView].height, 6335);
    EXPECT_EQ(f.st.VwHeight, 6335);

    // Applying the same mode again changes nothing; an unknown mode neither.
    ApplyViewMode(f.layout, f.st, f.savedViewMode);
    f.st.ViewMode = 7;
    ApplyViewMode(f.layout, f.st, f.savedViewMode);
    EXPECT_FLOAT_EQ(f.layout[Ctl::LMOXView].height, 6335);
    EXPECT_EQ(f.st.VwTop, 1240);
}

TEST(MainLayout, ResetKeepsTopAndFollowsMode)
{
    struct Case
    {
        qint16 mode;
        qint32 height;
        bool saved;
    };
    for (const Case c : {Case{0, 6335, false}, Case{1, 5535, true}, Case{3, 5535, true}}) {
        SCOPED_TRACE(c.mode);
        Settings st;
        ControlLayout layout;
        // Starts with the opposite value, so the check passes only if the reset really writes the
        // flag.
        bool saved = !c.saved;
        st.ViewMode = c.mode;
        // An odd top that must survive, although the height is reset: it follows from the mode and
        // not from VwTop. Mode 3 gets the same values as mode 1.
        st.VwTop = 4711;
        st.FrmWidth = 20000;
        ResetWindowGeometry(layout, st, saved);
        EXPECT_EQ(st.VwHeight, c.height);
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(st.VwTop, 4711);
        EXPECT_EQ(st.FrmWidth, 12000);
        EXPECT_EQ(st.FrmHeight, 9045);
        EXPECT_FLOAT_EQ(layout[Ctl::LMOXView].height, 0); // moves no control
    }
}

TEST(MainLayout, TabWidths)
{
    ControlLayout l;
    l[Ctl::LMOXTabStrip].width = 4810;
    l[Ctl::RMOXTabStrip].width = 100 + 5 * 2.5f; // 2.5 rounds to 2
    l[Ctl::RFSTabStrip].width = 3580;
    l.tabCount = {5, 5, 0};
    l.tabWidth[FileStrip] = 77;
    // Each tab gets (strip width - 100) / count. The right strip gives 12.5 / 5 = 2.5, and the
    // half goes to the even 2. A strip with no tabs is skipped, which also avoids dividing by
    // zero.
    UpdateTabWidths(l);
    EXPECT_EQ(l.tabWidth[LeftStrip], 942);
    EXPECT_EQ(l.tabWidth[RightStrip], 2);
    EXPECT_EQ(l.tabWidth[FileStrip], 77); // no tabs: kept
}
