#pragma once

#include "common/workerparts.h"
#include "operations/copymove.h"

#include <QString>

#include <functional>

// Emptying users' trash archives, of the users selected in an archive pane or of every user of
// the server. The worker takes the session, the counters and the boxes from whoever starts it.

/** The neighbours the trash emptying reaches; defaults are the program's services. */
struct TrashHooks
{
    /** DvItem::Delete; tests fail here. */
    std::function<DvResult<void>(DvItem&)> deleteItem;
};

/** Texts of the trash emptying. */
namespace TrashText {
inline constexpr QStringView ProgressTitle = u"Papierkorb löschen";
inline constexpr QStringView Question = u"Papierkörbe der markierten Benutzer löschen ?";
inline constexpr QStringView DoneTitle = u"Papierkorb leeren";
inline constexpr QStringView NotInUserRoot = u"Das angewählte Archiv liegt nicht im User-Root-Archiv (";
} // namespace TrashText

/** The entry kinds a trash archive is emptied of, whatever the panes show. */
inline constexpr quint32 TrashItemMask = 0x301FB;

/**
 * @brief Empties users' trash archives, of the selected users or of every user, for an administrator:
 * entry by entry through the store, or on file level by removing every file of the trash folder, its
 * record files too, and only in a real folder below the users' root. Failures go to the error log.
 */
class TrashWorker
{
public:
    /** reports holds the switches by which an archive counts as a user's (UserArchiveTest). */
    TrashWorker(WorkerParts parts, const ReportOptions& reports, TrashHooks hooks = {});

    /**
     * Empties the trash archives of every user (allUsers) or of the user archives selected in
     * request's pane; onFileLevel deletes the files directly in each trash folder instead of its
     * entries. Needs the administrator right. Ends with the box of how many were emptied.
     */
    void CleanUserTrash(const CopyMoveRequest& request, bool allUsers, bool onFileLevel);

    /** Asks, then empties the trash archives of the selected users entry by entry. */
    void AskCleanTrash(const CopyMoveRequest& request);

    /** The final text: "2 Papierkörbe geleert". */
    static QString DoneText(int emptied);

private:
    /** False when nothing could be emptied (no trash archive, or a failure that is logged). */
    bool empty(const QString& trashFolder, bool onFileLevel);
    bool emptyFiles(const QString& folder);
    DvServer& server() const { return m_parts.session.DvSession; }

    WorkerParts m_parts;
    const ReportOptions& m_reports;
    TrashHooks m_hooks;
    QString m_usersRoot;
};
