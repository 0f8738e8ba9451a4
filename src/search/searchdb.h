#pragma once

#include "platform/core/dverror.h"
#include "search/searcherrors.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

#include <sqlite3.h>

/**
 * A failure of SQLite on the index file as the user reads it: German, naming the file (a full disk names
 * its folder), numbered by SearchErr so that a caller tells a full disk, damage and a busy index apart.
 * sys is the errno SQLite last saw.
 */
DvError searchDbError(const QString& file, int rc, int sys);

/** A prepared statement of a SearchDb, reset before every use; values are always bound. */
class SearchStmt
{
public:
    /** A statement that failed to prepare (stmt null) steps to its failure, prepared. */
    SearchStmt(sqlite3* db, sqlite3_stmt* stmt, int prepared = SQLITE_OK)
        : m_db(db)
        , m_stmt(stmt)
        , m_prepared(prepared)
    {}
    ~SearchStmt() { sqlite3_finalize(m_stmt); }
    SearchStmt(const SearchStmt&) = delete;
    SearchStmt& operator=(const SearchStmt&) = delete;

    /** Ends the statement's steps, whatever the last one gave (done() reports it). */
    void reset()
    {
        m_last = SQLITE_DONE;
        if (!m_stmt)
            return;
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
    int step() { return m_last = m_stmt ? sqlite3_step(m_stmt) : m_prepared; }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QString text(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
    }
    /** A column's bytes, valid until the next step or reset. */
    QByteArrayView bytes(int col) const
    {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, col)) : QByteArrayView();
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
    int m_prepared;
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
    /** Closes the file (its statements first); open may follow. */
    void close();
    DvResult<void> exec(const QByteArray& sql);
    /**
     * The statement of sql, prepared at its first use and reset. One that cannot be prepared (a file
     * damaged meanwhile) fails at its first step, and is prepared again at its next use.
     */
    SearchStmt& stmt(const char* sql);
    qint64 lastRowId() const { return sqlite3_last_insert_rowid(m_db); }
    int userVersion();
    /** Rows this connection has inserted, changed or removed since it was opened. */
    qint64 changes() const;
    /** Pages read from the file since it was opened (the cache missed them). */
    qint64 pagesRead() const;

    DvResult<void> begin() { return exec("BEGIN IMMEDIATE"); }
    DvResult<void> commit() { return exec("COMMIT"); }
    DvResult<void> rollback() { return sqlite3_get_autocommit(m_db) ? DvResult<void>() : exec("ROLLBACK"); }
    DvResult<void> commitAndBegin();

private:
    sqlite3* m_db = nullptr;
    QHash<QByteArray, std::shared_ptr<SearchStmt>> m_stmts;
    std::unique_ptr<SearchStmt> m_failed;
    QString m_file;
};
