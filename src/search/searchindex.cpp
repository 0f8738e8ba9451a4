#include "search/searchindex.h"

#include "common/rights.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvreadahead.h"
#include "dvhost/dvserver.h"
#include "dvhost/store.h"
#include "platform/core/chandles.h"
#include "platform/fs/filesig.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/textwords.h"
#include "search/searchdb.h"
#include "search/searchentry.h"
#include "search/searchfile.h"
#include "search/searchhits.h"
#include "search/searchleaves.h"
#include "search/searchlisting.h"
#include "search/searchrowfeed.h"
#include "search/searchshown.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The schema's version: a file of another one is set aside and built anew (6: what a list shows of an entry
// in one column; 7: pages of 16 KiB, which only a file made anew takes).
constexpr int kSchema = 7;
// Rows of entries gone or changed stay in the word index (a contentless table forgets a row only when
// told its words again) and are dropped by the join; past this many, and a fifth of the live ones, the
// index is built anew.
constexpr qint64 kMaxStale = 2000;
// The writer's cache as a refresh works with it: SQLite's own default, which the writer has from its
// open. A large find sets it smaller for its read, and back to this.
constexpr const char* kWriterCache = "PRAGMA cache_size=-2000";
// An entry's row number begins with its date, so a date range is a range of rows for the word table too,
// and their order is the order of the list.
constexpr qint64 kIdsPerSecond = qint64(1) << 22;
constexpr qint64 kLatestSecond = (qint64(1) << 40);

qint64 entryIdBase(qint64 wallSeconds)
{
    return std::clamp(wallSeconds, -kLatestSecond, kLatestSecond) * kIdsPerSecond;
}

