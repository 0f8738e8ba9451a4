#pragma once

#include "dvhost/dvserver.h"
#include "platform/core/dverror.h"
#include "search/searcherrors.h"
#include "search/searchfold.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/**
 * @brief A search as the user typed it, parsed once for the window and the batch alike. Texts are
 * folded (foldSearchText) so they compare with the folded index.
 *
 * Every plain word matches by its beginning ("rechn" finds "Rechnung"): users type the start of a
 * word and expect the mail. A trailing '*' says the same explicitly and is kept on the word.
 */
struct SearchQuery
{
    QStringList words;                 ///< folded; all must match
    QStringList phrases;               ///< folded words of each "…" group, joined by one space
    QString from, to;                  ///< von:, an: (folded; every word must match the field)
    std::optional<QDate> since, until; ///< datum:A..B, either end open
    std::optional<int> kind;           ///< the entry kind (DvItemIndex::ItemKind); set by the window only

    /** No word, phrase, sender, recipient or date: a search that would list the whole tree. */
    bool isEmpty() const;
};

/**
 * Parses words, "phrases", von:, an: and datum:A..B (either end open) into out. Nonsense (a bad date,
 * an unclosed quote, a filter without value) fails with a German text naming it; an empty text gives
 * an empty query, which find refuses.
 */
[[nodiscard]] DvResult<void> parseSearchQuery(const QString& text, SearchQuery& out);

/**
 * The FTS5 expression of q's words, phrases, sender and recipient: every text the user typed goes in
 * as a quoted string, so no character of it is taken as FTS5 syntax. Empty when q has none.
 */
QString searchMatchExpression(const SearchQuery& q);
/**
 * The words a folded beginning stands for in the index, when they are few (nullopt: too many, keep it
 * a prefix; empty: none, so nothing can match).
 */
using SearchTermExpansion = std::function<std::optional<QStringList>(const QString& beginning)>;
/** searchMatchExpression with each word's beginning as the words it stands for; nullopt when nothing can match. */
std::optional<QString> searchMatchExpression(const SearchQuery& q, const SearchTermExpansion& expand);

/** One entry found, with the listing values the result list and the CSV show. */
struct SearchHit
{
    QString archivePath; ///< the archive's full path (FullPath, else its ArchiveID)
    QString archiveId;   ///< ArchiveID, to open the archive again by key
    qint32 number = 0;   ///< the entry's record number
    QString subject, sender, recipients;
    /** The wall-clock time as the pane shows it, with the local offset of that time; not made by a find for HitDates::WallClock. */
    QDateTime date;
    qint64 wallSeconds =
        0; ///< the date as the entry holds it, in wall-clock seconds (0: none); the list shows it when date is not made
    int kind = 0; ///< DvItemIndex::ItemKind
};
Q_DECLARE_TYPEINFO(SearchHit, Q_RELOCATABLE_TYPE);

/**
 * A hit as the index's row holds it, its texts in UTF-8: valid only while the call it is handed to
 * runs. The batch's list writes most rows from these bytes, with no text made of them.
 */
struct SearchRow
{
    const QString& archivePath; ///< as SearchHit::archivePath
    const QString& archiveId;   ///< as SearchHit::archiveId
    qint32 number = 0;
    QByteArrayView subject, sender, recipients;
    qint64 wallSeconds = 0; ///< as SearchHit::wallSeconds
    int kind = 0;
    /** The hit of the row, its texts read; no local date made (HitDates::WallClock). */
    SearchHit hit() const;
};

/**
 * What a find makes of each hit's date. The offset of a local time is asked of the system's zone
 * hour by hour, which costs more than the rest of a hit: a list that shows the wall clock alone (the
 * batch's) leaves it out.
 */
enum class HitDates
{
    Local,    ///< date and wallSeconds
    WallClock ///< wallSeconds alone
};

/**
 * @brief The user's index of one server's archive tree, in a private SQLite file under
 * ~/.cache/moxdesk (folder 700, file 600, owner checked, opened without following a link). The tree
 * itself is only read.
 *
 * Thread-safe for one writer: refresh may run on a worker thread while find runs on another; find
 * sees every archive refresh has committed so far. Each thread passes a session it may use (a
 * DvServer is not shared between threads: a worker logs on its own, see SearchIndex::logonLike).
 */
