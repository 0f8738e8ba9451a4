#pragma once

#include "common/mailarcdescriptors.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvserver.h"
#include "dvhost/entryasread.h"
#include "mailarchive/mailarcoptions.h"
#include "mailarchive/mailarcvariables.h"
#include "platform/core/dverror.h"
#include "properties/sendstatustable.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct OpState;
class DvReadAhead;
class ExcelBatch;
namespace MailArcWriterParts {
class HeldFolders;
struct Destination;
} // namespace MailArcWriterParts
class FolderWayOn;
class MailArcWritten;

/** Test seams of the writer: where a write or copy is made to fail. */
struct MailArcSeams
{
    /** True for a target path whose write, copy or save is to fail (as "Zugriff verweigert"). */
    std::function<bool(const QString& path)> failWrite;
    /** The clock of "%ARCMOX_ARCDATE%", the autorun stamp and the vCard revision. */
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    /** Called with the page's path once an entry's descriptor is written, before it is read back. */
    std::function<void(const QString& pagePath)> entryWritten;
    /** Called with the path of a part copied from the store (attachment, image, recording) once it is
     *  written: where a test plays another process, or a target's file system, acting on it. */
    std::function<void(const QString& path)> partCopied;
    /** True for an entry (by record number) whose delete after a move is to fail. */
    std::function<bool(qint64 recordNumber)> failDelete;
    /** Threads that write copied mails' files; unset: as the machine allows, 0: all on the calling thread. */
    std::optional<int> writerThreads;
};

/** Where an entry's data file may come from, read ahead: the reader, and the entry's place in its order. */
struct MailArcReadAheadAt
{
    DvReadAhead* reader = nullptr;
    int at = -1;
};

/**
 * @brief One export run into an HTML mail archive: entries of a source archive become pages with
 * their descriptors and component files, address cards rows of an address book or vCards.
 *
 * Needs no window: counters and failures go to the OpState and the error log, the progress step
 * and status text through their services (which do nothing without windows). Collecting address
 * books (CSV, GroupWise, workbook) are written once by finish(). A moved entry, card or mail, is
 * deleted only when the run's moves are settled (settleMoves, finish), after its last write, and
 * only when its files still hold what was written for it. The destructor finishes a run that was
 * not finished.
 */
class MailArcWriter
{
public:
    /** server names the creator of a fax that has no sender. */
    MailArcWriter(MailArcExportOptions options, OpState& op, DvServer server);
    ~MailArcWriter();
    MailArcWriter(const MailArcWriter&) = delete;
    MailArcWriter& operator=(const MailArcWriter&) = delete;

    /**
     * Source archive and destination folder; the folder gets a trailing separator. held: the
     * folder's frame as the caller made and proved it, which every file there goes through; none:
     * the folder is resolved from its path at the first file written.
     */
    void setTarget(const DvArchive& source, const QString& folder,
                   std::optional<FolderAnchors::SharedFrame> held = std::nullopt);
    const QString& folder() const { return m_folder; }
    const DvArchive& source() const { return m_source; }
    MailArcExportOptions& options() { return m_options; }
    MailArcSeams& seams() { return m_seams; }

    /**
     * The names of the component folders the entries put into a destination folder (the first
     * folder of each setting); none when components stay beside the pages.
     */
    QStringList componentFolderNames() const;

    /** Before the first entry of each destination folder: the design files are copied again. */
    void ResetMailArcTemplateFlags();

    /** Exports one entry by its record number; copyMode 1 moves it. */
    void WriteMailArcEntry(qint64 itemKey, int copyMode, MailArcReadAheadAt ahead = {});
    /** Whether WriteMailArcEntry passes over the entry without reading it (one the folder holds, adding only new ones). */
    bool passesOver(qint64 itemKey);

    /** Writes the collected address books and ends the run's moves (settleMoves). */
    [[nodiscard]] DvResult<void> finish();
    /**
     * Ends the moves so far, once the run has written its last file into their folders: each moved
     * entry's files are read back again and compared with what was written for it, and only an
     * entry whose files all still hold that loses its source, then counts. Address books are
     * written first. A part that no longer holds it is logged, and the entry stays.
     */
    void settleMoves();
    /** finish() before the run's end: the books so far are written; later cards start new ones. */
    [[nodiscard]] DvResult<void> flushAddressBooks();

    /**
     * From now on the run keeps what it writes of each mail proved by its read-back, for the index run
     * and search index that follow it in this run (MailArcIndexSettings::written).
     */
    std::shared_ptr<MailArcWritten> keepWritten();

