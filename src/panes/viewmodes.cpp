/*
 * Translates the mode flags in Settings into control visibility, button pictures, columns and sort
 * order of the panes. InitViewModeState reads the flags and fills ViewControls and the layout,
 * which the caller then has to bring to the real controls. The sort order lives twice, as stored
 * pairs in Settings and as a working copy in PaneSortState; SetRoutingView and ArchiveHeaderClick
 * update both sides of that together. The column and sort key functions work on header positions
 * counted from 1.
 */
#include "panes/viewmodes.h"

#include "common/settings.h"

using namespace Qt::StringLiterals;
using MainLayout::Ctl;

namespace {

// Distance in layout units between the left edges of the property button and the message/rule
// button.
constexpr float kSlot = 330;
constexpr qint32 kDenyRules = 0x2000;

void show(ViewControls& vc, std::initializer_list<Ctl> controls, bool on)
{
    for (Ctl c : controls)
        vc.shown(c) = on;
}

void setButton(ViewControls& vc, Ctl c, const QString& picture, const QString& tip)
{
    vc.picture[size_t(c)] = picture;
    vc.toolTip[size_t(c)] = tip;
}

// The button shows the view a click leads to, not the current one: in the rule view it offers
// "Nachrichtenansicht".
void routingButton(ViewControls& vc, Ctl button, bool rules)
{
    if (rules)
        setButton(vc, button, u"IMail"_s, u"Nachrichtenansicht"_s);
    else
        setButton(vc, button, u"IconForwarding"_s, u"Regelansicht"_s);
}

// Each side stores one sort pair for messages and another for rules; the routing flag picks which
// one becomes the working copy.
void copySortPair(const Settings& st, PaneSortState& sort, Side side)
{
    if (side == Side::Left) {
        const bool rules = st.LMOXViewModeRouting != 0;
        sort.LeftSortColumn = rules ? st.LMOXRoutingSortingMode : st.LMOXSortingMode;
        sort.LeftSortDirection = rules ? st.LMOXRoutingSortingDirection : st.LMOXSortingDirection;
    } else {
        const bool rules = st.RMOXViewModeRouting != 0;
        sort.RightSortColumn = rules ? st.RMOXRoutingSortingMode : st.RMOXSortingMode;
        sort.RightSortDirection = rules ? st.RMOXRoutingSortingDirection : st.RMOXSortingDirection;
    }
}

} // namespace

ViewControls::ViewControls()
{
    visible.fill(true);
    // The property views start hidden; only their own modes show them.
    visible[size_t(Ctl::LPRPView)] = false;
    visible[size_t(Ctl::RPRPView)] = false;
}

// The flag has to be written before copySortPair, which reads it to choose between the message and
// the rule pair.
void SetRoutingView(Settings& st, PaneSortState& sort, Side side, bool rules)
{
    (side == Side::Left ? st.LMOXViewModeRouting : st.RMOXViewModeRouting) = rules ? 1 : 0;
    copySortPair(st, sort, side);
}

