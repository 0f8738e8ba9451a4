#include "serverinfo/serverinfo.h"

#include "common/pathtext.h"
#include "dvhost/dvitem.h"

using namespace Qt::StringLiterals;

namespace {

template <typename T>
QString textOf(const DvResult<T>& value)
{
    if (!value)
        return {};
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else
        return QString::number(*value);
}

template <typename Object, typename Member>
QString readText(const DvResult<Object>& object, Member member)
{
    if (!object)
        return {};
    return textOf(std::invoke(member, *object));
}

} // namespace

QString GetBackendTypeName(qint32 code)
{
    switch (code) {
    case 0: return u"0 = Win32"_s;
    case 1: return u"1 = Netware"_s;
    case 2: return u"2 = Linux"_s;
    default: return {};
    }
}

QString GetProductName(qint32 code)
{
    static const QStringList names{u"DvProductFaxLine"_s,   u"DvProductMailLine"_s,  u"DvProductDorvan"_s,
                                   u"DvProductDorvanOne"_s, u"DvProductDorvanPro"_s, u"DvProductDorvanMX"_s,
                                   u"DvProductDorvanDSL"_s, u"DvProductDorvanXL"_s,  u"DvProductDorvanMobile"_s,
                                   u"DvProductDorvanHome"_s};
    if (code >= 1 && code <= names.size())
        return names[code - 1];
    return u"New Product"_s;
}

QString FlagToJaNein(qint32 flags, qint32 mask, bool invert)
{
    const bool holds = ((flags & mask) == mask) != invert;
    return holds ? u"Ja"_s : u"Nein"_s;
}

QList<InfoRow> SiteInformationRows(const DvHostAPI* api, const DvResult<DvSite>& site)
{
    QList<InfoRow> rows;
    rows.append({u"DvHost API"_s, api ? api->ApiName() : QString()});
    rows.append({u"Major Version"_s, api ? QString::number(api->MajorVersion()) : QString()});
    rows.append({u"Minor Version"_s, api ? QString::number(api->MinorVersion()) : QString()});
    rows.append({u"Revision"_s, api ? api->Revision() : QString()});
    rows.append({u"Company"_s, readText(site, &DvSite::Company)});
    // The server rows are read through the site, afresh for each row.
    const auto server = [&site]() -> DvResult<DvServer> {
        if (!site)
            return std::unexpected(site.error());
        return site->Server();
    };
    rows.append({u"BackendDescription"_s, readText(server(), &DvServer::BackendDescription)});
    {
        const auto s = server();
        const auto type = s ? s->BackendType() : DvResult<qint32>(std::unexpected(s.error()));
        rows.append({u"BackendType"_s, type ? GetBackendTypeName(*type) : QString()});
    }
    rows.append({u"Description"_s, readText(server(), &DvServer::Description)});
    rows.append({u"DorvanRoot"_s, readText(server(), &DvServer::DorvanRoot)});
    {
        // Without a server the row stays empty; a product code that cannot be read is no product of the table.
        const auto s = server();
        rows.append({u"Product"_s, s ? GetProductName(s->Product().value_or(0)) : QString()});
    }
    rows.append({u"ProductName"_s, readText(server(), &DvServer::ProductName)});
    rows.append({u"SiteEnvironment"_s, readText(site, &DvSite::SiteEnvironment)});
    rows.append({u"SiteID"_s, readText(site, &DvSite::SiteID)});
    rows.append({u"SiteIDChg"_s, readText(site, &DvSite::SiteIDChg)});
    rows.append({u"SiteReg"_s, readText(site, &DvSite::SiteReg)});
    return rows;
}

const QStringList& UserRightsGroups()
{
    static const QStringList groups{u"Allgemein:"_s, u"Erweitert:"_s, u"Nachrichtenempfang:"_s,
                                    u"Nachrichtenversand:"_s, u"Voreinstellungen:"_s};
    return groups;
}

