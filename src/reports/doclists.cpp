/*
 * Writes the report sections for lists kept as items in archives below the root: domain lists and
 * mailboxes to be fetched. Each public section describes itself in a ListSection and passes it to
 * writeListSection, which prints the title and has collectListEntries turn the items into rows of
 * WorkTable. The section's addRow callback fills the cells after name and date with values that
 * GetEntryKeyValue takes from the item's text, and writeTable prints the rows. WorkTable is shared
 * and reset for each section, so a section's width, cell offsets and loop stride have to agree.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvserver.h"
#include "dvhost/fieldtable.h"
#include "platform/text/vbformat.h"
#include "reports/systemdoc.h"

using namespace Qt::StringLiterals;

// Looks up a setting in text made of KEY=value lines. The search starts at the second line, so a
// key on the first is not found. Only the line is upper-cased, so callers must pass the key in
// capitals. The key is compared with the start of the line and the first match wins: for SENDER,
// the line Sender = abc gives abc.
QString GetEntryKeyValue(const QString& text, const QString& key)
{
    const QStringList lines = text.split(u"\r\n"_s);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].toUpper().startsWith(key))
            continue;
        // A matching line without an equals sign ends the search with an empty value. Only the
        // first sign splits the line, so KEY=a=b gives a=b.
        const qsizetype eq = lines[i].indexOf(u'=');
        return eq < 0 ? QString() : lines[i].mid(eq + 1).trimmed();
    }
    return {};
}

// The callbacks capture the SystemDoc and work on its WorkTable, so a ListSection is meant to be
// used up within the call that builds it. width is the number of cells per row, with name and date
// in the first two.
struct SystemDoc::ListSection
{
    int index;
    const char16_t* anchor;
    const char16_t* title;
    const char16_t* folder; // below the archive root
    int width;
    // May stay empty, as writeListSection tests it before the call; the section's writeTable can
    // then set the widths itself.
    std::function<void()> setWidths;
    // Runs when the new row is already the last one in WorkTable. date refers to a cell of that
    // table, so the callback must not resize it while it still needs the date.
    std::function<void(const DvItem&, const QString& name, const QVariant& date, const QString& settings)> addRow;
    std::function<void()> writeTable;
    const char16_t* noEntries;
};

namespace {

// Compares without regard to case, so an entry still bearing this default subject is kept out of
// the report however it is capitalised.
bool isPlaceholder(const QString& name) { return name.toLower() == u"neu..."_s; }

// Date cells need their own format, which the plain string conversion would not give. A null cell,
// such as a missing date, becomes an empty string.
QString cellText(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return Vb::GeneralDate(v.toDateTime());
    return v.toString();
}

} // namespace

// Leaves one row per usable item in WorkTable. False means that the archive or its items could not
// be read, or that there is nothing but a placeholder; the caller then prints its text for an
// empty list.
bool SystemDoc::collectListEntries(const QString& relPath, int width, const std::function<void(const DvItem&)>& addRow)
{
    WorkTable = FlatTable{QVariant()};
    const QString rootId =
        m_ctx.session.RootArchive.isNull() ? QString() : m_ctx.session.RootArchive.ArchiveID().value_or(QString());
    QString rel = relPath;
    // Only the relative part gets forward slashes; the root id in front of it stays as read.
    // SYSTEM\DORVAN\DVGRAB becomes SYSTEM/DORVAN/DVGRAB.
    rel.replace(u'\\', u'/');
    const auto arc = m_ctx.session.DvSession.GetArchiveByDir(AddBackslash(rootId) + rel);
    if (!arc)
        return false;
    const auto items = arc->Items(quint32(m_ctx.settings.DvItemFilter));
    if (!items || items->Count() < 1)
        return false;
    // A list whose single item is the placeholder counts as empty. In longer lists the loop below
    // drops placeholders one by one.
    if (items->Count() == 1) {
        const auto only = items->Item(0);
        if (only && isPlaceholder(only->Subject().value_or(QString())))
            return false;
    }
    bool first = true;
    for (int i = 0; i < items->Count(); ++i) {
        const auto item = items->Item(i);
        if (!item || isPlaceholder(item->Subject().value_or(QString())))
            continue;
        // The first row replaces the single null cell left by the reset, and later rows are added
        // behind it. With width 7 the sizes run 1, 7, 14, so rows start at multiples of 7.
        if (first)
            WorkTable.resize(width);
        else
            WorkTable.resize(WorkTable.size() + width);
        first = false;
        addRow(*item);
    }
    // Without a row the table is still the single null cell, and there is nothing to sort.
    if (!first)
        SortWorkTableByText(WorkTable, 0, qint32(WorkTable.size() - 1), true, width, 0);
    return true;
}

// The common frame of the list sections. The order matters: collecting has to finish before
// writeTable, which reads the filled and sorted WorkTable.
void SystemDoc::writeListSection(const ListSection& section)
{
    titleBar(QString::fromUtf16(section.anchor), QString::fromUtf16(section.title));
    WriteSectionNavBar(section.index, {}, {});
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"2"_s;
    m_report.ReportFontSize = u"1"_s;
    m_report.WriteHtmlBreak(1);
    if (section.setWidths)
        section.setWidths();
    const int w = section.width;
    // Called for each item right after its row was added, so the row begins w cells before the end
    // of the table. The local variables are captured by reference, which is fine because the
    // callback is not kept after this call.
    const bool any = collectListEntries(QString::fromUtf16(section.folder), w, [&](const DvItem& item) {
        const qsizetype at = WorkTable.size() - w;
        const QString name = item.Subject().value_or(QString());
        const auto date = item.Field(DvFld::FldDate);
        const auto text = item.Field(DvFld::FldTextContent);
        WorkTable[at] = name;
        // A missing or empty date is stored as a null value, which cellText prints as an empty
        // cell. A missing text reaches addRow as an empty string, so its key lookups come back
        // empty.
        WorkTable[at + 1] = date && !date->isEmpty() ? QVariant(date->toDateTime()) : QVariant();
        section.addRow(item, name, WorkTable[at + 1], text ? text->toText() : QString());
    });
    if (any)
        section.writeTable();
    else
        m_report.WriteHtmlTextBar(QString::fromUtf16(section.noEntries));
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.WriteHtmlBreak(1);
    m_report.WriteHtmlRule();
    m_report.WriteHtmlBreak(2);
    state().SectionAnchor = m_report.SectionFileNames.value(section.index);
}

void SystemDoc::WriteDeniedDomainsSection()
{
    // Entries without a readable ACTION show no action, never the one of the entry before.
    ListSection s{
        5,
        u"#denydom",
        u"Nicht erlaubte Domains",
        u"SYSTEM\\DORVAN\\DOMAINS\\NOSEND",
        7,
        [this] { m_report.SetColWidths7(); },
        [this](const DvItem&, const QString&, const QVariant&, const QString& settings) {
            const qsizetype at = WorkTable.size() - 7;
            WorkTable[at + 2] = GetEntryKeyValue(settings, u"SENDER"_s);
            WorkTable[at + 3] = GetEntryKeyValue(settings, u"RECEIVER"_s);
            WorkTable[at + 4] = GetEntryKeyValue(settings, u"CONTENTFILTER"_s);
            bool ok = false;
            // The number is rounded down, so 1.9 counts as 1. Text that is no number becomes -1,
            // which matches none of the known actions and leaves the cell empty.
            const double action = GetEntryKeyValue(settings, u"ACTION"_s).toDouble(&ok);
            const qint64 n = ok ? qint64(std::floor(action)) : -1;
            WorkTable[at + 5] = n == 0 ? u"(keine)"_s : n == 1 ? u"Löschen"_s : n == 2 ? u"Verschieben"_s : QString();
            // The target is filled in only for action 2, so a DESTARCHIVE left in the settings of
            // another action does not show up.
            WorkTable[at + 6] = n == 2 ? GetEntryKeyValue(settings, u"DESTARCHIVE"_s) : QString();
        },
        [this] {
            m_report.WriteHtmlTableHead(u" "_s, 7);
            m_report.WriteHtmlRow7(u"Bezeichnung"_s, u"Gesperrt seit"_s, u"Sender"_s, u"Empfänger"_s, u"Inhalt"_s,
                                   u"Aktion"_s, u"Ziel"_s);
            // The bound asks for a complete row. For the single null cell 0 + 6 is not below 1, so
            // the loop does not run.
            for (qsizetype r = 0; r + 6 < WorkTable.size(); r += 7)
                m_report.WriteHtmlRow7(cellText(WorkTable[r]), cellText(WorkTable[r + 1]), cellText(WorkTable[r + 2]),
                                       cellText(WorkTable[r + 3]), cellText(WorkTable[r + 4]),
                                       cellText(WorkTable[r + 5]), cellText(WorkTable[r + 6]));
            m_report.WriteHtmlTableEnd();
        },
        u"Keine Einträge für nicht erlaubte Domains"};
    writeListSection(s);
}

void SystemDoc::WritePermittedDomainsSection()
{
    ListSection s{6,
                  u"#permdom",
                  u"Erlaubte Domains",
                  u"SYSTEM\\DORVAN\\DOMAINS\\YESSEND",
                  3,
                  [this] { m_report.SetColWidths3(); },
                  [this](const DvItem&, const QString&, const QVariant&, const QString& settings) {
                      // With three cells per row the last cell of the table is the new row's third
                      // one, right after name and date.
                      WorkTable[WorkTable.size() - 1] = GetEntryKeyValue(settings, u"SENDER"_s);
                  },
                  [this] {
                      m_report.WriteHtmlTableHead(u" "_s, 3);
                      m_report.WriteHtmlRow3(u"Bezeichung"_s, u"Erlaubt seit"_s, u"Sender"_s);
                      for (qsizetype r = 0; r + 2 < WorkTable.size(); r += 3)
                          m_report.WriteHtmlRow3(cellText(WorkTable[r]), cellText(WorkTable[r + 1]),
                                                 cellText(WorkTable[r + 2]));
                      m_report.WriteHtmlTableEnd();
                  },
                  u"Keine Einträge für erlaubte Domains"};
    writeListSection(s);
}

void SystemDoc::WriteAuthDomainsSection()
{
    ListSection s{7,
                  u"#authdom",
                  u"Authentifizierungs Domains",
                  u"SYSTEM\\DORVAN\\DOMAINS\\AUTHDOMS",
                  7,
                  [this] { m_report.SetColWidths7(); },
                  [this](const DvItem&, const QString&, const QVariant&, const QString& settings) {
                      const qsizetype at = WorkTable.size() - 7;
                      WorkTable[at + 2] = GetEntryKeyValue(settings, u"DOMAIN"_s);
                      WorkTable[at + 3] = GetEntryKeyValue(settings, u"USERNAME"_s);
                      // The password is masked before it enters WorkTable, so the table and the
                      // report get only the masked form.
                      WorkTable[at + 4] = maskedPassword(GetEntryKeyValue(settings, u"PASSWORD"_s));
                      // Upper-casing makes the comparison independent of how the settings were
                      // typed. An unknown type leaves the cell empty instead of showing the raw
                      // value.
                      const QString type = GetEntryKeyValue(settings, u"AUTHENTICATIONTYPE"_s).toUpper();
                      WorkTable[at + 5] = type == u"CRAM-MD5"_s ? u"verschlüsselt(CRAM_MD5)"_s
                                          : type == u"LOGIN"_s  ? u"unverschlüsselt(LOGIN)"_s
                                                                : QString();
                      // The key brings its own equals sign, so the sign must follow the word
                      // directly: DIRECTION=in is found and gives Eingehend, while DIRECTION =in
                      // is not. The other keys here allow a space before the sign.
                      const QString dir = GetEntryKeyValue(settings, u"DIRECTION="_s).toUpper();
                      WorkTable[at + 6] = dir == u"NONE"_s    ? u"Inaktiv"_s
                                          : dir == u"IN"_s    ? u"Eingehend"_s
                                          : dir == u"OUT"_s   ? u"Ausgehend"_s
                                          : dir == u"INOUT"_s ? u"Ein-/Ausgehend"_s
                                                              : QString();
                  },
                  [this] {
                      m_report.WriteHtmlTableHead(u" "_s, 7);
                      m_report.WriteHtmlRow7(u"Bezeichnung"_s, u"Aktiv seit"_s, u"Domain"_s, u"Benutzer"_s,
                                             u"Passwort"_s, u"Type"_s, u"Verwenden bei"_s);
                      for (qsizetype r = 0; r + 6 < WorkTable.size(); r += 7)
                          m_report.WriteHtmlRow7(cellText(WorkTable[r]), cellText(WorkTable[r + 1]),
                                                 cellText(WorkTable[r + 2]), cellText(WorkTable[r + 3]),
                                                 cellText(WorkTable[r + 4]), cellText(WorkTable[r + 5]),
                                                 cellText(WorkTable[r + 6]));
                      m_report.WriteHtmlTableEnd();
                  },
                  u"Keine Einträge für Authentifizierungs Domains"};
    writeListSection(s);
}

void SystemDoc::WriteEtrnDomainsSection()
{
    ListSection s{8,
                  u"#etrndom",
                  u"ETRN Domains",
                  u"SYSTEM\\DORVAN\\DOMAINS\\ETRNDOMS",
                  4,
                  [this] {
                      // Columns are numbered from 1 in colWidth, while the array starts at 0,
                      // hence k + 1.
                      const char16_t* widths[] = {u"20%", u"10%", u"30%", u"30%"};
                      for (int k = 0; k < 4; ++k)
                          m_report.colWidth(4, k + 1) = QString::fromUtf16(widths[k]);
                  },
                  [this](const DvItem&, const QString&, const QVariant&, const QString& settings) {
                      const qsizetype at = WorkTable.size() - 4;
                      WorkTable[at + 2] = GetEntryKeyValue(settings, u"DOMAIN"_s);
                      WorkTable[at + 3] = GetEntryKeyValue(settings, u"ARCHIVE"_s);
                  },
                  [this] {
                      const QString l = u"left"_s, c = u"center"_s;
                      m_report.WriteHtmlTableHead(u" "_s, 4);
                      m_report.WriteHtmlRow4(u"Bezeichung"_s, u"Gesperrt seit"_s, u"Domain"_s, u"Archiv"_s, l, c, l, l);
                      for (qsizetype r = 0; r + 3 < WorkTable.size(); r += 4)
                          m_report.WriteHtmlRow4(cellText(WorkTable[r]), cellText(WorkTable[r + 1]),
                                                 cellText(WorkTable[r + 2]), cellText(WorkTable[r + 3]), l, c, l, l);
                      m_report.WriteHtmlTableEnd();
                  },
                  u"Keine Einträge für Etrn Domains"};
    writeListSection(s);
}

// A mailbox takes 13 cells: name, date and the eleven keys in the order of this array. Each key's
// place in it fixes its cell, so inserting one moves the later cells, and the loop count, the
// width and the slots in writeTable have to follow.
void SystemDoc::WriteGrabMailboxesSection()
{
    static const char16_t* const keys[] = {u"SERVERNAME",      u"USERNAME",   u"PASSWORD",    u"LEAVEMSGONSERVER",
                                           u"DELETEAFTERDAYS", u"DELETEDAYS", u"FORWARDTYPE", u"SMTPTOFIELD",
                                           u"TOADDRESS",       u"POP3AUTH",   u"MAXMSGSIZE"};
    ListSection s{9,
                  u"#grabpop3",
                  u"Grabbing Server Postfächer",
                  u"SYSTEM\\DORVAN\\DVGRAB",
                  13,
                  {},
                  [this](const DvItem&, const QString&, const QVariant&, const QString& settings) {
                      const qsizetype at = WorkTable.size() - 13;
                      // Key k goes to cell k + 2, behind name and date: PASSWORD is key 2 and
                      // lands in cell 4, MAXMSGSIZE is key 10 and lands in cell 12.
                      for (int k = 0; k < 11; ++k)
                          WorkTable[at + 2 + k] = GetEntryKeyValue(settings, QString::fromUtf16(keys[k]));
                      // The loop stored this value as read, so it is replaced by its masked form
                      // before any row is printed.
                      WorkTable[at + 4] = maskedPassword(WorkTable[at + 4].toString());
                  },
                  [this] {
                      m_report.SetColWidths2();
                      // Rows: label and the value's slot in the mailbox's row.
                      static const std::pair<const char16_t*, int> rows[] = {
                          {u"Angelegt am", 1},
                          {u"POP3 Server", 2},
                          {u"Benutzername", 3},
                          {u"Passwort", 4},
                          {u"Auszuwertendes Adressfeld", 9},
                          {u"Zieladresse", 10},
                          {u"Nachrichten auf Server belassen", 5},
                          {u"Nachrichten vom Server löschen", 6},
                          {u"Löschen nach ", 7},
                          {u"Nur weiterleiten", 8},
                          {u"Auch für SMTP-Anmeldung verwenden", 11},
                          {u"Maximale Nachrichtengröße (kByte)", 12},
                      };
                      // Unlike the domain lists, each mailbox gets a table of its own, with its
                      // name as the heading and one line per setting. The slot numbers let the
                      // lines follow another order than the cells.
                      for (qsizetype r = 0; r + 12 < WorkTable.size(); r += 13) {
                          m_report.ReportFontSize = u"2"_s;
                          m_report.WriteHtmlTableHead(cellText(WorkTable[r]), 2);
                          m_report.ReportFontSize = u"1"_s;
                          for (const auto& [label, slot] : rows) {
                              QString value = cellText(WorkTable[r + slot]);
                              // Only DELETEDAYS, in slot 7, carries a unit, so a value of 14 is
                              // printed as 14 Tagen.
                              if (slot == 7)
                                  value += u" Tagen"_s;
                              m_report.WriteHtmlRow2(QString::fromUtf16(label), value);
                          }
                          m_report.WriteHtmlTableEnd();
                          m_report.WriteHtmlBreak(1);
                      }
                  },
                  u"Keine Postfächer definiert"};
    writeListSection(s);
}
