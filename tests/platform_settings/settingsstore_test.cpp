/*
 * Checks a settings store that imitates the Windows registry on top of two SQLite files, one for
 * the user and one for the machine. Values go in through the section calls or the raw calls and
 * are read back as converted values, as stored type and bytes, or through a separate SQLite
 * connection that bypasses the store. Later tests put two store instances, a bare connection or a
 * forked child on the same files to see when writes become visible and who waits for whom. The
 * last ones use damaged and write-protected files, where reads must still answer and writes must
 * vanish without harm.
 */
#include "platform/settings/settingsstore.h"

#include "appinfo_config.h"
#include "settingvalue_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Full path of the section "Options". The section calls take just the short name and build this
// path themselves; the raw, query and key calls need it whole.
const QString kOptions = u"Software\\KTolm_Quillwork\\MoxDesk\\Options"_s;

// Each test runs on a new fixture object, so it starts with an empty folder and no database files.
class SettingsStoreTest : public testing::Test
{
protected:
    SettingsStore::Locations locations() const
    {
        // Nothing in the fixture creates the "user" subfolder, so the first user write has to make
        // the folder as well as the file.
        return {m_dir.filePath(u"user/settings.sqlite"_s), m_dir.filePath(u"machine.sqlite"_s)};
    }

    // Names as they lie in the file, to see that spelling is kept.
    QStringList storedNames(const QString& file, const char* sql) const
    {
        QStringList names;
        sqlite3* db = nullptr;
        // A read-only connection of its own, so the result shows what is in the file and not what
        // the store makes of it.
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        // SQLite may free the column text at the next step, so each name is copied into a QString
        // before the loop goes on.
        while (sqlite3_step(st) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // The statement must go first: sqlite3_close refuses to close a connection that still has
        // an open statement.
        sqlite3_finalize(st);
        sqlite3_close(db);
        // The queries carry no ORDER BY, so sorting gives the comparisons a fixed order.
        names.sort();
        return names;
    }

    // Must stay above store, whose initializer calls locations() and so reads m_dir. Destruction
    // runs the other way round: the store goes first, then the folder is removed. QTemporaryDir
    // does not create parent folders, so MOX_TEST_ROOT has to name an existing one.
    QTemporaryDir m_dir{qEnvironmentVariable("MOX_TEST_ROOT") + u"/store-XXXXXX"_s};
    SettingsStore store{locations()};
};

TEST_F(SettingsStoreTest, KeyPathNamesTheProgram)
{
    EXPECT_EQ(SettingsStore::settingsKeyPath(u"Options"_s), kOptions);
    EXPECT_EQ(SettingsStore::settingsKeyPath(u"ServerSettings_DV1"_s),
              u"Software\\KTolm_Quillwork\\MoxDesk\\ServerSettings_DV1"_s);
}

TEST_F(SettingsStoreTest, DefaultLocationsFollowTheEnvironment)
{
    // The expected paths are built from the values set for the test run, so both variables must be
    // set before it starts.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QByteArray machine = qgetenv("MOXDESK_MACHINE_SETTINGS");
    EXPECT_EQ(SettingsStore::defaultLocations().userDatabase, config + u"/moxdesk/settings.sqlite"_s);
    EXPECT_EQ(SettingsStore::defaultLocations().machineDatabase, QString::fromUtf8(machine));
    // Without the variable the store falls back to the path fixed at compile time.
    qunsetenv("MOXDESK_MACHINE_SETTINGS");
    EXPECT_EQ(SettingsStore::defaultLocations().machineDatabase,
              QStringLiteral(MOX_INSTALL_SYSCONFDIR "/machine.sqlite"));
    // The environment belongs to the whole process, so later tests need the old value back. The
    // checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    qputenv("MOXDESK_MACHINE_SETTINGS", machine);
}

TEST_F(SettingsStoreTest, SaveWritesByKindAndGetReadsBack)
{
    struct Case
    {
        const char* name;
        SettingValue saved;
        std::optional<RegRawValue> raw; // nullopt: nothing written
        SettingValue read;              // with the default u"dflt"
    };
    // Numbers are stored as four bytes, lowest first. -195 is 0xFFFFFF3D and so lies in the file
    // as 3D FF FF FF.
    const QByteArray minusOne("\xFF\xFF\xFF\xFF", 4);
    const QByteArray minus195("\x3D\xFF\xFF\xFF", 4);
    // Text is stored as UTF-8 with a closing null byte that counts towards the length: the path
    // with umlauts has 21 bytes plus one, 22. Its literal is split before the "e" because "\x9Fe"
    // would be read as a single escape. A 16-bit number is widened, so it comes back as qint32.
    // 0x301FB is 197115, stored as FB 01 03 00.
    const Case cases[] = {
        {"abc", u"abc"_s, RegRawValue{RegSz, QByteArray("abc\0", 4)}, u"abc"_s},
        {"empty string", QString(), RegRawValue{RegSz, QByteArray(1, '\0')}, QString()},
        {"umlauts and a path", u"/home/jürgen/Grüße"_s,
         RegRawValue{RegSz, QByteArray("/home/j\xC3\xBCrgen/Gr\xC3\xBC\xC3\x9F"
                                       "e\0",
                                       22)},
         u"/home/jürgen/Grüße"_s},
        {"16-bit -1", qint16(-1), RegRawValue{RegDword, minusOne}, qint32(-1)},
        {"32-bit -195", qint32(-195), RegRawValue{RegDword, minus195}, qint32(-195)},
        {"32-bit 197115", qint32(0x301FB), RegRawValue{RegDword, QByteArray("\xFB\x01\x03\x00", 4)}, qint32(197115)},
        {"Boolean", true, std::nullopt, u"dflt"_s},
        {"Double", 1.5, std::nullopt, u"dflt"_s},
        {"empty value", SettingValue(), std::nullopt, u"dflt"_s},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new section for each case (S0, S1 and so on), so that a value left by an earlier case
        // cannot pass for one written by a kind that stores nothing.
        const QString section = u"S"_s + QString::number(n++);
        store.SaveUserSetting(section, u"Key"_s, c.saved);
        // The section key is created whatever the kind.
        EXPECT_EQ(store.KeyExists(RegRoot::CurrentUser, SettingsStore::settingsKeyPath(section)), RegOk);
        // Looks at the stored type and bytes apart from the conversion, so a write error and a
        // matching read error cannot cancel out.
        const std::optional<RegRawValue> raw =
            store.rawValue(RegRoot::CurrentUser, SettingsStore::settingsKeyPath(section), u"Key"_s);
        // ASSERT ends the test on a mismatch; past it, both optionals are filled or both are
        // empty, which makes the dereferences below valid.
        ASSERT_EQ(raw.has_value(), c.raw.has_value());
        if (raw) {
            EXPECT_EQ(raw->type, c.raw->type);
            EXPECT_EQ(raw->data, c.raw->data);
        }
        // The default is text even for the numeric cases: the stored type decides the kind of the
        // result, not the default.
        EXPECT_EQ(store.GetUserSetting(section, u"Key"_s, u"dflt"_s), c.read);
    }
}

TEST_F(SettingsStoreTest, ForeignDataReadsByType)
{
    struct Case
    {
        const char* name;
        quint32 type;
        QByteArray data;
        SettingValue read; // default is 42
    };
    // The reader drops the last byte of a REG_SZ without checking that it is a null, so "abc"
    // gives "ab". A REG_DWORD of one byte 05 is filled up with zeros to 5, while five bytes are
    // too many and give the default 42. The other types read as empty, which is a result of its
    // own and not the default.
    const Case cases[] = {
        {"REG_SZ without terminator loses its last character", RegSz, "abc", u"ab"_s},
        {"REG_SZ of no bytes is empty", RegSz, {}, SettingValue()},
        {"REG_EXPAND_SZ is empty, not the default", RegExpandSz, QByteArray("%HOME%\0", 7), SettingValue()},
        {"REG_BINARY is empty", RegBinary, "\x01\x02", SettingValue()},
        {"REG_MULTI_SZ is empty", RegMultiSz, QByteArray("a\0b\0\0", 5), SettingValue()},
        {"short REG_DWORD is padded", RegDword, "\x05", qint32(5)},
        {"oversized REG_DWORD gives the default", RegDword, QByteArray("\x01\x00\x00\x00\x00", 5), qint32(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same value, so type and data must both be replaced.
        store.setRawValue(RegRoot::CurrentUser, kOptions, u"V"_s, c.type, c.data);
        EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"V"_s, qint32(42)), c.read);
    }
    // An unsupported type still counts as read.
    store.setRawValue(RegRoot::CurrentUser, kOptions, u"V"_s, RegBinary, "x");
    // Filled beforehand, so that an empty result proves the query cleared it and did not just
    // leave it alone.
    SettingValue out = u"untouched"_s;
    EXPECT_EQ(store.QueryRegValue(RegRoot::CurrentUser, kOptions, u"V"_s, out), RegOk);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(SettingsStoreTest, MissingGivesTheDefaultInItsOwnKind)
{
    // No database file at all yet, and reading must not create one.
    EXPECT_EQ(store.GetUserSetting(u"Nowhere"_s, u"K"_s, u"text"_s), SettingValue(u"text"_s));
    // The default comes back as it was passed in. A stored qint16 would return as qint32, but a
    // qint16 default stays one.
    EXPECT_EQ(store.GetUserSetting(u"Nowhere"_s, u"K"_s, qint32(7)), SettingValue(qint32(7)));
    EXPECT_EQ(store.GetUserSetting(u"Nowhere"_s, u"K"_s, qint16(7)), SettingValue(qint16(7)));
    // Deleting must not create the file either, which the next check covers together with the
    // reads.
    store.DeleteUserSetting(u"Nowhere"_s, u"K"_s);
    EXPECT_FALSE(QFile::exists(locations().userDatabase));

    // From here on the file exists, which leaves two other ways to miss: a known section without
    // the value, and an unknown section.
    store.SaveUserSetting(u"Options"_s, u"Other"_s, u"x"_s);
    EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"K"_s, qint32(7)), SettingValue(qint32(7)));
    EXPECT_EQ(store.GetUserSetting(u"Nowhere"_s, u"K"_s, u"text"_s), SettingValue(u"text"_s));
    SettingValue out;
    // GetUserSetting hides the miss behind the default; the query reports it in its result code.
    EXPECT_NE(store.QueryRegValue(RegRoot::CurrentUser, kOptions, u"K"_s, out), RegOk);
}

