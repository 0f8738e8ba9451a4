/*
 * Tests the table that ties stored keys to members of Settings, and the text form of tab records.
 * Each SettingsKey can load, save and apply its own member, so several tests walk the whole of
 * settingsKeys() and cover new rows without being changed. Values travel through a SettingsStore
 * on two SQLite files in a temporary directory, one for user and one for machine settings. The
 * later tests look at single keys and at stored values that do not convert, with emphasis on when
 * a member is kept, switched off or given its default.
 */
#include "common/settings.h"

#include "dvhost/dvconstants.h"
#include "platform/settings/settingsstore.h"
#include "settingvalue_print.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Becomes part of the section name of server settings, as in ServerSettings_DV1.
const QString kServer = u"DV1"_s;

class SettingsTest : public testing::Test
{
protected:
    // Defaults that are only known at run time. Except for the empty comment the texts differ from
    // each other, so DefaultsWithNothingStored can tell which one reached which member.
    static SettingsRuntimeDefaults runtimeDefaults()
    {
        SettingsRuntimeDefaults d;
        d.MyDocumentsFolder = u"/home/u/Dokumente"_s;
        d.DesignFolder = u"/usr/share/moxdesk/Designs"_s;
        d.ArchiveRootPath = u"/srv/dorvan/archive"_s;
        d.DefaultArchiveFormCopyRight = u"MOX Desk 1.52.5"_s;
        d.DefaultArchiveFormComment = QString();
        d.ServerDirectory = u"/home/u/.config/moxdesk/servers.ini"_s;
        return d;
    }

    void loadAll(Settings& s)
    {
        for (const SettingsKey& key : settingsKeys())
            key.load(s, store, kServer, runtimeDefaults());
    }

    // Stores a raw value under a key of the table and loads that key into `s`.
    void loadStored(const SettingsKey& key, Settings& s, const SettingValue& stored)
    {
        // Deleted first, because a value of kind Other stands for "nothing stored" and is not
        // written; the key must then really be absent when it is loaded.
        store.DeleteUserSetting(key.sectionName(kServer), key.name);
        if (stored.kind() != SettingValue::Kind::Other)
            store.SaveUserSetting(key.sectionName(kServer), key.name, stored);
        key.load(s, store, kServer, runtimeDefaults());
    }

    static const SettingsKey& key(SettingsSection section, const char16_t* name)
    {
        const SettingsKey* k = findSettingsKey(section, QStringView(name));
        if (!k)
            ADD_FAILURE() << "no key " << QString::fromUtf16(name).toStdString();
        return *k;
    }

    // MOX_TEST_ROOT must name a writable directory. If it is unset, the path begins at the root of
    // the file system.
    QTemporaryDir m_dir{qEnvironmentVariable("MOX_TEST_ROOT") + u"/settings-XXXXXX"_s};
    // Declared after m_dir, whose path it needs. Being destroyed in reverse order, the store is
    // gone before the directory is removed.
    SettingsStore store{{m_dir.filePath(u"user.sqlite"_s), m_dir.filePath(u"machine.sqlite"_s)}};
};

TEST_F(SettingsTest, KeyTableHasEachKeyAndMemberOnce)
{
    QSet<QString> keys;
    const std::vector<SettingsKey>& table = settingsKeys();
    for (size_t i = 0; i < table.size(); ++i) {
        const SettingsKey& k = table[i];
        // Case is folded because lookups ignore it, so two names that differ only in case would be
        // the same key. User and machine settings are kept apart by the prefix.
        const QString where = (k.isMachine() ? u"machine:"_s : u"user:"_s) + k.sectionName(kServer).toCaseFolded()
                              + u'\\' + k.name.toCaseFolded();
        EXPECT_FALSE(keys.contains(where)) << qPrintable(where);
        keys.insert(where);
        // Two rows feeding one member (or slot) would overwrite each other at load.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(table[j].member == k.member && table[j].index == k.index)
                << qPrintable(table[j].name) << " and " << qPrintable(k.name);
    }
    // The first letter selects the section: names with L or R are looked up among the server
    // settings, the others in GlobalSettings.
    for (const char16_t* name :
         {u"LMOXTabItem(0)", u"RFSTabItem(4)", u"DvServer0", u"DvServer9", u"DvServerDirectory", u"SaveCmdLineInFile"})
        EXPECT_NE(findSettingsKey(name[0] == u'L' || name[0] == u'R' ? SettingsSection::Server
                                                                     : SettingsSection::GlobalSettings,
                                  QStringView(name)),
                  nullptr)
            << QString::fromUtf16(name).toStdString();
    // Written in lower case on purpose: the name is found whatever its case, but only in the
    // section for machine options.
    EXPECT_EQ(findSettingsKey(SettingsSection::Options, u"forcestandardrights"), nullptr);
    EXPECT_NE(findSettingsKey(SettingsSection::MachineOptions, u"forcestandardrights"), nullptr);
    EXPECT_EQ(findSettingsKey(SettingsSection::Options, u"LMOXTabItem(5)"), nullptr);
}

