#pragma once

#include "common/mainwindowport.h"
#include "panes/dispatch.h"
#include "panes/entrytable.h"
#include "panes/fsreader.h"
#include "panes/openentry.h"
#include "panes/panereader.h"
#include "panes/viewmodes.h"

#include <QString>
#include <QStringList>
#include <functional>

class ImageList;
class PaneModel;
class PaneSet;
class SystemArchiveTable;
class VbListView;
struct AppContext;

/**
 * @brief One archive pane: its entry table, its model in the list view, and what it does.
 *
 * The left and the right pane are two objects of this class; where the two differ (the
 * status panel, the value column of rules, the property-view flags) the side decides.
 */
class ArchivePane
{
public:
    ArchivePane(PaneSet& set, Side side, VbListView& view);

    Side side() const { return m_side; }
    bool isLeft() const { return m_side == Side::Left; }
    int pane() const { return isLeft() ? 0 : 1; }
    VbListView& view() const { return m_view; }
    PaneModel& model() const { return *m_model; }

    /** The archive the pane shows (LeftArchive or RightArchive; the root while that is unset). */
    DvArchive& archive() const;
    ArchiveReadOptions readOptions() const;

    ArchivePaneTable table;

    void ReadArchives();
    void ReadMessages();
    void ReadRules();
    /** The list from the table: one model reset; no item selected afterwards. */
    void Fill();
    /** Re-reads and redraws the pane (or its property view), between SetBusy and SetReady. */
    void Refresh();

    // Readers by list position (1-based), key and selection.
    int GetItemKind(int position) const;
    int GetSelectedKind() const;
    qint32 GetSelectedIndex() const;
    /** The 1-based positions of the selected items. */
    QList<int> selected() const;

    // Selection helpers until the finds arrive.
    void ResetSelection(bool selectFirst);
    /** Selects the archive item whose tag equals tag, ignoring case; false when there is none. */
    bool FindItemByTag(const QString& tag);

    /** The selection line text, or nothing to leave the line as it is. */
    std::optional<QString> SelectionText() const;

    void OpenItem();
    void OpenMessage();

    /** Tag, key, list position, base index and the slots of the selected entry, as shown for inspection. */
    QStringList ItemInfo() const;

private:
    void writeCountPanel(const QString& text);

    PaneSet& m_set;
    Side m_side;
    VbListView& m_view;
    PaneModel* m_model;
};

/** @brief The file pane: its table, its model, reading a folder and opening folder entries. */
class FilePane
{
public:
    FilePane(PaneSet& set, VbListView& view);

    VbListView& view() const { return m_view; }
    PaneModel& model() const { return *m_model; }
    FSPaneTable table;
    bool IsMailArc = false;

    FSReadOptions readOptions() const;
    void Refresh();
    void CheckFSPath();
    void ReadFSFolders(const QString& folder);
    void ReadFSFiles(const QString& folder);
    void Fill();
    void UpdateMailArcButton();
    void OpenFSFolderEntry();

    int GetItemKind(int position) const;
    int GetSelectedKind() const;
    qint32 GetSelectedNumber() const;
    void ResetSelection(bool selectFirst);
    bool FindFolderItem(const QString& folder);
    std::optional<QString> SelectionText() const;
    QStringList ItemInfo() const;

private:
    PaneSet& m_set;
    VbListView& m_view;
    PaneModel* m_model;
    /** The folder asked for that was gone, so the pane shows the fallback instead; "" otherwise. */
    QString m_gone;
};

/**
 * @brief The three panes of the main window and the procedures between them: refresh, the
 * active pane, the selection line, view modes and swap, command dispatch and opening.
 *
 * Reaches the window through AppContext::mainWindow only.
 */
class PaneSet
{
public:
    PaneSet(AppContext& ctx, VbListView& left, VbListView& right, VbListView& files,
            const SystemArchiveTable& systemArchives, PaneSortState& sort);
    ~PaneSet();

    AppContext& ctx() const { return m_ctx; }
    MainWindowPort* window() const;
    const SystemArchiveTable& systemArchives() const { return m_systemArchives; }
    PaneSortState& sort() const { return m_sort; }
    /** One report for both panes: an archive shown on both sides is logged once. */
    PaneReader::RecordDamageReport& damageReport() { return m_damage; }

    ArchivePane left;
    ArchivePane right;
    FilePane files;

    ArchivePane& archivePane(int pane) { return pane == 0 ? left : right; }
    ArchivePane& other(const ArchivePane& p) { return p.isLeft() ? right : left; }

    // Refresh and active pane.
    void RefreshLeftView() { left.Refresh(); }
    void RefreshRightView() { right.Refresh(); }
    void RefreshFSView() { files.Refresh(); }
    void InitLeftView();
    void InitRightView();
    void UpdateLeftPane();
    void UpdateRightPane();
    void UpdateFSPane();
    void RefreshActiveView();
    void RefreshAllViews();
    int GetActiveView() const;
    void SetActiveView(int pane);

    // Selection line.
    void ShowSelectionInfo();
    void ShowLeftSelectionInfo();
    void ShowRightSelectionInfo();
    void ShowFSSelectionInfo();

    // View modes and swap.
    void ShowPropView(Side side);
    void HidePropView(Side side);
    void TogglePropView(Side side, bool activate);
    void SwapMOXViews();

    // Commands.
    void RenameSelection();
    void DeleteSelection();
    void CopySelection();
    void MoveSelection();
    void RefreshFromToolbar();
    /** What the last command led to (for the window's tests and the operation dialogs). */
    Dispatch lastDispatch() const { return m_lastDispatch; }

    // Opening.
    void OpenLeftItem() { left.OpenItem(); }
    void OpenRightItem() { right.OpenItem(); }
    void OpenLeftMessage() { left.OpenMessage(); }
    void OpenRightMessage() { right.OpenMessage(); }

    /** The work folder's "tmp.eml" replace step; FileSystem::ReplaceFile unless a test puts a seam here. */
    PaneOpen::ReplaceFn replaceFile;
    /** The desktop's association query; the xdg query unless a test puts a seam here. */
    ShellOpen::AssociationQuery association;
    /** Opens the operation dialog of an outcome; the window chains one handler per subsystem here. */
    std::function<void(DispatchOutcome, int mode)> openDialog;
    /** Starts the in-place rename of the selected item of a list. */
    std::function<void(VbListView&)> startLabelEdit;

    /** The items of a pane in list order, for the selection counts. */
    QList<MainWindowPort::PaneItem> paneItems(int pane) const;

private:
    void dispatch(PaneCommand command);
    void setPropView(Side side, bool on);

    AppContext& m_ctx;
    const SystemArchiveTable& m_systemArchives;
    PaneSortState& m_sort;
    PaneReader::RecordDamageReport m_damage;
    Dispatch m_lastDispatch;
};
