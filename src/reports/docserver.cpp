/*
 * Writes three sections on the server side of the documentation: the site's properties, the sorted
 * user list, and the current user with rights and address card. Values come as results that hold
 * either a value or an error; a null session is turned into such an error up front, so the later
 * steps need a single kind of check. In the property lists a failed value mostly costs just its
 * own row, while the user list keeps a blank row for an unreadable user. The first two sections
 * end by storing their file name as the section anchor, and the user details leave the navigation
 * state alone.
 */
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/dvserver.h"
#include "reports/systemdoc.h"
#include "serverinfo/serverinfo.h"

#include <span>

using namespace Qt::StringLiterals;

namespace {

// One printable right: the heading it belongs under, its label and how to read it from the rights
// value. Within a heading, rows appear in table order.
struct RightRow
{
    // Must match an entry of kGroups character for character, or the row is not printed.
    const char16_t* group;
    const char16_t* label;
    // Mask tested against the rights value. With rights 0x210, the row for 0x10 is not inverted
    // and gives "Ja", while the row for 0x200 is inverted and gives "Nein".
    qint32 bit;
    bool invert; // "Ja" when the bit is clear
};

// Order of the headings in the output. Each heading is printed even when the chosen table has no
// rows for it.
const char16_t* const kGroups[] = {u"Allgemein:", u"Erweitert:", u"Nachrichtenempfang:", u"Nachrichtenversand:",
                                   u"Voreinstellungen:"};

// Used for backend type 1. Its bits and their inversion agree with the Windows table, but many
// labels differ: 0x10 is "Konsole-Berechtigung" here and "DvHost Administrator" there.
const RightRow kNetWareRights[] = {
    {u"Allgemein:", u"Remote Access nutzen", 0x10000000, false},
    {u"Allgemein:", u"Archive Eigenschaften", 0x200, true},
    {u"Allgemein:", u"Vazid Orovizuzur Oduzev nutzen", 0x80000, true},
    {u"Allgemein:", u"Newsgroups nutzen", 0x10000, true},
    {u"Allgemein:", u"PGP Verschlüsselung", 0x4000, true},
    {u"Allgemein:", u"S/Mime-Verschlüsselung nutzen", 0x1000000, true},
    {u"Allgemein:", u"S/Mime-Signatur nutzen", 0x2000000, true},
    {u"Erweitert:", u"Konsole-Berechtigung", 0x10, false},
    {u"Erweitert:", u"Aufträge aller Benutzer", 0x4, false},
    {u"Erweitert:", u"Verschieben von Archiven", 0x1000, false},
    {u"Erweitert:", u"Ablage-Archives konfigurieren", 0x4000000, false},
    {u"Erweitert:", u"Feeds nutzen", 0x8000000, true},
    {u"Nachrichtenempfang:", u"Verteilen von Nachrichten", 0x2, false},
    {u"Nachrichtenempfang:", u"Identifizierung speichern", 0x100, false},
    {u"Nachrichtenempfang:", u"Verteilung am Client", 0x2000, true},
    {u"Nachrichtenversand:", u"Versenden von Rundsendungen", 0x800, true},
    {u"Nachrichtenversand:", u"Darf externe Faxe versenden", 0x200000, true},
    {u"Nachrichtenversand:", u"Darf externe eMails versenden", 0x100000, true},
    {u"Nachrichtenversand:", u"Darf externe SMS-Nachrichten versenden", 0x400000, true},
    {u"Nachrichtenversand:", u"Darf externe DMails versenden", 0x800000, true},
    {u"Voreinstellungen:", u"Öffentliche Benutzerdaten", 0x80, false},
    {u"Voreinstellungen:", u"Kostenschlüssel mitwählen", 0x40, false},
};

// Used for backend types 0 and 2. The bits 0x8000, 0x20000 and 0x40000 occur only in this table.
const RightRow kWindowsRights[] = {
    {u"Allgemein:", u"Remote Access nutzen", 0x10000000, false},
    {u"Allgemein:", u"Archive-Eigenschaften bearbeiten", 0x200, true},
    {u"Allgemein:", u"Vazid Orovizuzur Oduzev nutzen", 0x80000, true},
    {u"Allgemein:", u"Newsgroups nutzen", 0x10000, true},
    {u"Allgemein:", u"PGP Verschlüsselung", 0x4000, true},
    {u"Allgemein:", u"S/Mime-Verschlüsselung nutzen", 0x1000000, true},
    {u"Allgemein:", u"S/Mime-Signatur nutzen", 0x2000000, true},
    {u"Erweitert:", u"DvHost Administrator", 0x10, false},
    {u"Erweitert:", u"Aufträge aller Benutzer", 0x4, false},
    {u"Erweitert:", u"DFÜ-Verbindung aktivieren", 0x8000, true},
    {u"Erweitert:", u"Message Identification Services (MIS) anpassen", 0x20000, true},
    {u"Erweitert:", u"Archive-Zugriffsrechte anpassen", 0x40000, false},
    {u"Erweitert:", u"Archives kopieren und verschieben", 0x1000, false},
    {u"Erweitert:", u"Ablage-Archives konfigurieren", 0x4000000, false},
    {u"Erweitert:", u"Feeds nutzen", 0x8000000, true},
    {u"Nachrichtenempfang:", u"Nachrichten manuell verteilen", 0x2, false},
    {u"Nachrichtenempfang:", u"Absender identifizieren", 0x100, false},
    {u"Nachrichtenempfang:", u"Verteilregeln erstellen/bearbeiten", 0x2000, true},
    {u"Nachrichtenversand:", u"Rundsendungen versenden", 0x800, true},
    {u"Nachrichtenversand:", u"Externe Faxe versenden", 0x200000, true},
    {u"Nachrichtenversand:", u"Externe eMails versenden", 0x100000, true},
    {u"Nachrichtenversand:", u"Externe SMS-Nachrichten versenden", 0x400000, true},
    {u"Nachrichtenversand:", u"Externe DMails versenden", 0x800000, true},
    {u"Voreinstellungen:", u"Öffentliche Benutzerdaten", 0x80, false},
    {u"Voreinstellungen:", u"Kostenschlüssel mitwählen", 0x40, false},
};

// Turns the number of the preferred address into its name, so 2 gives "EMail"; a number outside 0
// to 4 gives an empty text.
QString defaultAddressName(qint32 v)
{
    // The position in the array is the number, so entries must keep their order, and the limit 4
    // below must follow the array's length.
    static const char* const names[] = {"Fax", "AltFax", "EMail", "VoiceMail", "SMS"};
    return v >= 0 && v <= 4 ? QString::fromLatin1(names[v]) : QString();
}

} // namespace