TEST_F(SettingsStoreTest, SaveCreatesTheWholePathAndDeleteKeepsTheKey)
{
    // Not even the topmost key is there before the first write.
    EXPECT_NE(store.KeyExists(RegRoot::CurrentUser, u"Software"_s), RegOk);
    store.SaveUserSetting(u"Options"_s, u"AutoSaveSettings"_s, u"1"_s);
    // Every step of the path is a key that can be found by itself, not just the last one.
    for (const QString& p :
         {u"Software"_s, u"Software\\KTolm_Quillwork"_s, u"Software\\KTolm_Quillwork\\MoxDesk"_s, kOptions})
        EXPECT_EQ(store.KeyExists(RegRoot::CurrentUser, p), RegOk) << qPrintable(p);

    store.DeleteUserSetting(u"Options"_s, u"NotThere"_s); // changes nothing
    EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"AutoSaveSettings"_s, u"0"_s), SettingValue(u"1"_s));
    store.DeleteUserSetting(u"Options"_s, u"AutoSaveSettings"_s);
    // The default "0" differs from the stored "1", so the answer tells a deleted value from one
    // still there.
    EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"AutoSaveSettings"_s, u"0"_s), SettingValue(u"0"_s));
    // A key may be left without values; deleting the last one does not remove it.
    EXPECT_EQ(store.KeyExists(RegRoot::CurrentUser, kOptions), RegOk);

    // The general write opens an existing key only.
    store.SetRegValue(RegRoot::CurrentUser, kOptions + u"\\Sub"_s, u"V"_s, u"x"_s);
    // SetRegValue drops the write if the key is absent, so callers run CreateKeyPath first.
    // SaveUserSetting and setRawValue make the path themselves.
    EXPECT_NE(store.KeyExists(RegRoot::CurrentUser, kOptions + u"\\Sub"_s), RegOk);
}

