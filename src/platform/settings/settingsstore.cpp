/*
 * Keeps registry-style keys and values in two SQLite files, one for the machine root and one for
 * the other roots. A public call splits its path, gets the open Database from database(), finds
 * the key's id with findKey() and reads or writes the row. Writes run inside a WriteUnit, which
 * rolls back unless succeeded() was called. Transaction and ReadScope only count their depth; the
 * first access inside them starts the SQLite transaction, and the end of the outermost one closes
 * it. Connections are opened without SQLite's mutex, so two threads must not use a store at once.
 */
#include "platform/settings/settingsstore.h"
#include "platform/core/programfolders.h"
#include "platform/fs/filewrite.h"

#include "appinfo_config.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QStringList>
#include <QtEndian>

#include <functional>

#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcSettings, "moxdesk.settings", QtWarningMsg)

namespace {

using namespace Qt::StringLiterals;

constexpr int kBusyTimeoutMs = 2000;

// Registry names are case-blind; the stored name keeps its spelling, lookups use this.
QString fold(const QString& name) { return name.toCaseFolded(); }

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference:
// "\A\\B\" gives A and B.
QStringList splitPath(const QString& path) { return path.split(u'\\', Qt::SkipEmptyParts); }

// Low byte first on every machine, as QueryRegValue() reads it: 261 becomes 05 01 00 00.
QByteArray encodeDword(qint32 v)
{
    QByteArray data(4, '\0');
    qToLittleEndian<qint32>(v, data.data());
    return data;
}

// Keys form a tree through parent; 0 stands for the root, which has no row of its own. The UNIQUE
// and PRIMARY KEY pairs make names case-blind within a key and also serve as the index for the
// lookups. The ON CONFLICT clause in writeValue() depends on the second pair.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS \"key\"("
                                " id INTEGER PRIMARY KEY,"
                                " parent INTEGER NOT NULL,"
                                " name TEXT NOT NULL,"
                                " fold TEXT NOT NULL,"
                                " UNIQUE(parent, fold));"
                                "CREATE TABLE IF NOT EXISTS \"value\"("
                                " \"key\" INTEGER NOT NULL,"
                                " name TEXT NOT NULL,"
                                " fold TEXT NOT NULL,"
                                " type INTEGER NOT NULL,"
                                " data BLOB,"
                                " PRIMARY KEY(\"key\", fold));";

} // namespace

/** One SQLite file, opened on first use and kept open with its prepared statements. */
class SettingsStore::Database
{
public:
    explicit Database(QString path)
        : m_path(std::move(path))
    {}

    ~Database()
    {
        // Autocommit is off while a transaction is open; what was not committed by now is dropped.
        if (m_db && !sqlite3_get_autocommit(m_db))
            exec("ROLLBACK");
        // Statements go before the connection: sqlite3_close() refuses to close while any is left.
        for (sqlite3_stmt* s : std::as_const(m_statements))
            sqlite3_finalize(s);
        if (m_db)
            sqlite3_close(m_db);
    }

    /** A statement from the cache, reset and unbound again when it goes out of scope. */
    class Stmt
    {
    public:
        // Two live objects with the same SQL text share one prepared statement, and the first to
        // end would reset it under the other. Keep their scopes apart, as the inner blocks below
        // do.
        Stmt(Database& db, const char* sql)
            : m_stmt(db.prepare(sql))
        {}
        ~Stmt()
        {
            if (m_stmt) {
                sqlite3_reset(m_stmt);
                sqlite3_clear_bindings(m_stmt);
            }
        }
        Stmt(const Stmt&) = delete;
        Stmt& operator=(const Stmt&) = delete;