// Lists API, site and server properties as label and value pairs. The lambdas carry an error from
// session to site to server to the single value, and the pair helper finally drops that row.
void SystemDoc::WriteSiteInfoSection()
{
    titleBar(u"#siteprop"_s, u"Site Informationen"_s);
    if (state().DocRunning)
        WriteSectionNavBar(0, {}, {});
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"1"_s;
    m_report.WriteHtmlBreak(1);
    m_report.colWidth(2, 1) = u"40%"_s;
    m_report.colWidth(2, 2) = u"60%"_s;

    // Writes nothing for an error, so a missing property leaves no empty row. A plain text
    // converts to a successful result and is always written.
    auto pair = [&](const QString& label, const DvResult<QString>& value) {
        if (value)
            m_report.WriteHtmlPairTable(label, *value);
    };
    // Without an API object a default one is asked, so the two version rows, which are built from
    // plain numbers, are written in any case.
    const DvHostAPI api = m_ctx.session.DvApi.value_or(DvHostAPI());
    pair(u"DvHost API"_s, api.ApiName());
    pair(u"Major Version"_s, QString::number(api.MajorVersion()));
    pair(u"Minor Version"_s, QString::number(api.MinorVersion()));
    pair(u"Revision"_s, api.Revision());

    const DvServer& session = m_ctx.session.DvSession;
    // The null check comes first so that Site() is not called on a null session; an empty error
    // stands in for its result.
    const auto site = session.isNull() ? DvResult<DvSite>(std::unexpected(DvError{})) : session.Site();
    // Asks the site anew on each call, so every server row below fetches the server itself and
    // fails or succeeds on its own.
    auto server = [&]() -> DvResult<DvServer> {
        if (!site)
            return std::unexpected(site.error());
        return site->Server();
    };
    // Runs the given getter only with a server at hand and otherwise returns the server's error.
    // The getter may do more than one step, as the rows for backend type and product show.
    auto ofServer = [&](auto member) -> DvResult<QString> {
        auto s = server();
        if (!s)
            return std::unexpected(s.error());
        return member(*s);
    };
    auto ofSite = [&](auto member) -> DvResult<QString> {
        if (!site)
            return std::unexpected(site.error());
        return member(*site);
    };
    pair(u"Company"_s, ofSite([](const DvSite& s) { return s.Company(); }));
    pair(u"BackendDescription"_s, ofServer([](const DvServer& s) { return s.BackendDescription(); }));
    // Two steps: the type number is read first, and only a number that was read is turned into a
    // name.
    pair(u"BackendType"_s, ofServer([](const DvServer& s) -> DvResult<QString> {
             auto t = s.BackendType();
             if (!t)
                 return std::unexpected(t.error());
             return GetBackendTypeName(*t);
         }));
    pair(u"Description"_s, ofServer([](const DvServer& s) { return s.Description(); }));
    pair(u"DorvanRoot"_s, ofServer([](const DvServer& s) { return s.DorvanRoot(); }));
    pair(u"Product"_s, ofServer([](const DvServer& s) -> DvResult<QString> {
             auto p = s.Product();
             if (!p)
                 return std::unexpected(p.error());
             return GetProductName(*p);
         }));
    pair(u"ProductName"_s, ofServer([](const DvServer& s) { return s.ProductName(); }));
    pair(u"SiteEnvironment"_s, ofSite([](const DvSite& s) { return s.SiteEnvironment(); }));
    pair(u"SiteID"_s, ofSite([](const DvSite& s) { return s.SiteID(); }));
    pair(u"SiteIDChg"_s, ofSite([](const DvSite& s) { return s.SiteIDChg(); }));
    pair(u"SiteReg"_s, ofSite([](const DvSite& s) { return s.SiteReg(); }));

    m_report.WriteHtmlRule();
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
    // Stored only after the section is written, so its own navigation bar above still saw the
    // previous anchor.
    state().SectionAnchor = m_report.SectionFileNames.value(0);
}

