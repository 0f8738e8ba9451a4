#pragma once

#include "platform/core/dverror.h"

#include <QString>
#include <functional>

struct AppContext;
class ListRows;

// Renaming an entry by editing its label. The rename writes the new name where the entry keeps
// it and says what the pane should do next; ApplyRenameOutcome does that on the list.

struct RenameOutcome
{
    enum class After
    {
        Nothing,
        RefreshSelectPattern, ///< archive pane: refresh, clear, select message/rule rows by the name as a pattern
        RefreshSelectText,    ///< archive pane: refresh, clear, select the archive row by its text
        ReadFilesSelectFiles, ///< file pane: read the files again, clear, select the files matching the name
        SelectFolder,         ///< file pane: clear, select the renamed folder's row (its key is newKey)
    };

    /** True: the list drops the typed label and keeps the old one. */
    bool dropLabel = true;
    After after = After::Nothing;
    QString name;   ///< the typed text
    QString newKey; ///< of a renamed folder row: its new full path
};

/** Replaces destination by source in one step; FileSystem::ReplaceFile, replaced in tests. */
using ReplaceFileFn = std::function<DvResult<void>(const QString& source, const QString& destination)>;

/**
 * Renames the row of an archive pane (left: LeftArchive, else RightArchive) to typed: a message's
 * subject, an archive's display name, a link's name in the parent's archive.dir, a rule's name
 * (30 characters). A session whose rights withhold the rename changes nothing.
 */
RenameOutcome RenameMOXViewItem(AppContext& ctx, bool left, const QString& key, const QString& tag, const QString& text,
                                const QString& typed);

/**
 * Renames the file or folder of a file-pane row (key: file name or folder path, kind from the tag).
 * An existing other file is replaced only after Yes and by one rename, so a failure keeps both;
 * a name that denotes the file itself asks nothing.
 */
RenameOutcome RenameFSViewItem(AppContext& ctx, const QString& key, const QString& tag, const QString& typed,
                               const ReplaceFileFn& replace = {});

/** Does on the list what the outcome asks; refresh re-reads the pane (archive pane) or its files (file pane). */
void ApplyRenameOutcome(ListRows& rows, const RenameOutcome& outcome, const std::function<void()>& refresh);