TEST_F(SettingsTest, DefaultsWithNothingStored)
{
    const Settings fresh;
    // Flags are on by default except for these seven. A new flag that starts off has to be added
    // here.
    const QSet<QString> offFlags{u"TICDisplayFile"_s,          u"MultiPartFiles"_s,    u"AddressOverwrite"_s,
                                 u"AddressEnableSubarchive"_s, u"UserListOverwrite"_s, u"DisplayFolderShareName"_s,
                                 u"ForceStandardRights"_s};
    for (const SettingsKey& k : settingsKeys()) {
        if (k.form == SettingForm::Flag) {
            EXPECT_EQ(k.storedValue(fresh), SettingValue(offFlags.contains(k.name) ? u"0"_s : u"1"_s))
                << qPrintable(k.name);
        }
    }
    EXPECT_EQ(fresh.MaxItemCount, 50);
    EXPECT_EQ(fresh.DvItemFilter, qint32(DvFilter::All));
    EXPECT_EQ(fresh.FrmTop, -195);
    EXPECT_EQ(fresh.ViewMode, 1);
    EXPECT_EQ(fresh.LMOXTabItemCount, 5);
    EXPECT_EQ(fresh.ExternalApplication, u"xdg-open"_s);
    EXPECT_EQ(fresh.AttachmentFolder, u"Attachments"_s);
    EXPECT_EQ(fresh.AdminGroup, u"sudo"_s);

    // Loading from an empty store gives the same, plus the defaults of this run.
    Settings loaded;
    // Moved away from the defaults, so a load that passed over absent keys would leave 7 where 50
    // belongs.
    loaded.AutoSaveSettings = false;
    loaded.MaxItemCount = 7;
    loaded.LMOXTabItems[3] = u"kept"_s;
    loadAll(loaded);
    for (const SettingsKey& k : settingsKeys()) {
        // Defaults of another kind cannot match a fresh object; examples of them are checked one
        // by one below.
        if (k.defaultKind == SettingDefault::Fixed) {
            EXPECT_EQ(k.storedValue(loaded), k.storedValue(fresh)) << qPrintable(k.name);
        }
    }
    EXPECT_EQ(loaded.LMOXTabItems[3], u"kept"_s); // a missing record sets no slot
    EXPECT_EQ(loaded.DesignPath, u"/usr/share/moxdesk/Designs"_s);
    EXPECT_EQ(loaded.LastUsedCArchive, u"/srv/dorvan/archive"_s);
    EXPECT_EQ(loaded.LastUsedPath, u"/home/u/Dokumente"_s);
    // MyDocumentsFolder is the default of two members, this one and LastUsedPath.
    EXPECT_EQ(loaded.GWAddressPath, u"/home/u/Dokumente"_s);
    EXPECT_EQ(loaded.ArchiveFormCopyRight, u"MOX Desk 1.52.5"_s);
    EXPECT_EQ(loaded.DvServerDirectory, u"/home/u/.config/moxdesk/servers.ini"_s);
}

