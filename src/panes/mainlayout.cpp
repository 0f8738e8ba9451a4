/*
 * Computes the main window's control rectangles in twips and keeps them in step with the geometry
 * values in Settings. PlaceAbsolute sets positions from the settings, while SizeControls shifts
 * the existing rectangles by the change in window size and writes the result back. Both finish by
 * centring the wait labels and fitting the tab strips to the buttons beside them. ApplyViewMode
 * changes the pane top and height for the view mode, and SizeControls then carries these to the
 * other panes and the rows above them.
 */
#include "panes/mainlayout.h"

#include "common/settings.h"

#include <cfenv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace MainLayout {

namespace {

constexpr float kTabRowAbove = 740;
constexpr float kPathRowAbove = 375;
constexpr float kPathHeight = 300;
constexpr float kButton = 285;
// One button of 285 plus a gap of 45.
constexpr float kSlot = 330;
constexpr float kStripGap = 45;
// The drive box starts at the same left edge and is 855 wide, which leaves a gap of 45 before the
// file strip.
constexpr float kFileStripOffset = 900;
constexpr float kStripMargin = 100;
constexpr float kWarningFromRight = 185;
constexpr float kModeShift = 800;

constexpr std::array<Ctl, 12> kSmallButtons{
    Ctl::ArcBack,     Ctl::GoToArcRoot, Ctl::ArcDirSync, Ctl::LMOXMsgRoutView, Ctl::LMOXPropView, Ctl::DirBack,
    Ctl::GoToDirRoot, Ctl::DirArcSync,  Ctl::MOXFSView,  Ctl::RMOXMsgRoutView, Ctl::RMOXPropView, Ctl::MoxDeskArc};
// Indexed by the Strip values, so the order has to match that enum.
constexpr std::array<Ctl, 3> kStrips{Ctl::LMOXTabStrip, Ctl::RMOXTabStrip, Ctl::RFSTabStrip};

/** The button a strip ends before, by view mode; Count for a strip that keeps its width. */
Ctl anchorOf(int strip, qint16 viewMode)
{
    // The strips end before the leftmost button used as their limit in each mode. The file strip
    // has no limit in mode 0, so its width is left alone there.
    const bool files = viewMode != 0;
    switch (strip) {
    case LeftStrip: return files ? Ctl::ArcDirSync : Ctl::LMOXPropView;
    case RightStrip: return files ? Ctl::MoxDeskArc : Ctl::RMOXPropView;
    default: return files ? Ctl::MoxDeskArc : Ctl::Count;
    }
}

void centreWaitLabels(ControlLayout& l)
{
    const Rect& lv = l[Ctl::LMOXView];
    const Rect& fv = l[Ctl::RFSView];
    // A view at top 1240 with height 6335 and a label of height 360 puts the label's top at 1240 +
    // 3167.5 - 180 = 4227.5.
    l[Ctl::L_LMOXWait].top = lv.top + lv.height / 2 - l[Ctl::L_LMOXWait].height / 2;
    l[Ctl::L_RFSWait].top = fv.top + fv.height / 2 - l[Ctl::L_RFSWait].height / 2;
    l[Ctl::L_LMOXWait].left = lv.left + lv.width / 2 - l[Ctl::L_LMOXWait].width / 2;
    l[Ctl::L_RFSWait].left = fv.left + fv.width / 2 - l[Ctl::L_RFSWait].width / 2;
}

void stripsAndWarning(ControlLayout& l, qint16 viewMode)
{
    for (int s = 0; s < StripCount; ++s) {
        const Ctl anchor = anchorOf(s, viewMode);
        if (anchor == Ctl::Count)
            continue;
        // In mode 0 with the standard geometry LMOXPropView stands at 4285 and the left strip at
        // 90, so the strip becomes 4285 - 90 - 45 = 4150 wide.
        const float width = l[anchor].left - l[kStrips[size_t(s)]].left - kStripGap;
        if (width >= 0) // a negative width is refused by the control
            l[kStrips[size_t(s)]].width = width;
    }
    // Has to follow the loop, because the tab widths are derived from the strip widths just set.
    UpdateTabWidths(l);
    const Rect& rv = l[Ctl::RMOXView];
    l[Ctl::FilterWarning].left = rv.left + rv.width - kWarningFromRight;
}

} // namespace