        void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
        void bind(int i, const QString& s)
        {
            const QByteArray u = s.toUtf8();
            // SQLite makes its own copy, since u is gone before the statement runs.
            sqlite3_bind_text(m_stmt, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        void bindBlob(int i, const QByteArray& b)
        {
            sqlite3_bind_blob(m_stmt, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        }
        // A statement that could not be prepared shows up here as an error, so callers need to
        // check only the result of step().
        int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
        qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
        QByteArray blob(int col) const
        {
            const void* p = sqlite3_column_blob(m_stmt, col);
            const int n = sqlite3_column_bytes(m_stmt, col);
            // SQLite gives a null pointer for NULL and for a blob of length zero; both become an
            // empty array.
            return p ? QByteArray(static_cast<const char*>(p), n) : QByteArray();
        }

    private:
        sqlite3_stmt* m_stmt;
    };

    // Failed stays apart from Missing so that a locked or damaged file is not reported as an
    // absent key, nor remembered as one.
    enum class Lookup
    {
        Found,
        Missing,
        Failed
    };

    /** Opens the file; a missing one only when asked to create it (with its folder). */
    bool open(bool create)
    {
        // Only a successful open sets m_db, so a failed one is tried again at the next call.
        if (m_db)
            return true;
        if (m_path.isEmpty())
            return false;
        const bool exists = QFileInfo::exists(m_path);
        if (!exists && !create)
            return false;
        // A folder that cannot be made fails the open below, which reports.
        if (!exists)
            (void)FileIo::makePath(QFileInfo(m_path).absolutePath());
        // SQLite falls back to reading only when the file is write-protected, so an open that
        // succeeds does not yet promise writing; readOnly() tells.
        const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            qCDebug(lcSettings) << "cannot open" << m_path << (db ? sqlite3_errmsg(db) : "");
            // A failed open can still hand out a handle, which has to be closed; null is accepted.
            sqlite3_close(db);
            return false;
        }
        m_db = db;
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // DELETE keeps the file safe on network home folders, where WAL's shared memory is not.
        exec("PRAGMA journal_mode=DELETE");
        return true;
    }

    // A database that is not open counts as read-only.
    bool readOnly() const { return !m_db || sqlite3_db_readonly(m_db, "main") == 1; }

    /** Whether the tables are there; creates them when asked and allowed. */
    bool schema(bool create)
    {
        // Only success is remembered. Tables that another process creates later are therefore
        // still noticed.
        if (m_hasSchema)
            return true;
        {
            Stmt s(*this, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('key','value')");
            if (s.step() == SQLITE_ROW && s.int64(0) == 2)
                m_hasSchema = true;
        }
        if (!m_hasSchema && create && !readOnly())
            m_hasSchema = exec(kSchema);
        return m_hasSchema;
    }

    bool exec(const char* sql)
    {
        char* err = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK)
            qCDebug(lcSettings) << m_path << sql << (err ? err : "");
        sqlite3_free(err);
        return rc == SQLITE_OK;
    }

    void beginTransaction()
    {
        // A failed BEGIN leaves the flag false: the writes then run as separate units, and the
        // next write tries again.
        if (m_inTransaction || readOnly())
            return;
        // IMMEDIATE takes the write lock up front, so the busy timeout applies instead of
        // a deadlock error when another instance writes at the same time.
        m_inTransaction = exec("BEGIN IMMEDIATE");
    }

    /**
     * Keeps one read transaction open for the reads that follow, so a run of lookups takes the
     * file's lock once instead of once per statement. Released before any write.
     */
    void holdReads()
    {
        // With autocommit off a transaction is already open, and SQLite does not nest BEGIN.
        if (m_readHeld || !m_db || !sqlite3_get_autocommit(m_db))
            return;
        // A plain BEGIN takes no lock yet; the first SELECT of the snapshot does, and the lock
        // then stays until releaseReads().
        m_readHeld = exec("BEGIN");
        if (m_readHeld)
            takeSnapshot();
    }

    void releaseReads()
    {
        if (!m_readHeld)
            return;
        m_readHeld = false;
        // The caches hold only while the read lock keeps other writers from committing, so they
        // end with it.
        m_keyIds.clear();
        m_values.clear();
        m_snapshot = false;
        // A read transaction has nothing to keep; ending it only gives the lock back.
        if (!sqlite3_get_autocommit(m_db))
            exec("COMMIT");
    }

    void commit()
    {
        if (!m_inTransaction)
            return;
        m_inTransaction = false;
        if (sqlite3_get_autocommit(m_db))
            return; // SQLite rolled back on its own after a hard error
        // A COMMIT that fails, for instance on a busy file, can leave the transaction open; the
        // rollback ends it so that later writes can start their own.
        if (!exec("COMMIT"))
            exec("ROLLBACK");
    }

    /**
     * One write, all or nothing. Outside a bulk transaction it takes the write lock first:
     * a read lock that later asks for the write lock can deadlock with another instance's
     * commit, and SQLite then fails at once instead of waiting out the busy timeout.
     */
    class WriteUnit
    {
    public:
        explicit WriteUnit(Database& db)
            : m_db(db)
        {
            // Without an open transaction the unit begins its own. Inside a bulk transaction it
            // sets a savepoint, so a failed write undoes only itself and the earlier ones stay.
            m_own = sqlite3_get_autocommit(db.m_db) != 0;
            m_active = m_db.exec(m_own ? "BEGIN IMMEDIATE" : "SAVEPOINT write");
        }
        ~WriteUnit()
        {
            if (!m_active)
                return;
            if (m_own) {
                // The rollback covers both a write that failed and a COMMIT that did.
                if (!m_ok || !m_db.exec("COMMIT"))
                    m_db.exec("ROLLBACK");
                return;
            }
            // ROLLBACK TO undoes the changes but keeps the savepoint, so RELEASE has to follow in
            // either case.
            if (!m_ok)
                m_db.exec("ROLLBACK TO write");
            m_db.exec("RELEASE write");
        }
        WriteUnit(const WriteUnit&) = delete;
        WriteUnit& operator=(const WriteUnit&) = delete;

        // False when the lock or savepoint was not obtained. Writers must test it, or their
        // statements would run outside the unit.
        explicit operator bool() const { return m_active; }
        void succeeded() { m_ok = true; }

    private:
        Database& m_db;
        bool m_own = false;
        bool m_active = false;
        bool m_ok = false;
    };

    // Gives the id of the key at a path, from the cache while reads are held and from the file
    // otherwise. id may be used only after Found.
    Lookup findKey(const QStringList& parts, qint64& id)
    {
        // Under a held read nothing can change the keys: a section's path is walked once.
        QString path;
        if (m_readHeld) {
            // The cache key is the folded path with a backslash after each part: Software and App
            // give "software\app\", the form takeSnapshot() builds too.
            for (const QString& part : parts)
                path += fold(part) + u'\\';
            if (const auto known = m_keyIds.constFind(path); known != m_keyIds.cend()) {
                id = known->value_or(0);
                return known->has_value() ? Lookup::Found : Lookup::Missing;
            }
            // The snapshot holds every key: one it lacks is not there.
            if (m_snapshot)
                return Lookup::Missing;
        }
        const Lookup found = walkKeys(parts, id);
        // Missing keys are remembered as nullopt. A failure is not, since the next try may
        // succeed.
        if (m_readHeld && found != Lookup::Failed)
            m_keyIds.insert(path, found == Lookup::Found ? std::optional<qint64>(id) : std::nullopt);
        return found;
    }

    // Goes down from the root with one SELECT per part, the id found being the parent of the next.
    // No parts at all give Found with id 0.
    Lookup walkKeys(const QStringList& parts, qint64& id)
    {
        id = 0;
        for (const QString& part : parts) {
            Stmt s(*this, "SELECT id FROM \"key\" WHERE parent=?1 AND fold=?2");
            s.bind(1, id);
            s.bind(2, fold(part));
            const int rc = s.step();
            if (rc == SQLITE_DONE)
                return Lookup::Missing;
            if (rc != SQLITE_ROW)
                return Lookup::Failed;
            id = s.int64(0);
        }
        return Lookup::Found;
    }

    /** Finds or creates every key of the path; call inside a WriteUnit. */
    std::optional<qint64> createKeys(const QStringList& parts)
    {
        qint64 id = 0;
        // Once one part is new, the parts after it are looked up under an id without children and
        // so are inserted as well. A failure halfway returns nullopt, and the caller's WriteUnit
        // takes back the keys already made.
        for (const QString& part : parts) {
            {
                Stmt s(*this, "SELECT id FROM \"key\" WHERE parent=?1 AND fold=?2");
                s.bind(1, id);
                s.bind(2, fold(part));
                const int rc = s.step();
                if (rc == SQLITE_ROW) {
                    id = s.int64(0);
                    continue;
                }
                if (rc != SQLITE_DONE)
                    return std::nullopt;
            }
            Stmt ins(*this, "INSERT INTO \"key\"(parent, name, fold) VALUES(?1, ?2, ?3)");
            ins.bind(1, id);
            // The name keeps the spelling of the call that creates the key; later calls with
            // another case find this row.
            ins.bind(2, part);
            ins.bind(3, fold(part));
            if (ins.step() != SQLITE_DONE)
                return std::nullopt;
            // The new row becomes the parent of the next part.
            id = sqlite3_last_insert_rowid(m_db);
        }
        return id;
    }

    Lookup readValue(qint64 key, const QString& name, RegRawValue& out)
    {
        // The snapshot holds all values of the file, so one not in it is missing and no statement
        // is needed.
        if (m_snapshot) {
            const auto found = m_values.constFind(valueKey(key, fold(name)));
            if (found == m_values.cend())
                return Lookup::Missing;
            out = *found;
            return Lookup::Found;
        }
        Stmt s(*this, "SELECT type, data FROM \"value\" WHERE \"key\"=?1 AND fold=?2");
        s.bind(1, key);
        s.bind(2, fold(name));
        const int rc = s.step();
        if (rc == SQLITE_DONE)
            return Lookup::Missing;
        if (rc != SQLITE_ROW)
            return Lookup::Failed;
        out.type = quint32(s.int64(0));
        out.data = s.blob(1);
        return Lookup::Found;
    }

    bool writeValue(qint64 key, const QString& name, quint32 type, const QByteArray& data)
    {
        // An existing value keeps the spelling of its name, as a registry value does.
        Stmt s(*this, "INSERT INTO \"value\"(\"key\", name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                      " ON CONFLICT(\"key\", fold) DO UPDATE SET type=excluded.type, data=excluded.data");
        s.bind(1, key);
        s.bind(2, name);
        s.bind(3, fold(name));
        s.bind(4, qint64(type));
        s.bindBlob(5, data);
        return s.step() == SQLITE_DONE;
    }

    bool deleteValue(qint64 key, const QString& name)
    {
        Stmt s(*this, "DELETE FROM \"value\" WHERE \"key\"=?1 AND fold=?2");
        s.bind(1, key);
        s.bind(2, fold(name));
        // Deleting a value that is not there also ends in SQLITE_DONE and counts as success.
        return s.step() == SQLITE_DONE;
    }

    /** Removes the key, its subkeys and their values; call inside a WriteUnit. */
    bool deleteTree(qint64 key)
    {
        {
            // Values go first: the tree is found through the rows of "key", and once those are
            // deleted nothing would lead to the values of the subkeys. The starting key is part of
            // the tree.
            Stmt s(*this, "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
                          " SELECT k.id FROM \"key\" k JOIN tree t ON k.parent = t.id)"
                          " DELETE FROM \"value\" WHERE \"key\" IN tree");
            s.bind(1, key);
            if (s.step() != SQLITE_DONE)
                return false;
        }
        Stmt s(*this, "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
                      " SELECT k.id FROM \"key\" k JOIN tree t ON k.parent = t.id)"
                      " DELETE FROM \"key\" WHERE id IN tree");
        s.bind(1, key);
        return s.step() == SQLITE_DONE;
    }

private:
    // The id has digits only, so the first backslash always ends it, and a value name with
    // backslashes cannot be mistaken for another: key 12 and "a\b" give "12\a\b".
    static QString valueKey(qint64 key, const QString& foldedName) { return QString::number(key) + u'\\' + foldedName; }

    /**
     * Every key and value of the file read under the held read in two statements, so that a load of
     * a hundred settings asks the file twice and not once per key and value. Left off on a failure:
     * the reads then go one by one.
     */
    void takeSnapshot()
    {
        QHash<qint64, std::pair<qint64, QString>> keys; // id -> parent, folded name
        {
            Stmt s(*this, "SELECT id, parent, fold FROM \"key\"");
            int rc = SQLITE_ROW;
            while ((rc = s.step()) == SQLITE_ROW)
                keys.insert(s.int64(0), {s.int64(1), QString::fromUtf8(s.blob(2))});
            // Any other end means the rows are incomplete, and a partial snapshot would report
            // existing keys as missing.
            if (rc != SQLITE_DONE)
                return;
        }
        QHash<qint64, QString> paths;
        // The root's empty path is the start from which all others are built.
        paths.insert(0, QString());
        // Builds a key's path from its parent's and keeps it, so shared parents are worked out
        // once. With row 2 (parent 0, "software") and row 5 (parent 2, "app"), asking for 5 stores
        // "software\" for 2 and returns "software\app\".
        const std::function<std::optional<QString>(qint64, int)> pathOf = [&](qint64 id,
                                                                              int depth) -> std::optional<QString> {
            if (const auto known = paths.constFind(id); known != paths.cend())
                return *known;
            const auto key = keys.constFind(id);
            // A parent that is not there, or a circle: such a key is never found by a walk either.
            if (key == keys.cend() || depth > keys.size())
                return std::nullopt;
            const auto above = pathOf(key->first, depth + 1);
            if (!above)
                return std::nullopt;
            const QString path = *above + key->second + u'\\';
            paths.insert(id, path);
            return path;
        };
        QHash<QString, std::optional<qint64>> keyIds;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            if (const auto path = pathOf(it.key(), 0))
                keyIds.insert(*path, it.key());
        QHash<QString, RegRawValue> values;
        {
            Stmt s(*this, "SELECT \"key\", fold, type, data FROM \"value\"");
            int rc = SQLITE_ROW;
            while ((rc = s.step()) == SQLITE_ROW)
                values.insert(valueKey(s.int64(0), QString::fromUtf8(s.blob(1))), {quint32(s.int64(2)), s.blob(3)});
            if (rc != SQLITE_DONE)
                return;
        }
        // The members are filled only after both statements ran to their end; an earlier return
        // leaves them empty and m_snapshot false.
        m_keyIds = std::move(keyIds);
        m_values = std::move(values);
        m_snapshot = true;
    }

    sqlite3_stmt* prepare(const char* sql)
    {
        if (!m_db)
            return nullptr;
        // The cache goes by the address of the text, not its content. Pass string literals only: a
        // buffer reused for other SQL would get the old statement back.
        if (sqlite3_stmt* s = m_statements.value(sql))
            return s;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            qCDebug(lcSettings) << m_path << sqlite3_errmsg(m_db);
            sqlite3_finalize(s);
            return nullptr;
        }
        m_statements.insert(sql, s);
        return s;
    }

    QString m_path;
    sqlite3* m_db = nullptr;
    // Once true it stays true for this connection.
    bool m_hasSchema = false;
    // Set while a bulk transaction begun by beginTransaction() is open; units inside it use
    // savepoints.
    bool m_inTransaction = false;
    // Set from holdReads() to releaseReads(); the caches below are used only in between.
    bool m_readHeld = false;
    // A nullopt entry is a path known to be missing.
    QHash<QString, std::optional<qint64>> m_keyIds; ///< folded key paths under the held read
    QHash<QString, RegRawValue> m_values;           ///< "key id\folded name" under the held read
    bool m_snapshot = false;                        ///< m_keyIds and m_values hold the whole file
    QHash<const char*, sqlite3_stmt*> m_statements;
};

SettingsStore::Locations SettingsStore::defaultLocations()
{
    Locations l;
    l.userDatabase = ProgramFolders::configFolder() + u"/settings.sqlite"_s;
    // A variable that is set but empty counts as not set.
    const QString machine = qEnvironmentVariable("MOXDESK_MACHINE_SETTINGS");
    l.machineDatabase = machine.isEmpty() ? QStringLiteral(MOX_INSTALL_SYSCONFDIR "/machine.sqlite") : machine;
    return l;
}

QString SettingsStore::settingsKeyPath(const QString& section)
{
    // The section goes in unchanged, so one with backslashes becomes nested keys when the path is
    // split.
    return u"Software\\KTolm_Quillwork\\"_s + QStringLiteral(MOX_APP_TITLE) + u'\\' + section;
}

SettingsStore::SettingsStore()
    : SettingsStore(defaultLocations())
{}

SettingsStore::SettingsStore(Locations locations)
    : m_locations(std::move(locations))
{}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::rootPrefix(RegRoot root)
{
    // Classes live in the user file below this prefix: ".txt" there is the same key as
    // "Software\Classes\.txt" under the current user.
    return root == RegRoot::ClassesRoot ? u"Software\\Classes\\"_s : QString();
}

// Modify needs the file to be there already, so a delete never creates an empty database.
SettingsStore::Database* SettingsStore::database(RegRoot root, Access access)
{
    const bool forWrite = access != Access::Read;
    const bool machine = root == RegRoot::LocalMachine;
    std::unique_ptr<Database>& slot = machine ? m_machine : m_user;
    // The object is created even when its file does not exist; open() decides about the file, so a
    // later call can still succeed.
    if (!slot)
        slot = std::make_unique<Database>(machine ? m_locations.machineDatabase : m_locations.userDatabase);
    Database* db = slot.get();
    if (!db->open(access == Access::Create))
        return nullptr;
    if (forWrite) {
        // A write never grows out of a held read: that can deadlock with another instance's commit.
        db->releaseReads();
        // Modify creates missing tables too, but only in a file that already exists.
        if (db->readOnly() || !db->schema(true))
            return nullptr;
        // The bulk transaction starts with the first write to this file. A Transaction without
        // writes takes no lock, and a file it does not write to is not held.
        if (m_transactionDepth > 0)
            db->beginTransaction();
    } else if (!db->schema(false)) {
        // A file without tables is treated like one that is not there.
        return nullptr;
    } else if (m_readScopeDepth > 0) {
        // Asked for at every read, so after a write inside the scope has released the hold, the
        // next read takes a new one with a fresh snapshot.
        db->holdReads();
    }
    return db;
}

qint32 SettingsStore::KeyExists(RegRoot root, const QString& path)
{
    const QStringList parts = splitPath(rootPrefix(root) + path);
    // The root exists even without a file.
    if (parts.isEmpty())
        return RegOk;
    Database* db = database(root, Access::Read);
    if (!db)
        return RegFileNotFound;
    qint64 id = 0;
    switch (db->findKey(parts, id)) {
    case Database::Lookup::Found: return RegOk;
    case Database::Lookup::Missing: return RegFileNotFound;
    case Database::Lookup::Failed: break;
    }
    return RegAccessDenied;
}

void SettingsStore::CreateKeyPath(RegRoot root, const QString& path)
{
    const QStringList parts = splitPath(rootPrefix(root) + path);
    if (parts.isEmpty())
        return;
    Database* db = database(root, Access::Create);
    if (!db)
        return;
    // Finds or creates all keys of the path in one unit; an existing path is left as it is.
    Database::WriteUnit unit(*db);
    if (unit && db->createKeys(parts))
        unit.succeeded();
}

void SettingsStore::SetRegValue(RegRoot root, const QString& path, const QString& valueName, const SettingValue& value)
{
    quint32 type = 0;
    QByteArray data;
    if (value.isInteger()) {
        type = RegDword;
        data = encodeDword(value.toInt());
    } else if (value.isString()) {
        type = RegSz;
        data = value.toString().toUtf8();
        // Strings are stored with a closing zero byte, which QueryRegValue() takes off again: "ab"
        // becomes 61 62 00.
        data.append('\0');
    } else {
        // Values of other kinds are dropped before the file is opened.
        return;
    }
    Database* db = database(root, Access::Modify);
    if (!db)
        return;
    Database::WriteUnit unit(*db);
    qint64 key = 0;
    // The key must exist already; nothing is created here. The lookup runs inside the unit, so no
    // other instance can delete the key between finding and writing it.
    if (unit && db->findKey(splitPath(rootPrefix(root) + path), key) == Database::Lookup::Found
        && db->writeValue(key, valueName, type, data))
        unit.succeeded();
}

qint32 SettingsStore::QueryRegValue(RegRoot root, const QString& path, const QString& valueName, SettingValue& out)
{
    Database* db = database(root, Access::Read);
    if (!db)
        return RegFileNotFound;
    qint64 key = 0;
    switch (db->findKey(splitPath(rootPrefix(root) + path), key)) {
    case Database::Lookup::Found: break;
    case Database::Lookup::Missing: return RegFileNotFound;
    case Database::Lookup::Failed: return RegAccessDenied;
    }
    RegRawValue raw;
    switch (db->readValue(key, valueName, raw)) {
    case Database::Lookup::Found: break;
    case Database::Lookup::Missing: return RegFileNotFound;
    case Database::Lookup::Failed: return RegAccessDenied;
    }
    if (raw.type == RegSz) {
        // The last byte is the terminator the writer appends; data from elsewhere without
        // one loses its last character, as it would in the registry.
        out = raw.data.isEmpty() ? SettingValue() : SettingValue(QString::fromUtf8(raw.data.chopped(1)));
    } else if (raw.type == RegDword) {
        // Too many bytes for a number: out stays untouched.
        if (raw.data.size() > 4)
            return RegMoreData;
        // Shorter data is filled up with zeros at the high end, so 05 01 reads as 261 and no data
        // as 0.
        QByteArray four = raw.data;
        four.resize(4, '\0');
        out = SettingValue(qFromLittleEndian<qint32>(four.constData()));
    } else {
        // Other types give an empty value together with RegOk; rawValue() returns their bytes.
        out = SettingValue();
    }
    return RegOk;
}

void SettingsStore::DeleteRegValue(RegRoot root, const QString& path, const QString& valueName)
{
    Database* db = database(root, Access::Modify);
    if (!db)
        return;
    Database::WriteUnit unit(*db);
    qint64 key = 0;
    if (unit && db->findKey(splitPath(rootPrefix(root) + path), key) == Database::Lookup::Found
        && db->deleteValue(key, valueName))
        unit.succeeded();
}

qint32 SettingsStore::DeleteKeyTree(RegRoot root, const QString& path)
{
    // Split without the prefix on purpose of the check below: an empty path under ClassesRoot is
    // refused too, instead of removing all of "Software\Classes".
    const QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return RegAccessDenied; // never the root itself
    Database* db = database(root, Access::Modify);
    if (!db)
        return RegAccessDenied;
    Database::WriteUnit unit(*db);
    if (!unit)
        return RegAccessDenied;
    qint64 key = 0;
    // The early returns leave the unit without succeeded(), so it rolls back and frees the lock.
    switch (db->findKey(splitPath(rootPrefix(root) + path), key)) {
    case Database::Lookup::Found: break;
    case Database::Lookup::Missing: return RegFileNotFound;
    case Database::Lookup::Failed: return RegAccessDenied;
    }
    if (!db->deleteTree(key))
        return RegAccessDenied;
    unit.succeeded();
    return RegOk;
}

void SettingsStore::setRawValue(RegRoot root, const QString& path, const QString& valueName, quint32 type,
                                const QByteArray& data)
{
    Database* db = database(root, Access::Create);
    if (!db)
        return;
    Database::WriteUnit unit(*db);
    // Unlike SetRegValue() this creates missing keys, in the same unit as the value: if the value
    // cannot be written, the new keys disappear as well. Type and bytes are stored unchecked.
    const std::optional<qint64> key = unit ? db->createKeys(splitPath(rootPrefix(root) + path)) : std::nullopt;
    if (key && db->writeValue(*key, valueName, type, data))
        unit.succeeded();
}

std::optional<RegRawValue> SettingsStore::rawValue(RegRoot root, const QString& path, const QString& valueName)
{
    Database* db = database(root, Access::Read);
    if (!db)
        return std::nullopt;
    qint64 key = 0;
    // Missing and unreadable look the same to the caller here; QueryRegValue() tells them apart.
    if (db->findKey(splitPath(rootPrefix(root) + path), key) != Database::Lookup::Found)
        return std::nullopt;
    RegRawValue raw;
    if (db->readValue(key, valueName, raw) != Database::Lookup::Found)
        return std::nullopt;
    return raw;
}

// Asks by way of Create access, so the call itself creates a missing file with its tables and ends
// a held read.
bool SettingsStore::isReadOnly(RegRoot root) { return database(root, Access::Create) == nullptr; }

namespace {

// The user and machine forms differ only in their root.
void saveSetting(SettingsStore& store, RegRoot root, const QString& section, const QString& keyName,
                 const SettingValue& value)
{
    const QString path = SettingsStore::settingsKeyPath(section);
    // SetRegValue() does not create keys, so the path has to be there first. Creating it and
    // writing the value are two units unless a Transaction surrounds them.
    if (store.KeyExists(root, path) != RegOk)
        store.CreateKeyPath(root, path);
    store.SetRegValue(root, path, keyName, value);
}

SettingValue getSetting(SettingsStore& store, RegRoot root, const QString& section, const QString& keyName,
                        const SettingValue& defaultValue)
{
    SettingValue v;
    // The default stands in for each failure, not only for a missing value. A stored value of
    // another type than string or number still comes back as an empty value.
    if (store.QueryRegValue(root, SettingsStore::settingsKeyPath(section), keyName, v) != RegOk)
        return defaultValue;
    return v;
}

} // namespace

void SettingsStore::SaveUserSetting(const QString& section, const QString& keyName, const SettingValue& value)
{
    saveSetting(*this, RegRoot::CurrentUser, section, keyName, value);
}

SettingValue SettingsStore::GetUserSetting(const QString& section, const QString& keyName,
                                           const SettingValue& defaultValue)
{
    return getSetting(*this, RegRoot::CurrentUser, section, keyName, defaultValue);
}

void SettingsStore::DeleteUserSetting(const QString& section, const QString& keyName)
{
    // Removes only the value; its section key stays, even when empty.
    DeleteRegValue(RegRoot::CurrentUser, settingsKeyPath(section), keyName);
}

void SettingsStore::SaveMachineSetting(const QString& section, const QString& keyName, const SettingValue& value)
{
    saveSetting(*this, RegRoot::LocalMachine, section, keyName, value);
}

SettingValue SettingsStore::GetMachineSetting(const QString& section, const QString& keyName,
                                              const SettingValue& defaultValue)
{
    return getSetting(*this, RegRoot::LocalMachine, section, keyName, defaultValue);
}

void SettingsStore::DeleteMachineSetting(const QString& section, const QString& keyName)
{
    DeleteRegValue(RegRoot::LocalMachine, settingsKeyPath(section), keyName);
}

SettingsStore::Transaction::Transaction(SettingsStore& store)
    : m_store(store)
{
    // Nothing is begun here, as it is not yet known which file will be written to.
    ++m_store.m_transactionDepth;
}

SettingsStore::ReadScope::ReadScope(SettingsStore& store)
    : m_store(store)
{
    ++m_store.m_readScopeDepth;
}

SettingsStore::ReadScope::~ReadScope()
{
    // Inner scopes only count down, so the hold lasts until the outermost one ends.
    if (--m_store.m_readScopeDepth > 0)
        return;
    // A pointer is null when that file was not asked for; releaseReads() does nothing without a
    // hold.
    for (Database* db : {m_store.m_user.get(), m_store.m_machine.get()})
        if (db)
            db->releaseReads();
}

SettingsStore::Transaction::~Transaction()
{
    if (--m_store.m_transactionDepth > 0)
        return;
    // The two files commit one after the other, the user's first, so a failure in one does not
    // undo the other.
    for (Database* db : {m_store.m_user.get(), m_store.m_machine.get()})
        if (db)
            db->commit();
}