    /** The status-bar text of the counters: "Mail:12/Att:3/Fax:0/Voice:0/Addr:0/Err:1". */
    static QString CounterText(const OpState& op);

private:
    struct Entry;
    struct PendingBook;
    struct MailFiles;
    struct PendingMail;
    class FileWriters;
    class FolderNames;
    struct NameKey;

    void writeMail(Entry& e);
    /** The mail's SMTP header field, read from the store once for all that ask (Entry::smtpHeader). */
    const QString& smtpHeaderOf(Entry& e) const;
    /** The mail's own id and the ids it answers, from its fields and its SMTP header. */
    void threadIdsOf(Entry& e) const;
    /** Whether the index run after this one makes a search index: the words of each mail are made with it. */
    bool searchFollows();
    void writeMailPage(Entry& e);
    /** Runs or queues the writing of a mail's files; its log lines and counts follow in entry order. */
    void submitMail(Entry& e, std::shared_ptr<MailFiles> files);
    /** The log lines and counts of a mail whose files were written. */
    void finishMail(Entry& e, MailFiles& files);
    /**
     * A fax's or voice mail's page (its parts written) left waiting for the folder's way on, then
     * written with its descriptor d and counted in counter as a mail's is; false: written now.
     */
    bool pageWaits(Entry& e, const DesignPage& page, const EntryDescriptor& d, bool partsOk, qint32 OpState::*counter);
    /** Writes the waiting pages with the folder's way on filled in, then their descriptors; before the folder changes. */
    void writeWaitingPages();
    /** The way on of the folder's entries, those there and the waiting ones (at: each one's index); none to leave it. */
    std::optional<FolderWayOn> folderWayOn(const std::deque<std::unique_ptr<PendingMail>>& waiting, QList<int>& at);
    /** Finishes the oldest queued mail, waiting for its files. */
    void finishOldest();
    /** Finishes every queued mail: before anything else logs, and before the run's folder changes. */
    void drain();
    /** Finishes queued mails until none writes into folder: names there are then read from the disk. */
    void settleFolder(const QString& folder);
    bool writeMailOnlyParts(Entry& e);
    void writeFax(Entry& e);
    void writeVoice(Entry& e);
    void writeAddress(Entry& e);

    /** The entry opened with the access value 34 (fully loaded); the object GetItem gave when there is one. */
    [[nodiscard]] DvResult<DvItem> openTyped(const Entry& e) const;
    /** What tells, when a move is settled, that a moved entry's files still hold what was written. */
    struct MoveCheck
    {
        QString folder; ///< with a trailing separator
        /** folder as the run holds it, which the files are read back through (found nowhere: by its path). */
        FolderAnchors::SharedFrame held;
        QString subject; ///< of the log line when a file changed: the descriptor, else the file itself
        QString page;    ///< the entry page among files, compared without its way on (filled in later)
        /** Each file by its name in folder, with the digest of what was written; an empty digest asks
         *  only that it be there. The descriptor is one of them: the names it records hold. */
        QList<std::pair<QString, QByteArray>> files;
    };
    struct PendingMove;
    /** The entry's files as written, to be read back when its move is settled. */
    MoveCheck pageCheck(const Entry& e, const EntryDescriptor& d, const EntryDigests& digests) const;
    MoveCheck filesCheck(const Entry& e) const;
    /**
     * A moved entry whose files are written: its source is deleted by settleMoves, which then counts
     * it in counter (none: not counted). Only its archive and number are kept, not its data, and
     * what it was when the run read it (asRead): a source changed since stays.
     */
    void moveLater(const DvItem& item, const DvEntryAsRead& asRead, const QString& subject, qint32 OpState::*counter,
                   MoveCheck check);
    /** Deletes a moved entry's source while it is as read; a failure is logged under subject and gives false. */
    bool deleteSource(DvItem& item, const DvEntryAsRead& asRead, const QString& subject);
    bool sendStatusGate(Entry& e, qint16 code);
    void warnIfSendError(const Entry& e, const QString& text);
    /** The entry could not be opened as an object of its class: logged for administrators. */
    void logWrongId(const DvError& error);
    /** A file of the entry is a link or no regular file: one log line naming the entry, nothing written. */
    void logUnsoundFiles(Entry& e, const DvError& error);
    QString statusSubject(const Entry& e) const;

