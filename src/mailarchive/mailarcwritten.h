#pragma once

#include "platform/fs/filesig.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace FolderAnchors {
class Frame;
}

/**
 * The words of an entry's own text, made while the run still reads its other entries, from the bytes
 * its page or HTML body is about to hold: the search index takes them only where the bytes written
 * are these, and reads the text itself otherwise.
 */
struct WrittenTextWords
{
    enum class From
    {
        PageText,
        Body
    };
    From from = From::PageText;
    QByteArray bytes;  ///< the page's marked text (between its marks), or the whole body
    QStringList words; ///< SearchWords of the readable text of bytes
};

/**
 * @brief The entries an export run wrote and proved by their read-back, as it wrote them: the index
 * run and the search index of the same run take them from here instead of reading the files again.
 *
 * Kept by the folder the page lies in, known by its identity as the run holds it, and the page's
 * name (by the page's path only where no folder was found). A page is taken only while the folder's listing still shows it as written
 * (its size and time), and its way on only while it still has the signature the read-back found; an
 * entry not here, or no longer as written, is read from the disk as before. Safe on any thread.
 */
class MailArcWritten
{
public:
    struct Entry
    {
        QByteArray descriptor; ///< the entry descriptor's bytes as written
        QByteArray page;       ///< the entry page's bytes as they are on the disk now
        FileSig pageAs;        ///< the page as the read-back found it; not existing once written again
        QString bodyName;      ///< an HTML mail's body, as the descriptor names it; empty for none
        QByteArray body;       ///< its bytes as written
        std::shared_ptr<const WrittenTextWords> textWords; ///< the words of its text, when made ahead
    };

    /** Keeps what an entry wrote into the folder `in` holds as the page `pageName`, while the run's budget lasts. */
    void add(const FolderAnchors::Frame& in, const QString& pageName, Entry entry);
    /** The entry of the page `pageName` in the folder `in` holds, when it was kept. */
    std::optional<Entry> find(const FolderAnchors::Frame& in, const QString& pageName) const;
    /** find, for a page the listing shows with this size and modification time (whole seconds). */
    std::optional<Entry> findListed(const FolderAnchors::Frame& in, const QString& pageName, qint64 size,
                                    qint64 mtimeSecs) const;
    /**
     * findListed in the entries a run keeps, kept; none where the run keeps none (kept null) or the
     * listing gave the page no time (mtimeSecs negative).
     */
    static std::optional<Entry> listedIn(const MailArcWritten* kept, const FolderAnchors::Frame& in,
                                         const QString& pageName, qint64 size, qint64 mtimeSecs);
    /** The page was written again with bytes (its times kept): what is kept of it follows. */
    void pageRewritten(const FolderAnchors::Frame& in, const QString& pageName, const QByteArray& bytes);
    /** The page may hold anything now: the entry is read from the disk again. */
    void forget(const FolderAnchors::Frame& in, const QString& pageName);

    qsizetype size() const;

private:
    static QString keyOf(const FolderAnchors::Frame& in, const QString& pageName);

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    qint64 m_bytes = 0;
};
