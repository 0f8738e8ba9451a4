#pragma once

#include "common/settings.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

struct AppContext;

// The five view tabs of each pane: the tables in Settings, what their strips show, and the
// commands that activate, store, clear and set them. The window owns the strips and runs the
// layout steps these functions ask for; everything here works on the tables and the session.

/** The pane a tab table belongs to; also the ActiveView value of that pane. */
enum class TabPane : int
{
    Left = 0,
    Right = 1,
    Files = 2,
};

namespace ViewTab {
inline constexpr int Count = 5;
inline constexpr int Slots = 8;
enum Slot : int
{
    TabCaption = 0,
    TabTarget = 1,
    SavedViewMode = 2,
    SavedLMOXViewModeRouting = 3,
    SavedLMOXViewMode = 4,
    SavedRMOXViewModeRouting = 5,
    SavedRMOXViewMode = 6,
    ChgBothViews = 7,
};
} // namespace ViewTab

TabItemTable& TabTable(Settings& st, TabPane pane);
const TabItemTable& TabTable(const Settings& st, TabPane pane);
QString& TabSlot(TabItemTable& table, int tab, int slot);

/** The table the tab commands work on: the left one when the left pane is active, else the right side's. */
TabPane TabPaneOf(int activeView, qint16 viewMode);

/** Which strips are shown: left, right, file. */
std::array<bool, 3> TabStripsVisible(bool viewTabs, qint16 viewMode);

/** Caption of each tab of a pane. */
QStringList TabCaptions(const Settings& st, TabPane pane);
/** "<frei>", the archive's FullPath, the folder, or the access-error text. */
QString TabToolTip(AppContext& ctx, TabPane pane, int tab);

/** What activating a tab did. */
enum class TabActivation
{
    Nothing,  ///< a free tab
    Refused,  ///< the box was shown; nothing changed
    Activated ///< the window applies the view mode, rebuilds the views and activates the pane
};
/** Activates tab n (0–4) of a pane: checks, opens the target, restores the saved display state. */
TabActivation ActivateTab(AppContext& ctx, TabPane pane, int tab);

/** Stores the pane's archive or folder (fromSelection false) or the selected entry in tab n. */
void SaveViewToTab(AppContext& ctx, TabPane pane, int tab, bool fromSelection, const QString& selectedTagOrKey);
/** Asks, then clears tab n; false when the user said No. */
bool DeleteTab(AppContext& ctx, TabPane pane, int tab);
/** Asks, then clears all five tabs of a pane; the window then selects the first tab. */
bool DeleteAllTabs(AppContext& ctx, TabPane pane);
/** Asks, then fills the pane's tabs with the standard targets of the user and pane kind. */
bool SetStandardTabs(AppContext& ctx, TabPane pane);

// The tab properties dialog, without its widgets.

/** The rows "Darstellung" and "Inhalt": left and right column each. */
struct TabDisplayTable
{
    QString viewLeft, viewRight, contentLeft, contentRight;
};
TabDisplayTable TabPropDisplay(const TabItemTable& table, int tab);

struct TabPropValues
{
    QString name;
    QString path;
    bool both = false;
    bool operator==(const TabPropValues&) const = default;
};

/** What the dialog opens with; the archive panes show the tab's archive by its FullPath. */
TabPropValues LoadTabProps(AppContext& ctx, TabPane pane, int tab);

enum class TabPropStore
{
    Unchanged, ///< nothing edited: close, refresh nothing
    Refused,   ///< the box was shown; the dialog stays open
    Stored     ///< close; the window refreshes captions and tool tips
};
TabPropStore StoreTabProps(AppContext& ctx, TabPane pane, int tab, const TabPropValues& loaded,
                           const TabPropValues& edited);