TEST_F(SettingsStoreTest, NamesAreCaseBlindAndKeepTheirSpelling)
{
    // The names differ in the case of Ä as well. SQLite's built-in NOCASE folds ASCII letters
    // only, so it would not be enough to make these names match.
    store.SaveUserSetting(u"ServerSettings_Ärger"_s, u"LastUsedPath"_s, u"/a"_s);
    store.SaveUserSetting(u"SERVERSETTINGS_ärger"_s, u"LASTUSEDPATH"_s, u"/b"_s);
    EXPECT_EQ(store.GetUserSetting(u"serversettings_ÄRGER"_s, u"lastusedpath"_s, QString()), SettingValue(u"/b"_s));

    // One row, in the first spelling: the second save found the existing value and changed its
    // data, not its name.
    EXPECT_EQ(storedNames(locations().userDatabase, "SELECT name FROM value"), QStringList{u"LastUsedPath"_s});
    // A row holds one step of the path, not the full path, and "key" is quoted because it is an
    // SQL keyword. The parentheses around the list keep the macro from splitting it at its commas.
    EXPECT_EQ(storedNames(locations().userDatabase, "SELECT name FROM \"key\""),
              (QStringList{u"KTolm_Quillwork"_s, u"MoxDesk"_s, u"ServerSettings_Ärger"_s, u"Software"_s}));

    store.DeleteUserSetting(u"SERVERSETTINGS_ÄRGER"_s, u"lastUsedPath"_s);
    EXPECT_EQ(store.GetUserSetting(u"ServerSettings_Ärger"_s, u"LastUsedPath"_s, u"-"_s), SettingValue(u"-"_s));
}