const char* const kSchemaSql = R"(
CREATE TABLE IF NOT EXISTS gone(id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS archives(id INTEGER PRIMARY KEY, folder TEXT NOT NULL UNIQUE, path TEXT NOT NULL,
                                    sig BLOB);
CREATE TABLE IF NOT EXISTS entries(id INTEGER PRIMARY KEY, archive INTEGER NOT NULL, number INTEGER NOT NULL,
                                   fp INTEGER NOT NULL, kind INTEGER NOT NULL, attachments TEXT,
                                   shown BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS entries_listing ON entries(archive, number, fp);
CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(subject, sender, recipients, attachments, body, content='',
                                                    columnsize=0, tokenize='moxfold');
)";

/** The signature of the archive's two record files as the store signs them; empty when not settled. */
QByteArray archiveSig(const DvArchive& archive)
{
    QByteArray out;
    // A frame that found no folder answers by the folder's path.
    const FolderAnchors::Frame& held = archive.heldFolder();
    for (const QString& name : {u"archive.dat"_s, u"archive.add"_s}) {
        struct ::stat st
        {};
        const qint64 taken = FileSig::clockNs();
        const bool ok = FolderAnchors::stat(held, name, st, false);
        const FileSig s = ok ? FileSig::of(st, taken) : FileSig{};
        // A file changed within its stamps' tick may change again unseen: read it again next time.
        if (!s.settled)
            return {};
        for (qint64 v : {qint64(s.exists), qint64(s.dev), qint64(s.ino), s.size, s.mtimeNs, s.ctimeNs})
            out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return out;
}

struct InScope
{
    DvArchive archive;
    QString folder;
    QString path;
    bool readable = false;
    /** The folder's signature while it proved to hold no archive below (NoSubArchivesSince). */
    std::optional<FileSig> leafSince;
};

/**
 * The archives of the scope (its own and every one below, links left out), as the tree is now. A
 * folder in leaves is only looked at while it keeps the signature it had when it held no archive.
 */
DvResult<QList<InScope>> archivesInScope(const DvServer& server, const QString& scope, QString& scopePath,
                                         const SearchLeaves& leaves = {})
{
    // One look at each record file for the whole walk: every archive asks its holder's again.
    const DvReadScope reads(server);
    DvTreeWalk walk(server);
    DvResult<DvArchive> top = scope.isEmpty() ? server.GetArchiveByType(0) : server.GetArchive(scope);
    if (top && top->IsLink())
        top = top->LinkTarget();
    if (!top)
        return fail(DvErr::ArchiveNotFound, u"Archiv nicht gefunden: "_s + scope);
    scopePath = scope.isEmpty() ? QString() : GetArchiveFullPathOrId(*top);
    QList<InScope> out;
    QSet<QString> seen;
    QList<DvArchive> stack{*top};
    while (!stack.isEmpty()) {
        const DvArchive a = stack.takeLast();
        const auto folder = a.ArchiveID();
        if (!folder || seen.contains(*folder))
            continue;
        seen.insert(*folder);
        InScope s{a, *folder, GetArchiveFullPathOrId(a), a.IsAccessible() && (a.AccessRights() & DvAccess::Read)};
        if (const auto known = leaves.constFind(*folder); known != leaves.cend())
            a.AssumeNoSubArchivesSince(*known);
        // Links name archives found elsewhere in the tree: those are read where they lie.
        if (const auto subs = a.SubArchives())
            for (int i = subs->Count() - 1; i >= 0; --i)
                if (auto sub = subs->Item(i); sub && !sub->IsLink())
                    stack << *sub;
        s.leafSince = a.NoSubArchivesSince();
        out << s;
    }
    return out;
}

} // namespace

/**
 * The walk of the refresh a search() has just made, handed to the find it runs next: one
 * walk of the tree a search, as fresh as the refresh it brought up to date.
 */
struct SearchWalk
{
    const DvServer* server = nullptr;
    QString scope;
    std::optional<std::pair<QString, QList<InScope>>> walked; ///< scopePath and the archives
};

namespace {
/** The search's own walk where one was made for this server and scope, else a walk now. */
DvResult<QList<InScope>> walkedOrInScope(const SearchWalk* w, const DvServer& server, const QString& scope,
                                         QString& scopePath)
{
    if (w && w->walked && w->server == &server && w->scope == scope) {
        scopePath = w->walked->first;
        return w->walked->second;
    }
    return archivesInScope(server, scope, scopePath);
}

bool inScopePath(const QString& path, const QString& scopePath)
{
    return scopePath.isEmpty() || path == scopePath || path.startsWith(scopePath + u'/');
}

/** A failure of the index file itself, as opposed to an archive that cannot be read now. */
bool isIndexFault(const DvError& e)
{
    switch (e.number) {
    case SearchErr::IndexFailed:
    case SearchErr::IndexDamaged:
    case SearchErr::IndexBusy:
    case SearchErr::DiskFull:
    case SearchErr::NoIndex: return true;
    default: return false;
    }
}

} // namespace

struct SearchIndex::Impl
{
    QString file;
    SearchDb writer;
    mutable SearchDb reader;
    std::mutex writing;
    mutable std::mutex reading;
    std::function<bool()> busy;
    std::mutex busyGuard;
    /** One run of any of the user's processes builds or changes the index at a time. */
    SearchFile::RunLock runs;
    /** The file the connections hold, so that only it is set aside. */
    SearchFile::Identity connected;
    /** A find met damage: the next refresh builds the index anew first. */
    mutable std::atomic_bool damaged = false;
    /** The reader's table of the words' places, made for the first beginning looked up (under reading). */
    mutable bool placesMade = false;
    /** Rows went to the stale ones since the last look at how many there are (under writing). */
    bool staleGrew = false;
    mutable std::mutex noticeGuard;
    mutable QStringList notices;

    DvResult<void> connect();
    DvResult<void> buildAnew(const DvError& why);
    void notice(const QString& text) const
    {
        std::lock_guard lock(noticeGuard);
        notices << text;
    }
    DvResult<void> refreshOnce(const DvServer& server, const QString& scopeArchive,
                               const std::function<void(int, int)>& progress, const std::atomic_bool* cancel,
                               SearchWalk* walk);

    /** An archive's entries brought up to date, in the steps below. */
    DvResult<void> updateArchive(const InScope& a, const QByteArray& sig, const std::atomic_bool* cancel,
                                 QElapsedTimer& sinceCommit);
    struct Known
    {
        qint64 number;
        qint64 id;
        qint64 fp;
        bool seen = false;
    };
    /**
     * The entries the index holds of an archive, in the order of their record numbers: found by a
     * binary search, with no table of 100,000 entries built for each refresh of a large archive.
     */
    using KnownEntries = std::vector<Known>;
    static Known* knownEntry(KnownEntries& known, qint64 number);
    /** The archive's row, made on its first refresh. */
    DvResult<qint64> archiveRow(const InScope& a);
    DvResult<KnownEntries> knownEntries(qint64 archiveId, qsizetype expected);
    /** The listing's entries new or changed since they were read; a changed one's row goes, each known one is seen. */
    DvResult<QList<std::pair<int, DvItemIndex>>> changedEntries(const DvItems& items, KnownEntries& known,
                                                                const std::atomic_bool* cancel, bool& whole);
    DvResult<void> addEntry(qint64 archiveId, const DvItemIndex& idx, qint64 print, const EntryTexts& texts);
    /** Rows of entries the listing no longer holds go. */
    DvResult<void> forgetUnseen(const KnownEntries& known);
    /** The archive read as its signature says: unchanged until that changes. */
    DvResult<void> markRead(qint64 archiveId, const QByteArray& sig, const QString& path);
    DvResult<void> removeEntry(qint64 id);
    /** Whether the stale rows were dropped, which leaves every archive to be read again. */
    DvResult<bool> dropStale();
    DvResult<qint64> newEntryId(qint64 wallSeconds);
    std::optional<QStringList> termsBeginning(const QString& beginning) const;
    DvResult<void> removeArchive(qint64 id);
    void throttle();
};

SearchIndex::SearchIndex(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{}

SearchIndex::~SearchIndex() = default;

QString SearchIndex::fileName() const { return d->file; }

qint64 SearchIndex::pagesRead() const
{
    std::scoped_lock lock(d->writing, d->reading);
    return d->writer.pagesRead() + d->reader.pagesRead();
}

void SearchIndex::setBusyProbe(std::function<bool()> busy)
{
    std::lock_guard lock(d->busyGuard);
    d->busy = std::move(busy);
}

void SearchIndex::Impl::throttle()
{
    std::function<bool()> probe;
    {
        std::lock_guard lock(busyGuard);
        probe = busy;
    }
    QThread::yieldCurrentThread();
    if (!probe)
        return;
    for (int i = 0; i < 50 && probe(); ++i)
        QThread::msleep(20);
}

DvResult<QString> SearchIndex::defaultFile(const DvServer& server)
{
    const auto root = server.DorvanRoot();
    if (!root)
        return std::unexpected(root.error());
    const QString real = QFileInfo(*root).canonicalFilePath();
    const QByteArray id =
        QCryptographicHash::hash((real.isEmpty() ? *root : real).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return fail(SearchErr::NoIndex, u"Suchindex: kein Ordner für Zwischenspeicher gefunden."_s);
    return cache + u"/moxdesk/search-"_s + QString::fromLatin1(id) + u".db"_s;
}

DvResult<std::unique_ptr<SearchIndex>> SearchIndex::open(const DvServer& server)
{
    const auto file = defaultFile(server);
    if (!file)
        return std::unexpected(file.error());
    const QString folder = QFileInfo(*file).absolutePath();
    if (auto r = FileIo::makePath(QFileInfo(folder).absolutePath()); !r)
        return std::unexpected(r.error());
    const auto made = SearchFile::makePrivateFolder(folder);
    if (!made)
        return std::unexpected(made.error());
    if (auto r = SearchFile::checkPrivateFolder(folder, *made); !r)
        return std::unexpected(r.error());
    return openFile(*file);
}

DvResult<void> SearchIndex::Impl::connect()
{
    reader.close();
    writer.close();
    placesMade = false;
    if (auto r = SearchFile::createPrivateFile(file); !r)
        return r;
    if (auto r = SearchFile::checkPrivateFile(file, false); !r)
        return r;
    connected = SearchFile::identityOf(file);
    if (auto r = writer.open(file, true); !r)
        return r;
    SearchStmt& version = writer.stmt("SELECT (SELECT user_version FROM pragma_user_version), "
                                      "(SELECT count(*) FROM sqlite_master)");
    qint64 schema = 0, tables = 0;
    if (version.step() == SQLITE_ROW) {
        schema = version.int64(0);
        tables = version.int64(1);
    }
    if (auto r = version.done(); !r)
        return r;
    if (schema != kSchema && tables > 0)
        return fail(SearchErr::IndexDamaged,
                    u"Suchindex "_s + file + u" stammt von einer anderen Version oder einem anderen Programm"_s);
    if (tables == 0) {
        // Pages freed when stale rows go are given back to the file system.
        if (auto r = writer.exec("PRAGMA auto_vacuum=INCREMENTAL; VACUUM;"); !r)
            return r;
        if (auto r = writer.exec(kSchemaSql); !r)
            return r;
        if (auto r = writer.exec(QByteArray("PRAGMA user_version=") + QByteArray::number(kSchema)); !r)
            return r;
    }
    // A file of our version whose tables are not ours fails here, not in the middle of a search.
    if (auto r = writer.exec("SELECT id, archive, number, fp, kind, attachments, shown "
                             "FROM entries LIMIT 0; SELECT id, folder, path, sig FROM archives LIMIT 0; "
                             "SELECT id FROM gone LIMIT 0; SELECT rowid, subject, sender, recipients, attachments, "
                             "body FROM words LIMIT 0;");
        !r)
        return r;
    SearchStmt& ours = writer.stmt("SELECT count(*) FROM sqlite_master WHERE name = 'words' AND sql LIKE "
                                   "'%tokenize=''moxfold''%'");
    const bool tokenizer = ours.step() == SQLITE_ROW && ours.int64(0) == 1;
    if (auto r = ours.done(); !r)
        return r;
    if (!tokenizer)
        return fail(SearchErr::IndexDamaged, u"Suchindex "_s + file + u" ist kein Suchindex dieses Programms"_s);
    if (auto r = makeSearchLeaves(writer); !r)
        return r;
    if (auto r = makeSearchListings(writer); !r)
        return r;
    if (auto r = reader.open(file, false); !r)
        return r;
    // A find reads the few pages of its answer; what it read once the system's cache keeps anyway.
    return reader.exec("PRAGMA cache_size=-512");
}

DvResult<void> SearchIndex::Impl::buildAnew(const DvError& why)
{
    // The index is a cache of the tree: what cannot be read is set aside, and the tree read again.
    reader.close();
    writer.close();
    const QString alt = SearchFile::setAside(file, connected);
    if (!alt.isEmpty())
        notice(u"Suchindex: "_s + why.text + u"; beiseitegelegt als "_s + alt + u", er wird neu aufgebaut."_s);
    damaged = false;
    return connect();
}

DvResult<std::unique_ptr<SearchIndex>> SearchIndex::openFile(const QString& file)
{
    if (auto r = SearchFile::checkPrivateFolder(QFileInfo(file).absolutePath(), false); !r)
        return std::unexpected(r.error());
    if (auto r = SearchFile::checkPrivateFile(file, false); !r)
        return std::unexpected(r.error());
    auto runs = SearchFile::RunLock::open(file);
    if (!runs)
        return std::unexpected(runs.error());
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->runs = std::move(*runs);
    // Two runs at once never make or set aside the file side by side.
    if (auto r = impl->runs.lock(); !r)
        return std::unexpected(r.error());
    auto connected = impl->connect();
    if (!connected && connected.error().number == SearchErr::IndexDamaged)
        connected = impl->buildAnew(connected.error());
    impl->runs.unlock();
    if (!connected)
        return std::unexpected(connected.error());
    return std::unique_ptr<SearchIndex>(new SearchIndex(std::move(impl)));
}

QStringList SearchIndex::takeNotices()
{
    std::lock_guard lock(d->noticeGuard);
    return std::exchange(d->notices, {});
}

DvResult<DvServer> SearchIndex::logonLike(const DvServer& server)
{
    const auto store = server.store();
    if (!store || !store->loggedOn())
        return fail(SearchErr::NoIndex, u"Suchindex: keine Sitzung"_s);
    // The same tree and the same user: the worker sees what the window's session may see.
    return DvHostAPI::OpenRoot(store->dorvanRoot(), store->serverName(), store->user().login);
}

DvResult<void> SearchIndex::Impl::removeEntry(qint64 id)
{
    staleGrew = true;
    for (const char* sql : {"INSERT OR IGNORE INTO gone(id) VALUES(?1)", "DELETE FROM entries WHERE id = ?1"}) {
        SearchStmt& step = writer.stmt(sql);
        step.bind(1, id);
        if (auto r = step.run(); !r)
            return r;
    }
    return {};
}

DvResult<bool> SearchIndex::Impl::dropStale()
{
    // Only rows that went can make the stale ones too many, so they are counted after a refresh that
    // took some away, and no other: counting the live entries reads every page of their table, which
    // cost more than a refresh with nothing changed.
    if (!staleGrew)
        return false;
    staleGrew = false;
    const auto count = [this](const char* sql) -> DvResult<qint64> {
        SearchStmt& s = writer.stmt(sql);
        const qint64 n = s.step() == SQLITE_ROW ? s.int64(0) : 0;
        if (auto r = s.done(); !r)
            return std::unexpected(r.error());
        return n;
    };
    const auto stale = count("SELECT count(*) FROM gone");
    if (!stale)
        return std::unexpected(stale.error());
    if (*stale <= kMaxStale)
        return false;
    const auto live = count("SELECT count(*) FROM entries");
    if (!live)
        return std::unexpected(live.error());
    if (*stale * 5 <= *live)
        return false;
    if (auto r =
            writer.exec("INSERT INTO words(words) VALUES('delete-all'); DELETE FROM entries; DELETE FROM archives; "
                        "DELETE FROM listings; "
                        "DELETE FROM gone; PRAGMA incremental_vacuum;");
        !r)
        return std::unexpected(r.error());
    return true;
}

DvResult<void> SearchIndex::Impl::removeArchive(qint64 id)
{
    staleGrew = true;
    for (const char* sql : {"INSERT OR IGNORE INTO gone(id) SELECT id FROM entries WHERE archive = ?1",
                            "DELETE FROM entries WHERE archive = ?1", "DELETE FROM listings WHERE archive = ?1",
                            "DELETE FROM archives WHERE id = ?1"}) {
        SearchStmt& step = writer.stmt(sql);
        step.bind(1, id);
        if (auto r = step.run(); !r)
            return r;
    }
    return {};
}

DvResult<qint64> SearchIndex::Impl::newEntryId(qint64 wallSeconds)
{
    // Never a number a row gone still holds in the word table: its words would count for the new one.
    const qint64 base = entryIdBase(wallSeconds);
    SearchStmt& last = writer.stmt("SELECT max(id) FROM (SELECT id FROM entries WHERE id >= ?1 AND id < ?2 "
                                   "UNION ALL SELECT id FROM gone WHERE id >= ?1 AND id < ?2)");
    last.bind(1, base);
    last.bind(2, base + kIdsPerSecond);
    qint64 id = base;
    if (last.step() == SQLITE_ROW && sqlite3_column_type(last.raw(), 0) != SQLITE_NULL)
        id = last.int64(0) + 1;
    if (auto r = last.done(); !r)
        return std::unexpected(r.error());
    if (id >= base + kIdsPerSecond)
        return fail(SearchErr::IndexFailed, u"Suchindex: zu viele Einträge mit demselben Datum"_s);
    return id;
}

DvResult<qint64> SearchIndex::Impl::archiveRow(const InScope& a)
{
    SearchStmt& find = writer.stmt("SELECT id FROM archives WHERE folder = ?1");
    find.bind(1, a.folder);
    qint64 archiveId = 0;
    if (find.step() == SQLITE_ROW)
        archiveId = find.int64(0);
    if (auto r = find.done(); !r)
        return std::unexpected(r.error());
    if (archiveId != 0)
        return archiveId;
    SearchStmt& add = writer.stmt("INSERT INTO archives(folder, path, sig) VALUES(?1, ?2, NULL)");
    add.bind(1, a.folder);
    add.bind(2, a.path);
    if (auto r = add.run(); !r)
        return std::unexpected(r.error());
    return writer.lastRowId();
}

SearchIndex::Impl::Known* SearchIndex::Impl::knownEntry(KnownEntries& known, qint64 number)
{
    // The first of its number: a second row of it is never seen, and goes.
    const auto it =
        std::lower_bound(known.begin(), known.end(), number, [](const Known& k, qint64 n) { return k.number < n; });
    return it != known.end() && it->number == number ? &*it : nullptr;
}

DvResult<SearchIndex::Impl::KnownEntries> SearchIndex::Impl::knownEntries(qint64 archiveId, qsizetype expected)
{
    KnownEntries known;
    known.reserve(size_t(expected));
    // In the order of the index on (archive, number, fp): no sort.
    SearchStmt& list = writer.stmt("SELECT number, id, fp FROM entries WHERE archive = ?1 ORDER BY number");
    list.bind(1, archiveId);
    while (list.step() == SQLITE_ROW)
        known.push_back({list.int64(0), list.int64(1), list.int64(2)});
    if (auto r = list.done(); !r)
        return std::unexpected(r.error());
    return known;
}

DvResult<QList<std::pair<int, DvItemIndex>>> SearchIndex::Impl::changedEntries(const DvItems& items,
                                                                               KnownEntries& known,
                                                                               const std::atomic_bool* cancel,
                                                                               bool& whole)
{
    // From the listing alone: an update after a few new mails reads only those, and decodes no
    // unchanged one whose record shows all it lists.
    QList<std::pair<int, DvItemIndex>> toRead;
    const QList<quint32>& numbers = items.numbers();
    for (int i = 0; i < items.Count(); ++i) {
        if (cancel && cancel->load())
            return fail(SearchIndex::Cancelled, u"Suche abgebrochen"_s);
        Known* const k = knownEntry(known, qint64(qint32(numbers[i])));
        const std::optional<qint64> print = recordPrint(items, i);
        if (k && print && k->fp == *print) {
            k->seen = true;
            continue;
        }
        auto idx = items.Index(i);
        if (!idx) {
            whole = false;
            continue;
        }
        if (k) {
            k->seen = true;
            if (!print && k->fp == fingerprint(*idx))
                continue;
            if (auto r = removeEntry(k->id); !r)
                return std::unexpected(r.error());
        }
        toRead.append({i, std::move(*idx)});
    }
    return toRead;
}

DvResult<void> SearchIndex::Impl::addEntry(qint64 archiveId, const DvItemIndex& idx, qint64 print, const EntryTexts& t)
{
    const auto id = newEntryId(idx.Date);
    if (!id)
        return std::unexpected(id.error());
    SearchStmt& add = writer.stmt("INSERT INTO entries(archive, number, fp, kind, attachments, shown, id) "
                                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    add.bind(1, archiveId);
    add.bind(2, qint64(idx.RecordNumber));
    add.bind(3, print);
    add.bind(4, qint64(idx.ItemKind));
    add.bind(5, t.attachments);
    add.bind(6, packSearchShown(archiveId, qint32(idx.RecordNumber), idx.Date, qint32(idx.ItemKind), t.subject,
                                t.sender, t.recipients));
    add.bind(7, *id);
    if (auto r = add.run(); !r)
        return r;
    SearchStmt& words = writer.stmt("INSERT INTO words(rowid, subject, sender, recipients, attachments, body) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    words.bind(1, *id);
    words.bind(2, t.subject);
    words.bind(3, t.sender);
    words.bind(4, t.recipients);
    words.bind(5, t.attachments);
    words.bind(6, t.body);
    return words.run();
}

DvResult<void> SearchIndex::Impl::forgetUnseen(const KnownEntries& known)
{
    for (const Known& k : known)
        if (!k.seen)
            if (auto r = removeEntry(k.id); !r)
                return r;
    return {};
}

DvResult<void> SearchIndex::Impl::markRead(qint64 archiveId, const QByteArray& sig, const QString& path)
{
    SearchStmt& done = writer.stmt("UPDATE archives SET sig = ?2, path = ?3 WHERE id = ?1");
    done.bind(1, archiveId);
    done.bind(2, sig);
    done.bind(3, path);
    return done.run();
}

DvResult<void> SearchIndex::Impl::updateArchive(const InScope& a, const QByteArray& sig, const std::atomic_bool* cancel,
                                                QElapsedTimer& sinceCommit)
{
    // The listing first: what the archive holds now, taken after the signature, so a change meanwhile
    // leaves a signature that no longer matches and is read again next time.
    const auto items = a.archive.Items(DvFilter::All);
    if (!items)
        return std::unexpected(items.error());
    const auto archiveId = archiveRow(a);
    if (!archiveId)
        return std::unexpected(archiveId.error());
    // An archive whose listing begins as it did when it was read whole only gained entries after
    // those: they alone are read, and no entry the index holds. What follows changes the index, so
    // its listing is forgotten until this read is done whole.
    const auto listed = loadSearchListing(writer, *archiveId);
    if (!listed)
        return std::unexpected(listed.error());
    if (auto r = dropSearchListing(writer, *archiveId); !r)
        return r;
    bool whole = true;
    std::optional<qint64> prefix;
    // Entries added since have numbers past every one the index holds: none of them is there yet.
    const QList<quint32>& numbers = items->numbers();
    if (*listed && (*listed)->count > 0 && (*listed)->count <= items->Count()
        && std::all_of(numbers.begin() + (*listed)->count, numbers.end(),
                       [last = (*listed)->last](quint32 n) { return qint64(qint32(n)) > last; }))
        if (const auto d = searchListingDigest(*items, 0, int((*listed)->count)); d && *d == (*listed)->digest)
            prefix = d;
    KnownEntries known;
    QList<std::pair<int, DvItemIndex>> toRead;
    if (prefix) {
        for (int i = int((*listed)->count); i < items->Count(); ++i) {
            if (cancel && cancel->load())
                return fail(SearchIndex::Cancelled, u"Suche abgebrochen"_s);
            if (auto idx = items->Index(i))
                toRead.append({i, std::move(*idx)});
            else
                whole = false;
        }
    } else {
        auto held = knownEntries(*archiveId, items->Count());
        if (!held)
            return std::unexpected(held.error());
        known = std::move(*held);
        auto changed = changedEntries(*items, known, cancel, whole);
        if (!changed)
            return std::unexpected(changed.error());
        toRead = std::move(*changed);
    }
    // The data files are read ahead only when most of the archive is read: ahead reads them all in order.
    std::optional<DvReadAhead> ahead;
    if (toRead.size() >= 64 && toRead.size() * 2 >= items->Count())
        ahead.emplace(*items);
    for (const auto& [i, idx] : toRead) {
        if (cancel && cancel->load())
            return fail(SearchIndex::Cancelled, u"Suche abgebrochen"_s);
        auto item = items->Item(i);
        if (!item) {
            whole = false;
            continue;
        }
        if (ahead)
            ahead->prime(i, *item);
        if (auto r = addEntry(*archiveId, idx, entryPrint(*items, i, idx), entryTexts(*item, idx)); !r)
            return r;
        // Long work is committed as it goes: a search meanwhile finds what is read so far.
        if (sinceCommit.elapsed() > 500) {
            if (auto r = writer.commitAndBegin(); !r)
                return r;
            throttle();
            sinceCommit.restart();
        }
    }
    if (auto r = forgetUnseen(known); !r)
        return r;
    if (auto r = markRead(*archiveId, sig, a.path); !r)
        return r;
    qint64 lastNumber = 0;
    {
        SearchStmt& last = writer.stmt("SELECT max(number) FROM entries WHERE archive = ?1");
        last.bind(1, *archiveId);
        if (last.step() == SQLITE_ROW)
            lastNumber = last.int64(0);
        if (auto r = last.done(); !r)
            return r;
    }
    // Entries skipped because they could not be read are tried again by the next read of all.
    const int from = prefix ? int((*listed)->count) : 0;
    if (const auto d = searchListingDigest(*items, from, items->Count(), prefix.value_or(kSearchListingStart));
        d && whole)
        return saveSearchListing(writer, *archiveId, {items->Count(), *d, lastNumber}, sig);
    return {};
}

DvResult<void> SearchIndex::Impl::refreshOnce(const DvServer& server, const QString& scopeArchive,
                                              const std::function<void(int, int)>& progress,
                                              const std::atomic_bool* cancel, SearchWalk* walk)
{
    QString scopePath;
    const auto leaves = loadSearchLeaves(writer);
    if (!leaves)
        return std::unexpected(leaves.error());
    const auto archives = archivesInScope(server, scopeArchive, scopePath, *leaves);
    if (!archives)
        return std::unexpected(archives.error());
    if (walk && walk->server == &server && walk->scope == scopeArchive)
        walk->walked.emplace(scopePath, *archives);

    struct Stored
    {
        qint64 id;
        QString path;
        QByteArray sig;
    };
    const qint64 changesBefore = writer.changes();
    if (auto r = writer.begin(); !r)
        return r;
    auto rollback = qScopeGuard([this] { (void)writer.rollback(); });
    {
        QHash<QString, std::optional<FileSig>> walked;
        for (const InScope& a : *archives)
            walked.insert(a.folder, a.leafSince);
        if (auto r = saveSearchLeaves(writer, *leaves, walked); !r)
            return r;
    }
    QHash<QString, Stored> stored;
    {
        SearchStmt& all = writer.stmt("SELECT folder, id, path, sig FROM archives");
        while (all.step() == SQLITE_ROW)
            stored.insert(all.text(0), {all.int64(1), all.text(2), all.blob(3)});
        if (auto r = all.done(); !r)
            return r;
    }

    QElapsedTimer sinceCommit;
    sinceCommit.start();

    // Archives gone take their entries along. One this user does not see, or that moved out of the
    // scope, keeps them: find shows only what the walk finds now anyway.
    QSet<QString> present;
    for (const InScope& a : *archives)
        present.insert(a.folder);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!present.contains(it.key()) && inScopePath(it->path, scopePath)
            && !FolderAnchors::exists(it.key() + u"/archive.dat"_s))
            if (auto r = removeArchive(it->id); !r)
                return r;

    const int total =
        int(std::count_if(archives->begin(), archives->end(), [](const InScope& a) { return a.readable; }));
    int done = 0;
    for (const InScope& a : *archives) {
        if (!a.readable)
            continue;
        if (cancel && cancel->load()) {
            (void)writer.commit();
            rollback.dismiss();
            return fail(SearchIndex::Cancelled, u"Suche abgebrochen"_s);
        }
        const QByteArray sig = archiveSig(a.archive);
        const auto old = stored.constFind(a.folder);
        const bool unchanged = old != stored.cend() && !sig.isEmpty() && old->sig == sig;
        if (unchanged) {
            if (old->path != a.path) {
                SearchStmt& moved = writer.stmt("UPDATE archives SET path = ?2 WHERE id = ?1");
                moved.bind(1, old->id);
                moved.bind(2, a.path);
                if (auto r = moved.run(); !r)
                    return r;
            }
        } else if (auto r = updateArchive(a, sig, cancel, sinceCommit); !r) {
            if (r.error().number == SearchIndex::Cancelled) {
                (void)writer.commit();
                rollback.dismiss();
            }
            // An archive that cannot be read now is skipped; it is tried again next time.
            if (r.error().number == SearchIndex::Cancelled || isIndexFault(r.error()))
                return r;
        }
        ++done;
        if (progress)
            progress(done, total);
        if (sinceCommit.elapsed() > 200) {
            if (auto r = writer.commitAndBegin(); !r)
                return r;
            sinceCommit.restart();
        }
        // Only an archive read anew leaves the processor to others: a walk over unchanged ones, as
        // a batch search makes, would hand it away once an archive for nothing.
        if (!unchanged)
            throttle();
    }
    const auto dropped = dropStale();
    if (!dropped)
        return std::unexpected(dropped.error());
    rollback.dismiss();
    if (auto r = writer.commit(); !r)
        return r;
    // Built anew, the index holds nothing yet: this refresh reads every archive in scope again.
    if (*dropped)
        return refreshOnce(server, scopeArchive, progress, cancel, walk);
    // The log's pages go into the file and the log is emptied: the index takes its own size on disk.
    // A refresh that changed nothing left nothing in it.
    if (writer.changes() != changesBefore) {
        // A checkpoint that fails loses nothing: what was committed stays in the log, which every
        // read takes in, and the next checkpoint moves it.
        (void)writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    return {};
}

DvResult<void> SearchIndex::refresh(const DvServer& server, const QString& scopeArchive,
                                    const std::function<void(int, int)>& progress, const std::atomic_bool* cancel)
{
    return refreshWalking(server, scopeArchive, progress, cancel, nullptr);
}

DvResult<void> SearchIndex::refreshWalking(const DvServer& server, const QString& scopeArchive,
                                           const std::function<void(int, int)>& progress,
                                           const std::atomic_bool* cancel, SearchWalk* walk)
{
    std::lock_guard lock(d->writing);
    if (auto r = d->runs.lock(cancel); !r)
        return r;
    auto unlock = qScopeGuard([this] { d->runs.unlock(); });
    // Another run set the file aside meanwhile, or a find met damage: the file there now, or a new one.
    if (d->damaged || SearchFile::identityOf(d->file) != d->connected) {
        std::lock_guard reading(d->reading);
        auto r = d->damaged ? d->buildAnew(DvError{SearchErr::IndexDamaged, u"beim Lesen beschädigt gefunden"_s})
                            : d->connect();
        if (!r && r.error().number == SearchErr::IndexDamaged)
            r = d->buildAnew(r.error());
        if (!r)
            return r;
    }
    auto r = d->refreshOnce(server, scopeArchive, progress, cancel, walk);
    if (!r && r.error().number == SearchErr::IndexDamaged) {
        std::lock_guard reading(d->reading);
        if (auto built = d->buildAnew(r.error()); !built)
            return built;
        r = d->refreshOnce(server, scopeArchive, progress, cancel, walk);
    }
    return r;
}

std::optional<QStringList> SearchIndex::Impl::termsBeginning(const QString& beginning) const
{
    // Only a plain word: one the tokenizer splits is looked up as FTS5 reads it.
    if (!TextWords::isWord(beginning))
        return std::nullopt;
    constexpr int kMaxTerms = 16;
    // The places' table, read in order, stops at a word's first place: a rare word is read through,
    // a common one left after a few places for the first word after it.
    constexpr int kPlacesRead = 64;
    // By instance: a row of each place of a word, so the first of a word is read without counting them
    // all. Made here, as most finds look up no beginning; without it the beginning stays a prefix.
    if (!placesMade) {
        if (!reader.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab USING fts5vocab(main, words, instance)"))
            return std::nullopt;
        placesMade = true;
    }
    SearchStmt& s = reader.stmt("SELECT term FROM temp.vocab WHERE term >= ?1 AND term < ?2");
    static const QString last = QString::fromUcs4(U"\U0010FFFF", 1);
    const QString end = beginning + last;
    QStringList terms;
    QByteArray current;
    QString from = beginning;
    for (bool more = true; more && terms.size() <= kMaxTerms;) {
        s.bind(1, from);
        s.bind(2, end);
        more = false;
        int places = 0;
        while (terms.size() <= kMaxTerms && s.step() == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.raw(), 0));
            const QByteArrayView term(text, sqlite3_column_bytes(s.raw(), 0));
            if (term != current) {
                current = term.toByteArray();
                terms << QString::fromUtf8(current);
                places = 0;
            } else if (++places > kPlacesRead) {
                more = true;
                break;
            }
        }
        if (!s.done())
            return std::nullopt;
        // No word holds a character below U+0001: this is the least text after the last one.
        from = terms.isEmpty() ? from : terms.last() + QChar(1);
    }
    if (terms.size() > kMaxTerms)
        return std::nullopt;
    return terms;
}

DvResult<QList<SearchHit>> SearchIndex::find(const DvServer& server, const SearchQuery& q, const QString& scopeArchive,
                                             HitDates dates) const
{
    QList<SearchHit> hits;
    if (auto r =
            findWalked(server, q, scopeArchive, nullptr, hitsOf(dates, [&](SearchHit&& h) { hits << std::move(h); }));
        !r)
        return std::unexpected(r.error());
    return hits;
}

DvResult<void> SearchIndex::findWalked(const DvServer& server, const SearchQuery& q, const QString& scopeArchive,
                                       const SearchWalk* walk, const std::function<void(const SearchRow&)>& each) const
{
    if (q.isEmpty())
        return fail(SearchErr::BadQuery, u"Bitte einen Suchbegriff eingeben."_s);
    QString scopePath;
    const auto archives = walkedOrInScope(walk, server, scopeArchive, scopePath);
    if (!archives)
        return std::unexpected(archives.error());
    // Only archives the user may read now, by their folder; the path as the tree names them now.
    QHash<QString, QString> readable;
    for (const InScope& a : *archives)
        if (a.readable)
            readable.insert(a.folder, a.path);

    std::lock_guard lock(d->reading);
    // Damage met here is mended by the next refresh.
    const auto failed = [this](const DvError& e) {
        if (e.number == SearchErr::IndexDamaged)
            d->damaged = true;
        return std::unexpected(e);
    };
    const auto expanded = searchMatchExpression(q, [this](const QString& w) { return d->termsBeginning(w); });
    if (!expanded)
        return {};
    const QString match = *expanded;
    // Dates as ranges of rows, which the word table reads as such.
    const std::optional<qint64> since =
        q.since ? std::optional(entryIdBase(DvValue::wallSeconds(q.since->startOfDay()))) : std::nullopt;
    const std::optional<qint64> until =
        q.until ? std::optional(entryIdBase(DvValue::wallSeconds(q.until->addDays(1).startOfDay()))) : std::nullopt;
    const auto bindDates = [&](SearchStmt& s) {
        if (since)
            s.bind(2, *since);
        if (until)
            s.bind(3, *until);
        if (q.kind)
            s.bind(4, qint64(*q.kind));
    };
    const QByteArray kind = q.kind ? " AND kind = ?4" : "";

    // The index's archives by their row, those the user may read now with their folder and path.
    QHash<qint64, QHash<QString, QString>::const_iterator> archiveOf;
    {
        SearchStmt& all = d->reader.stmt("SELECT id, folder FROM archives");
        while (all.step() == SQLITE_ROW)
            if (const auto it = readable.constFind(all.text(1)); it != readable.cend())
                archiveOf.insert(all.int64(0), it);
        if (auto r = all.done(); !r)
            return failed(r.error());
    }
    // Rows mostly come archive by archive: the archive of the row before is tried first.
    qint64 lastRow = 0;
    const QHash<QString, QString>::const_iterator* last = nullptr;
    // The entry's row from what its column `at` shows; false where that is no such value.
    const auto take = [&](const SearchStmt& s, int at) {
        const auto shown = unpackSearchShown(s.bytes(at));
        if (!shown)
            return false;
        if (!last || shown->archive != lastRow) {
            const auto archive = archiveOf.constFind(shown->archive);
            last = archive == archiveOf.cend() ? nullptr : &archive.value();
            lastRow = shown->archive;
        }
        if (last)
            each(SearchRow{last->value(), last->key(), shown->number, shown->subject, shown->sender, shown->recipients,
                           shown->wallSeconds, int(shown->kind)});
        return true;
    };
    const auto damagedRow = [&] {
        return failed(DvError{SearchErr::IndexDamaged, u"Suchindex "_s + d->file + u": Eintrag beschädigt"_s});
    };
    const QByteArray dateRange = QByteArray(since ? " AND id >= ?2" : "") + (until ? " AND id < ?3" : "");

    if (match.isEmpty()) {
        const QByteArray sql = QByteArray("SELECT shown FROM entries WHERE 1") + dateRange + kind + " ORDER BY id DESC";
        SearchStmt& s = d->reader.stmt(sql.constData());
        bindDates(s);
        while (s.step() == SQLITE_ROW)
            if (!take(s, 0)) {
                s.reset(); // its read ends; the damage found is what the find reports
                return damagedRow();
            }
        if (auto r = s.done(); !r)
            return failed(r.error());
        return {};
    }

    // The rows the words lead to first, newest first; rows of entries gone are among them and find no entry.
    // Where they are many, the entries are read and listed while the rest of them are read: on the
    // writer's connection, opened on the same file as the reader's, while no refresh holds it.
    constexpr size_t kRowsInOrder = 4096;
    std::vector<qint64> rows;
    QByteArray wordsSql = "SELECT rowid FROM words WHERE words MATCH ?1";
    wordsSql += QByteArray(since ? " AND rowid >= ?2" : "") + (until ? " AND rowid < ?3" : "") + " ORDER BY rowid DESC";
    SearchStmt& words = d->reader.stmt(wordsSql.constData());
    words.bind(1, match);
    bindDates(words);
    bool wordsRead = false;
    while (!wordsRead && rows.size() < kRowsInOrder) {
        if (words.step() == SQLITE_ROW)
            rows.push_back(words.int64(0));
        else
            wordsRead = true;
    }
    std::unique_lock writerFree(d->writing, std::defer_lock);
    if (!wordsRead && !writerFree.try_lock()) {
        while (words.step() == SQLITE_ROW)
            rows.push_back(words.int64(0));
        wordsRead = true;
    }
    if (wordsRead)
        if (auto r = words.done(); !r)
            return failed(r.error());
    if (rows.empty())
        return {};
    SearchDb& entries = wordsRead ? d->reader : d->writer;
    // The entries' pages are read once, in order: the writer's cache, sized for a refresh, is not
    // filled with them, its fresh memory touched page by page. The cache's size is no part of the
    // index: one that cannot be set leaves the cache as it is and costs only memory, so that failure
    // is not the find's.
    const bool smallCache = !wordsRead && d->writer.exec("PRAGMA cache_size=-64").has_value();
    const auto restore = qScopeGuard([&] {
        if (smallCache)
            (void)d->writer.exec(kWriterCache); // left small, a refresh reads pages again: nothing is lost
    });
    const qint64 newest = rows.front();
    const bool many = rows.size() >= kRowsInOrder;
    std::optional<SearchRowFeed> feedOf;
    if (wordsRead)
        feedOf.emplace(std::move(rows));
    else
        feedOf.emplace(std::move(rows), words);
    SearchRowFeed& feed = *feedOf;

    // Where the rows are most of the entries they lead to, the entries are read in their order beside
    // them, a step each instead of a search each. Counting the entries between first would read them
    // all once more: the steps themselves tell, and where the entries passed over come to outnumber the
    // rows twice, the rest of the rows are searched one by one.
    if (many) {
        const QByteArray sql = QByteArray("SELECT id, shown FROM entries WHERE id <= ?2") + kind + " ORDER BY id DESC";
        SearchStmt& s = entries.stmt(sql.constData());
        s.bind(2, newest);
        if (q.kind)
            s.bind(4, qint64(*q.kind));
        // Before the steps are judged, as many as a short search of the rows would cost.
        constexpr qint64 kStepsBeforeSearching = 1024;
        qint64 taken = 0;
        qint64 passed = 0;
        bool allRead = false;
        while (feed.has()) {
            if (s.step() != SQLITE_ROW) {
                allRead = true;
                break;
            }
            const qint64 id = s.int64(0);
            while (feed.has() && feed.row() > id)
                feed.advance();
            if (!feed.has())
                break;
            if (feed.row() == id) {
                if (!take(s, 1)) {
                    s.reset(); // its read ends; the damage found is what the find reports
                    return damagedRow();
                }
                feed.advance();
                ++taken;
            } else if (++passed > kStepsBeforeSearching && passed > 2 * taken) {
                break;
            }
        }
        if (auto r = s.done(); !r)
            return failed(r.error());
        // The rows left over after the last entry lead to entries gone.
        if (allRead) {
            if (auto r = feed.end(); !r)
                return failed(r.error());
            return {};
        }
    }
    const QByteArray sql = QByteArray("SELECT shown FROM entries WHERE id = ?1") + kind;
    SearchStmt& s = entries.stmt(sql.constData());
    for (; feed.has(); feed.advance()) {
        s.bind(1, feed.row());
        if (q.kind)
            s.bind(4, qint64(*q.kind));
        if (s.step() == SQLITE_ROW && !take(s, 0)) {
            s.reset(); // its read ends; the damage found is what the find reports
            return damagedRow();
        }
        if (auto r = s.done(); !r)
            return failed(r.error());
    }
    if (auto r = feed.end(); !r)
        return failed(r.error());
    return {};
}

DvResult<QList<SearchHit>> SearchIndex::search(const DvServer& server, const SearchQuery& q,
                                               const QString& scopeArchive,
                                               const std::function<void(int, int)>& progress,
                                               const std::atomic_bool* cancel, HitDates dates)
{
    QList<SearchHit> hits;
    if (auto r = searchWalking(server, q, scopeArchive, progress, cancel,
                               hitsOf(dates, [&](SearchHit&& h) { hits << std::move(h); }), [&] { hits.clear(); });
        !r)
        return std::unexpected(r.error());
    return hits;
}

DvResult<void> SearchIndex::searchEach(const DvServer& server, const SearchQuery& q, const QString& scopeArchive,
                                       const std::function<void(const SearchRow&)>& each,
                                       const std::function<void()>& again)
{
    return searchWalking(server, q, scopeArchive, {}, nullptr, each, again);
}

DvResult<void> SearchIndex::searchWalking(const DvServer& server, const SearchQuery& q, const QString& scopeArchive,
                                          const std::function<void(int, int)>& progress, const std::atomic_bool* cancel,
                                          const std::function<void(const SearchRow&)>& each,
                                          const std::function<void()>& again)
{
    if (q.isEmpty())
        return fail(SearchErr::BadQuery, u"Bitte einen Suchbegriff eingeben."_s);
    // One walk of the tree: the find takes the archives the refresh just walked.
    SearchWalk walk{&server, scopeArchive, std::nullopt};
    if (auto r = refreshWalking(server, scopeArchive, progress, cancel, &walk); !r)
        return r;
    auto found = findWalked(server, q, scopeArchive, &walk, each);
    // Damage the refresh did not meet: built anew, and asked once more.
    if (!found && found.error().number == SearchErr::IndexDamaged) {
        if (again)
            again();
        walk.walked.reset();
        if (auto r = refreshWalking(server, scopeArchive, progress, cancel, &walk); !r)
            return r;
        found = findWalked(server, q, scopeArchive, &walk, each);
    }
    return found;
}
