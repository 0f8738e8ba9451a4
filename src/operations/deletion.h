#pragma once

#include "operations/copymove.h"

#include <QElapsedTimer>
#include <QStringList>

#include <functional>

// Deleting the selection of an archive pane: messages, and archive trees logically, by
// structure or by erasing their folders. State: the options, counters and panes of
// the current context; boxes through its UiPort.

/** The neighbours the deletion reaches; defaults are the program's services. */
struct DeleteHooks
{
    std::function<void()> refreshActiveView;
    /** DvItem::Delete; tests cancel or fail here. */
    std::function<DvResult<void>(DvItem&)> deleteItem;
};

/** Texts of the deletion. */
namespace DeleteText {
inline constexpr QStringView Caption = u"Archive/Messages löschen";
inline constexpr QStringView CircularTitle = u"Zirkulare Referenz";
inline constexpr QStringView LinkCycle = u"Verknüpfung führt in den eigenen Pfad und wird nicht gelöscht";
} // namespace DeleteText

/** The item filter under which an archive's folder may be erased on disk. */
inline constexpr quint32 DefaultItemFilter = 0x301FB;

class DeleteWorker
{
public:
    explicit DeleteWorker(DeleteHooks hooks = {});

    /** Deletes the selected messages and archives of the active pane (request.activeView). */
    void DeleteSelection(const CopyMoveRequest& request);

    void DeleteArchiveFolders(const QString& archivePath, bool deleteArchives, bool isLink,
                              const QString& parentArchiveId, const QString& displayName);
    void DeleteSubArchives(const QString& archiveId, bool deleteArchives);

private:
    /** False when the walk must end (cancel). */
    bool deleteEntries(const DvArchive& archive);
    /** Erases the archive's folder tree on disk; false when it may not (then it is deleted logically). */
    bool erase(const QString& folder, const QString& parentId);
    void circularBox(const DvArchive& holder, const QString& name);
    bool entersOwnPath(const QString& linkFolder) const;
    /** True when the progress window's item line is due again (a time budget). */
    bool progressDue();

    DeleteHooks m_hooks;
    QElapsedTimer m_progressShown;
    QStringList m_path; ///< folders of the archives on the current path, the holder of the selection first
};