TEST_F(SettingsTest, EverySettingSurvivesSaveAndLoad)
{
    Settings saved;
    loadAll(saved); // defaults, with those of this run
    saved.LMOXTabItems[0] = u"A"_s;
    saved.LMOXTabItems[1] = u"3"_s;
    // Slot 39 is the last one, slot 7 of record 4 (4 * 8 + 7), so the end of the table is covered
    // along with a letter outside ASCII.
    saved.RFSTabItems[39] = u"/home/u/ü"_s;
    saved.ServerList[9] = u"DV9"_s;
    {
        // The braces end the transaction before anything is read back.
        SettingsStore::Transaction tx(store);
        for (const SettingsKey& k : settingsKeys())
            k.save(saved, store, kServer);
    }

    // Start from values that differ everywhere, so a key that is not read shows up.
    Settings loaded;
    for (const SettingsKey& k : settingsKeys()) {
        switch (k.form) {
        case SettingForm::Flag: k.apply(loaded, k.storedValue(saved) == SettingValue(u"1"_s) ? u"0"_s : u"1"_s); break;
        case SettingForm::Number:
        case SettingForm::Number16: k.apply(loaded, qint32(k.storedValue(saved).toInt() + 1)); break;
        case SettingForm::Text: k.apply(loaded, QString(k.storedValue(saved).toString() + u"x"_s)); break;
        // Fills all eight slots, so the test also shows that an empty slot in a stored record
        // clears older text.
        case SettingForm::TabRecord: k.apply(loaded, u"\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\""_s); break;
        }
    }
    loadAll(loaded);
    for (const SettingsKey& k : settingsKeys())
        EXPECT_EQ(k.storedValue(loaded), k.storedValue(saved)) << qPrintable(k.name);

    // Stored forms: flags as text, numbers as REG_DWORD, the record as quoted slots.
    auto raw = [&](const SettingsKey& k) {
        // Reads past the typed interface to see type and bytes. The key must be stored, since the
        // result is dereferenced unchecked.
        return *store.rawValue(k.isMachine() ? RegRoot::LocalMachine : RegRoot::CurrentUser,
                               SettingsStore::settingsKeyPath(k.sectionName(kServer)), k.name);
    };
    EXPECT_EQ(raw(key(SettingsSection::Options, u"MaxItemCount")).type, quint32(RegDword));
    // 50 is 0x32, stored with the low byte first. The length is given because the data contains
    // zero bytes.
    EXPECT_EQ(raw(key(SettingsSection::Options, u"MaxItemCount")).data, QByteArray("\x32\0\0\0", 4));
    // -195 as a 32-bit two's complement number is 0xFFFFFF3D.
    EXPECT_EQ(raw(key(SettingsSection::GlobalSettings, u"FrmTop")).data, QByteArray("\x3D\xFF\xFF\xFF", 4));
    // Text is stored with its terminating zero, so one character takes two bytes.
    EXPECT_EQ(raw(key(SettingsSection::Options, u"AutoSaveSettings")).data, QByteArray("1\0", 2));
    EXPECT_EQ(raw(key(SettingsSection::MachineOptions, u"ForceStandardRights")).data, QByteArray("0\0", 2));
    EXPECT_EQ(store.GetUserSetting(u"ServerSettings_DV1"_s, u"LMOXTabItem(0)"_s, QString()),
              SettingValue(u"\"A\",\"3\",\"\",\"\",\"\",\"\",\"\",\"\""_s));
    // The record was saved for DV1 only, so the section of another server yields the fallback
    // passed in.
    EXPECT_EQ(store.GetUserSetting(u"ServerSettings_DV2"_s, u"LMOXTabItem(0)"_s, u"none"_s), SettingValue(u"none"_s));
}

