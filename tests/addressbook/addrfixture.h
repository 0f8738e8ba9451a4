/*
 * Fills address archives of a demo session with cards and reads them back as lists of AddrRecord
 * that a test can compare whole. addCard turns record positions into setter calls; cardsOf goes
 * back through AddrRecordFromCard, while storedCardsOf asks each getter itself. Both readers sort
 * by display name, so a result does not depend on the order in which the archive lists its items.
 * AddrFixture holds the session all of this runs in: SetUp has to log on before book can create an
 * archive, and every export path it sets leads into one temporary directory.
 */
#pragma once
// A demo server with empty address archives to fill, and the cards they hold read back as records.
#include "common/addressformats.h"
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "platform/text/cp1252.h"
#include "platform/ui/scriptedui.h"
#include "python_reader.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <gtest/gtest.h>

#include "demo_session.h"
#include "dvresult_assert.h"
#include "qstring_print.h"

namespace addrtest {

/** The card every round trip starts from: quotes, separators, a line break, umlauts, € and a non-date birthday. */
inline AddrRecord richCard()
{
    AddrRecord r;
    // The position in this array is the record index that addCard reads, so inserting or moving a
    // value shifts all that follow. Index 23 stays empty here because the category is filled in
    // below as a bit string.
    const char* values[26] = {"Müller, \"Hans\"; GmbH",
                              "+49 30 1",
                              "Müller",
                              "Hans",
                              "H.",
                              "Herr",
                              "Dr.",
                              "kein Datum",
                              "Firma; & Söhne",
                              "Hauptstraße 1",
                              "10115",
                              "Berlin",
                              "Deutschland",
                              "BE",
                              "http://example.invalid/a=b",
                              "030 2",
                              "030 3",
                              "0171 4",
                              "030 5",
                              "hans@example.invalid",
                              "99",
                              "0171 6",
                              "Notiz 10 €",
                              "",
                              "h2@example.invalid",
                              "3"};
    for (int i = 0; i < 26; ++i)
        r[i] = QString::fromUtf8(values[i]);
    // 0x8005 sets bits 0, 2 and 15, so both the lowest and the highest of the sixteen bits that
    // addCard reads are covered.
    r[AddrField::Category] = FlagsToBitString(0x8005);
    return r;
}

/** Writes a card member by member, so the fixture does not depend on the importer. */
inline void addCard(const DvArchive& archive, const AddrRecord& r, const QString& notes = {})
{
    // Callers wrap addCard in ASSERT_NO_FATAL_FAILURE, because a fatal assertion ends only the
    // function it stands in and the test would otherwise go on with a half-written card.
    auto item = archive.CreateItem(DvKind::Address);
    ASSERT_OK(item);
    auto c = item->AsAddressItem();
    ASSERT_OK(c);
    ASSERT_OK(c->SetSubject(r[0]));
    ASSERT_OK(c->SetDisplayName(r[0]));
    ASSERT_OK(c->SetFax(r[1]));
    ASSERT_OK(c->SetLastName(r[2]));
    ASSERT_OK(c->SetFirstName(r[3]));
    ASSERT_OK(c->SetMiddleName(r[4]));
    ASSERT_OK(c->SetSalutation(r[5]));
    ASSERT_OK(c->SetTitle(r[6]));
    ASSERT_OK(c->SetBirthday(r[7]));
    ASSERT_OK(c->SetCompany(r[8]));
    ASSERT_OK(c->SetStreet(r[9]));
    ASSERT_OK(c->SetZipCode(r[10]));
    ASSERT_OK(c->SetCity(r[11]));
    ASSERT_OK(c->SetCountry(r[12]));
    ASSERT_OK(c->SetState(r[13]));
    ASSERT_OK(c->SetWebSite(r[14]));
    ASSERT_OK(c->SetPhoneBusiness(r[15]));
    ASSERT_OK(c->SetPhonePrivate(r[16]));
    ASSERT_OK(c->SetPhoneMobile(r[17]));
    ASSERT_OK(c->SetFax2(r[18]));
    ASSERT_OK(c->SetEMail(r[19]));
    ASSERT_OK(c->SetVoiceBox(r[20]));
    ASSERT_OK(c->SetSMS(r[21]));
    // Non-empty notes replace the record's own text, which lets a test store line breaks. Passing
    // an empty string means "use r[22]", not "store empty notes".
    ASSERT_OK(c->SetNotes(notes.isEmpty() ? r[22] : notes));
    // Turns the comma-separated bit string back into a number: the entry at position n stands for
    // 1 << n, so "1,0,1" gives 1 + 4 = 5. value() yields an empty string past the end, so a short
    // or empty category simply leaves the remaining bits at 0.
    qint32 flags = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (r[23].split(u',').value(bit) == u"1")
            flags |= 1 << bit;
    ASSERT_OK(c->SetCategory(flags));
    ASSERT_OK(c->SetEMail2(r[24]));
    // toInt gives 0 for an empty text, so a record without a PDA category stores 0.
    ASSERT_OK(c->SetPDACategory(r[25].toInt()));
    ASSERT_OK(c->Save());
}

/** The archive's cards as records, sorted by display name. */
inline QList<AddrRecord> cardsOf(const DvArchive& archive)
{
    // Failures are not reported here: an unreadable list gives an empty result and an unreadable
    // item is left out. A test should therefore check the size before it indexes.
    QList<AddrRecord> out;
    auto items = archive.Items(DvFilter::AddressesOnly);
    if (!items)
        return out;
    for (int i = 0; i < items->Count(); ++i) {
        auto it = items->Item(i);
        if (!it)
            continue;
        auto c = it->AsAddressItem();
        if (c)
            out << AddrRecordFromCard(*c);
    }
    std::stable_sort(out.begin(), out.end(), [](const AddrRecord& a, const AddrRecord& b) { return a[0] < b[0]; });
    return out;
}

/** The archive's cards with their texts as stored (line breaks kept), sorted by display name. */
inline QList<AddrRecord> storedCardsOf(const DvArchive& archive)
{
    using Text = DvResult<QString> (DvAddressItem::*)() const;
    // Pairs each text field with the getter that fills it. Category and PDACategory are absent
    // because they are numbers and need converting below; a text field missing from this table
    // would come back empty.
    const std::pair<int, Text> texts[] = {
        {AddrField::DisplayName, &DvAddressItem::DisplayName},
        {AddrField::Fax, &DvAddressItem::Fax},
        {AddrField::LastName, &DvAddressItem::LastName},
        {AddrField::FirstName, &DvAddressItem::FirstName},
        {AddrField::MiddleName, &DvAddressItem::MiddleName},
        {AddrField::Salutation, &DvAddressItem::Salutation},
        {AddrField::Title, &DvAddressItem::Title},
        {AddrField::Birthday, &DvAddressItem::Birthday},
        {AddrField::Company, &DvAddressItem::Company},
        {AddrField::Street, &DvAddressItem::Street},
        {AddrField::ZipCode, &DvAddressItem::ZipCode},
        {AddrField::City, &DvAddressItem::City},
        {AddrField::Country, &DvAddressItem::Country},
        {AddrField::State, &DvAddressItem::State},
        {AddrField::WebSite, &DvAddressItem::WebSite},
        {AddrField::PhoneBusiness, &DvAddressItem::PhoneBusiness},
        {AddrField::PhonePrivate, &DvAddressItem::PhonePrivate},
        {AddrField::PhoneMobile, &DvAddressItem::PhoneMobile},
        {AddrField::Fax2, &DvAddressItem::Fax2},
        {AddrField::EMail, &DvAddressItem::EMail},
        {AddrField::VoiceBox, &DvAddressItem::VoiceBox},
        {AddrField::SMS, &DvAddressItem::SMS},
        {AddrField::Notes, &DvAddressItem::Notes},
        {AddrField::EMail2, &DvAddressItem::EMail2},
    };
    QList<AddrRecord> out;
    auto items = archive.Items(DvFilter::AddressesOnly);
    if (!items)
        return out;
    for (int i = 0; i < items->Count(); ++i) {
        auto it = items->Item(i);
        if (!it)
            continue;
        auto c = it->AsAddressItem();
        if (!c)
            continue;
        AddrRecord r;
        // A getter that fails leaves "?" in its field, which a comparison can tell from a field
        // that is merely empty.
        for (const auto& [field, get] : texts)
            r[field] = ((*c).*get)().value_or(QStringLiteral("?"));
        // Unlike the texts, a failed read of the two numbers falls back to 0 and so looks like an
        // unset value.
        r[AddrField::Category] = FlagsToBitString(c->Category().value_or(0));
        r[AddrField::PDACategory] = QString::number(c->PDACategory().value_or(0));
        out << r;
    }
    // QString's < compares code units, so capitals come before small letters: "Müller" sorts
    // before "anna". Cards of equal name keep the order of the archive.
    std::stable_sort(out.begin(), out.end(), [](const AddrRecord& a, const AddrRecord& b) { return a[0] < b[0]; });
    return out;
}

/** Logged on as the administrator; `book(name)` makes an empty archive below the root. */
class AddrFixture : public ::testing::Test
{
protected:
    // Declared before demo and therefore destroyed after it, as is ui; logOn is handed both.
    AppContext ctx;
    ScriptedUi ui;
    DemoSession demo;
    QTemporaryDir out;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(demo.logOn(ctx, &ui));
        ctx.session.UserRights = 0x10;
        ctx.settings.CSVAddressForm = "Adressbuch.csv";
        ctx.settings.ExcelAddressForm = "Adressbuch.xls";
        ctx.settings.GWAddressForm = "Adressbuch.nab";
        // Going through pointers sets all four paths in one loop. VCF gets a path but no file
        // name, since that export writes one file per card.
        for (QString* p : {&ctx.settings.CSVAddressPath, &ctx.settings.ExcelAddressPath, &ctx.settings.GWAddressPath,
                           &ctx.settings.VCFAddressPath})
            *p = out.path();
    }

    // Without a parent the archive is created below the session's archive of type 0. The method
    // returns a value, so it cannot use fatal assertions; a failed creation is recorded as a test
    // failure and gives back a null DvArchive.
    DvArchive book(const QString& name, const DvArchive& parent = {})
    {
        DvArchive holder = parent;
        if (holder.isNull())
            holder = ctx.session.DvSession.GetArchiveByType(0).value_or(DvArchive());
        auto made = holder.CreateSubArchive(name);
        EXPECT_TRUE(made.has_value()) << name.toStdString();
        if (!made)
            return {};
        // The display name ends before the first brace: "Post{7}" is shown as "Post", and a name
        // without a brace is kept whole.
        made->SetDisplayName(name.left(name.indexOf(u'{') < 0 ? name.size() : name.indexOf(u'{')));
        EXPECT_TRUE(made->Save().has_value());
        return *made;
    }

    static QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }
};

} // namespace addrtest