void InitViewModeState(ViewControls& vc, MainLayout::ControlLayout& layout, Settings& st, PaneSortState& sort,
                       qint32 userRights)
{
    // Done first because the routing buttons and sort pairs at the end are derived from the flags
    // reset here.
    if (userRights & kDenyRules) {
        SetRoutingView(st, sort, Side::Left, false);
        SetRoutingView(st, sort, Side::Right, false);
    }
    const bool tabs = st.ViewTabs;
    // Any value but 0 means archive on the left and files on the right; 0 means two archive sides,
    // each either a list or a property view.
    if (st.ViewMode != 0) {
        vc.shown(Ctl::LMOXView) = true;
        vc.shown(Ctl::LMOXTabStrip) = tabs;
        show(vc, {Ctl::LPRPView, Ctl::RMOXView, Ctl::RMOXTabStrip}, false);
        // Beside the file pane the left side is always the message list, so its flags are reset in
        // the settings themselves. The right side's flags are kept and count again once ViewMode
        // is back to 0.
        st.LMOXViewMode = 0;
        st.LMOXViewModeRouting = 0;
        vc.shown(Ctl::FullPathLMOX) = true;
        vc.shown(Ctl::FullPathRMOX) = false;
        vc.shown(Ctl::RFSView) = true;
        vc.shown(Ctl::RFSTabStrip) = tabs;
        show(vc, {Ctl::DrvBox, Ctl::FullPathFS}, true);
        vc.DriveBar = true;
        setButton(vc, Ctl::MOXFSView, u"AArchive"_s, u"Archiv-Ansicht"_s);
        vc.shown(Ctl::MoxDeskArc) = true;
        show(vc, {Ctl::RMOXMsgRoutView, Ctl::LMOXMsgRoutView}, false);
        show(vc,
             {Ctl::ArcDirSync, Ctl::GoToArcRoot, Ctl::ArcBack, Ctl::DirArcSync, Ctl::MOXFSView, Ctl::GoToDirRoot,
              Ctl::DirBack},
             true);
        show(vc, {Ctl::LMOXPropView, Ctl::RMOXPropView}, false);
        vc.IndexCommands = true;
        vc.LinkImage = u"Link"_s;
    } else {
        if (st.LMOXViewMode == 0) {
            vc.shown(Ctl::LMOXView) = true;
            vc.shown(Ctl::LMOXTabStrip) = tabs;
            vc.shown(Ctl::LPRPView) = false;
            show(vc, {Ctl::LMOXMsgRoutView, Ctl::GoToArcRoot, Ctl::ArcBack, Ctl::ArcDirSync}, true);
            // The left list offers its property button only while the right side is not showing
            // properties itself.
            if (st.RMOXViewMode != 1) {
                vc.shown(Ctl::LMOXPropView) = true;
                setButton(vc, Ctl::LMOXPropView, u"IconProperties"_s, u"Eigenschaften-Ansicht"_s);
                // With the message/rule button at 5000, the property button goes to 4670.
                layout[Ctl::LMOXPropView].left = layout[Ctl::LMOXMsgRoutView].left - kSlot;
                show(vc, {Ctl::FullPathLMOX, Ctl::MOXFSView, Ctl::DirArcSync, Ctl::GoToDirRoot, Ctl::DirBack}, true);
            } else {
                show(vc, {Ctl::LMOXPropView, Ctl::MOXFSView, Ctl::DirArcSync, Ctl::GoToDirRoot, Ctl::DirBack}, false);
            }
        } else if (st.LMOXViewMode == 1) {
            vc.shown(Ctl::LMOXView) = false;
            vc.shown(Ctl::LPRPView) = true;
            show(vc, {Ctl::RPRPView, Ctl::RMOXPropView}, false);
            vc.shown(Ctl::LMOXPropView) = true;
            vc.shown(Ctl::LMOXTabStrip) = tabs;
            setButton(vc, Ctl::LMOXPropView, u"IconBrws"_s, u"Archivbrowser-Ansicht"_s);
            // The message/rule button is hidden in this mode, so the property button moves to the
            // right edge of the list's area: a right edge at 6000 and a width of 300 put it at
            // 5700.
            layout[Ctl::LMOXPropView].left = layout[Ctl::LMOXView].right() - layout[Ctl::LMOXPropView].width;
            show(vc, {Ctl::LMOXMsgRoutView, Ctl::FullPathLMOX, Ctl::ArcDirSync, Ctl::GoToArcRoot, Ctl::ArcBack}, false);
        }
        // The right side is handled second, so where both sides set the same control, the value
        // set here stands.
        if (st.RMOXViewMode == 0) {
            vc.shown(Ctl::RMOXView) = true;
            vc.shown(Ctl::RMOXTabStrip) = tabs;
            vc.shown(Ctl::RPRPView) = false;
            show(vc, {Ctl::RMOXMsgRoutView, Ctl::MOXFSView}, true);
            vc.shown(Ctl::MoxDeskArc) = false;
            show(vc, {Ctl::DirBack, Ctl::GoToDirRoot}, true);
            if (st.LMOXViewMode != 1) {
                vc.shown(Ctl::RMOXPropView) = true;
                setButton(vc, Ctl::RMOXPropView, u"IconProperties"_s, u"Eigenschaften-Ansicht"_s);
                layout[Ctl::RMOXPropView].left = layout[Ctl::RMOXMsgRoutView].left - kSlot;
                show(vc, {Ctl::ArcDirSync, Ctl::GoToArcRoot, Ctl::ArcBack}, true);
            } else {
                show(vc, {Ctl::RMOXPropView, Ctl::ArcDirSync, Ctl::GoToArcRoot, Ctl::ArcBack}, false);
            }
            vc.shown(Ctl::FullPathRMOX) = true;
        } else if (st.RMOXViewMode == 1) {
            vc.shown(Ctl::RMOXView) = false;
            vc.shown(Ctl::RPRPView) = true;
            vc.shown(Ctl::RMOXTabStrip) = tabs;
            show(vc, {Ctl::LPRPView, Ctl::LMOXPropView}, false);
            vc.shown(Ctl::RMOXPropView) = true;
            setButton(vc, Ctl::RMOXPropView, u"IconBrws"_s, u"Archivbrowser-Ansicht"_s);
            layout[Ctl::RMOXPropView].left = layout[Ctl::RMOXView].right() - layout[Ctl::RMOXPropView].width;
            show(vc,
                 {Ctl::RMOXMsgRoutView, Ctl::FullPathRMOX, Ctl::MOXFSView, Ctl::MoxDeskArc, Ctl::DirArcSync,
                  Ctl::GoToDirRoot, Ctl::DirBack},
                 false);
        }
        show(vc, {Ctl::RFSView, Ctl::RFSTabStrip, Ctl::DrvBox, Ctl::FullPathFS}, false);
        vc.DriveBar = false;
        setButton(vc, Ctl::MOXFSView, u"IconFolderClosed"_s, u"Datei-Ansicht"_s);
        // Must follow the two side branches, since the left one may just have shown this button;
        // without a file pane it stays hidden.
        vc.shown(Ctl::DirArcSync) = false;
        vc.IndexCommands = false;
        vc.LinkImage = u"ALink"_s;
    }
    // Buttons and sort pairs come last, when the routing flags have their final values for this
    // run.
    routingButton(vc, Ctl::LMOXMsgRoutView, st.LMOXViewModeRouting != 0);
    copySortPair(st, sort, Side::Left);
    routingButton(vc, Ctl::RMOXMsgRoutView, st.RMOXViewModeRouting != 0);
    copySortPair(st, sort, Side::Right);
}

