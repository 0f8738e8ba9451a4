#pragma once

#include "panes/mainlayout.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

struct Settings;

/** The sort order the archive panes are listed in now (a working copy of a stored pair). */
struct PaneSortState
{
    qint32 LeftSortColumn = 1;
    bool LeftSortDirection = true;
    qint32 RightSortColumn = 1;
    bool RightSortDirection = true;
};

/**
 * @brief What the controls of the pane title rows show, as InitViewMode leaves them.
 *
 * Visibility is kept between runs: a step that does not touch a control leaves it as the
 * previous mode left it. Pictures are keys of the picture table.
 */
struct ViewControls
{
    ViewControls();

    std::array<bool, MainLayout::kControlCount> visible{};
    std::array<QString, MainLayout::kControlCount> picture;
    std::array<QString, MainLayout::kControlCount> toolTip;
    bool DriveBar = false;
    bool IndexCommands = false; ///< MnMakeIndex … MnMakeLinks, tbrIndex … tph1
    QString LinkImage;          ///< picture of "tbrLink"

    bool& shown(MainLayout::Ctl c) { return visible[size_t(c)]; }
    bool isShown(MainLayout::Ctl c) const { return visible[size_t(c)]; }
};

/**
 * @brief Makes the controls agree with the five mode flags.
 *
 * Moves the property buttons inside @p layout, copies the sort pairs of the current views into
 * @p sort and, for a user whose rule right is withheld (0x2000), puts both lists back into the
 * message view. Reads no archive data.
 */
void InitViewModeState(ViewControls& vc, MainLayout::ControlLayout& layout, Settings& st, PaneSortState& sort,
                       qint32 userRights);

/** The message/rule switch of one side: flag and sort pair; the window does buttons and columns. */
enum class Side
{
    Left,
    Right
};
void SetRoutingView(Settings& st, PaneSortState& sort, Side side, bool rules);

// Columns

enum class ListKind
{
    Archive,  ///< LMOXView, RMOXView
    Property, ///< LPRPView, RPRPView
    Files     ///< RFSView
};

/** Column captions of a view in its mode. */
QStringList ColumnCaptions(ListKind kind, bool routing);
/** Column widths in twips from the view's width (the archive and file views lose 80 twips first). */
std::vector<float> ColumnWidths(ListKind kind, bool routing, float viewWidth);

// Sorting

/** The sort key of a click on an archive pane header; none for a gated or unknown column. */
std::optional<qint32> ArchiveSortKey(int position, bool routing, qint32 itemCount);
/** The header column (1-based) that shows the arrow of a key. */
int ArchiveSortColumn(qint32 key);
/** A click on a header of an archive pane: working pair and the stored pair of the current view. */
void ArchiveHeaderClick(Settings& st, PaneSortState& sort, Side side, int position, qint32 itemCount);
/** A click on a header of the file pane; false when the position has no mode. */
bool FileHeaderClick(Settings& st, int position);

// Status bar

/** "Admin", "AdvUsr" or "StdUsr". */
QString UserLevelText(qint32 userRights);

enum class PanelRefresh
{
    None,
    Left,
    Right
};
/** A double-click on a status panel: the display-limit flags and the pane to re-read. */
PanelRefresh StatusPanelDoubleClick(int panel, qint32 sizeCheck, bool& leftLimitActive, bool& rightLimitActive);