TEST_F(SettingsStoreTest, RootsAreSeparateAndClassesRootLivesInTheUserDatabase)
{
    store.SaveMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"1"_s);
    EXPECT_EQ(store.GetMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"0"_s), SettingValue(u"1"_s));
    // The user read does not fall back to the machine file: same section and name, yet it gives
    // the default.
    EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"ForceStandardRights"_s, u"0"_s), SettingValue(u"0"_s));
    store.DeleteMachineSetting(u"Options"_s, u"ForceStandardRights"_s);
    EXPECT_EQ(store.GetMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"0"_s), SettingValue(u"0"_s));

    // A file type with its identifier and subkeys; the empty value name is the default value.
    for (const QString& key : {u".qvr"_s, u"qvrfile\\shell\\open\\command"_s, u"qvrfile\\DefaultIcon"_s, u".add"_s}) {
        store.CreateKeyPath(RegRoot::ClassesRoot, key);
        store.SetRegValue(RegRoot::ClassesRoot, key, QString(), key);
    }
    SettingValue out;
    // ClassesRoot is a view of Software\Classes below CurrentUser, so what was written through one
    // root is read here through the other.
    EXPECT_EQ(store.QueryRegValue(RegRoot::CurrentUser, u"Software\\Classes\\qvrfile\\DefaultIcon"_s, QString(), out),
              RegOk);
    EXPECT_EQ(out, SettingValue(u"qvrfile\\DefaultIcon"_s));

    // Deletes the key with everything below it, whatever the case of the name. A second delete of
    // the same key reports RegFileNotFound instead of success.
    EXPECT_EQ(store.DeleteKeyTree(RegRoot::ClassesRoot, u"QVRFILE"_s), RegOk);
    EXPECT_EQ(store.DeleteKeyTree(RegRoot::ClassesRoot, u".qvr"_s), RegOk);
    EXPECT_EQ(store.DeleteKeyTree(RegRoot::ClassesRoot, u".qvr"_s), RegFileNotFound);
    for (const QString& gone : {u".qvr"_s, u"qvrfile"_s, u"qvrfile\\shell\\open\\command"_s, u"qvrfile\\shell"_s})
        EXPECT_NE(store.KeyExists(RegRoot::ClassesRoot, gone), RegOk) << qPrintable(gone);
    // Siblings and the parent key survive the deletes.
    EXPECT_EQ(store.KeyExists(RegRoot::ClassesRoot, u".add"_s), RegOk);
    EXPECT_EQ(store.KeyExists(RegRoot::CurrentUser, u"Software\\Classes"_s), RegOk);
    // The subtree's values went with it: a recreated key is empty.
    store.CreateKeyPath(RegRoot::ClassesRoot, u"qvrfile\\DefaultIcon"_s);
    EXPECT_NE(store.QueryRegValue(RegRoot::ClassesRoot, u"qvrfile\\DefaultIcon"_s, QString(), out), RegOk);
    // The root itself is never deleted.
    EXPECT_NE(store.DeleteKeyTree(RegRoot::CurrentUser, QString()), RegOk);
    // The refused delete must not have emptied the root on its way.
    EXPECT_EQ(store.KeyExists(RegRoot::CurrentUser, u"Software"_s), RegOk);
}

