#pragma once

// What the files of MailArcWriter share: the per-entry values, where an entry's files go, the mail
// queue's types and the small helpers. Included by those files alone.

#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "mailarchive/mailarcnames.h"
#include "mailarchive/mailarcwriter.h"
#include "platform/core/chandles.h"
#include "platform/core/dverror.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/cp1252.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace MailArcWriterParts {

constexpr int AccessTyped = 34;
extern const QString kArchivedAnyway;

QString fieldText(const DvItem& item, quint32 id);
qint32 fieldInt(const DvItem& item, quint32 id);
QDateTime fieldDate(const DvItem& item, quint32 id);
QString link(const QString& href, const QString& text, bool newWindow);
DvError deniedError();
/**
 * The folders a run writes its entries' files into: the run's folder, as the export made and proved
 * it, and the folders below it, each opened once from the one above when its first file is written
 * and held from then on. Each file is made through the folder's descriptor, not by opening the
 * folder again per file, and lands in the folder held or nowhere. Safe on any thread.
 */
class HeldFolders
{
public:
    struct Held
    {
        int fd = -1;
        FileId id;                        ///< the folder the descriptor was opened on
        FolderAnchors::SharedFrame frame; ///< and its frame, to look and make folders from
    };
    /** folder: the run's folder by its path; target: its frame as made, or none to open it by that path. */
    HeldFolders(QString folder, std::optional<FolderAnchors::SharedFrame> target);
    ~HeldFolders();
    /**
     * The held descriptor of the folder `relative` names below the run's folder ("" for that one,
     * without a trailing separator); valid while this lives. While the run's folder was found
     * nowhere, no descriptor (fd -1) and a frame that stands for the path: its files go by it. A
     * folder below that is a link, or another folder than the one first opened there, fails.
     */
    [[nodiscard]] DvResult<Held> of(const QString& relative);
    /** The run's folder as held; found nowhere, a frame that stands for its path. */
    FolderAnchors::SharedFrame target();
    /**
     * Holds frame, a folder the caller made and marked below the run's folder, as the folder
     * `relative` names (its parent held or opened as of() opens it): its files go there, whatever
     * takes its name later. Where the run's folder or that parent is not held, nothing is: the
     * folder is then opened by its name at its first file, and only as the real folder there.
     */
    void adopt(const QString& relative, FolderAnchors::SharedFrame frame);

private:
    struct Node;
    /** A node for the folder frame holds, opened for writing as each write opened it before; a failure is not kept. */
    static DvResult<std::unique_ptr<Node>> heldNode(FolderAnchors::SharedFrame frame);
    Node* root();
    /** The node of the folder relative names, opened as of() tells; null with error set where none is. */
    Node* nodeOf(const QString& relative, DvError& error);
    std::mutex m_mutex;
    QString m_folder;
    std::optional<FolderAnchors::SharedFrame> m_target;
    std::unique_ptr<Node> m_root;
};

/** How writeReplacing writes: the folder held (-1: opened by the path), the name seen free. */
struct ReplacingWrite
{
    bool durable = false;
    std::optional<qint64> stamp;
    int folder = -1;
    std::optional<FileId> folderId; ///< of folder, as it was opened
    /** The run saw no file of that name on the disk and gave the name to no other: a file found at
     *  it after all is never replaced, the write fails and that file stays. */
    bool knownNew = false;
};
[[nodiscard]] DvResult<void> writeReplacing(const QString& path, const QByteArray& bytes, const ReplacingWrite& how);
[[nodiscard]] DvResult<void> writeReplacing(const QString& path, const QByteArray& bytes, bool durable,
                                            std::optional<qint64> stamp);
QString contentText(const DvItem& item, bool html);

/** Where an export's files go and how; safe on any thread, so queued mails write through it too. */
struct Destination
{
    QString folder; ///< with a trailing separator
    /** A moved mail: each file reaches the disk before its source goes, and its digest is kept to
     *  prove it came back (a copied one's source stays: its files are only looked for). */
    bool durable = false;
    std::function<bool(const QString&)> failWrite;
    /** The run's folders, held across its files; none: each write opens its folder by the path. */
    std::shared_ptr<HeldFolders> held;