const QList<UserRightRow>& UserRightsTable()
{
    static const QList<UserRightRow> table{
        {u"Allgemein:", 0x10000000, true, u"Remote Access nutzen", u"Remote Access nutzen"},
        {u"Allgemein:", 0x200, false, u"Archive Eigenschaften", u"Archive-Eigenschaften bearbeiten"},
        {u"Allgemein:", 0x80000, false, u"Vazid Orovizuzur Oduzev nutzen", u"Vazid Orovizuzur Oduzev nutzen"},
        {u"Allgemein:", 0x10000, false, u"Newsgroups nutzen", u"Newsgroups nutzen"},
        {u"Allgemein:", 0x4000, false, u"PGP Verschlüsselung", u"PGP Verschlüsselung"},
        {u"Allgemein:", 0x1000000, false, u"S/Mime-Verschlüsselung nutzen", u"S/Mime-Verschlüsselung nutzen"},
        {u"Allgemein:", 0x2000000, false, u"S/Mime-Signatur nutzen", u"S/Mime-Signatur nutzen"},
        {u"Erweitert:", 0x10, true, u"Konsole-Berechtigung", u"DvHost Administrator"},
        {u"Erweitert:", 0x4, true, u"Aufträge aller Benutzer", u"Aufträge aller Benutzer"},
        {u"Erweitert:", 0x8000, false, u"", u"DFÜ-Verbindung aktivieren"},
        {u"Erweitert:", 0x20000, false, u"", u"Message Identification Services (MIS) anpassen"},
        {u"Erweitert:", 0x40000, true, u"", u"Archive-Zugriffsrechte anpassen"},
        {u"Erweitert:", 0x1000, true, u"Verschieben von Archiven", u"Archives kopieren und verschieben"},
        {u"Erweitert:", 0x4000000, true, u"Ablage-Archives konfigurieren", u"Ablage-Archives konfigurieren"},
        {u"Erweitert:", 0x8000000, false, u"Feeds nutzen", u"Feeds nutzen"},
        {u"Nachrichtenempfang:", 0x2, true, u"Verteilen von Nachrichten", u"Nachrichten manuell verteilen"},
        {u"Nachrichtenempfang:", 0x100, true, u"Identifizierung speichern", u"Absender identifizieren"},
        {u"Nachrichtenempfang:", 0x2000, false, u"Verteilung am Client", u"Verteilregeln erstellen/bearbeiten"},
        {u"Nachrichtenversand:", 0x800, false, u"Versenden von Rundsendungen", u"Rundsendungen versenden"},
        {u"Nachrichtenversand:", 0x200000, false, u"Darf externe Faxe versenden", u"Externe Faxe versenden"},
        {u"Nachrichtenversand:", 0x100000, false, u"Darf externe eMails versenden", u"Externe eMails versenden"},
        {u"Nachrichtenversand:", 0x400000, false, u"Darf externe SMS-Nachrichten versenden",
         u"Externe SMS-Nachrichten versenden"},
        {u"Nachrichtenversand:", 0x800000, false, u"Darf externe DMails versenden", u"Externe DMails versenden"},
        {u"Voreinstellungen:", 0x80, true, u"Öffentliche Benutzerdaten", u"Öffentliche Benutzerdaten"},
        {u"Voreinstellungen:", 0x40, true, u"Kostenschlüssel mitwählen", u"Kostenschlüssel mitwählen"},
    };
    return table;
}

QString TrusteesText(qint32 rights) { return u"0x"_s + QString::number(quint32(rights), 16).toUpper(); }

QString PreferredTypeText(qint32 code)
{
    static const QStringList names{u"Fax"_s, u"AltFax"_s, u"EMail"_s, u"VoiceMail"_s, u"SMS"_s};
    return code >= 0 && code < names.size() ? names[code] : QString();
}