TEST_F(SettingsStoreTest, TwoStoresSeeEachOthersWrites)
{
    // A second instance on the same files, as another running program would have. Reads on either
    // side must follow the other's writes, so neither may answer from an outdated copy.
    SettingsStore other(locations());
    store.SaveUserSetting(u"Options"_s, u"A"_s, u"1"_s);
    EXPECT_EQ(other.GetUserSetting(u"Options"_s, u"A"_s, QString()), SettingValue(u"1"_s));
    other.SaveUserSetting(u"Options"_s, u"A"_s, qint32(2));
    // An overwrite may change the kind: the text "1" has become the number 2.
    EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"A"_s, QString()), SettingValue(qint32(2)));
    other.DeleteUserSetting(u"Options"_s, u"A"_s);
    EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"A"_s, u"gone"_s), SettingValue(u"gone"_s));

    // A bulk save becomes visible as a whole when the outermost transaction ends;
    // the other instance can read meanwhile.
    {
        SettingsStore::Transaction outer(store);
        store.SaveUserSetting(u"Options"_s, u"B"_s, u"x"_s);
        {
            SettingsStore::Transaction inner(store);
            store.SaveUserSetting(u"NewSection"_s, u"C"_s, qint32(3));
            store.SaveMachineSetting(u"Options"_s, u"D"_s, u"1"_s);
        }
        // The end of the inner transaction commits nothing. The writing store sees its own pending
        // values, while the other one still gets the state from before and is not blocked.
        EXPECT_EQ(store.GetUserSetting(u"NewSection"_s, u"C"_s, QString()), SettingValue(qint32(3)));
        EXPECT_EQ(other.GetUserSetting(u"Options"_s, u"B"_s, u"none"_s), SettingValue(u"none"_s));
        EXPECT_EQ(other.GetUserSetting(u"NewSection"_s, u"C"_s, u"none"_s), SettingValue(u"none"_s));
    }
    EXPECT_EQ(other.GetUserSetting(u"Options"_s, u"B"_s, u"none"_s), SettingValue(u"x"_s));
    EXPECT_EQ(other.GetUserSetting(u"NewSection"_s, u"C"_s, u"none"_s), SettingValue(qint32(3)));
    // The machine setting lies in a different file, but was saved under the same transaction and
    // must be there once it ends.
    EXPECT_EQ(other.GetMachineSetting(u"Options"_s, u"D"_s, u"none"_s), SettingValue(u"1"_s));
}

