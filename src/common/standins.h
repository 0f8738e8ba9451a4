#pragma once

// Services of the start-up, pane and main-window code that common needs before that code
// exists. Each keeps the name and contract of the service it stands for, so that its
// callers switch to the real one by dropping the "standin::" prefix.

#include "dvhost/dvarchive.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

// ---- Panes --------------------------------------------------------------------------------

/** Writes status panel 1, "Bereit" for an empty text; refreshPanels also refreshes panels 2 and 3. No-op in batch mode. */
void SetStatusText(const QString& text, bool refreshPanels);
/** Repaints the three pane title labels. */
void PaintViewTitles();
/** Reads both panes anew. */
void RefreshAllViews();
/** 0 left archive pane, 1 right archive pane, 2 file pane. */
int GetActiveView();

/** One list item of a pane as the pre-count and the tools read it. */
struct ListItem
{
    QString text;
    QString key; ///< an archive entry's key ends in "S" for a link
    QString tag; ///< what DvServer::GetArchive accepts; in the file pane "T<type>…"
    int entryType = 0;
    bool selected = false;
};

enum class ListView
{
    LMOXView,
    RMOXView,
    RFSView,
};

/** The items of a pane's list, in list order. */
QList<ListItem> ListItems(ListView view);
/** The kind of the file pane's selected item (3 file, 2 folder, 1 parent), 0 when none. */
int GetFSSelectedKind();
/** The text of the file pane's selected item. */
QString GetFSSelectedText();

// ---- Main window --------------------------------------------------------------------------

/** Shows the configured program's icon and command line on ExtAppButton. */
void RefreshExtAppButton();

// ---- Start-up -----------------------------------------------------------------------------

/** Writes the settings; force writes them whatever AutoSaveSettings says. */
void SaveSettings(bool force);
/** Deletes the stored settings (keeping what a reset keeps). */
void DeleteAllSettings();
/** Unloads every window, logs off and runs the start-up again. */
void RestartSession();
/** Removes the temporary work folder, but only one the program made. */
void DeleteTempFolder();
/** Chooses and creates the work folder and keeps it, with a trailing separator, in TempFolder. */
void InitTempFolder(const QString& folder);
/** Reads the template names of the chosen template set. */
void LoadDesignTemplates();
/** Administrator privilege of a user on a server; empty texts mean this machine and account. */
bool IsUserAdmin(const QString& server, const QString& userName);
/** Set by whoever starts a restart. */
bool& Restarting();

// ---- Mail archive and report kit ----------------------------------------------------------

/** What GetMailArcKind found in a folder. */
struct MailArcKind
{
    bool IsMailArc = false;
    bool IsMailArcFolder = false; ///< a root- or sub-archive descriptor lies in the folder
    QString MailArcDescriptorFile;
};
MailArcKind GetMailArcKind(const QString& folderPath);

/** True for a link that is not restricted. */
bool IsArchiveLink(const DvArchive& archive);

// ---- Dialog variables of other subsystems -------------------------------------------------

/** The per-operation copies and dialog variables the options dialog and the helpers touch. */
struct Options
{
    bool CopyDstNum = false;
    bool CopyMakeIdx = true;
    bool CopyDelArcs = false;
    bool FSDeleteDirs = false;
    qint32 AddrExportFormat = 2;
    qint32 AddrImportFormat = 6;
    QString AddrCsvSeparator = QStringLiteral(";");
    QString MailArcCopyRight;
    QString MailArcComment;
    QString DefaultArchiveFormCopyRight;
    QString DefaultArchiveFormComment;
};
Options& options();

// ---- What the stand-ins were asked to do, for tests ----------------------------------------

struct Record
{
    QStringList calls;                  ///< "SaveSettings(1)", "RestartSession()" …
    QList<ListItem> left, right, files; ///< the panes' lists
    int activeView = 0;
    bool isUserAdmin = false;
};
Record& record();
/** Empties the record and the options. */
void reset();

} // namespace standin