// Collects all users into WorkTable, four cells per user (name, ID, address, personal archive),
// sorts the rows by name and prints them with a closing count.
void SystemDoc::WriteUserListSection()
{
    const DvServer& session = m_ctx.session.DvSession;
    const auto users = session.isNull() ? DvResult<DvUserList>(std::unexpected(DvError{})) : session.Users();
    // Stays empty when the session is null or the archive or its ID cannot be read; the archive
    // column is then left blank for every user.
    QString userRoot;
    if (!session.isNull())
        if (auto root = session.GetArchiveByType(1))
            userRoot = root->ArchiveID().value_or(QString());

    titleBar(u"#usrlist"_s, u"Benutzerliste"_s);
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"0"_s;
    if (state().DocRunning)
        WriteSectionNavBar(1, {}, {});
    m_report.ReportFontSize = u"1"_s;
    m_report.WriteHtmlBreak(1);
    m_report.ReportBorder = u"2"_s;
    const char16_t* widths[] = {u"20%", u"10%", u"25%", u"44%"};
    for (int k = 0; k < 4; ++k)
        m_report.colWidth(4, k + 1) = QString::fromUtf16(widths[k]);
    m_report.WriteHtmlTableHead(u" "_s, 4);

    // The reset leaves one empty cell, not zero, which matters for the first resize below.
    WorkTable = FlatTable{QVariant()};
    int count = 0;
    const int total = users ? users->Count().value_or(0) : 0;
    for (int i = 0; i < total; ++i) {
        const auto entry = users->Item(i);
        // The first user sets the size to 4 instead of adding 4 to the single cell left by the
        // reset; adding would give 5 cells and shift every row by one. Later users grow the table
        // to 8, 12 and so on, and their row starts at size minus 4.
        if (count > 0)
            WorkTable.resize(WorkTable.size() + 4);
        else
            WorkTable.resize(4);
        const qsizetype at = WorkTable.size() - 4;
        // An unreadable user keeps its four empty cells and is still counted, so the total matches
        // the collection's count.
        if (entry) {
            WorkTable[at] = entry->Name();
            WorkTable[at + 1] = FormatHexId(entry->ID());
            WorkTable[at + 2] = entry->Address();
            // The path is the root, the user's ID in the same hex form as in the ID column, and a
            // closing backslash.
            if (!userRoot.isEmpty())
                WorkTable[at + 3] = NormalizeUncPath(AddBackslash(AddBackslash(userRoot) + FormatHexId(entry->ID())));
        }
        ++count;
    }
    const QString l = u"left"_s, c = u"center"_s;
    if (count > 0) {
        // Rows are moved as blocks of four cells, compared by the first cell, the name.
        SortWorkTableByText(WorkTable, 0, qint32(WorkTable.size() - 4), true, 4, 0);
        m_report.WriteHtmlRow4(u"Name"_s, u"ID"_s, u"EMail-Adresse"_s, u"Persönliches Archiv"_s, l, c, l, l);
        for (qsizetype r = 0; r + 3 < WorkTable.size(); r += 4)
            m_report.WriteHtmlRow4(HtmlReport::WrapHtmlText(WorkTable[r].toString(), 25), WorkTable[r + 1].toString(),
                                   WorkTable[r + 2].toString(),
                                   HtmlReport::WrapHtmlText(WorkTable[r + 3].toString(), 40), l, c, l, l);
    }
    // Written even without users, where the table has no heading row and shows just "0 Benutzer".
    m_report.WriteHtmlRow4(HtmlMarkup(u"<B>"_s) + (QString::number(count) + u" Benutzer"_s) + HtmlMarkup(u"</B>"_s),
                           QString(), QString(), QString(), l, c, l, l);
    m_report.WriteHtmlTableEnd();
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.WriteHtmlBreak(1);
    m_report.WriteHtmlRule();
    state().SectionAnchor = m_report.SectionFileNames.value(1);
}