QList<InfoRow> UserRightsRows(const DvResult<qint32>& rights, qint32 backendType)
{
    QList<InfoRow> rows;
    for (const QString& group : UserRightsGroups()) {
        rows.append({group, {}});
        if (backendType != 0 && backendType != 1 && backendType != 2)
            continue;
        for (const UserRightRow& r : UserRightsTable()) {
            if (r.group != group)
                continue;
            const QStringView label = backendType == 1 ? r.netWare : r.windows;
            if (label.isEmpty())
                continue;
            rows.append({label.toString(), rights ? FlagToJaNein(*rights, qint32(r.bit), !r.jaWhenSet) : QString()});
        }
    }
    return rows;
}

QList<InfoRow> UserCardRows(const DvResult<DvAddressItem>& card)
{
    using A = DvAddressItem;
    QList<InfoRow> rows{{u"VCard:"_s, {}}};
    const auto add = [&rows, &card](const QString& label, auto member) {
        rows.append({label, readText(card, member)});
    };
    add(u"VCard.Address"_s, &A::Address);
    add(u"VCard.AltEMail"_s, &A::EMail2);
    add(u"VCard.AltFaxnumber"_s, &A::Fax2);
    {
        QString count;
        if (card)
            if (const auto attachments = card->Attachments())
                count = textOf(attachments->Count());
        rows.append({u"VCard.Attachments.Count"_s, count});
    }
    add(u"VCard.Birthday"_s, &A::Birthday);
    add(u"VCard.Category"_s, &A::Category);
    add(u"VCard.City"_s, &A::City);
    add(u"VCard.Company"_s, &A::Company);
    add(u"VCard.Country"_s, &A::Country);
    add(u"VCard.DisplayName"_s, &A::DisplayName);
    add(u"VCard.EMail"_s, &A::EMail);
    add(u"VCard.Faxnumber"_s, &A::Fax);
    add(u"VCard.FirstName"_s, &A::FirstName);
    add(u"VCard.LastName"_s, &A::LastName);
    add(u"VCard.MiddleInitial"_s, &A::MiddleName);
    add(u"VCard.Notes"_s, &A::Notes);
    add(u"VCard.PDACategory"_s, &A::PDACategory);
    add(u"VCard.PhoneMobile"_s, &A::PhoneMobile);
    add(u"VCard.PhoneOffice"_s, &A::PhoneBusiness);
    add(u"VCard.PhonePrivate"_s, &A::PhonePrivate);
    add(u"VCard.Picture"_s, &A::Picture);
    {
        const auto code = card ? card->DefaultAddress() : DvResult<qint32>(std::unexpected(card.error()));
        rows.append({u"VCard.PreferredType"_s, code ? PreferredTypeText(*code) : QString()});
    }
    add(u"VCard.Salutation"_s, &A::Salutation);
    add(u"VCard.SMSNumber"_s, &A::SMS);
    add(u"VCard.State"_s, &A::State);
    add(u"VCard.Street"_s, &A::Street);
    add(u"VCard.Subject"_s, &A::Subject);
    add(u"VCard.Title"_s, &A::Title);
    add(u"VCard.Type"_s, &A::ItemKind);
    add(u"VCard.VoiceBox"_s, &A::VoiceBox);
    add(u"VCard.WebSite"_s, &A::WebSite);
    add(u"VCard.ZipCode"_s, &A::ZipCode);
    return rows;
}

QList<InfoRow> UserInformationRows(const DvResult<DvUser>& user, qint32 backendType)
{
    QList<InfoRow> rows;
    rows.append({u"Name"_s, readText(user, &DvUser::Name)});
    {
        const auto id = user ? user->UserID() : DvResult<qint32>(std::unexpected(user.error()));
        rows.append({u"ID"_s, id ? FormatHexId(*id) : QString()});
    }
    rows.append({u"Mailaddress"_s, readText(user, &DvUser::EMail)});
    const auto rights = user ? user->Rights() : DvResult<qint32>(std::unexpected(user.error()));
    rows.append({u"Trustees"_s, rights ? TrusteesText(*rights) : QString()});
    rows.append(UserRightsRows(rights, backendType));
    rows.append(UserCardRows(user ? user->Address() : DvResult<DvAddressItem>(std::unexpected(user.error()))));
    return rows;
}