QString ctlName(Ctl c)
{
    // Listed in the order of the Ctl enum, which supplies the index. A new control needs its name
    // at the same place here, and Ctl::Count itself is not a valid argument.
    static const std::array<QString, kControlCount> names{
        u"LMOXView"_s,     u"RMOXView"_s,        u"RFSView"_s,         u"LPRPView"_s,     u"RPRPView"_s,
        u"FullPathLMOX"_s, u"FullPathRMOX"_s,    u"FullPathFS"_s,      u"DispItemName"_s, u"DrvBox"_s,
        u"LMOXTabStrip"_s, u"RMOXTabStrip"_s,    u"RFSTabStrip"_s,     u"ArcBack"_s,      u"GoToArcRoot"_s,
        u"ArcDirSync"_s,   u"LMOXMsgRoutView"_s, u"LMOXPropView"_s,    u"DirBack"_s,      u"GoToDirRoot"_s,
        u"DirArcSync"_s,   u"MOXFSView"_s,       u"RMOXMsgRoutView"_s, u"RMOXPropView"_s, u"MoxDeskArc"_s,
        u"L_LMOXWait"_s,   u"L_RFSWait"_s,       u"FilterWarning"_s};
    return names[size_t(c)];
}

ControlLayout::ControlLayout()
{
    // Sizes the window's definition gives before any layout.
    (*this)[Ctl::DispItemName] = {120, 7680, 11655, 240};
    (*this)[Ctl::L_LMOXWait].width = 1800;
    (*this)[Ctl::L_LMOXWait].height = 360;
    (*this)[Ctl::L_RFSWait].width = 1800;
    (*this)[Ctl::L_RFSWait].height = 360;
    (*this)[Ctl::FilterWarning] = {0, 120, 240, 240};
    (*this)[Ctl::DrvBox].width = 855;
}

qint32 roundTwips(double value)
{
    // Banker's rounding, as the stored geometry has always been rounded.
    const int old = std::fegetround();
    // nearbyint follows the thread's current rounding mode, so the mode is set for this call and
    // put back afterwards. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(old);
    // A value outside the 32-bit range gives 0 instead of being clamped to the nearest limit.
    if (r > 2147483647.0 || r < -2147483648.0)
        return 0;
    return qint32(r);
}

void UpdateTabWidths(ControlLayout& l)
{
    for (int s = 0; s < StripCount; ++s) {
        if (l.tabCount[size_t(s)] <= 0)
            continue; // no tabs: the fixed width stays
        // A strip 4150 wide with five tabs gives (4150 - 100) / 5 = 810. A result outside the
        // 16-bit range leaves the previous tab width in place.
        const qint32 w = roundTwips((l[kStrips[size_t(s)]].width - kStripMargin) / l.tabCount[size_t(s)]);
        if (w < -32768 || w > 32767)
            continue;
        l.tabWidth[size_t(s)] = w;
    }
}