// Describes the user of the current session in three blocks: general data, rights by group and
// address card. Without a user the headings, the title and the row for the preferred message type
// still appear, the latter with an empty value.
void SystemDoc::WriteUserDetailsSection()
{
    const DvServer& session = m_ctx.session.DvSession;
    const auto user = session.isNull() ? DvResult<DvUser>(std::unexpected(DvError{})) : session.CurrentUser();

    m_report.ReportBgColor = u"#99CCFF"_s;
    m_report.ReportFontColor = u"#000000"_s;
    m_report.ReportBorder = u"3"_s;
    m_report.ReportFontSize = u"4"_s;
    m_report.WriteHtmlTitleBar((user ? user->Name().value_or(QString()) : QString()) + u" "_s + serverDescription());
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlBreak(1);
    m_report.ReportFontSize = u"3"_s;
    m_report.WriteHtmlBoldTextBar(u"Benutzer Informationen"_s);
    m_report.WriteHtmlBreak(1);
    m_report.ReportFontSize = u"1"_s;
    m_report.colWidth(2, 1) = u"40%"_s;
    m_report.colWidth(2, 2) = u"60%"_s;

    if (user) {
        if (auto id = user->UserID())
            m_report.WriteHtmlPairTable(u"Benutzer ID : "_s, FormatHexId(*id));
        if (auto mail = user->EMail())
            m_report.WriteHtmlPairTable(u"Mailadresse : "_s, *mail);
        // The cast to unsigned keeps a value with its top bit set from printing with a minus sign:
        // -2147483648 becomes 0x80000000.
        if (auto rights = user->Rights())
            m_report.WriteHtmlPairTable(u"Rechte : "_s, u"0x"_s + QString::number(quint32(*rights), 16).toUpper());
    }
    const qint32 backend = m_ctx.session.ServerBackendType;
    // The backend decides which labels apply. For any other backend type the span is empty, and
    // the loop below prints the headings alone.
    const std::span<const RightRow> rows = backend == 1                   ? std::span<const RightRow>(kNetWareRights)
                                           : backend == 0 || backend == 2 ? std::span<const RightRow>(kWindowsRights)
                                                                          : std::span<const RightRow>();
    for (const char16_t* group : kGroups) {
        m_report.ReportFontSize = u"2"_s;
        m_report.WriteHtmlBoldTextBar(QString::fromUtf16(group));
        m_report.ReportFontSize = u"1"_s;
        for (const RightRow& row : rows) {
            // Compares the texts through string views; comparing the pointers would be wrong, as
            // equal literals need not share one address.
            if (std::u16string_view(row.group) != std::u16string_view(group))
                continue;
            // Read again for each row; if that fails, the row is left out rather than shown as
            // "Nein".
            const auto rights = user ? user->Rights() : DvResult<qint32>(std::unexpected(DvError{}));
            if (rights)
                m_report.WriteHtmlPairTable(QString::fromUtf16(row.label), FlagToJaNein(*rights, row.bit, row.invert));
        }
    }

    m_report.WriteHtmlBreak(1);
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlBoldTextBar(u"VCard:"_s);
    m_report.ReportFontSize = u"1"_s;
    m_report.WriteHtmlBreak(1);
    const auto card = user ? user->Address() : DvResult<DvAddressItem>(std::unexpected(DvError{}));
    using Getter = DvResult<QString> (DvAddressItem::*)() const;
    // Pairs each label with its getter, in output order. Only getters that return a text fit this
    // pointer type; the preferred type and the PDA category are numbers and are handled after the
    // loop.
    const std::pair<const char16_t*, Getter> textRows[] = {
        {u"Angezeigter Name : ", &DvAddressItem::DisplayName},
        {u"Name : ", &DvAddressItem::LastName},
        {u"Vorname : ", &DvAddressItem::FirstName},
        {u"Initialen : ", &DvAddressItem::MiddleName},
        {u"Titel : ", &DvAddressItem::Title},
        {u"Begrüßung : ", &DvAddressItem::Salutation},
        {u"Geburtstag : ", &DvAddressItem::Birthday},
        {u"Firma : ", &DvAddressItem::Company},
        {u"Straße : ", &DvAddressItem::Street},
        {u"Ort : ", &DvAddressItem::City},
        {u"PLZ : ", &DvAddressItem::ZipCode},
        {u"Bundesland : ", &DvAddressItem::State},
        {u"Land : ", &DvAddressItem::Country},
        {u"EMail : ", &DvAddressItem::EMail},
        {u"Alternative EMail : ", &DvAddressItem::EMail2},
        {u"Tel. mobil : ", &DvAddressItem::PhoneMobile},
        {u"Tel. geschäftlich : ", &DvAddressItem::PhoneBusiness},
        {u"Tel. privat : ", &DvAddressItem::PhonePrivate},
        {u"Faxnummer : ", &DvAddressItem::Fax},
        {u"Alternative Faxnummer : ", &DvAddressItem::Fax2},
        {u"SMS : ", &DvAddressItem::SMS},
    };
    // A field that cannot be read is skipped, but one that is read as empty still gets its row.
    for (const auto& [label, getter] : textRows)
        if (card)
            if (auto v = ((*card).*getter)())
                m_report.WriteHtmlPairTable(QString::fromUtf16(label), *v);
    // Unlike the other card rows, this one is always written; a failed read or an unknown number
    // leaves its value empty.
    const auto preferred = card ? card->DefaultAddress() : DvResult<qint32>(std::unexpected(DvError{}));
    m_report.WriteHtmlPairTable(u"Vorzugs-Nachrichtentyp : "_s, preferred ? defaultAddressName(*preferred) : QString());
    if (card) {
        if (auto v = card->PDACategory())
            m_report.WriteHtmlPairTable(u"PDA : "_s, QString::number(*v));
        // Notes can span several lines, so they pass through HtmlLines instead of going out as
        // plain text.
        if (auto v = card->Notes())
            m_report.WriteHtmlPairTable(u"Notizen : "_s, HtmlReport::HtmlLines(*v));
        if (auto v = card->Picture())
            m_report.WriteHtmlPairTable(u"Bild : "_s, *v);
    }
    m_report.WriteHtmlRule();
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
}
