#include "search/searchdb.h"

#include "search/searchfold.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// A search waits for the writer's commit rather than failing.
constexpr int kBusyTimeoutMs = 10000;

DvError dbError(sqlite3* db, int rc)
{
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return searchDbError(name ? QString::fromUtf8(name) : QString(), rc, db ? sqlite3_system_errno(db) : 0);
}

} // namespace

DvError searchDbError(const QString& file, int rc, int sys)
{
    const QString named = file.isEmpty() ? u"Suchindex"_s : u"Suchindex "_s + file;
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return DvError{SearchErr::DiskFull,
                       u"Kein Platz mehr auf "_s + QFileInfo(file).absolutePath() + u" ("_s + named
                           + u" nicht aktualisiert, er bleibt, wie er war)"_s,
                       ENOSPC};
    case SQLITE_IOERR:
        if (sys == ENOSPC || sys == EDQUOT)
            return searchDbError(file, SQLITE_FULL, sys);
        return DvError{SearchErr::IndexFailed,
                       named + u": Lese- oder Schreibfehler ("_s
                           + (sys ? FsError::fromErrno(sys).text : u"Datenträger"_s) + u')',
                       sys};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR: // our own statements fail only on a file of another schema
    case SQLITE_SCHEMA:
        return DvError{SearchErr::IndexDamaged, named + u" ist beschädigt oder kein Suchindex dieses Programms"_s, 0};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DvError{SearchErr::IndexBusy, named + u" ist zu lange von einer anderen Suche belegt"_s, 0};
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return DvError{SearchErr::NoIndex,
                       named + u" kann nicht geöffnet oder geschrieben werden"_s
                           + (sys ? u" ("_s + FsError::fromErrno(sys).text + u')' : QString()),
                       sys};
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG: return DvError{SearchErr::IndexFailed, named + u": nicht genug Arbeitsspeicher"_s, 0};
    default: return DvError{SearchErr::IndexFailed, named + u": Fehler Nummer "_s + QString::number(rc), sys};
    }
}

DvResult<void> SearchStmt::done()
{
    const int rc = m_last;
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_last = SQLITE_DONE;
    if (rc == SQLITE_DONE || rc == SQLITE_ROW || rc == SQLITE_OK)
        return {};
    return std::unexpected(dbError(m_db, rc));
}

SearchDb::~SearchDb() { close(); }

void SearchDb::close()
{
    m_stmts.clear();
    m_failed.reset();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

DvResult<void> SearchDb::open(const QString& file, bool create)
{
    close();
    m_file = file;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX
                      | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE;
    if (const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr); rc != SQLITE_OK) {
        const DvError e = searchDbError(file, rc, m_db ? sqlite3_system_errno(m_db) : errno);
        close();
        return std::unexpected(e);
    }
    // SQLite's own texts in English never reach the user: extended codes tell a full disk apart.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (!registerSearchTokenizer(m_db))
        return std::unexpected(DvError{SearchErr::IndexFailed, u"Suchindex: SQLite ohne FTS5"_s});
    // The log and its shared memory stay when the last connection closes: each run made both
    // files again and removed them at its end. With a size limit set, the last one to close
    // empties the log, as a checkpoint does.
    int persist = 1;
    // Refused, it costs only the two files made again at each run; nothing of the index is at stake.
    (void)sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // A list of thousands of hits reads the entries page by page: pages of 16 KiB take a quarter of
    // the reads of SQLite's 4 KiB. Only a file still empty takes the size, before the log is set up.
    if (create)
        if (auto r = exec("PRAGMA page_size=16384"); !r)
            return r;
    // A search reads while the index is brought up to date: WAL lets it see what was committed.
    return exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
                "PRAGMA journal_size_limit=67108864;");
}

DvResult<void> SearchDb::exec(const QByteArray& sql)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc == SQLITE_OK)
        return {};
    return std::unexpected(dbError(m_db, rc));
}

SearchStmt& SearchDb::stmt(const char* sql)
{
    const QByteArray key(sql);
    auto it = m_stmts.find(key);
    if (it == m_stmts.end()) {
        sqlite3_stmt* s = nullptr;
        if (const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr); rc != SQLITE_OK) {
            sqlite3_finalize(s);
            m_failed = std::make_unique<SearchStmt>(m_db, nullptr, rc);
            return *m_failed;
        }
        it = m_stmts.insert(key, std::make_shared<SearchStmt>(m_db, s));
    }
    (*it)->reset();
    return **it;
}

qint64 SearchDb::changes() const { return m_db ? qint64(sqlite3_total_changes64(m_db)) : 0; }

int SearchDb::userVersion()
{
    SearchStmt& s = stmt("PRAGMA user_version");
    const int v = s.step() == SQLITE_ROW ? int(s.int64(0)) : -1;
    (void)s.done();
    return v;
}

qint64 SearchDb::pagesRead() const
{
    int now = 0, high = 0;
    if (!m_db || sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_MISS, &now, &high, 0) != SQLITE_OK)
        return 0;
    return now;
}

DvResult<void> SearchDb::commitAndBegin()
{
    if (auto r = commit(); !r)
        return r;
    return begin();
}
