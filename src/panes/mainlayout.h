#pragma once

#include <QString>
#include <array>

struct Settings;

/**
 * @brief Where the controls of the main window stand, in twips, computed without widgets.
 *
 * The window keeps one ControlLayout, lets these functions move the rectangles and then
 * copies them onto its widgets. The resize layout is incremental: it moves every control by
 * the difference between the new window size and the size the geometry values were last
 * laid out for, so a control moved on its own (a property button) is carried along.
 */
namespace MainLayout {

enum class Ctl : int
{
    LMOXView,
    RMOXView,
    RFSView,
    LPRPView,
    RPRPView,
    FullPathLMOX,
    FullPathRMOX,
    FullPathFS,
    DispItemName,
    DrvBox,
    LMOXTabStrip,
    RMOXTabStrip,
    RFSTabStrip,
    ArcBack,
    GoToArcRoot,
    ArcDirSync,
    LMOXMsgRoutView,
    LMOXPropView,
    DirBack,
    GoToDirRoot,
    DirArcSync,
    MOXFSView,
    RMOXMsgRoutView,
    RMOXPropView,
    MoxDeskArc,
    L_LMOXWait,
    L_RFSWait,
    FilterWarning,
    Count
};
constexpr int kControlCount = int(Ctl::Count);

/** The control's name, also the widget's objectName. */
QString ctlName(Ctl c);

struct Rect
{
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    float right() const { return left + width; }
};

constexpr int kMinWindowWidth = 9285;
constexpr int kMinWindowHeight = 6000;
constexpr int kStandardWidth = 12000;
constexpr int kStandardHeight = 9045;

enum Strip : int
{
    LeftStrip,
    RightStrip,
    FileStrip,
    StripCount
};

struct ControlLayout
{
    ControlLayout();

    std::array<Rect, kControlCount> rect{};
    std::array<int, StripCount> tabCount{5, 5, 5};
    std::array<int, StripCount> tabWidth{};

    Rect& operator[](Ctl c) { return rect[size_t(c)]; }
    const Rect& operator[](Ctl c) const { return rect[size_t(c)]; }
};

/** Whole twips as the geometry keeps them: nearest, halves to even. */
qint32 roundTwips(double value);

/** The absolute placement from the geometry values; writes none of them. */
void PlaceAbsolute(ControlLayout& layout, const Settings& st);

/** What the window reports to the resize layout besides its size. */
struct WindowFacts
{
    float width = 0;
    float height = 0;
    qint32 top = 0;
    qint16 state = 0; ///< 0 normal, 1 minimised, 2 maximised
};

/** The resize layout: moves by the size difference and writes the geometry back. */
void SizeControls(ControlLayout& layout, Settings& st, const WindowFacts& window);

/** Pane geometry after a change of ViewMode; only the left archive view is touched. */
void ApplyViewMode(ControlLayout& layout, Settings& st, bool& savedViewMode);

/** The standard geometry; moves no control (but keeps the left view's height in step). */
void ResetWindowGeometry(ControlLayout& layout, Settings& st, bool& savedViewMode);

/** Tab widths of the three strips from their widths and tab counts. */
void UpdateTabWidths(ControlLayout& layout);

/** The window size after the minimum has been enforced. */
inline float clampWidth(float w) { return w < kMinWindowWidth ? float(kMinWindowWidth) : w; }
inline float clampHeight(float h) { return h < kMinWindowHeight ? float(kMinWindowHeight) : h; }

} // namespace MainLayout
