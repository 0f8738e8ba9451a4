#pragma once

#include "panes/entrytable.h"

#include <QString>

// Entry kinds: PaneEntry::ArchiveKind in the archive panes, PaneEntry::FSKind in the file pane.
using PaneEntry::ArchiveEntry;
using PaneEntry::ControlEntry;
using PaneEntry::DirBackEntry;
using PaneEntry::DirEntry;
using PaneEntry::FileEntry;
using PaneEntry::MessageEntry;
using PaneEntry::RoutingEntry;

/**
 * @brief The rows of a pane's list as the finds, selections and searches see them, without widgets:
 * positions count from 1 in display order, "not found" is -1. The window adapts its list views
 * (ViewRows); tests use a plain table.
 */
class ListRows
{
public:
    virtual ~ListRows() = default;

    /** True for the file pane, whose rows carry their kind in the tag, not the key. */
    virtual bool isFilePane() const = 0;
    virtual int count() const = 0;
    virtual QString text(int position) const = 0;
    virtual QString key(int position) const = 0;
    virtual QString tag(int position) const = 0;
    virtual bool isSelected(int position) const = 0;
    virtual void setSelected(int position, bool selected) = 0;
    /** The list's current (focused) row, 0 when there is none. */
    virtual int current() const = 0;
    /** Scrolls the current row, or the selected one, into view. */
    virtual void ensureCurrentVisible() {}
    /** The pane's toolbar and menu enabling, after a find selected a row (archive panes only). */
    virtual void updateToolbar() {}

    /** The kind of a row: from the key's second character in an archive pane, the tag's in the file pane. */
    int entryType(int position) const;
};

/** The row a command acts on: the current row when it is selected, else the first selected one; 0 for none. */
int SelectedRow(const ListRows& rows);

/** Deselects every row; with selectFirst selects row 1, runs the toolbar update (archive panes) and shows it. */
void ResetViewSelection(ListRows& rows, bool selectFirst);

/** Archive row by its tag (ArchiveID), case-blind; stops at the first message row. */
int FindItemByTag(const ListRows& rows, const QString& tag);
/** Archive row by its text, case-blind; stops at the first message row. */
int FindItemByText(const ListRows& rows, const QString& text);
/** Folder row by its key (full path), case-blind; stops at the first file row. */
int FindFSFolderItem(const ListRows& rows, const QString& path);
/** Folder row by its text, case-blind; stops at the first file row. */
int FindFSFolderItemByText(const ListRows& rows, const QString& text);
/** First file row whose key (name) holds the text anywhere, case-blind. */
int FindFSFileItemContaining(const ListRows& rows, const QString& text);

/** Message and rule rows whose text holds a match of the pattern (case-blind) get selected or deselected. */
void SelectItemsByPattern(ListRows& rows, bool select, const QString& pattern);
/** File rows whose name matches the dotted file-name pattern get selected or deselected. */
void SelectFSItemsByPattern(ListRows& rows, bool select, const QString& pattern);

/** The character of a key code pressed with Alt, in lower case ("a" for the code 97). */
QString TypeAheadText(int keyCode);
/** Selects the first row whose text begins with text, ignoring case; the current row loses its selection first. */
int SearchViewItem(ListRows& rows, const QString& text);