// A bulk load reads under one lock of the file; a write of its own gives the lock back and commits
// at once, so neither this instance nor another waits on it; its end gives the lock back too.
TEST_F(SettingsStoreTest, ReadScopeHoldsOneLockUntilAWriteOrItsEnd)
{
    // Comes first because the bare connection below is opened without the create flag and its
    // UPDATE needs the table and a row.
    store.SaveUserSetting(u"Options"_s, u"A"_s, u"1"_s);
    SettingsStore other(locations());
    sqlite3* raw = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(locations().userDatabase).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    // Whether another connection could commit a write now (it does not wait).
    const auto otherCanCommit = [raw] {
        // BEGIN IMMEDIATE succeeds beside a reader, but COMMIT needs the file to itself, so a read
        // lock held elsewhere makes it fail. Setting type to itself alters no value, yet gives
        // COMMIT something to write. This connection has no busy timeout and so fails at once.
        sqlite3_exec(raw, "BEGIN IMMEDIATE; UPDATE value SET type=type;", nullptr, nullptr, nullptr);
        const bool ok = sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        // A COMMIT refused for a lock leaves the transaction open, and it would go on blocking the
        // store's writes.
        if (!ok)
            sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    };
    // Baseline: with no scope open the commit goes through, so a later failure is due to the
    // scope.
    ASSERT_TRUE(otherCanCommit());
    {
        SettingsStore::ReadScope reads(store);
        EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"A"_s, QString()), SettingValue(u"1"_s));
        EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"Missing"_s, u"d"_s), SettingValue(u"d"_s));
        // The reads are over but the scope still holds their lock.
        EXPECT_FALSE(otherCanCommit());
        {
            SettingsStore::ReadScope nested(store);
            EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"A"_s, QString()), SettingValue(u"1"_s));
        }
        // The end of the nested scope must not give up the lock of the outer one.
        EXPECT_FALSE(otherCanCommit());

        // A section missing at first and made by this store's own write is found after it.
        EXPECT_EQ(store.GetUserSetting(u"Neu"_s, u"X"_s, u"d"_s), SettingValue(u"d"_s));
        // A scope may not hold on to an earlier "not there": the answer has to change after the
        // write and change back after the delete.
        store.SaveUserSetting(u"Neu"_s, u"X"_s, u"x"_s);
        EXPECT_EQ(store.GetUserSetting(u"Neu"_s, u"X"_s, u"d"_s), SettingValue(u"x"_s));
        store.DeleteKeyTree(RegRoot::CurrentUser, SettingsStore::settingsKeyPath(u"Neu"_s));
        EXPECT_EQ(store.GetUserSetting(u"Neu"_s, u"X"_s, u"d"_s), SettingValue(u"d"_s));

        store.SaveUserSetting(u"Options"_s, u"B"_s, u"2"_s);
        // The outer scope is still open, yet the write is already visible outside and no lock is
        // left behind.
        EXPECT_EQ(other.GetUserSetting(u"Options"_s, u"B"_s, QString()), SettingValue(u"2"_s));
        EXPECT_TRUE(otherCanCommit());
        {
            // A bulk save inside a read scope commits at its own end and does not wait for the
            // scope's.
            SettingsStore::Transaction bulk(store);
            store.SaveUserSetting(u"Options"_s, u"C"_s, u"3"_s);
        }
        EXPECT_EQ(other.GetUserSetting(u"Options"_s, u"C"_s, QString()), SettingValue(u"3"_s));
        // The next read holds the lock again.
        EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"B"_s, QString()), SettingValue(u"2"_s));
        EXPECT_FALSE(otherCanCommit());
    }
    // The read before had taken the lock again, so this shows that the end of the scope released
    // it.
    EXPECT_TRUE(otherCanCommit());
    sqlite3_close(raw);
}

TEST_F(SettingsStoreTest, ReadsUnderAScopeAnswerAsReadsOneByOne)
{
    store.SaveUserSetting(u"Options"_s, u"Text"_s, u"Grüße"_s);
    store.SaveUserSetting(u"Options"_s, u"Number"_s, qint32(-7));
    store.SaveUserSetting(u"ServerSettings_DEMO"_s, u"LMOXTabItem(0)"_s, u"\"A\",\"3\""_s);
    // setRawValue creates Software\Deep\Er on the way, so no CreateKeyPath is needed here, unlike
    // for the SetRegValue below.
    store.setRawValue(RegRoot::CurrentUser, u"Software\\Deep\\Er"_s, u"Raw"_s, RegBinary, "\x01\x02");
    store.setRawValue(RegRoot::CurrentUser, u"Software\\Deep"_s, u"Empty"_s, RegSz, QByteArray());
    store.CreateKeyPath(RegRoot::ClassesRoot, u".smtp"_s);
    store.SetRegValue(RegRoot::ClassesRoot, u".smtp"_s, QString(), u"smtpfile"_s);
    // Each row is asked once without and once under a read scope. The path with empty parts has a
    // leading, a doubled and a trailing backslash. The checks at the end refer to rows by index,
    // so new rows belong at the end.
    const struct
    {
        const char* name;
        RegRoot root;
        QString path;
        QString value;
    } cases[] = {
        {"text", RegRoot::CurrentUser, kOptions, u"Text"_s},
        {"names in another case", RegRoot::CurrentUser, kOptions.toUpper(), u"number"_s},
        {"a value that is not there", RegRoot::CurrentUser, kOptions, u"Missing"_s},
        {"a key that is not there", RegRoot::CurrentUser, kOptions + u"\\Sub"_s, u"Text"_s},
        {"another section", RegRoot::CurrentUser, SettingsStore::settingsKeyPath(u"ServerSettings_DEMO"_s),
         u"LMOXTabItem(0)"_s},
        {"a nested key", RegRoot::CurrentUser, u"Software\\deep\\ER"_s, u"Raw"_s},
        {"an empty text", RegRoot::CurrentUser, u"Software\\Deep"_s, u"Empty"_s},
        {"the key's default value below the classes", RegRoot::ClassesRoot, u".SMTP"_s, QString()},
        {"a path with empty parts", RegRoot::CurrentUser, u"\\Software\\\\Deep\\"_s, u"Empty"_s},
    };
    // The result codes are kept as numbers, so both ways of reading must agree on the exact code
    // for a miss and not just on the fact.
    struct Answer
    {
        qint32 exists = 0;
        qint32 result = 0;
        SettingValue value;
        std::optional<RegRawValue> raw;
    };
    // Takes the row as auto because the struct of the table has no name.
    const auto ask = [&](const auto& c) {
        Answer a;
        a.exists = store.KeyExists(c.root, c.path);
        a.result = store.QueryRegValue(c.root, c.path, c.value, a.value);
        a.raw = store.rawValue(c.root, c.path, c.value);
        return a;
    };
    std::vector<Answer> alone;
    for (const auto& c : cases)
        alone.push_back(ask(c));
    // Opened only after all plain answers are collected; it then stays open to the end of the
    // test.
    SettingsStore::ReadScope reads(store);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Answer scoped = ask(cases[i]);
        EXPECT_EQ(scoped.exists, alone[i].exists);
        EXPECT_EQ(scoped.result, alone[i].result);
        EXPECT_EQ(scoped.value, alone[i].value);
        ASSERT_EQ(scoped.raw.has_value(), alone[i].raw.has_value());
        if (scoped.raw) {
            EXPECT_EQ(scoped.raw->type, alone[i].raw->type);
            EXPECT_EQ(scoped.raw->data, alone[i].raw->data);
        }
    }
    // Equal answers could still be equally wrong, so some rows are also held against known values:
    // 0 is the text, 1 the number found by names in another case, 5 the raw bytes, 7 the default
    // value below the classes.
    EXPECT_EQ(alone[0].value, SettingValue(u"Grüße"_s));
    EXPECT_EQ(alone[1].value, SettingValue(qint32(-7)));
    EXPECT_EQ(alone[5].raw->data, QByteArray("\x01\x02"));
    EXPECT_EQ(alone[7].value, SettingValue(u"smtpfile"_s));
}