struct SearchWalk;

class SearchIndex
{
public:
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    /** Opens or creates the index of server's tree for the user running the program. */
    [[nodiscard]] static DvResult<std::unique_ptr<SearchIndex>> open(const DvServer& server);
    /** The same with the file given (tests, bench); its folder must exist and be private. */
    [[nodiscard]] static DvResult<std::unique_ptr<SearchIndex>> openFile(const QString& file);
    /** A second session on server's tree with its logon, for a worker thread. */
    [[nodiscard]] static DvResult<DvServer> logonLike(const DvServer& server);
    /** Where open keeps the index of server's tree. */
    [[nodiscard]] static DvResult<QString> defaultFile(const DvServer& server);

    QString fileName() const;
    /** Pages of the file its connections read since it was opened: what its work cost (tests, bench). */
    qint64 pagesRead() const;

    /**
     * Asked between entries while refresh reads: while it says the program is busy (the user works in
     * the window), refresh pauses in short sleeps, at most a second at a time.
     */
    void setBusyProbe(std::function<bool()> busy);

    /**
     * Brings every archive in scope (scopeArchive: a full path or ArchiveID, that archive and below;
     * empty: the whole tree) whose archive.dat or archive.add changed since it was read up to date,
     * and drops archives gone. Commits archive by archive; progress(done, total) is called on the
     * calling thread, cancel is honoured between archives (then it fails with Cancelled).
     * Throttled: it yields between archives so that the GUI keeps its pace.
     */
    [[nodiscard]] DvResult<void> refresh(const DvServer& server, const QString& scopeArchive,
                                         const std::function<void(int, int)>& progress = {},
                                         const std::atomic_bool* cancel = nullptr);

    /**
     * Entries matching q in scope, of archives server's user may read now, newest first. Reads only
     * the index: call refresh first for results as the tree is now.
     */
    [[nodiscard]] DvResult<QList<SearchHit>> find(const DvServer& server, const SearchQuery& q,
                                                  const QString& scopeArchive, HitDates dates = HitDates::Local) const;

    /** refresh then find: what the batch and a plain caller want. */
    [[nodiscard]] DvResult<QList<SearchHit>> search(const DvServer& server, const SearchQuery& q,
                                                    const QString& scopeArchive,
                                                    const std::function<void(int, int)>& progress = {},
                                                    const std::atomic_bool* cancel = nullptr,
                                                    HitDates dates = HitDates::Local);

    /**
     * search with each hit's row handed to `each` as it is read, newest first, and no list of them held
     * (the batch's list of the whole tree). `again` is called when the find begins anew after the index
     * was built again: the rows handed so far are void.
     */
    [[nodiscard]] DvResult<void> searchEach(const DvServer& server, const SearchQuery& q, const QString& scopeArchive,
                                            const std::function<void(const SearchRow&)>& each,
                                            const std::function<void()>& again);

    /**
     * What the index did of its own that the user should read in the log, taken once: a damaged,
     * foreign or older file set aside and built anew.
     */
    QStringList takeNotices();

    /** The error number of a refresh cut off by cancel. */
    static constexpr qint32 Cancelled = SearchErr::Cancelled;

private:
    struct Impl;
    explicit SearchIndex(std::unique_ptr<Impl> d);
    /** refresh and find with the walk a search() shares between them (none: each walks itself). */
    DvResult<void> refreshWalking(const DvServer& server, const QString& scopeArchive,
                                  const std::function<void(int, int)>& progress, const std::atomic_bool* cancel,
                                  SearchWalk* walk);
    /** search with each hit's row handed on; again when the find begins anew. */
    DvResult<void> searchWalking(const DvServer& server, const SearchQuery& q, const QString& scopeArchive,
                                 const std::function<void(int, int)>& progress, const std::atomic_bool* cancel,
                                 const std::function<void(const SearchRow&)>& each, const std::function<void()>& again);
    DvResult<void> findWalked(const DvServer& server, const SearchQuery& q, const QString& scopeArchive,
                              const SearchWalk* walk, const std::function<void(const SearchRow&)>& each) const;
    std::unique_ptr<Impl> d;
};