    QString componentFolder(const QString& setting);
    [[nodiscard]] DvResult<QString> loadTemplate(const QString& name);
    void fillCommonVariables(Entry& e, DesignPage& page) const;
    /** A file named after an entry's stem: prefix (a component folder or "") + stem + suffix. */
    struct StemPart
    {
        QString prefix, suffix;
    };
    /** The stem, numbered until none of the parts' files is taken (usable(): on the disk when names
     *  are kept unique, else given out earlier in the run); those names are then the entry's. A stem
     *  whose files a killed run left for this very entry (leftByUs) is taken again, not numbered.
     *  seenFree, when given, tells whether the disk held none of the stem's files as its folder was
     *  listed: the caller then makes each of them as a new file (none that came since is replaced),
     *  and the names are not looked at again one by one. */
    QString uniqueStem(const QString& stem, const QList<StemPart>& parts,
                       const std::function<bool(const QString& stem)>& leftByUs = {}, bool* seenFree = nullptr);
    /**
     * The page a run left without its descriptor, cut off between the two, marked as the entry of
     * source (EntryPageMark): its files are this entry's own, to be written again in their place.
     */
    bool leftWithoutDescriptor(const QString& page, const QString& descriptor, const QString& source);
    /** GetUniqueFileName, numbering on from the run's last number for that name, names of one FileNameKey alike;
     *  the name is then taken. Kept unique: free on the disk; else: not given out earlier in the run. */
    QString uniqueName(const QString& folder, const QString& name) { return nameIn(folder, name, keepsNamesUnique()); }
    /** Names are kept unique on the disk as asked, and always when only new entries are added: an old
     *  entry's files are never written again. */
    bool keepsNamesUnique() const { return m_options.CopyDstNum || m_options.AddOnly; }
    /** uniqueName with the rule given: onDisk also avoids a file there from before the run. */
    QString nameIn(const QString& folder, const QString& name, bool onDisk);
    /** The path's key as PathKey gives it, split at its name: worked out once per name. */
    NameKey nameKey(const QString& path);
    /** False for a path the rule keeps from being given out again (see uniqueName); key is nameKey(path).
     *  lookNow: the path is looked at on the disk too, not only in its folder's listing. */
    bool usable(const QString& path, const NameKey& key, bool onDisk, bool lookNow = true);

    /** Writes the file; a stamp (seconds since the epoch) becomes its times (as SetFileDateTime would set them). */
    [[nodiscard]] DvResult<void> writeFile(const QString& relative, const QByteArray& bytes,
                                           std::optional<qint64> stamp = {});
    /** The entry's date as a file time; none for an entry without a date. */
    static std::optional<qint64> stampOf(const Entry& e);
    /** The entry page of a fax or voice mail, stamped with the entry's date, its mark at its end. */
    [[nodiscard]] DvResult<void> writePage(const Entry& e, const DesignPage& page);
    /** A text file of the entry (comment, header): written, stamped with the entry's date, a failure logged. */
    bool writeEntryText(const Entry& e, const QString& relative, const QString& text);
    /** The entry's raw body (image, recording), stored at source: copied, stamped, a failure logged. */
    bool copyEntryFile(const Entry& e, const QString& source, const QString& relative);
    /** base + extension in the folder itself, numbered as uniqueName numbers (the export-only files). */
    QString looseName(const Entry& e, const QString& extension);
    /** The comment file of a fax or voice mail (prefix + stem + ".txt") and its link; the name or "". */
    QString writeCommentPart(const Entry& e, const QString& prefix, const QString& stem, const QString& comment,
                             DesignPage& page, bool& partsOk);
    EntryDescriptor descriptorOf(const Entry& e, int kind, int kindValue) const;
    /** Writes the entry's descriptor and, when every part was written, reads it back: true when it
     *  names every part as written and those files are there, else one log line (the entry stays). */
    bool writeDescriptor(const Entry& e, const EntryDescriptor& d, bool partsWritten);
    /** Copies the entry's raw body; seen gets its bytes as they are read from the store. */
    [[nodiscard]] DvResult<void> copyInto(const DvItem& entry, const QString& source, const QString& relative,
                                          const std::function<void(QByteArrayView)>& seen);
    /** For a moved entry: waits until the file is on the disk, before the source goes. */
    [[nodiscard]] DvResult<void> syncIfMoved(const QString& path) const;
    bool seamFails(const QString& path) const;
    /** Who the entry of a record number is, as its descriptor records it (EntrySourceKey). */
    QString sourceKey(qint64 recordNumber) const;
    /** With AddOnly: the folder holds an entry whose descriptor records this source already. */
    bool heldAlready(qint64 recordNumber);
    /**
     * With AddOnly: a mail the folder holds from an export that recorded no sources, known by its
     * date, subject and sender as its descriptor gives them back.
     */
    bool heldFromEarlier(const Entry& e);
    /** The sources the folder's descriptors record, and the entries of those that record none. */
    struct HeldEntries
    {
        QSet<QString> sources;
        QSet<QString> unsourced; ///< date, subject and sender
    };
    const HeldEntries& heldIn();
    /** The run's folder as heldIn and the way on keep what it held: by its identity, else by its path. */
    QString runFolderKey();
    /** The run's folder as held once a file went there; before, or found nowhere, a frame that stands for its path. */
    FolderAnchors::SharedFrame heldTarget() const;
    /** Copies the design section's pictures and files into the run's folder as held. */
    bool copyDesignSection(int section);
    QString diskPath(const QString& relative) const;
    /** Where the entry's files go now: the run's folder, held across its files. */
    MailArcWriterParts::Destination destination();

