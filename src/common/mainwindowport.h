#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/**
 * @brief The main window as the busy state, the status panels and the external tools see it.
 *
 * FrmMain implements it; AppContext::mainWindow points to it while the window exists and is
 * null in batch runs and logic tests, where every service that would touch it does nothing.
 * A control or button the window does not have is skipped without a word.
 */
class MainWindowPort
{
public:
    enum class Toolbar
    {
        DriveBar,
        MainToolbar,
    };

    virtual ~MainWindowPort() = default;

    /** One control of the busy set by its name ("MnCommands", "ArcBack", "DrvBox" …). */
    virtual void setControlEnabled(const QString& name, bool enabled) = 0;

    /** A toolbar as a whole; its buttons keep their own state. */
    virtual void setToolbarEnabled(Toolbar bar, bool enabled) = 0;
    /** The keys of a toolbar's buttons, in their order. */
    virtual QStringList toolbarButtonKeys(Toolbar bar) const = 0;
    virtual void setToolbarButtonEnabled(Toolbar bar, const QString& key, bool enabled) = 0;

    /** The pointer over the main window and its three path boxes: 1 hourglass, 2 no-drop, else default. */
    virtual void setMousePointer(int kind) = 0;

    /** Status panels count from 1. An empty picture key removes the picture. */
    virtual void setStatusText(int panel, const QString& text) = 0;
    virtual void setStatusPicture(int panel, const QString& pictureKey) = 0;
    virtual void setStatusToolTip(int panel, const QString& text) = 0;

    /** The timer that polls for the hand-over of a second start. */
    virtual void setInterchangeTimerEnabled(bool enabled) = 0;

    // What the panes ask of the window. Panes count 0 left, 1 right archive pane, 2 file pane;
    // sides 0 left, 1 right. A window without the control does nothing.

    /** True when the window shows real panes (the pane services below then answer). */
    virtual bool hasPanes() const { return false; }
    /** One list item of a pane as the selection counts read it. */
    struct PaneItem
    {
        QString text;
        QString key;
        QString tag;
        int entryType = 0;
        bool selected = false;
        bool current = false;
    };
    /** The item the commands act on: the current one when it is selected, else the first selected. */
    static std::optional<PaneItem> selectedItem(const QList<PaneItem>& items)
    {
        const PaneItem* first = nullptr;
        for (const PaneItem& item : items) {
            if (!item.selected)
                continue;
            if (item.current)
                return item;
            if (!first)
                first = &item;
        }
        return first ? std::optional<PaneItem>(*first) : std::nullopt;
    }
    /** The items of a pane in list order. */
    virtual QList<PaneItem> paneItems(int /*pane*/) const { return {}; }
    /** Reads both sides anew and keeps the active pane. */
    virtual void refreshAllViews() {}

    virtual int activeView() const { return 0; }
    /** SetActiveViewLeft, SetActiveViewRight or SetActiveViewFS: focus, ActiveView, path-box colours. */
    virtual void setActiveViewPane(int /*pane*/) {}
    /** Focus to the active pane's list and the path-box colours (ActiveView unchanged). */
    virtual void paintViewTitles() {}
    /** The text of DispItemName, the selection line below the panes. */
    virtual void setSelectionLine(const QString& /*text*/) {}
    /** Lists, property views, tab rows and buttons by the five view-mode flags. */
    virtual void initViewMode() {}
    virtual void initDriveBar() {}
    /** Column captions, then widths (the right side the other way round, as it always did). */
    virtual void setPaneColumns(int /*side*/) {}
    virtual void showSortIcons(int /*pane*/) {}
    /** Toolbar and menu state for the selection of a pane. */
    virtual void updateViewToolbar(int /*pane*/) {}
    /** The path box of a pane. */
    virtual void showPanePath(int /*pane*/) {}
    /** The mail-archive button of the file pane: visibility, picture key and tool tip (empty: unchanged). */
    virtual void setMailArcButton(bool /*visible*/, const QString& /*pictureKey*/, const QString& /*toolTip*/) {}
    /** Fills the property view opposite the active archive pane. */
    virtual void showProperties() {}
    /** The configured program's picture and command line on ExtAppButton. */
    virtual void refreshExtAppButton() {}
};
