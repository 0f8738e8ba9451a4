#pragma once

// Services of the pane and main-window code that common needs before that code exists. Each
// keeps the name and contract of the service it stands for, so that its callers switch to the
// real one by dropping the "standin::" prefix.

#include "dvhost/dvarchive.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

// ---- Panes --------------------------------------------------------------------------------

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

// ---- Archives ----------------------------------------------------------

// ---- What the stand-ins were asked to do, for tests ----------------------------------------

struct Record
{
    QStringList calls;                  ///< "PaintViewTitles()", "RefreshAllViews()" …
    QList<ListItem> left, right, files; ///< the panes' lists
    int activeView = 0;
};
Record& record();
/** Empties the record. */
void reset();

} // namespace standin