// Number and order of the captions must match the shares in ColumnWidths: four for properties and
// rules, three for files, five for messages.
QStringList ColumnCaptions(ListKind kind, bool routing)
{
    switch (kind) {
    case ListKind::Property: return {u"Eigenschaft"_s, u"Bezeichner/Wert"_s, u"Wert"_s, u"Verknüpfung"_s};
    case ListKind::Files: return {u"Name"_s, u"Datum"_s, u"Größe"_s};
    case ListKind::Archive: break;
    }
    if (routing)
        return {u"Regel"_s, u"Aktiv"_s, u"Wert"_s, u"Ziel"_s};
    return {u"Name/Betreff"_s, u"Datum"_s, u"Von"_s, u"Attachments/Link"_s, u"An"_s};
}

// Each share is multiplied by the usable width: a file view of 1080 has a base of 1000 and gets
// 400, 300 and 300. The message shares add up to 1.2, so the first four columns already fill the
// base and the fifth lies beyond it.
std::vector<float> ColumnWidths(ListKind kind, bool routing, float viewWidth)
{
    std::vector<float> shares;
    float base = viewWidth - 80;
    switch (kind) {
    case ListKind::Property:
        base = viewWidth;
        shares = {0.3f, 0.23f, 0.23f, 0.23f};
        break;
    case ListKind::Files: shares = {0.4f, 0.3f, 0.3f}; break;
    case ListKind::Archive:
        shares =
            routing ? std::vector<float>{0.3f, 0.15f, 0.25f, 0.3f} : std::vector<float>{0.3f, 0.2f, 0.2f, 0.3f, 0.2f};
        break;
    }
    for (float& s : shares)
        s = base > 0 ? s * base : 0.0f; // a view narrower than its margin gets empty columns
    return shares;
}

