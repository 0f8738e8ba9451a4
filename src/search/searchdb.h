#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

#include <sqlite3.h>

/** The error number of a failure of the index file itself (as opposed to the tree). */
inline constexpr qint32 kSearchDbError = 76;

/** A prepared statement of a SearchDb, reset before every use; values are always bound. */
class SearchStmt
{
public:
    SearchStmt(sqlite3* db, sqlite3_stmt* stmt)
        : m_db(db)
        , m_stmt(stmt)
    {}
    ~SearchStmt() { sqlite3_finalize(m_stmt); }
    SearchStmt(const SearchStmt&) = delete;
    SearchStmt& operator=(const SearchStmt&) = delete;

    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, const QString& v)
    {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, const QByteArray& v)
    {
        if (v.isNull())
            sqlite3_bind_null(m_stmt, i);
        else
            sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    int step() { return m_last = sqlite3_step(m_stmt); }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QString text(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
    }
    QByteArray blob(int col) const
    {
        const void* p = sqlite3_column_blob(m_stmt, col);
        return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col)) : QByteArray();
    }
    sqlite3_stmt* raw() const { return m_stmt; }
    /** Runs a statement that gives no rows. */
    DvResult<void> run()
    {
        step();
        return done();
    }
    /** After the last step: the failure, if the statement failed; resets it for its next use. */
    DvResult<void> done();

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    int m_last = SQLITE_DONE;
};

/** One connection to the index file, with its statements prepared once. */
class SearchDb
{
public:
    SearchDb() = default;
    ~SearchDb();
    SearchDb(const SearchDb&) = delete;
    SearchDb& operator=(const SearchDb&) = delete;

    /** Opens file without following a link; creates it when `create`. */
    DvResult<void> open(const QString& file, bool create);
    DvResult<void> exec(const QByteArray& sql);
    /** The statement of sql, prepared at its first use and reset; a bad statement is a programming error. */
    SearchStmt& stmt(const char* sql);
    qint64 lastRowId() const { return sqlite3_last_insert_rowid(m_db); }
    int userVersion();

    DvResult<void> begin() { return exec("BEGIN IMMEDIATE"); }
    DvResult<void> commit() { return exec("COMMIT"); }
    DvResult<void> rollback() { return sqlite3_get_autocommit(m_db) ? DvResult<void>() : exec("ROLLBACK"); }
    DvResult<void> commitAndBegin();

private:
    sqlite3* m_db = nullptr;
    QHash<QByteArray, std::shared_ptr<SearchStmt>> m_stmts;
    QString m_file;
};
