/*
 * Describes each persistent setting once, in a table of keys, and moves values between the
 * Settings structure and the settings store with it. A key ties a section and a stored name to a
 * member pointer, a form that governs conversion, and a default. Loading goes from the store
 * through apply into the member; saving goes from the member through storedValue to the store, and
 * the two must stay inverse for each form. Defaults known in advance are set by the Settings
 * constructor, those that depend on the machine or server are handed in at load time. The table is
 * built on first use and stays unchanged, so pointers to its keys remain valid.
 */
#include "common/settings.h"

#include "dvhost/dvconstants.h"
#include "platform/core/programfolders.h"
#include "platform/settings/settingsstore.h"
#include "platform/text/vbformat.h"

#include <QHash>
#include <QStringList>

#include <limits>

namespace {

using namespace Qt::StringLiterals;

// Flags are stored as text; settingFlag compares with exactly this "1".
const SettingValue kOn = u"1"_s;
const SettingValue kOff = u"0"_s;

// Both numbers shape the stored data: record n covers slots n * 8 to n * 8 + 7, and its eight
// values share one stored text.
constexpr int kTabSlotsPerRecord = 8;
constexpr int kTabRecords = 5;

// std::get throws when the variant holds another pointer type, so a key's form and the type of its
// member must agree. A mismatch in the table compiles and shows up only when the key is used.
template <typename T>
T Settings::*memberAs(const SettingMember& m)
{
    return std::get<T Settings::*>(m);
}

// The name serves both as the stored key and as the Settings member, so renaming a member also
// renames its key, and values stored under the former name are no longer found.
#define MOX_KEY(section, name, form, dflt)                                                                             \
    SettingsKey                                                                                                        \
    {                                                                                                                  \
        SettingsSection::section, QStringLiteral(#name), SettingForm::form, SettingValue(dflt), SettingDefault::Fixed, \
            &Settings::name                                                                                            \
    }
// For defaults that are unknown until run time. The constructor skips these keys, and defaultFor
// picks the value by kind when the key is loaded.
#define MOX_KEY_AT(section, name, form, kind)                                                                          \
    SettingsKey                                                                                                        \
    {                                                                                                                  \
        SettingsSection::section, QStringLiteral(#name), SettingForm::form, SettingValue(), SettingDefault::kind,      \
            &Settings::name                                                                                            \
    }

// A new setting needs a member in Settings and one line here; loading, saving, removal and lookup
// by name then work from the table. The form must fit the member's type: Flag for bool, Number for
// qint32, Number16 for qint16, Text for QString.
std::vector<SettingsKey> buildKeyTable()
{
    std::vector<SettingsKey> t{
        MOX_KEY(Options, AutoSaveSettings, Flag, kOn),
        MOX_KEY(Options, LastUsedServer, Text, QString()),
        MOX_KEY(Options, LastUserRights, Number, qint32(0)),
        MOX_KEY(Options, DisplayFileIcons, Flag, kOn),
        MOX_KEY(Options, DisplayArcSize, Flag, kOn),
        MOX_KEY(Options, DisplayCircularReferences, Flag, kOn),
        MOX_KEY(Options, DisplayHiddenChar, Flag, kOn),
        MOX_KEY(Options, HideMailArcHelperFiles, Flag, kOn),
        MOX_KEY(Options, SizeCheck, Number, qint32(0)),
        MOX_KEY(Options, ViewTabs, Flag, kOn),
        MOX_KEY(Options, LMOXViewModeRouting, Number16, qint32(0)),
        MOX_KEY(Options, RMOXViewModeRouting, Number16, qint32(0)),
        MOX_KEY(Options, LMOXViewMode, Number16, qint32(0)),
        MOX_KEY(Options, RMOXViewMode, Number16, qint32(0)),
        MOX_KEY(Options, DvItemFilter, Number, qint32(DvFilter::All)),
        MOX_KEY(Options, DvInhibitItems, Flag, kOn),
        MOX_KEY(Options, LMOXSortingMode, Number, qint32(1)),
        MOX_KEY(Options, LMOXSortingDirection, Flag, kOn),
        MOX_KEY(Options, LMOXRoutingSortingMode, Number, qint32(1)),
        MOX_KEY(Options, LMOXRoutingSortingDirection, Flag, kOn),
        MOX_KEY(Options, RMOXSortingMode, Number, qint32(1)),
        MOX_KEY(Options, RMOXSortingDirection, Flag, kOn),
        MOX_KEY(Options, RMOXRoutingSortingMode, Number, qint32(1)),
        MOX_KEY(Options, RMOXRoutingSortingDirection, Flag, kOn),
        MOX_KEY(Options, FSSortingMode, Number, qint32(1)),
        MOX_KEY(Options, FSSortingDirection, Flag, kOn),
        MOX_KEY(Options, SeparateAttachmentsFolder, Flag, kOn),
        MOX_KEY(Options, AttachmentFolder, Text, u"Attachments"_s),
        MOX_KEY(Options, HTMLMailFolder, Text, u"HTMLMails"_s),
        MOX_KEY(Options, FaxFolder, Text, u"FaxImages"_s),
        MOX_KEY(Options, EMLFolder, Text, u"Eml"_s),
        MOX_KEY(Options, VCFFolder, Text, u"VCards"_s),
        MOX_KEY(Options, VoiceMailFolder, Text, u"VoiceMails"_s),
        MOX_KEY(Options, CommentFolder, Text, u"Comments"_s),
        MOX_KEY(Options, MakeIndex, Flag, kOn),
        MOX_KEY(Options, CreateAutorunInf, Flag, kOn),
        MOX_KEY(Options, DateIndexSortedUp, Flag, kOn),
        MOX_KEY_AT(Options, DesignPath, Text, DesignFolder),
        MOX_KEY(Options, ArchiveDesign, Text, u"Standard"_s),
        MOX_KEY_AT(Options, ArchiveFormCopyRight, Text, DefaultFooter),
        MOX_KEY_AT(Options, ArchiveFormComment, Text, DefaultComment),
        MOX_KEY(Options, NoDuplicateFiles, Flag, kOn),
        MOX_KEY(Options, DeleteArchive, Flag, kOn),
        MOX_KEY(Options, DeleteFolder, Flag, kOn),
        MOX_KEY(Options, ClearErrorLog, Flag, kOn),
        MOX_KEY(Options, CopyAsViewed, Flag, kOn),
        // The default is text and converts like a stored value; the first save writes a number.
        MOX_KEY(Options, MaxItemCount, Number16, u"50"_s),
        MOX_KEY(Options, RefreshArchiveSyncToTreeView, Flag, kOn),
        MOX_KEY(Options, TICIntegration, Flag, kOn),
        MOX_KEY(Options, TICDisplayFile, Flag, kOff),
        MOX_KEY(Options, MultiPartFiles, Flag, kOff),
        MOX_KEY(Options, AddressExportFormat, Number, qint32(2)),
        MOX_KEY(Options, AddressImportFormat, Number, qint32(6)),
        MOX_KEY(Options, CSVSeparator, Text, u";"_s),
        MOX_KEY(Options, NABSeparator, Text, u","_s),
        MOX_KEY(Options, ExcelAddressForm, Text, u"Adressbuch.xls"_s),
        MOX_KEY(Options, CSVAddressForm, Text, u"Adressbuch.csv"_s),
        MOX_KEY(Options, GWAddressForm, Text, u"Adressbuch.nab"_s),
        MOX_KEY_AT(Options, ExcelAddressPath, Text, MyDocuments),
        MOX_KEY_AT(Options, CSVAddressPath, Text, MyDocuments),
        MOX_KEY_AT(Options, VCFAddressPath, Text, MyDocuments),
        MOX_KEY_AT(Options, GWAddressPath, Text, MyDocuments),
        MOX_KEY(Options, DefaultAddressbookName, Text, u"Adressbuch"_s),
        MOX_KEY(Options, AddressOverwrite, Flag, kOff),
        MOX_KEY(Options, AddressEnableSubarchive, Flag, kOff),
        MOX_KEY(Options, UserListExportFormat, Number, qint32(2)),
        MOX_KEY(Options, UserListSeparator, Text, u";"_s),
        MOX_KEY_AT(Options, ExcelUserListPath, Text, MyDocuments),
        MOX_KEY_AT(Options, CSVUserListPath, Text, MyDocuments),
        MOX_KEY(Options, ExcelUserListForm, Text, u"DvUserList.xls"_s),
        MOX_KEY(Options, CSVUserListForm, Text, u"DvUserList.csv"_s),
        MOX_KEY(Options, UserListOverwrite, Flag, kOff),
        // The pane paths are appended as arguments; there is no explorer here.
        MOX_KEY(Options, ExternalApplication, Text, u"xdg-open"_s),
        MOX_KEY(Options, LastDocFile, Text, QString()),
        MOX_KEY(Options, LastExpFile, Text, QString()),
        MOX_KEY(Options, LastImpFile, Text, QString()),
        MOX_KEY(Options, LastArcStatFile, Text, QString()),
        MOX_KEY(Options, LastMsgStatFile, Text, QString()),
        MOX_KEY(Options, LastMailExportFile, Text, QString()),

        MOX_KEY(MachineOptions, ForceStandardRights, Flag, kOff),

        MOX_KEY(GlobalSettings, ViewMode, Number16, qint32(1)),
        MOX_KEY(GlobalSettings, FrmWidth, Number, qint32(12000)),
        MOX_KEY(GlobalSettings, FrmHeight, Number, qint32(9045)),
        MOX_KEY(GlobalSettings, FrmTop, Number, qint32(-195)),
        MOX_KEY(GlobalSettings, WindowsState, Number16, qint32(0)),
        MOX_KEY(GlobalSettings, VwWidth, Number, qint32(5800)),
        MOX_KEY(GlobalSettings, VwHeight, Number, qint32(5535)),
        MOX_KEY(GlobalSettings, VwTop, Number, qint32(2040)),
        MOX_KEY(GlobalSettings, VwlLeft, Number, qint32(90)),
        MOX_KEY(GlobalSettings, VwrLeft, Number, qint32(5970)),
        MOX_KEY(GlobalSettings, DnWidth, Number, qint32(11655)),
        MOX_KEY(GlobalSettings, DnTop, Number, qint32(7680)),
        MOX_KEY(GlobalSettings, LastActiveView, Number16, qint32(0)),
        MOX_KEY(GlobalSettings, EnableBalloonTips, Flag, kOn),
        MOX_KEY(GlobalSettings, DisplayLMOXArchiveFullPath, Flag, kOn),
        MOX_KEY(GlobalSettings, DisplayRMOXArchiveFullPath, Flag, kOn),
        MOX_KEY(GlobalSettings, DisplayFolderShareName, Flag, kOff),
    };
    // One key for each slot of the list, DvServer0 upwards. The loop takes its length from the
    // array type, so a longer list gets its keys by itself, and the index tells apply and
    // storedValue which slot is meant.
    for (int i = 0; i < int(std::tuple_size_v<ServerListTable>); ++i)
        t.push_back({SettingsSection::GlobalSettings, u"DvServer"_s + QString::number(i), SettingForm::Text, QString(),
                     SettingDefault::Fixed, &Settings::ServerList, i});
    t.push_back(MOX_KEY(GlobalSettings, SaveCmdLineInFile, Number16, u"0"_s));
    t.push_back(MOX_KEY_AT(GlobalSettings, DvServerDirectory, Text, ServerDirectory));

    t.push_back(MOX_KEY_AT(Server, LastUsedCArchive, Text, ArchiveRoot));
    t.push_back(MOX_KEY_AT(Server, LastUsedDArchive, Text, ArchiveRoot));
    t.push_back(MOX_KEY_AT(Server, LastUsedPath, Text, MyDocuments));
    t.push_back(MOX_KEY(Server, TempDirPath, Text, QString()));
    t.push_back(MOX_KEY(Server, RestoreViewTabsMode, Number16, qint32(0)));
    // The three panes differ just in key names and members, so their keys come from one loop.
    const struct
    {
        QString countKey;
        qint16 Settings::*count;
        QString prefix;
        TabItemTable Settings::*table;
    } panes[] = {
        {u"LMOXTabItemCount"_s, &Settings::LMOXTabItemCount, u"LMOXTabItem"_s, &Settings::LMOXTabItems},
        {u"RMOXTabItemCount"_s, &Settings::RMOXTabItemCount, u"RMOXTabItem"_s, &Settings::RMOXTabItems},
        {u"RFSTabItemCount"_s, &Settings::RFSTabItemCount, u"RFSTabItem"_s, &Settings::RFSTabItems},
    };
    for (const auto& pane : panes) {
        t.push_back({SettingsSection::Server, pane.countKey, SettingForm::Number16, qint32(kTabRecords),
                     SettingDefault::Fixed, pane.count});
        // Key names carry the record number in parentheses: LMOXTabItem(2) holds slots 16 to 23 of
        // LMOXTabItems. The number is also kept as the key's index, from which the slots are
        // computed.
        for (int n = 0; n < kTabRecords; ++n)
            t.push_back({SettingsSection::Server, pane.prefix + u'(' + QString::number(n) + u')',
                         SettingForm::TabRecord, SettingValue(), SettingDefault::NoRecord, pane.table, n});
    }

    t.push_back(MOX_KEY(Information, Application, Text, QString()));
    t.push_back(MOX_KEY(Information, CopyRight, Text, QString()));
    // A missing version reads as 0.0, which no program has.
    t.push_back(MOX_KEY(Information, MajorVersion, Number16, u"0"_s));
    t.push_back(MOX_KEY(Information, MinorVersion, Number16, u"0"_s));
    t.push_back(MOX_KEY(Information, Revison, Number16, u"0"_s));

    t.push_back(MOX_KEY(Platform, TextEditor, Text, QString()));
    t.push_back(MOX_KEY(Platform, NetworkRoot, Text, QString()));
    // The machine sections are separate enum values but share their stored section name with the
    // user ones; isMachine decides which of the store's functions serve them.
    t.push_back(MOX_KEY(MachinePlatform, AdminGroup, Text, u"sudo"_s));
    t.push_back(MOX_KEY(MachinePlatform, MigrateOldPrefix, Text, QString()));
    t.push_back(MOX_KEY(MachinePlatform, MigrateNewPrefix, Text, QString()));
    t.push_back(MOX_KEY(MachinePlatform, MigrateStartFolder, Text, QString()));
    return t;
}

#undef MOX_KEY
#undef MOX_KEY_AT

} // namespace

Settings::Settings()
{
    // Runs the fixed defaults through the same apply as stored values, so text defaults such as
    // "50" are converted too. Members whose default depends on the run keep their initial value
    // until they are loaded.
    for (const SettingsKey& key : settingsKeys())
        if (key.defaultKind == SettingDefault::Fixed)
            key.apply(*this, key.defaultValue);
}

SettingsRuntimeDefaults SettingsRuntimeDefaults::standard()
{
    // Fills in the two values that can be found without a server or session; the caller supplies
    // the others, such as the design folder and the archive root.
    SettingsRuntimeDefaults d;
    d.MyDocumentsFolder = ProgramFolders::documentsLocation();
    d.ServerDirectory = ProgramFolders::configFolder() + u"/servers.ini"_s;
    return d;
}

const std::vector<SettingsKey>& settingsKeys()
{
    // A local static is built once, on the first call, even when several threads arrive together.
    static const std::vector<SettingsKey> table = buildKeyTable();
    return table;
}

namespace {
QString keyIndexName(SettingsSection section, QStringView name)
{
    // The section is part of the index name, so equal names in different sections stay apart. Case
    // folding makes the lookup ignore upper and lower case. Filling and searching the index both
    // go through this function and so cannot drift apart.
    return QString::number(int(section)) + u'|' + name.toString().toCaseFolded();
}
} // namespace

const SettingsKey* findSettingsKey(SettingsSection section, QStringView name)
{
    // A start looks up a hundred and more keys by name: the table is searched once, for all of them.
    static const QHash<QString, const SettingsKey*> index = [] {
        QHash<QString, const SettingsKey*> byName;
        // Must iterate by reference: the index stores addresses of the table's own elements, and a
        // copy would leave them dangling.
        for (const SettingsKey& key : settingsKeys())
            if (const QString k = keyIndexName(key.section, key.name); !byName.contains(k))
                byName.insert(k, &key); // the first of a name wins
        return byName;
    }();
    return index.value(keyIndexName(section, name), nullptr);
}

// Any other text, "true" and "-1" included, reads as off.
bool settingFlag(const SettingValue& value) { return value.toString() == u"1"; }

std::optional<qint32> settingNumber(const SettingValue& value)
{
    switch (value.kind()) {
    // A value that is present but empty counts as 0 and not as a conversion failure, so apply
    // overwrites the member with 0.
    case SettingValue::Kind::Empty: return 0;
    case SettingValue::Kind::Int16:
    case SettingValue::Kind::Int32: return value.toInt();
    case SettingValue::Kind::String:
        // Text in a number key converts as the program's own conversions do: German
        // separators, halves to even ("1.234" is 1234, "1,5" is 2).
        return Vb::CLng(value.toString());
    case SettingValue::Kind::Other: break;
    }
    return std::nullopt;
}

namespace {

// A slot is written between quotes as it is. Only a value holding a comma, which the
// comma split would cut, is written as %"…" with "%" and "," escaped as %25 and %2C.
QString encodeTabSlot(const QString& v)
{
    // The plain form does not escape "%", which is harmless because the decoder unescapes just
    // pieces that begin with a percent sign and a quote, and a plain piece begins with the quote.
    if (!v.contains(u','))
        return u'"' + v + u'"';
    QString e = v;
    // The percent sign has to be escaped first, otherwise the one in a fresh %2C would be escaped
    // again. The value a,5% becomes a%2C5%25.
    e.replace(u"%"_s, u"%25"_s).replace(u","_s, u"%2C"_s);
    return u"%\""_s + e + u'"';
}

// Gives nothing for a piece too short to hold two quotes, which lets applyTabRecord tell a missing
// value from an empty one.
std::optional<QString> decodeTabSlot(const QString& piece)
{
    // Three characters are the least that can hold the percent sign and two separate quotes.
    if (piece.size() >= 3 && piece.startsWith(u"%\""_s) && piece.endsWith(u'"')) {
        QString v = piece.mid(2, piece.size() - 3);
        // Undone in the reverse order of encoding. A literal %2C in the value was written as
        // %252C; replacing %25 first would turn it into %2C and then wrongly into a comma.
        return v.replace(u"%2C"_s, u","_s).replace(u"%25"_s, u"%"_s);
    }
    if (piece.size() < 2)
        return std::nullopt;
    // Drops the first and last character without testing that they are quotes.
    return piece.mid(1, piece.size() - 2);
}

} // namespace

// Writes eight pieces whatever the record holds, so that positions stay fixed: empty slots become
// a pair of quotes, and slots outside the table are written the same way. The slots "a" and "b,c"
// begin the text as "a",%"b%2Cc" and six empty pairs follow.
QString tabRecordText(const TabItemTable& table, int record)
{
    QStringList pieces;
    for (int i = 0; i < kTabSlotsPerRecord; ++i) {
        const int slot = record * kTabSlotsPerRecord + i;
        pieces << encodeTabSlot(slot >= 0 && slot < int(table.size()) ? table[slot] : QString());
    }
    return pieces.join(u',');
}

void applyTabRecord(TabItemTable& table, int record, const QString& text)
{
    // The whole record has to fit into the table; a partly fitting one is ignored, so the writes
    // below stay in bounds.
    if (record < 0 || (record + 1) * kTabSlotsPerRecord > int(table.size()))
        return;
    // Splitting at each comma is sound because encodeTabSlot leaves no comma inside a value.
    const QStringList pieces = text.split(u',');
    // Slots without a usable piece keep their value, and pieces after the eighth are dropped. An
    // empty text splits into one empty piece, which decodes to nothing, so it leaves the record as
    // it was.
    for (int i = 0; i < pieces.size() && i < kTabSlotsPerRecord; ++i)
        if (auto value = decodeTabSlot(pieces[i]))
            table[size_t(record * kTabSlotsPerRecord + i)] = *value;
}

QString SettingsKey::sectionName(const QString& serverName) const
{
    switch (section) {
    case SettingsSection::Options:
    case SettingsSection::MachineOptions: return u"Options"_s;
    case SettingsSection::GlobalSettings: return u"GlobalSettings"_s;
    // The server's name is part of the section, so each server has its own archives, paths and
    // tabs. In the other sections serverName has no effect.
    case SettingsSection::Server: return u"ServerSettings_"_s + serverName;
    case SettingsSection::Information: return u"Information"_s;
    case SettingsSection::Platform:
    case SettingsSection::MachinePlatform: return u"Platform"_s;
    }
    return {};
}

SettingValue SettingsKey::defaultFor(const SettingsRuntimeDefaults& defaults) const
{
    switch (defaultKind) {
    case SettingDefault::Fixed: return defaultValue;
    case SettingDefault::MyDocuments: return defaults.MyDocumentsFolder;
    case SettingDefault::DesignFolder: return defaults.DesignFolder;
    case SettingDefault::ArchiveRoot: return defaults.ArchiveRootPath;
    case SettingDefault::DefaultFooter: return defaults.DefaultArchiveFormCopyRight;
    case SettingDefault::DefaultComment: return defaults.DefaultArchiveFormComment;
    case SettingDefault::ServerDirectory: return defaults.ServerDirectory;
    // Tab records have no default text; the empty value returned below stands for "nothing
    // stored".
    case SettingDefault::NoRecord: break;
    }
    return {};
}

// The counterpart of apply: what it returns must convert back to the same member value when it is
// read again.
SettingValue SettingsKey::storedValue(const Settings& s) const
{
    switch (form) {
    case SettingForm::Flag: return s.*memberAs<bool>(member) ? kOn : kOff;
    case SettingForm::Text:
        // An index of 0 or more marks a slot of the server list; the other text keys point to a
        // plain QString member. apply makes the same distinction, and both must agree with how the
        // table was built.
        if (index >= 0)
            return (s.*memberAs<ServerListTable>(member))[size_t(index)];
        return s.*memberAs<QString>(member);
    case SettingForm::Number: return s.*memberAs<qint32>(member);
    case SettingForm::Number16: return s.*memberAs<qint16>(member);
    case SettingForm::TabRecord: return tabRecordText(s.*memberAs<TabItemTable>(member), index);
    }
    return {};
}

// Converts the value to the key's form and sets the member. False means the value did not fit and
// the member is unchanged, so a bad stored number cannot replace a good one already there.
bool SettingsKey::apply(Settings& s, const SettingValue& value) const
{
    switch (form) {
    case SettingForm::Flag: s.*memberAs<bool>(member) = settingFlag(value); return true;
    case SettingForm::Text:
        if (index >= 0)
            (s.*memberAs<ServerListTable>(member))[size_t(index)] = value.toString();
        else
            s.*memberAs<QString>(member) = value.toString();
        return true;
    case SettingForm::Number: {
        const std::optional<qint32> n = settingNumber(value);
        if (!n)
            return false;
        s.*memberAs<qint32>(member) = *n;
        return true;
    }
    case SettingForm::Number16: {
        const std::optional<qint32> n = settingNumber(value);
        // Tested before narrowing, as a cast would wrap silently: 40000 is refused instead of
        // becoming -25536. The accepted range is -32768 to 32767.
        if (!n || *n < std::numeric_limits<qint16>::min() || *n > std::numeric_limits<qint16>::max())
            return false;
        s.*memberAs<qint16>(member) = qint16(*n);
        return true;
    }
    case SettingForm::TabRecord:
        applyTabRecord(s.*memberAs<TabItemTable>(member), index, value.toString());
        // True even when the text held no usable slot, since a record that is missing is no error.
        return true;
    }
    return false;
}

// Hands the default to the store along with the request and passes on the result of apply. On
// false the member still has its earlier value, not the default, so the caller should start from a
// Settings object that already holds sensible values.
bool SettingsKey::load(Settings& s, SettingsStore& store, const QString& serverName,
                       const SettingsRuntimeDefaults& defaults) const
{
    const QString sec = sectionName(serverName);
    const SettingValue fallback = defaultFor(defaults);
    return apply(s, isMachine() ? store.GetMachineSetting(sec, name, fallback)
                                : store.GetUserSetting(sec, name, fallback));
}

// Chooses between machine and user settings by the same test as load, so a value is written where
// it will be read. Flags go out as text, numbers as numbers.
void SettingsKey::save(const Settings& s, SettingsStore& store, const QString& serverName) const
{
    const QString sec = sectionName(serverName);
    if (isMachine())
        store.SaveMachineSetting(sec, name, storedValue(s));
    else
        store.SaveUserSetting(sec, name, storedValue(s));
}

// Deletes the stored entry and leaves the member in Settings alone, so a later save writes the
// value again.
void SettingsKey::remove(SettingsStore& store, const QString& serverName) const
{
    const QString sec = sectionName(serverName);
    if (isMachine())
        store.DeleteMachineSetting(sec, name);
    else
        store.DeleteUserSetting(sec, name);
}
