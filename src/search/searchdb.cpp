#include "search/searchdb.h"

#include "search/searchfold.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// A search waits for the writer's commit rather than failing.
constexpr int kBusyTimeoutMs = 10000;

DvError dbError(sqlite3* db, const QString& what)
{
    return DvError{kSearchDbError, u"Suchindex: "_s + what + u": "_s + QString::fromUtf8(sqlite3_errmsg(db))};
}

} // namespace

DvResult<void> SearchStmt::done()
{
    const int rc = m_last;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_last = SQLITE_DONE;
    if (rc == SQLITE_DONE || rc == SQLITE_ROW || rc == SQLITE_OK)
        return {};
    return std::unexpected(dbError(m_db, u"Abfrage fehlgeschlagen"_s));
}

SearchDb::~SearchDb()
{
    m_stmts.clear();
    if (m_db)
        sqlite3_close(m_db);
}

DvResult<void> SearchDb::open(const QString& file, bool create)
{
    m_file = file;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX
                      | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        DvError e = m_db ? dbError(m_db, file) : DvError{kSearchDbError, u"Suchindex: "_s + file};
        sqlite3_close(m_db);
        m_db = nullptr;
        return std::unexpected(e);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (!registerSearchTokenizer(m_db))
        return std::unexpected(DvError{kSearchDbError, u"Suchindex: SQLite ohne FTS5"_s});
    // A search reads while the index is brought up to date: WAL lets it see what was committed.
    return exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;");
}

DvResult<void> SearchDb::exec(const QByteArray& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &err) == SQLITE_OK)
        return {};
    const QString text = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    return fail(kSearchDbError, u"Suchindex: "_s + text);
}

SearchStmt& SearchDb::stmt(const char* sql)
{
    const QByteArray key(sql);
    auto it = m_stmts.find(key);
    if (it == m_stmts.end()) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            qFatal("search index statement: %s: %s", sql, sqlite3_errmsg(m_db));
        it = m_stmts.insert(key, std::make_shared<SearchStmt>(m_db, s));
    }
    (*it)->reset();
    return **it;
}

int SearchDb::userVersion()
{
    SearchStmt& s = stmt("PRAGMA user_version");
    const int v = s.step() == SQLITE_ROW ? int(s.int64(0)) : -1;
    (void)s.done();
    return v;
}

DvResult<void> SearchDb::commitAndBegin()
{
    if (auto r = commit(); !r)
        return r;
    return begin();
}