    QString diskPath(const QString& relative) const { return folder + BackslashToSlash(relative); }
    /** The folder of the file relative names, as held for the run's files; by its path where none is held. */
    FolderAnchors::SharedFrame folderOf(const QString& relative) const
    {
        const QString rel = BackslashToSlash(relative);
        const QString sub = rel.left(std::max<qsizetype>(0, rel.lastIndexOf(u'/')));
        if (held)
            if (auto h = held->of(sub))
                return h->frame;
        return FolderAnchors::SharedFrame::byPath(sub.isEmpty() ? RemoveBackslash(folder) : folder + sub);
    }
    /** knownNew: the name was seen free on the disk when the run gave it out (ReplacingWrite). */
    [[nodiscard]] DvResult<void> write(const QString& relative, const QByteArray& bytes, std::optional<qint64> stamp,
                                       bool knownNew = false) const
    {
        const QString path = diskPath(relative);
        if (failWrite && failWrite(path))
            return std::unexpected(deniedError());
        ReplacingWrite how;
        how.durable = durable;
        how.stamp = stamp;
        how.knownNew = knownNew;
        // Only where the run's folder was found nowhere does a file go by its path, as it always did.
        if (held) {
            const QString rel = BackslashToSlash(relative);
            auto fd = held->of(rel.left(std::max<qsizetype>(0, rel.lastIndexOf(u'/'))));
            if (!fd)
                return std::unexpected(fd.error());
            how.folder = fd->fd;
            if (fd->fd >= 0)
                how.folderId = fd->id;
        }
        return writeReplacing(path, bytes, how);
    }
    /** A comment or header file: in the code page, a script it lacks kept whole (UTF-8), not as question marks. */
    [[nodiscard]] DvResult<void> writeText(const QString& relative, const QString& text, std::optional<qint64> stamp,
                                           EntryDigests& digests, bool knownNew = false) const
    {
        const QByteArray bytes = Cp1252::encodeKeeping(text);
        auto w = write(relative, bytes, stamp, knownNew);
        if (w && durable)
            digests.insert(relative, EntryFileDigest(bytes));
        return w;
    }
};

/**
 * The digest of a copy's bytes as they are read from the store, as EntryFileDigest gives it of
 * them whole: what the target must hold, whatever another process made of it since.
 */
class ReadDigest
{
public:
    std::function<void(QByteArrayView)> sink()
    {
        return [this](QByteArrayView piece) { m_hash.addData(piece); };
    }
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

/** A path with each of its names as FileNameKey gives it: two paths of one key are one file where the archive is read. */
QString PathKey(const QString& path);

/** pageAs, when given, gets the page as the read-back found it. */
std::optional<DvError> readBackFault(const Destination& to, const QString& pageName, const EntryDescriptor& d,
                                     const EntryDigests& digests, FileSig* pageAs = nullptr);

} // namespace MailArcWriterParts

/** A path's key as PathKey gives it, its folder's apart from its name's. */
struct MailArcWriter::NameKey
{
    QString folder, name;
    QString path() const { return folder + u'/' + name; }
};

/** The per-entry values; every call starts with empty ones. */
struct MailArcWriter::Entry
{
    qint64 key = 0;
    int copyMode = 0;
    qint32 kind = 0;
    DvItem item;  ///< as GetItem gave it
    DvItem typed; ///< opened with the access value 34
    QString rawSubject;
    QString subject; ///< EntrySubject
    QString from, to;
    QString messageId, inReplyTo, references; ///< mail: ids in angle brackets, as the descriptor keeps them
    QString fromName;                         ///< the sender's display name, decoded
    std::optional<QString> smtpHeader;        ///< mail: its SMTP header field, read once
    QDateTime date;
    QString base; ///< EntryBaseName
    QString pageName, descriptorName;
    bool sendError = false;
    QString sendErrorText;                              ///< the German text of the send-status row
    mutable std::optional<std::optional<qint64>> stamp; ///< the date as file time, once worked out
    mutable EntryDigests digests;                       ///< of each file written for the entry, by its name
    DvEntryAsRead asRead;                               ///< a moved entry as it was read, before its files
};

/** A moved entry written and read back, whose source waits for the end of the run. */
struct MailArcWriter::PendingMove
{
    DvArchive archive;
    qint32 number = 0;
    QString subject; ///< for the log line of a failed delete
    qint32 OpState::*counter = nullptr;
    MoveCheck check;
    DvEntryAsRead asRead; ///< the source goes only while it is still this
};

/** Worker threads that write queued mails' files, each mail whole on one thread. */
class MailArcWriter::FileWriters
{
public:
    explicit FileWriters(int count);
    ~FileWriters();
    std::future<void> post(std::shared_ptr<MailFiles> files);
    std::future<void> post(std::function<void()> job);
    /** Sets the threads on what is queued: before waiting for a mail. */
    void wake() { m_wake.notify_all(); }

private:
    static constexpr size_t kBatch = 4;

    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

struct MailArcWriter::PendingMail
{
    Entry entry;
    std::shared_ptr<MailFiles> files;
    std::future<void> done;
    QStringList reserved;
    QStringList reservedKeys; ///< of reserved, by NameKey::path()
};