    MailArcExportOptions m_options;
    OpState& m_op;
    DvServer m_server;
    MailArcSeams m_seams;
    DvArchive m_source;
    QString m_folder;
    /** m_folder as setTarget was handed it; none: resolved from its path. */
    std::optional<FolderAnchors::SharedFrame> m_targetFrame;
    /** m_folder and the folders below it that files were written into, held until the run's folder changes. */
    std::shared_ptr<MailArcWriterParts::HeldFolders> m_heldFolders;
    std::optional<int> m_writerThreads; ///< page writers the cores allow beside this thread, asked once
    SendStatusTable m_sendStatus;
    bool m_mailTemplateReady = false;
    bool m_faxTemplateReady = false;
    bool m_voiceTemplateReady = false;
    QHash<int, bool> m_designCopyFailed;                  ///< by design section: its copy's failure logged once a run
    QHash<QString, std::shared_ptr<PendingBook>> m_books; // CSV and GroupWise files by path
    QList<QString> m_bookOrder;
    std::unique_ptr<ExcelBatch> m_excel;
    struct PendingCard
    {
        DvItem item;
        bool move = false;
        QString subject; ///< for the log line of a failed delete
        DvEntryAsRead asRead;
    };
    /** A card whose book was written: counted, or for a move its source left to settleMoves. */
    /** held: the book's folder as the run holds it (a frame that stands for the path where it holds none). */
    void settleCard(const PendingCard& c, const QString& book, const FolderAnchors::SharedFrame& held);
    /** A workbook's cards whose rows wait for the batch, and the folder it is written through. */
    struct WorkbookCards
    {
        FolderAnchors::SharedFrame in;
        QString name;
        QList<PendingCard> cards;
    };
    QHash<QString, WorkbookCards> m_workbookCards; // by the workbook's path, for the log
    bool m_finished = false;
    std::optional<DvReadScope> m_reading;        ///< while one entry is read, before anything of it is deleted
    mutable std::optional<bool> m_outBox;        ///< whether the source archive shows as an outbox
    QHash<QString, QString> m_componentPrefixes; ///< per folder and setting: the prefix, once made and marked
    bool m_durable = false;                 ///< the entry is moved: its files reach the disk before its source goes
    QHash<QString, QString> m_templates;    ///< page templates read in this run, by path
    QHash<QString, qint64> m_nextNumber;    ///< per rule, folder and name: the number the last unique name got
    std::unique_ptr<FolderNames> m_names;   ///< names on the disk and given out in the run's folders
    std::unique_ptr<FileWriters> m_writers; ///< made with the first copied mail
    std::deque<std::unique_ptr<PendingMail>> m_pending; ///< queued mails, oldest first
    std::vector<PendingMove> m_moves;                   ///< moved entries whose sources wait for the run's end
    QSet<QString> m_reserved;                           ///< by key, the paths queued mails write (never two)
    QHash<QString, int> m_busyFolders;                  ///< the folders they write in, with how many files each
    QString m_sourceFolder;                             ///< the source archive's folder, for sourceKey
    QHash<QString, HeldEntries> m_held;                 ///< per folder: what it held when first asked
    /** Per folder, by page: what the way on takes of the entries heldIn read there. */
    QHash<QString, QHash<QString, EntryIndexValues>> m_heldValues;
    /** Entries of the folder whose pages wait for its way on, in entry order, and what they hold. */
    std::deque<std::unique_ptr<PendingMail>> m_waiting;
    qint64 m_waitingBytes = 0;
    /** Past this, pages are written as they come and the index run fills in their way on. */
    static constexpr qint64 kWaitingBytes = qint64(256) << 20;
    static constexpr qint64 kPageBytes = qint64(16) << 10; ///< what a waiting mail holds beside its text and source
    std::optional<bool> m_threadIndexReady;                ///< the thread index's template can be read
    std::shared_ptr<MailArcWritten> m_written;             ///< what the run's mails wrote, when kept
    std::optional<bool> m_searchFollows;                   ///< the design has a search page
    std::vector<std::weak_ptr<MailFiles>> m_toPrepare;     ///< waiting mails not yet handed to a writer to make
    static constexpr size_t kPrepareBatch = 64;
};