TEST_F(SettingsTest, FlagIsOnOnlyForOne)
{
    const SettingsKey& flag = key(SettingsSection::Options, u"DisplayArcSize");
    const struct
    {
        SettingValue stored;
        bool on;
    } cases[] = {
        {u"1"_s, true},    {qint32(1), true}, {u"0"_s, false},  {QString(), false}, {u"true"_s, false},
        {u"yes"_s, false}, {u"-1"_s, false},  {u" 1"_s, false}, {qint32(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // Runs from both states, because a flag never keeps its old value: "true" or an empty text
        // has to switch off a flag that was on.
        for (bool before : {false, true}) {
            Settings s;
            s.DisplayArcSize = before;
            loadStored(flag, s, c.stored);
            EXPECT_EQ(s.DisplayArcSize, c.on);
        }
    }
    // A value of a type the store does not read is empty, so off too.
    Settings s;
    store.setRawValue(RegRoot::CurrentUser, SettingsStore::settingsKeyPath(u"Options"_s), u"DisplayArcSize"_s,
                      RegBinary, "1");
    // Loads directly, as loadStored would first delete the raw value just written.
    flag.load(s, store, kServer, runtimeDefaults());
    EXPECT_FALSE(s.DisplayArcSize);
}

TEST_F(SettingsTest, ValueThatDoesNotConvertKeepsTheMember)
{
    const SettingsKey& view = key(SettingsSection::Options, u"LMOXViewMode"); // 16-bit
    const SettingsKey& size = key(SettingsSection::Options, u"SizeCheck");    // 32-bit
    // Three outcomes are told apart: a value that converts is taken, one that does not leaves 3 in
    // place, and an absent key gives the default 0. For "32767,5" the rounding comes first and
    // gives 32768, one more than 16 bits can hold.
    const struct
    {
        const SettingsKey* k;
        SettingValue stored;
        qint32 expected; // member starts at 3
    } cases[] = {
        {&view, qint32(70000), 3},
        {&view, qint32(32768), 3},
        {&view, qint32(-32769), 3},
        {&view, qint32(32767), 32767},
        {&view, qint32(-32768), -32768},
        {&view, u"1"_s, 1},
        {&view, u"abc"_s, 3},
        {&view, u"70000"_s, 3},
        {&size, qint32(70000), 70000},
        {&size, u" 12 "_s, 12},
        {&size, u"-5"_s, -5},
        {&size, u"12abc"_s, 3},
        {&size, u"1.234.567"_s, 1234567}, // German grouping
        {&size, u"2,5"_s, 2},             // halves go to even
        {&size, u"3,5"_s, 4},
        {&view, u"1,5"_s, 2},
        {&view, u"32767,5"_s, 3}, // rounds out of 16 bits
        {&size, QString(), 3},
        {&size, u"4294967296"_s, 3},
        {&size, SettingValue::other(true), 0}, // missing: the default 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(c.k->name + u" " + c.stored.toString()).toStdString());
        Settings s;
        // 3 differs from the default 0, otherwise a kept member would look like a reset one.
        s.LMOXViewMode = 3;
        s.SizeCheck = 3;
        loadStored(*c.k, s, c.stored);
        EXPECT_EQ(c.k == &view ? qint32(s.LMOXViewMode) : s.SizeCheck, c.expected);
    }
}

TEST_F(SettingsTest, TabRecordText)
{
    TabItemTable t;
    t[0] = u"A"_s;
    t[1] = u"3"_s;
    EXPECT_EQ(tabRecordText(t, 0), u"\"A\",\"3\",\"\",\"\",\"\",\"\",\"\",\"\""_s);
    // 16 quotes, 7 commas and the 2 characters A and 3.
    EXPECT_EQ(tabRecordText(t, 0).size(), 25);

    // A value with a comma survives the round trip; comma-free records keep the plain form.
    TabItemTable c;
    // Slots 8 to 15 form record 1. They hold commas, a percent sign and a literal %2C, which must
    // come back as it is and not as a comma.
    c[8] = u"Rechnungen, alt"_s;
    c[9] = u"/srv/a,b/50%"_s;
    c[10] = u"%2C"_s;
    c[15] = u"1"_s;
    const QString text = tabRecordText(c, 1);
    // Just the separators between eight slots; the commas inside the values have to be written in
    // another way.
    EXPECT_EQ(text.count(u','), 7);
    TabItemTable back;
    applyTabRecord(back, 1, text);
    EXPECT_EQ(back, c);
    EXPECT_EQ(tabRecordText(c, 0), u"\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\""_s);

    // Plain records: the split at every comma, pieces shorter than two characters set nothing,
    // pieces after the eighth and records past the fifth are dropped.
    struct Case
    {
        // In a plain record each piece loses its first and last character, whatever they are.
        // "ab,cd" splits into "ab and cd", which leave a and d, and every later slot moves on by
        // one. The default record splits into seven single quotes, all too short to set a slot. A
        // leading % marks the escaped form, where %2C is a comma and a lone % stays.
        const char* record;
        std::array<const char*, 8> slots;
    } cases[] = {
        {R"(",",",",",",")", {"", "", "", "", "", "", "", ""}}, // the 13-character default
        {R"("A","/x","1","0","0","0","0","1")", {"A", "/x", "1", "0", "0", "0", "0", "1"}},
        {R"("ab,cd","c","","","","","","")", {"a", "d", "c", "", "", "", "", ""}},
        {R"("x",y,"","","","","","","z")", {"x", "", "", "", "", "", "", ""}},
        {R"("A","B")", {"A", "B", "", "", "", "", "", ""}},
        {R"(%"a%2Cb","50%")", {"a,b", "50%", "", "", "", "", "", ""}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.record);
        TabItemTable r;
        // The first slot of the next record acts as a sentinel: a ninth piece written too far
        // would overwrite it.
        r[8] = u"next"_s;
        applyTabRecord(r, 0, QString::fromUtf8(k.record));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(r[size_t(i)], QString::fromUtf8(k.slots[size_t(i)])) << i;
        EXPECT_EQ(r[8], u"next"_s);
    }
    TabItemTable r;
    TabItemTable before = r;
    // Records run from 0 to 4, so 5 would start at slot 40, behind the table. That call and the
    // empty text below must both leave the table unchanged.
    applyTabRecord(r, 5, u"\"q\",\"q\""_s);
    applyTabRecord(r, 0, QString());
    EXPECT_EQ(r, before);
}

} // namespace
