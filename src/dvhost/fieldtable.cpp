/*
 * Holds the catalogue of entry fields (id, name, type, read-only flag) and answers lookups by id,
 * name and position. buildTable lists the rows; Index adds hashes from ids and lower-case names to
 * row positions, and index() keeps the single instance that the public functions read. Ids of the
 * property block that have no row are not stored: property() makes their definition on demand. The
 * sequence of rows is itself data, since all() and order() expose it, so moving a row changes the
 * enumeration.
 */
#include "dvhost/fieldtable.h"

#include <QHash>

namespace {
using T = DvValue::Type;

QList<FieldDef> buildTable()
{
    QList<FieldDef> t;
    auto add = [&t](quint32 id, const char* name, T type, bool ro = false) {
        t.append(FieldDef{id, QString::fromLatin1(name), type, ro});
    };
    add(0x80002000, "Status", T::Int32);
    add(0x80002001, "Flags", T::Int32);
    add(0x80002006, "Pages", T::Int32);
    add(0x80002012, "RecordNumber", T::Int32, true);
    add(0x80003002, "Options", T::Int32);
    add(0x80003003, "FlagsEx", T::Int32);
    add(0x80003004, "Owner", T::Int32);
    add(0x80003035, "Creator", T::Int32);
    add(0x8000304C, "Priority", T::Int32);
    add(0x80003051, "MsgType", T::Int32);
    add(0x80007007, "StatusTime", T::Date);
    add(0x80008038, "SRTo", T::Text);
    add(0x80008039, "SRFrom", T::Text);
    add(0x8000803A, "FileName", T::Text, true);
    add(0x8000803B, "Subject", T::Text);
    add(0x8000803F, "RoutingID", T::Text);
    add(0x80008062, "SRFromDisplay", T::Text);
    add(0x8000B04D, "Viewed", T::Bool);
    add(0x8000B052, "External", T::Bool);
    add(0x8000B055, "ClearedOnCopy", T::Bool);
    add(0x8000B05A, "Rating", T::Int32);
    add(0x8000B061, "DocType", T::Int32);
    add(0x8001000A, "ErrorNo", T::Int32);
    add(0x80010029, "ExtDocType", T::Int32);
    add(0xC0008000, "Html", T::Text);
    add(0xC0008001, "Rtf", T::Text);
    add(0xC0008005, "SmtpHeader", T::Text);
    add(0xC0008007, "Comment", T::Text);
    add(0xC000801C, "Text", T::Text);
    add(0xC0008022, "HtmlDisplayContent", T::Text);
    add(0xC200800B, "To", T::Table);
    add(0xC200F001, "Cc", T::Table);
    add(0xC200F002, "Bcc", T::Table);
    add(0xC200F003, "ForwardReplyAdresses", T::Table);
    add(0xC200F004, "HtmlImages", T::Table);
    add(0x8000F001, "AttachCount", T::Int32, true);
    add(0x8000F003, "MailOptions", T::Int32);
    add(0xC000F002, "MsgId", T::Text);
    add(0xC000F003, "Charset", T::Text);
    add(0xC000F004, "CharsetHTML", T::Text);
    add(0xC000F005, "ExternalExtension", T::Text);
    add(0xC000F010, "LinkTarget", T::Text);
    add(0x8000F020, "Start", T::Date);
    add(0x8000F021, "StopTime", T::Date);
    add(0xC000F022, "Location", T::Text);
    add(0x8000F023, "AllDay", T::Bool);
    add(0x8000F024, "NoWorkDay", T::Bool);
    add(0x8000F025, "Reminder", T::Int32);
    add(0x8000F026, "ShowAs", T::Int32);
    add(0x8000F027, "Sensitivity", T::Bool);
    add(0xC200F028, "Attendees", T::Table);
    const char* rec[] = {"RecurrenceType", "RecurrenceSubtype", "Interval", "DayOfMonth",  "DaysOfWeek", "MonthOfYear",
                         "DayOfWeek",      "EndType",           "EndDate",  "Occurrences", "NoEndDate"};
    // The place in rec is the offset from 0x8000F030, so names and types must move together: i = 8
    // gives 0x8000F038, EndDate, a date, and i = 10 gives 0x8000F03A, NoEndDate, a bool.
    for (int i = 0; i < 11; ++i)
        add(0x8000F030 + quint32(i), rec[i], i == 8 ? T::Date : i == 10 ? T::Bool : T::Int32);
    add(0x8000F040, "DueDate", T::Date);
    add(0x8000F041, "StartDate", T::Date);
    add(0x8000F042, "DateDone", T::Date);
    add(0x8000F043, "State", T::Int32);
    add(0x8000F044, "PercentDone", T::Int32);
    add(0x8000F045, "TotalWork", T::Int32);
    add(0x8000F046, "ActualWork", T::Int32);
    add(0xC000F047, "Companies", T::Text);
    add(0xC000F048, "Resources", T::Text);
    add(0x8000F049, "KeepUpdatedCopy", T::Bool);
    add(0x8000F04A, "StatusReport", T::Bool);
    const char* addr[] = {"DisplayName", "FirstName", "MiddleName", "LastName",      "Salutation",     "Title",
                          "Birthday",    "Company",   "Department", "Street",        "ZipCode",        "City",
                          "State",       "Country",   "WebSite",    "PhoneBusiness", "PhonePrivate",   "PhoneMobile",
                          "Fax",         "Fax2",      "VoiceBox",   "SMS",           "PhoneOther",     "Notes",
                          "Category",    "EMail",     "EMail2",     "PDACategory",   "DefaultAddress", "Picture",
                          "Address"};
    // Same scheme for the 31 address fields from 0xE0008000 on. Category (0x18), PDACategory
    // (0x1B) and DefaultAddress (0x1C) are numbers; the others, Birthday included, are text.
    for (int i = 0; i <= 0x1E; ++i)
        add(0xE0008000 + quint32(i), addr[i], (i == 0x18 || i == 0x1C || i == 0x1B) ? T::Int32 : T::Text);
    return t;
}

struct Index
{
    // Initialised before the constructor body runs, which the loop there relies on.
    QList<FieldDef> table = buildTable();
    QHash<quint32, int> byId;
    QHash<QString, int> byName;
    Index()
    {
        for (int i = 0; i < table.size(); ++i) {
            // Positions are stored, not copies, so the table must keep its order after this loop.
            // A second row with the same id would take over the first one's lookups.
            byId.insert(table[i].id, i);
            // Task "State" and address "State" share a name; the card keeps it (first wins otherwise).
            const QString key = table[i].name.toLower();
            if (!byName.contains(key) || table[i].id >= 0xE0008000)
                byName.insert(key, i);
        }
    }
};

const Index& index()
{
    // Built on the first call, with an initialisation that C++ makes thread-safe; const
    // afterwards, so references into its table hold until the program exits.
    static const Index i;
    return i;
}

// Answers for 0x80010000 to 0x8001FFFF only: 0x8001000C becomes "Property12", a text field. Number
// 152 alone is an Int32.
std::optional<FieldDef> property(quint32 id)
{
    if (id < DvFld::FldPropertyBase || id > DvFld::FldPropertyBase + 0xFFFF)
        return std::nullopt;
    const quint32 n = id - DvFld::FldPropertyBase;
    return FieldDef{id, QStringLiteral("Property%1").arg(n), n == 152 ? T::Int32 : T::Text, false};
}
} // namespace