void PlaceAbsolute(ControlLayout& l, const Settings& st)
{
    // The views come first, since the buttons, strips and labels below take their positions from
    // them.
    const float vwWidth = float(st.VwWidth);
    for (Ctl c : {Ctl::LMOXView, Ctl::RFSView, Ctl::RMOXView, Ctl::LPRPView, Ctl::RPRPView, Ctl::FullPathLMOX,
                  Ctl::FullPathRMOX, Ctl::FullPathFS})
        l[c].width = vwWidth;
    l[Ctl::LMOXView].height = float(st.VwHeight);
    for (Ctl c : {Ctl::RFSView, Ctl::RMOXView, Ctl::LPRPView, Ctl::RPRPView})
        l[c].height = l[Ctl::LMOXView].height;
    const float top = float(st.VwTop);
    for (Ctl c : {Ctl::LMOXView, Ctl::RFSView, Ctl::RMOXView, Ctl::LPRPView, Ctl::RPRPView})
        l[c].top = top;
    for (Ctl c : {Ctl::FullPathLMOX, Ctl::FullPathRMOX, Ctl::FullPathFS}) {
        l[c].top = top - kPathRowAbove;
        l[c].height = kPathHeight;
    }
    for (Ctl c : {Ctl::LMOXView, Ctl::LPRPView, Ctl::FullPathLMOX})
        l[c].left = float(st.VwlLeft);
    for (Ctl c : {Ctl::RFSView, Ctl::RMOXView, Ctl::RPRPView, Ctl::FullPathFS, Ctl::FullPathRMOX})
        l[c].left = float(st.VwrLeft);
    l[Ctl::DispItemName].width = float(st.DnWidth);
    l[Ctl::DispItemName].top = float(st.DnTop);
    l[Ctl::DrvBox].left = float(st.VwrLeft);
    l[Ctl::DrvBox].top = top - kTabRowAbove;
    for (Ctl c : kStrips)
        l[c].top = top - kTabRowAbove;
    for (Ctl c : kSmallButtons)
        l[c].top = top - kTabRowAbove;
    l[Ctl::DrvBox].height = kButton;
    for (Ctl c : kStrips)
        l[c].height = kButton;
    // The widths must be set before the rows are chained, because ArcBack and DirBack are placed
    // by right edge minus width.
    for (Ctl c : kSmallButtons) {
        l[c].width = kButton;
        l[c].height = kButton;
    }
    l[Ctl::LMOXTabStrip].left = l[Ctl::LMOXView].left;
    l[Ctl::RMOXTabStrip].left = l[Ctl::RMOXView].left;
    l[Ctl::RFSTabStrip].left = l[Ctl::RMOXView].left + kFileStripOffset;

    // Chained from the right edge towards the left, each button one slot before the last. With a
    // view from 90 to 5890, ArcBack lands at 5605, GoToArcRoot at 5275 and LMOXPropView at 4285.
    l[Ctl::ArcBack].left = l[Ctl::LMOXView].right() - l[Ctl::ArcBack].width;
    l[Ctl::GoToArcRoot].left = l[Ctl::ArcBack].left - kSlot;
    l[Ctl::ArcDirSync].left = l[Ctl::GoToArcRoot].left - kSlot;
    l[Ctl::LMOXMsgRoutView].left = l[Ctl::ArcDirSync].left - kSlot;
    l[Ctl::LMOXPropView].left = l[Ctl::LMOXMsgRoutView].left - kSlot;

    l[Ctl::DirBack].left = l[Ctl::RFSView].right() - l[Ctl::DirBack].width;
    l[Ctl::GoToDirRoot].left = l[Ctl::DirBack].left - kSlot;
    l[Ctl::DirArcSync].left = l[Ctl::GoToDirRoot].left - kSlot;
    // Takes the same place as DirArcSync, as MoxDeskArc does with RMOXMsgRoutView further down.
    l[Ctl::MOXFSView].left = l[Ctl::GoToDirRoot].left - kSlot;
    l[Ctl::RMOXMsgRoutView].left = l[Ctl::MOXFSView].left - kSlot;
    l[Ctl::RMOXPropView].left = l[Ctl::RMOXMsgRoutView].left - kSlot;
    l[Ctl::MoxDeskArc].left = l[Ctl::MOXFSView].left - kSlot;

    centreWaitLabels(l);
    stripsAndWarning(l, st.ViewMode);
}

