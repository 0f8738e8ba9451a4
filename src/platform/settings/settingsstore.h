#pragma once

#include "platform/settings/settingvalue.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

/** The three registry roots the program uses. */
enum class RegRoot : quint8
{
    ClassesRoot,  ///< the user database below "Software\Classes"
    CurrentUser,  ///< the user database
    LocalMachine, ///< the machine database
};

/** Registry value types as they are stored. */
enum RegType : quint32
{
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
};

/** Results of the general operations, with the registry's numbers. */
enum RegResult : qint32
{
    RegOk = 0,
    RegFileNotFound = 2,
    RegAccessDenied = 5,
    RegMoreData = 234,
};

/** One stored value as it lies in the database. */
struct RegRawValue
{
    quint32 type = 0;
    QByteArray data;
};

/**
 * @brief The program's registry: keys and typed values in two SQLite files.
 *
 * The user root lives in the XDG config folder, the machine root in the system config
 * folder (or the file named by MOXDESK_MACHINE_SETTINGS). Key and value names compare
 * case-blind and keep the spelling they were created with. Nothing here reports a
 * failure: a value that cannot be read gives the caller's default, one that cannot be
 * written is not written. A machine file the user may not write is used read-only.
 *
 * Several stores (and several processes) may use the same files; each call is its own
 * statement unless a Transaction is open.
 */
class SettingsStore
{
public:
    struct Locations
    {
        QString userDatabase;
        QString machineDatabase;
    };

    /** The standard files, looked up from the environment now. */
    static Locations defaultLocations();

    /** "Software\KTolm_Quillwork\MoxDesk\" + section. */
    static QString settingsKeyPath(const QString& section);

    SettingsStore();
    explicit SettingsStore(Locations locations);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const Locations& locations() const { return m_locations; }

    void SaveUserSetting(const QString& section, const QString& keyName, const SettingValue& value);
    SettingValue GetUserSetting(const QString& section, const QString& keyName, const SettingValue& defaultValue);
    void DeleteUserSetting(const QString& section, const QString& keyName);
    void SaveMachineSetting(const QString& section, const QString& keyName, const SettingValue& value);
    SettingValue GetMachineSetting(const QString& section, const QString& keyName, const SettingValue& defaultValue);
    void DeleteMachineSetting(const QString& section, const QString& keyName);

    /** 0 when the key exists, else an error number. */
    qint32 KeyExists(RegRoot root, const QString& path);
    /** Creates the key and every missing key above it. */
    void CreateKeyPath(RegRoot root, const QString& path);
    /** Writes into an existing key: integers as REG_DWORD, strings as REG_SZ, nothing else. */
    void SetRegValue(RegRoot root, const QString& path, const QString& valueName, const SettingValue& value);
    /** 0 when the value was read (other types leave `out` empty), else an error number. */
    qint32 QueryRegValue(RegRoot root, const QString& path, const QString& valueName, SettingValue& out);
    void DeleteRegValue(RegRoot root, const QString& path, const QString& valueName);
    /** Removes a key with its subkeys and values; 0, or an error number when it is missing. */
    qint32 DeleteKeyTree(RegRoot root, const QString& path);

    /** Writes a value of any type as raw bytes, creating the key (for tools and tests). */
    void setRawValue(RegRoot root, const QString& path, const QString& valueName, quint32 type, const QByteArray& data);
    std::optional<RegRawValue> rawValue(RegRoot root, const QString& path, const QString& valueName);
    /** True when the database of that root cannot be written. */
    bool isReadOnly(RegRoot root);

    /**
     * @brief Groups many writes into one commit per database, for bulk saves.
     *
     * Nests; the outermost one commits when it goes out of scope. Other stores see
     * the writes after that.
     */
    class Transaction
    {
    public:
        explicit Transaction(SettingsStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        SettingsStore& m_store;
    };

    /**
     * @brief Many reads in a row under one lock of the file, for bulk loads.
     *
     * Nests; the reads see one state of the file until a write of this store, which first gives
     * the lock back (so it cannot wait on another instance that waits on it), or the outermost
     * scope's end. Keep it short: another instance's write waits for it.
     */
    class ReadScope
    {
    public:
        explicit ReadScope(SettingsStore& store);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        SettingsStore& m_store;
    };

private:
    class Database;
    enum class Access
    {
        Read,
        Modify,
        Create
    };
    Database* database(RegRoot root, Access access);
    static QString rootPrefix(RegRoot root);

    Locations m_locations;
    std::unique_ptr<Database> m_user;
    std::unique_ptr<Database> m_machine;
    int m_transactionDepth = 0;
    int m_readScopeDepth = 0;
};