const QList<FieldDef>& DvFieldTable::all() { return index().table; }

std::optional<FieldDef> DvFieldTable::byId(quint32 id)
{
    const auto& ix = index();
    // The table is asked first because some of its ids, such as 0x8001000A (ErrorNo), lie inside
    // the property block and would otherwise come back as a generic text field.
    if (auto it = ix.byId.find(id); it != ix.byId.end())
        return ix.table[*it];
    return property(id);
}

std::optional<FieldDef> DvFieldTable::byName(QStringView name)
{
    const auto& ix = index();
    const QString key = name.toString().toLower();
    if (auto it = ix.byName.find(key); it != ix.byName.end())
        return ix.table[*it];
    // What follows the eight-letter prefix is the number: "Property12" gives 0x8001000C. A missing
    // or non-numeric suffix fails toUInt, and the limit keeps the sum inside the block.
    if (key.startsWith(u"property")) {
        bool ok = false;
        const uint n = key.mid(8).toUInt(&ok);
        if (ok && n <= 0xFFFF)
            return property(DvFld::FldPropertyBase + n);
    }
    return std::nullopt;
}

int DvFieldTable::order(quint32 id)
{
    const auto& ix = index();
    if (auto it = ix.byId.find(id); it != ix.byId.end())
        return *it;
    // Ids without a row sort behind the table by their low 16 bits: 0x80010005 gets the table size
    // plus 5. Unknown ids outside the property block get a position too, not an error.
    return int(ix.table.size() + (id & 0xFFFF));
}