// A second instance that writes while the first one holds a bulk save waits for it
// instead of losing its value. The child is forked before this process opens the files.
TEST_F(SettingsStoreTest, SecondProcessWaitsForABulkSave)
{
    // The pipe is the starting signal: the child blocks on it until the parent is inside its
    // transaction.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(go[1]);
        char c = 0;
        // The child has closed its own write end, so if the parent dies the read returns 0 instead
        // of hanging. Leaving through _exit skips the destructors, which would otherwise remove
        // the folder the parent still uses.
        if (::read(go[0], &c, 1) != 1)
            ::_exit(100);
        SettingsStore second(locations());
        second.SaveUserSetting(u"Options"_s, u"FromSecond"_s, u"2"_s);
        // The save before this line can finish only after the parent's commit, so the parent's
        // value must be visible by now. Exit code 1 means it was not, 100 that the signal never
        // came.
        const bool sawFirst = second.GetUserSetting(u"Options"_s, u"FromFirst"_s, QString()) == SettingValue(u"1"_s);
        ::_exit(sawFirst ? 0 : 1);
    }
    ::close(go[0]);
    {
        SettingsStore::Transaction tx(store);
        store.SaveUserSetting(u"Options"_s, u"FromFirst"_s, u"1"_s);
        // Sent after the save, when the transaction already holds the write lock. The pause keeps
        // the lock long enough for the child to run into it; the store's own waiting time must be
        // longer than that.
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        ::usleep(300 * 1000);
    }
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's value has arrived, so its write waited and was not dropped.
    EXPECT_EQ(store.GetUserSetting(u"Options"_s, u"FromSecond"_s, QString()), SettingValue(u"2"_s));
}