void SizeControls(ControlLayout& l, Settings& st, const WindowFacts& window)
{
    // Measured against the size stored by the last layout, so this must be read before FrmWidth
    // and FrmHeight are overwritten below. A second call with the same whole-number size then
    // moves nothing.
    const double dW = double(window.width) - st.FrmWidth;
    const double dH = double(window.height) - st.FrmHeight;
    // The two panes share a width change equally. If the window grows from 12000 to 12400, each
    // pane gains 200, the right pane and the left pane's buttons move by 200, and the right pane's
    // buttons move by 400.
    const float halfW = float(dW / 2);

    for (Ctl c : {Ctl::RFSView, Ctl::RMOXView, Ctl::RPRPView})
        l[c].left += halfW;
    st.VwlLeft = roundTwips(l[Ctl::LMOXView].left);
    st.VwrLeft = roundTwips(l[Ctl::RFSView].left);
    // The top comes from the settings and not from the old rectangle, which is how a top changed
    // by ApplyViewMode reaches the controls.
    l[Ctl::LMOXView].top = float(st.VwTop);
    l[Ctl::LMOXView].width += halfW;
    l[Ctl::LPRPView].width += halfW;
    l[Ctl::LMOXView].height += float(dH);

    // The left archive view is the model for the other four, so it has to be fully resized before
    // this copy is taken.
    const Rect v = l[Ctl::LMOXView];
    for (Ctl c : {Ctl::RFSView, Ctl::RMOXView, Ctl::LPRPView, Ctl::RPRPView}) {
        l[c].width = v.width;
        l[c].height = v.height;
        l[c].top = v.top;
    }
    for (Ctl c : {Ctl::FullPathLMOX, Ctl::FullPathRMOX, Ctl::FullPathFS})
        l[c].top = v.top - kPathRowAbove;
    for (Ctl c : kSmallButtons)
        l[c].top = v.top - kTabRowAbove;
    for (Ctl c : kStrips)
        l[c].top = v.top - kTabRowAbove;
    l[Ctl::DrvBox].top = v.top - kTabRowAbove;
    // Only the settings are rounded; the rectangles keep their fractions, so a half twip is not
    // lost to the next resize.
    st.VwWidth = roundTwips(v.width);
    st.VwHeight = roundTwips(v.height);

    for (Ctl c : {Ctl::FullPathFS, Ctl::FullPathRMOX}) {
        l[c].left += halfW;
        l[c].width += halfW;
    }
    l[Ctl::FullPathLMOX].width += halfW;
    l[Ctl::DispItemName].width += float(dW);
    l[Ctl::DispItemName].top += float(dH);
    l[Ctl::LMOXTabStrip].left = l[Ctl::LMOXView].left;
    for (Ctl c :
         {Ctl::GoToArcRoot, Ctl::ArcBack, Ctl::ArcDirSync, Ctl::LMOXMsgRoutView, Ctl::LMOXPropView, Ctl::DrvBox})
        l[c].left += halfW;
    l[Ctl::RMOXTabStrip].left = l[Ctl::RMOXView].left;
    l[Ctl::RFSTabStrip].left = l[Ctl::RFSView].left + kFileStripOffset;
    for (Ctl c : {Ctl::GoToDirRoot, Ctl::DirBack, Ctl::DirArcSync, Ctl::MOXFSView, Ctl::RMOXMsgRoutView,
                  Ctl::RMOXPropView, Ctl::MoxDeskArc})
        l[c].left += float(dW);

    st.DnTop = roundTwips(l[Ctl::DispItemName].top);
    st.DnWidth = roundTwips(l[Ctl::DispItemName].width);
    st.FrmWidth = roundTwips(window.width);
    st.FrmHeight = roundTwips(window.height);
    st.FrmTop = window.top;
    st.WindowsState = window.state;

    centreWaitLabels(l);
    // Comes after the buttons have moved, because the strips are measured up to them.
    stripsAndWarning(l, st.ViewMode);
}

void ApplyViewMode(ControlLayout& l, Settings& st, bool& savedViewMode)
{
    // savedViewMode records which height is in force, so repeated calls shift the view only once.
    // Top and height change by 800 in opposite directions, which keeps the bottom edge at 2040 +
    // 5535 = 1240 + 6335 = 7575.
    if (st.ViewMode == 1 && !savedViewMode) {
        st.VwTop = 2040;
        st.VwHeight = 5535;
        l[Ctl::LMOXView].height -= kModeShift;
        savedViewMode = true;
    } else if (st.ViewMode == 0 && savedViewMode) {
        st.VwTop = 1240;
        st.VwHeight = 6335;
        l[Ctl::LMOXView].height += kModeShift;
        savedViewMode = false;
    }
}

void ResetWindowGeometry(ControlLayout& l, Settings& st, bool& savedViewMode)
{
    // SizeControls takes its differences from these two values, so PlaceAbsolute has to bring the
    // rectangles to the standard geometry before the next resize.
    st.FrmWidth = kStandardWidth;
    st.FrmHeight = kStandardHeight;
    st.FrmTop = -195;
    st.WindowsState = 0;
    st.VwWidth = 5800;
    if (st.ViewMode != 0) {
        st.VwHeight = 5535;
        savedViewMode = true;
    } else {
        st.VwHeight = 6335;
        savedViewMode = false;
    }
    ApplyViewMode(l, st, savedViewMode);
    st.VwlLeft = 90;
    // The left pane ends at 90 + 5800 = 5890, which leaves 80 twips between the panes.
    st.VwrLeft = 5970;
    st.DnWidth = 11655;
    st.DnTop = 7680;
}

} // namespace MainLayout
