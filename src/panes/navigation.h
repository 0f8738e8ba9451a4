#pragma once

#include <QString>
#include <functional>

struct AppContext;
class DvArchive;
class ListRows;

// Moving the panes to their roots, keeping the file pane and the archive panes in step, and the
// texts of the path boxes. What these steps need of the main window comes through NavWindow.

/** @brief The main window as the navigation sees it. */
class NavWindow
{
public:
    virtual ~NavWindow() = default;

    /** The rows of a pane's list: 0 left archive pane, 1 right archive pane, 2 file pane. */
    virtual ListRows& rows(int view) = 0;
    /** Makes a pane the active one (focus, colours of the path boxes). */
    virtual void setActiveView(int view) = 0;
    /** Re-reads the active pane, selects its first row and rewrites its path box. */
    virtual void refreshActiveView() = 0;
    /** Re-reads the left archive pane and selects its first row. */
    virtual void updateLeftPane() = 0;
    /** Re-reads the file pane and selects its first row. */
    virtual void updateFSPane() = 0;
    /** Reads the file pane's folders and files again and rewrites its path box, without selecting. */
    virtual void readFSFolder() = 0;
    /** Lays the window out for ViewMode and builds the views anew. */
    virtual void applyViewMode() = 0;
    /** The drive box's text and tool tip for a drive (volume key); selectEntry also selects its entry. */
    virtual void showDrive(const QString& drive, bool selectEntry) = 0;
    /** The key of the volume whose mount point is the longest prefix of the path ("/" at worst). */
    virtual QString driveOf(const QString& path) const = 0;
    /** Keeps the list's selection drawn while it has no focus. */
    virtual void keepSelectionShown(int view) = 0;
};

// Roots (the guards of the buttons are the window's)

/** Left (or right) pane to the archive root, or to the user's root archive; false when it stayed. */
bool GoToArchiveRoot(AppContext& ctx, NavWindow& w, bool left);
bool GoToUserRoot(AppContext& ctx, NavWindow& w, bool left);
/** The file pane to the root of its volume. */
void GoFSToDriveRoot(AppContext& ctx, NavWindow& w);
/** The mount point of the path's volume; the file pane's drive when the folder cannot be opened. */
QString GetRootFolder(AppContext& ctx, NavWindow& w, const QString& path);
/** Asks for a name and creates the folder in the file pane; selects it. */
void CreateNewFSFolder(AppContext& ctx, NavWindow& w);

// Archive and folder synchronisation

void SyncFSViewToArchiveDir(AppContext& ctx, NavWindow& w);
void SetFSViewFolder(AppContext& ctx, NavWindow& w, const QString& folder);
void OpenFSDirAsArchive(AppContext& ctx, NavWindow& w);
/** Selects the data file (path without ".001") in the file pane; false when it is not there. */
bool SelectFileInFSView(AppContext& ctx, NavWindow& w, const QString& path);
void ShowPhysicalFileOfEntry(AppContext& ctx, NavWindow& w);
void ShowPhysicalDirOfArchive(AppContext& ctx, NavWindow& w);
void ShowEntryOfFSFile(AppContext& ctx, NavWindow& w);
void FindEntryOfFSFile(AppContext& ctx, NavWindow& w, const QString& path, bool reread);
bool IsLeftArchiveOfFSFolder(AppContext& ctx);

// Path boxes

/** The left or right archive path box: logical path, or "Archive"/the root's name, or the folder. */
QString ArchivePathText(const AppContext& ctx, const DvArchive& shown, bool fullPath);
/**
 * The file pane's path box: the folder with a trailing "/"; with shareNameShown, a folder on a
 * network volume under its share in place of the mount point.
 */
QString FSViewPathText(const QString& fileViewPath, const QString& mountPoint, const QString& shareName,
                       bool shareNameShown);