TEST_F(SettingsStoreTest, UnusableFilesGiveDefaultsAndDropWrites)
{
    // A machine file in a place that cannot be created, and a user file that is no database.
    QFile blocker(m_dir.filePath(u"blocker"_s));
    // A plain file is used where a folder is needed; no account, not even root, can create
    // anything below it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray garbage(4096, 'x');
    // QFile::open does not create folders, and the store has not made this one yet.
    QDir().mkpath(m_dir.filePath(u"user"_s));
    QFile junk(locations().userDatabase);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(garbage);
    junk.close();

    // A store of its own, opened on the prepared files; the fixture's store is not used here.
    SettingsStore broken({locations().userDatabase, m_dir.filePath(u"blocker/machine.sqlite"_s)});
    broken.SaveMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"1"_s);
    EXPECT_EQ(broken.GetMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"0"_s), SettingValue(u"0"_s));
    EXPECT_TRUE(broken.isReadOnly(RegRoot::LocalMachine));

    broken.SaveUserSetting(u"Options"_s, u"A"_s, u"1"_s);
    EXPECT_EQ(broken.GetUserSetting(u"Options"_s, u"A"_s, u"0"_s), SettingValue(u"0"_s));
    EXPECT_NE(broken.KeyExists(RegRoot::CurrentUser, kOptions), RegOk);
    // A file that cannot be used answers with access denied, not with "not found" as for an absent
    // key.
    EXPECT_EQ(broken.DeleteKeyTree(RegRoot::CurrentUser, u"Software"_s), RegAccessDenied);
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), garbage); // left as it was
}

// A folder that every account can reach, for a child that runs as nobody: the temporary folder
// may lie below one closed to others. Empty when there is none.
QString folderOpenToAll()
{
    // Tries the candidates in order and takes the first that passes.
    for (const QString& candidate : {QDir::tempPath(), u"/tmp"_s, u"/var/tmp"_s}) {
        bool open = QFileInfo(candidate).isDir();
        // Walks from the folder up to the root. Each folder on the way must let others pass
        // through (the execute bit), so a /tmp/x/y fails if /tmp/x is closed, however open y is.
        for (QDir d(candidate); open; d.cdUp()) {
            open = QFileInfo(d.absolutePath()).permission(QFile::ExeOther);
            if (d.isRoot())
                break;
        }
        if (open)
            return candidate;
    }
    return {};
}

// A machine file the user may not write: reads work, writes vanish. Root may write
// anything, so then the check runs in a child that drops to an unprivileged user.
TEST_F(SettingsStoreTest, ReadOnlyMachineFile)
{
    const bool root = ::geteuid() == 0;
    const QString base = root ? folderOpenToAll() : QDir::tempPath();
    if (base.isEmpty())
        GTEST_SKIP() << "no temporary folder that an unprivileged account can reach";
    QTemporaryDir shared(base + u"/moxro-XXXXXX"_s);
    const QString machine = shared.filePath(u"machine.sqlite"_s);
    {
        // Its block ends before the permissions change and before the fork, so the database is
        // closed by then.
        SettingsStore admin({m_dir.filePath(u"admin.sqlite"_s), machine});
        admin.SaveMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"1"_s);
    }
    // The folder loses its write permission too, since SQLite puts its journal next to the
    // database.
    QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                             | QFile::ReadOther | QFile::ExeOther);
    // Gives the owner write permission back so that the temporary folder can be deleted. Declared
    // after shared, it is destroyed before it, also when an ASSERT leaves the test early.
    struct Restore
    {
        QString dir;
        ~Restore() { QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    } restore{shared.path()};
    QFile::setPermissions(machine, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    // Counts failures instead of using EXPECT, because a failure recorded in a forked child would
    // not reach the parent. The count, 0 to 3, serves as the exit code.
    auto check = [&](const QString& userFile) {
        SettingsStore user({userFile, machine});
        int failures = 0;
        failures += !user.isReadOnly(RegRoot::LocalMachine);
        // Three kinds of write that must all vanish: overwriting a value, creating a section and
        // deleting a value.
        user.SaveMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"0"_s);
        user.SaveMachineSetting(u"Other"_s, u"K"_s, u"v"_s);
        user.DeleteMachineSetting(u"Options"_s, u"ForceStandardRights"_s);
        // Expects the admin's "1": "0" would mean the overwrite went through, "x" that the delete
        // did.
        failures += user.GetMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"x"_s) != SettingValue(u"1"_s);
        failures += user.KeyExists(RegRoot::LocalMachine, SettingsStore::settingsKeyPath(u"Other"_s)) == RegOk;
        return failures;
    };

    if (!root) {
        EXPECT_EQ(check(m_dir.filePath(u"u.sqlite"_s)), 0);
        return;
    }
    const QString userFile = shared.filePath(u"u.sqlite"_s); // not writable for the child: fine
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to do it. 100 lies outside the range of the failure count.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(check(userFile));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so that is ruled out before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