std::optional<qint32> ArchiveSortKey(int position, bool routing, qint32 itemCount)
{
    // The first column is accepted even for an empty list; the others need at least one item.
    if (position == 1)
        return 1;
    if (itemCount <= 0)
        return std::nullopt;
    // Indexed directly by position, so the first two entries are only padding. Message positions 4
    // and 5 map to keys 5 and 4, which is why a key must not be used as a column number.
    static constexpr std::array<qint32, 6> message{0, 0, 2, 3, 5, 4};
    static constexpr std::array<qint32, 5> rule{0, 0, 8, 6, 7};
    if (routing) {
        if (position >= 2 && position <= 4)
            return rule[size_t(position)];
    } else if (position >= 2 && position <= 5) {
        return message[size_t(position)];
    }
    return std::nullopt;
}

// Reverses ArchiveSortKey without knowing the view, which works because message and rule keys
// share only key 1. Message position 4 gives key 5, and key 5 leads back to column 4; an unknown
// key gives 0.
int ArchiveSortColumn(qint32 key)
{
    switch (key) {
    case 1: return 1;
    case 2:
    case 8: return 2;
    case 3:
    case 6: return 3;
    case 5:
    case 7: return 4;
    case 4: return 5;
    default: return 0;
    }
}

void ArchiveHeaderClick(Settings& st, PaneSortState& sort, Side side, int position, qint32 itemCount)
{
    const bool left = side == Side::Left;
    const bool routing = (left ? st.LMOXViewModeRouting : st.RMOXViewModeRouting) == 1;
    qint32& column = left ? sort.LeftSortColumn : sort.RightSortColumn;
    bool& direction = left ? sort.LeftSortDirection : sort.RightSortDirection;
    // A new key starts with direction true and a repeated one flips it. From key 1, a click on
    // message position 2 gives key 2 with true, the next click key 2 with false. Without a key the
    // pair stays as it is.
    if (const auto key = ArchiveSortKey(position, routing, itemCount)) {
        if (*key != column) {
            column = *key;
            direction = true;
        } else {
            direction = !direction;
        }
    }
    // The pair goes back to the slot of the view shown now, so messages and rules each remember
    // their own order.
    if (left) {
        (routing ? st.LMOXRoutingSortingMode : st.LMOXSortingMode) = column;
        (routing ? st.LMOXRoutingSortingDirection : st.LMOXSortingDirection) = direction;
    } else {
        (routing ? st.RMOXRoutingSortingMode : st.RMOXSortingMode) = column;
        (routing ? st.RMOXRoutingSortingDirection : st.RMOXSortingDirection) = direction;
    }
}

bool FileHeaderClick(Settings& st, int position)
{
    // The position itself is stored as the sorting mode, so anything outside 1 to 3 is turned away
    // before it reaches the settings.
    if (position < 1 || position > 3)
        return false;
    if (position != st.FSSortingMode) {
        st.FSSortingMode = position;
        st.FSSortingDirection = position != 2; // the date starts with the newest
    } else {
        st.FSSortingDirection = !st.FSSortingDirection;
    }
    return true;
}

// The tests run in order and the first match wins: 0x1010 gives "Admin", 0x1210 fails the first
// test because of 0x200 but gives "AdvUsr" through 0x1000, and 0x200 alone gives "StdUsr".
QString UserLevelText(qint32 r)
{
    if ((r & 0x10) && !(r & 0x200) && !(r & 0x2000) && (r & 0x1000))
        return u"Admin"_s;
    if (!(r & 0x200) || (r & 0x1000))
        return u"AdvUsr"_s;
    return u"StdUsr"_s;
}

PanelRefresh StatusPanelDoubleClick(int panel, qint32 sizeCheck, bool& leftLimitActive, bool& rightLimitActive)
{
    if (panel != 2 && panel != 3)
        return PanelRefresh::None;
    // Bound to the caller's flag for that side, panel 2 being left and 3 right, so the changes
    // below reach the caller.
    bool& flag = panel == 2 ? leftLimitActive : rightLimitActive;
    // Without a positive sizeCheck the flag is forced on instead of toggled, and no pane needs
    // reading again.
    if (sizeCheck <= 0) {
        flag = true;
        return PanelRefresh::None;
    }
    flag = !flag;
    return panel == 2 ? PanelRefresh::Left : PanelRefresh::Right;
}
