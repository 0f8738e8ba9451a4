/*
 * Checks how one stored archive entry is turned into labelled rows, and how those rows end up on
 * an HTML page. A test saves an entry through the fixture, may change it through its typed views
 * and save it again, and then asks for the property rows or the internal rows by record number.
 * Labels, values and their order are compared exactly, down to single blanks. The page tests at
 * the end send entries through an HtmlReport into a file and read it back as text or through a
 * headless browser.
 */
#include "reports/messagedoc.h"

#include "common/pathtext.h"
#include "common/rights.h"
#include "reports/htmlreport.h"

#include "headless_chromium.h"
#include "recording_errorlog.h"
#include "stored_entries.h"

#include "../properties/props_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

// gtest finds this function through the namespace of its argument, so it must stay outside the
// anonymous namespace below. A failed comparison then shows label, value and title mark in
// readable form.
inline void PrintTo(const MsgDocRow& r, std::ostream* os)
{
    *os << '{' << r.label.toStdString() << " | " << r.value.toStdString() << (r.title ? " | title" : "") << '}';
}

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

struct MsgDoc : PropsFixture
{
    // Both helpers go by record number and not by the object passed in, so a change that has not
    // been saved does not show in the rows.
    MsgDocRows props(const DvItem& item) const { return ItemPropertyRows(ctx, box, item.RecordNumber()); }
    MsgDocRows internals(const DvItem& item) const { return InternalRows(ctx, box, item.RecordNumber(), sendStatus); }

    /** A saved entry, changed through its views and saved again. */
    DvItem edited(DvItem item, const std::function<void(DvItem&)>& edit)
    {
        // The item is a copy of the handle passed in; callers have to go on with the returned one.
        // A failed save is reported but does not stop the test.
        edit(item);
        EXPECT_TRUE(item.Save().has_value());
        return item;
    }

    static QStringList labels(const MsgDocRows& rows)
    {
        QStringList out;
        for (const MsgDocRow& r : rows)
            out << r.label;
        return out;
    }
    /** The value of the first row with the label, or "<none>". */
    static QString value(const MsgDocRows& rows, const QString& label)
    {
        // Labels can repeat, above all the empty one of continuation rows, so only the first match
        // counts. The marker text tells a missing row from one with an empty value.
        for (const MsgDocRow& r : rows)
            if (r.label == label)
                return r.value;
        return S("<none>");
    }
    /** The rows from the one labelled label on, count of them. */
    static MsgDocRows from(const MsgDocRows& rows, const QString& label, qsizetype count)
    {
        // A count that runs past the end is cut to the rows that exist. Tests use this to show
        // that nothing follows a block, by asking for more rows than they expect.
        return rows.mid(labels(rows).indexOf(label), count);
    }
};

TEST_F(MsgDoc, TypeRowAndRowsOfEachKind)
{
    // The rows that several kinds share are put together here, in the order in which they must
    // appear.
    const QStringList head{S("Typ"), S("Physische Größe"), S("Betreff"), S("Datum")};
    const QStringList owner{S("Verteilerkennung"), S("Erzeuger"), S("Besitzer")};
    const QStringList message = head + QStringList{S("Priorität"), S("Status"), S("Von"), S("An")} + owner;
    struct Case
    {
        const char* name;
        int kind;
        // These are set one by one after a first save, and the entry is then saved again.
        QList<std::pair<quint32, DvValue>> fields;
        const char* type;
        // An empty list means that only the type row is compared.
        QStringList labels;
    };
    // The type row joins a type name, two blanks and Intern or Extern. For e-mails, status and
    // document type fields can refine the name: 1072 gives a document, 1068 a note. If two of them
    // apply, the later test wins, as with 1068 and the extended type 2. A fax with the same 1072
    // keeps its name.
    const Case cases[] = {
        {"e-mail",
         DvKind::EMail,
         {},
         "DvEMailItem  Intern",
         head + QStringList{S("Priorität"), S("Status"), S("Von"), S("An"), S("Cc"), S("Bcc")} + owner
             + QStringList{S("Attachments")}},
        {"document",
         DvKind::EMail,
         {{DvFld::FldSendStatus, DvValue::fromInt(1072)}},
         "DvDocument  Intern",
         head + QStringList{S("Priorität"), S("Status"), S("Von"), S("An"), S("Cc"), S("Bcc")} + owner
             + QStringList{S("Attachments")}},
        {"note", DvKind::EMail, {{DvFld::FldDocType, DvValue::fromInt(1068)}}, "DvNote  Intern", {}},
        {"last test decides",
         DvKind::EMail,
         {{DvFld::FldDocType, DvValue::fromInt(1068)}, {DvFld::FldExtDocType, DvValue::fromInt(2)}},
         "DvExtDoc  Intern",
         {}},
        {"the store's 72 stays an e-mail",
         DvKind::EMail,
         {{DvFld::FldSendStatus, DvValue::fromInt(72)}},
         "DvEMailItem  Intern",
         {}},
        {"fax is never refined",
         DvKind::Fax,
         {{DvFld::FldSendStatus, DvValue::fromInt(1072)}},
         "DvFaxItem  Intern",
         message + QStringList{S("Seiten")}},
        {"external sms", DvKind::Sms, {{DvFld::FldExternal, DvValue::fromBool(true)}}, "DvSMSItem  Extern", message},
        {"voice", DvKind::Voice, {}, "DvVoiceItem  Intern", message + QStringList{S("Attachments")}},
        {"dmail", DvKind::DMail, {}, "DvDMailItem  Intern", message + QStringList{S("Attachments")}},
        {"video", DvKind::Video, {}, "DvVideoItem  Intern", message + QStringList{S("Attachments")}},
        {"tv", DvKind::Tv, {}, "DvTVProgramItem  Intern", message},
        {"link without size",
         DvKind::Link,
         {{0xC000F010, DvValue::fromText(S("/srv/a&b.pdf"))}},
         "DvLinkItem  Intern",
         {S("Typ"), S("Betreff"), S("Datum"), S("Status"), S("Erzeuger"), S("Besitzer"), S("Verknüpfung")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is saved bare first, so each kind starts from the same state and the case's
        // fields are the only difference.
        const MsgDocRows rows = props(edited(save(c.kind, {}), [&](DvItem& i) {
            for (const auto& [id, v] : c.fields)
                EXPECT_TRUE(i.SetField(id, v).has_value()) << std::hex << id;
        }));
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows[0], (MsgDocRow{S("Typ"), S(c.type), false}));
        if (!c.labels.isEmpty()) {
            // The whole list is compared, so an extra row or a changed order fails as well as a
            // missing one.
            EXPECT_EQ(labels(rows), c.labels);
        }
    }
    // The table compares labels only, so the link target is checked here. The ampersand is still
    // plain, as rows hold raw text and escaping is left to the report.
    EXPECT_EQ(value(props(save(DvKind::Link, {{0xC000F010, DvValue::fromText(S("/srv/a&b.pdf"))}})), S("Verknüpfung")),
              S("/srv/a&b.pdf"));

    // An entry that cannot be opened: the type row alone.
    EXPECT_EQ(ItemPropertyRows(ctx, box, 4711), (MsgDocRows{{S("Typ"), S("DvUnknownItem  Intern"), false}}));
}

TEST_F(MsgDoc, LinkedEntryAndPhysicalSize)
{
    const DvItem linked = save(DvKind::Sms, {{DvFld::FldLinkFlags, DvValue::fromInt(1)}});
    MsgDocRows rows = props(linked);
    // The link mark stands in the gap between the two blanks that an unlinked entry shows.
    EXPECT_EQ(rows[0].value, S("DvSMSItem (Verknüpfung) Intern"));
    // A linked entry gets an extra row with the archive's path, which moves the size from second
    // to third place. Here the link leads to the same archive.
    EXPECT_EQ(rows[1], (MsgDocRow{S("Verknüpft mit Archiv"), box.FullPath().value(), false}));
    EXPECT_EQ(rows[2].label, S("Physische Größe"));
    EXPECT_FALSE(rows[2].value.isEmpty());

    const DvItem mail = save(DvKind::EMail, {});
    // Makes sure that the unit below comes from the big file and not from the mail itself.
    EXPECT_FALSE(value(props(mail), S("Physische Größe")).contains(S("GB")));
    // A sparse file beside the data file, named like it: the sum is 64-bit.
    QFile big(mail.Field(DvFld::FldFilePath)->toText() + S(".$99"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 3 shifted left by 30 is 3221225472 bytes, more than a signed 32-bit number holds; the LL
    // suffix keeps the shift itself from overflowing. The few KB of the mail disappear in the
    // three decimals, which leaves 3,000 GB.
    ASSERT_TRUE(big.resize(3LL << 30));
    big.close();
    EXPECT_EQ(value(props(mail), S("Physische Größe")), S("3,000 GB"));
}

TEST_F(MsgDoc, LinkedEntryInAnotherArchive)
{
    // The linked content is 2048 bytes long, shown as 2,000 KB with a decimal comma. The size must
    // come from the files in the other archive, not from those of this one.
    const auto [linked, other] = linkedEntry(2048);
    EXPECT_EQ(props(linked).mid(0, 3), (MsgDocRows{{S("Typ"), S("DvEMailItem (Verknüpfung) Intern"), false},
                                                   {S("Verknüpft mit Archiv"), other.FullPath().value(), false},
                                                   {S("Physische Größe"), S("2,000 KB"), false}}));
    // This archive's entry of the same number still sums its own files, about 5 KB.
    const MsgDocRows alike = ItemPropertyRows(ctx, box, linked.RecordNumber() - 1);
    // Reading with value() gives a default row when the index is out of range, so a short list
    // fails the check instead of ending the run.
    EXPECT_EQ(alike.value(0).value, S("DvEMailItem  Intern"));
    EXPECT_EQ(alike.value(1).label, S("Physische Größe"));
    EXPECT_TRUE(alike.value(1).value.startsWith(S("5,"))) << alike.value(1).value.toStdString();
}

TEST_F(MsgDoc, KindsWithoutRowsGetTheHeaderRowsOnly)
{
    const DvItem zero = save(DvKind::EMail, {});
    // The kind is changed in the store after saving, so only a read by record number sees it.
    ASSERT_TRUE(SetStoredKind(srv, box, zero.RecordNumber(), 0));
    // The external mark is kept when the kind is not known, so the type row still says Extern.
    const DvItem unknown = save(DvKind::Sms, {{DvFld::FldExternal, DvValue::fromBool(true)}});
    ASSERT_TRUE(SetStoredKind(srv, box, unknown.RecordNumber(), 200));
    const qint64 dfml =
        AddRecordWithoutIndex(srv, box, 2072, {{DvFld::FldSubject, DvValue::fromText(S("F"))}}, S("F1.001"));
    // Without a record number there would be nothing to ask rows for, so the test stops here.
    ASSERT_NE(dfml, 0);
    const std::pair<qint64, const char*> cases[] = {{zero.RecordNumber(), "DvUnknownItem  Intern"},
                                                    {unknown.RecordNumber(), "DvUnknownItem  Extern"},
                                                    {dfml, "DvDFML  Intern"}};
    for (const auto& [key, type] : cases) {
        SCOPED_TRACE(type);
        const MsgDocRows rows = ItemPropertyRows(ctx, box, key);
        // These kinds do not even get the subject row, although one of the records has a subject.
        EXPECT_EQ(labels(rows), (QStringList{S("Typ"), S("Physische Größe")}));
        EXPECT_EQ(rows.value(0).value, S(type));
    }
}

TEST_F(MsgDoc, MessageRows)
{
    // The status 256 + 8 has two bits set and gives two words in one row. The first recipient has
    // a display name and the others have none, and there are two attachments to list.
    const DvItem mail =
        save(DvKind::EMail,
             {{DvFld::FldSender, DvValue::fromText(S("a@x"))},
              {DvFld::FldSRFromDisplay, DvValue::fromText(S("Anna"))},
              {DvFld::FldPriority, DvValue::fromInt(2)},
              {DvFld::FldStatus, DvValue::fromInt(256 + 8)},
              {DvFld::FldCreator, DvValue::fromInt(-1)},
              {DvFld::FldRecipient,
               DvValue::fromTable(table({{S("t1@x"), S("T1")}, {S("t2@x"), S("")}, {S("t3@x"), S("")}}))}},
             {{S("k.txt"), 10}, {S("l.txt"), 20}});
    const MsgDocRows rows = props(mail);
    // The sender's display name follows the address in brackets, while the recipients are listed
    // by address alone, even the one with a name. Empty Cc and Bcc rows stay in place.
    EXPECT_EQ(from(rows, S("Priorität"), 8),
              (MsgDocRows{{S("Priorität"), S("Hoch"), false},
                          {S("Status"), S("Gelesen, Empfangen"), false},
                          {S("Von"), S("a@x (Anna)"), false},
                          {S("An"), S("t1@x; t2@x; t3@x"), false},
                          {S("Cc"), S(""), false},
                          {S("Bcc"), S(""), false},
                          {S("Verteilerkennung"), S(""), false},
                          {S("Erzeuger"), GetUserNameById(ctx.session.DvSession, -1), false}}));
    // The first row holds the count, and the names follow under empty labels. Four rows are asked
    // for and three expected, so nothing may come after the last name.
    EXPECT_EQ(from(rows, S("Attachments"), 4),
              (MsgDocRows{{S("Attachments"), S("2"), false}, {S(""), S("k.txt"), false}, {S(""), S("l.txt"), false}}));
    // Without a display name there are no brackets either.
    EXPECT_EQ(value(props(save(DvKind::EMail, {{DvFld::FldSender, DvValue::fromText(S("a@x"))}})), S("Von")), S("a@x"));

    // The field form of "An": the receiver text, else the recipient list.
    const DvValue list = DvValue::fromTable(table({{S("+49 1"), S("")}}));
    // An SMS with only a recipient list falls back to that list. With both fields set, as in the
    // next check, the receiver text wins, and with neither the row is there but empty.
    EXPECT_EQ(value(props(save(DvKind::Sms, {{DvFld::FldRecipient, list}})), S("An")), S("+49 1"));
    EXPECT_EQ(value(props(save(DvKind::Sms,
                               {{DvFld::FldReceiver, DvValue::fromText(S("Bernd"))}, {DvFld::FldRecipient, list}})),
                    S("An")),
              S("Bernd"));
    EXPECT_EQ(value(props(save(DvKind::Task, {})), S("An")), S(""));

    const MsgDocRows voice = props(save(DvKind::Voice, {}));
    // The count row appears even without attachments, with a plain 0.
    EXPECT_EQ(voice.last(), (MsgDocRow{S("Attachments"), S("0"), false}));
    const MsgDocRows fax = props(save(DvKind::Fax, {{DvFld::FldPages, DvValue::fromInt(3)}}));
    EXPECT_EQ(fax.last(), (MsgDocRow{S("Seiten"), S("3"), false}));

    const DvItem dmail = edited(save(DvKind::DMail, {}),
                                [](DvItem& i) { EXPECT_TRUE(i.AsEMailItem()->To()->Add(S("bernd")).has_value()); });
    // The expected text comes from the entry's own view, so the row and the view have to agree
    // whatever form the recipient takes.
    const auto recipientText = dmail.AsEMailItem()->RecipientText();
    ASSERT_TRUE(recipientText.has_value());
    EXPECT_EQ(value(props(dmail), S("An")), *recipientText);
}

TEST_F(MsgDoc, AddressCardRows)
{
    const DvItem card = edited(save(DvKind::Address, {{DvFld::FldEMail2, DvValue::fromText(S("z@x"))}},
                                    {{S("foto.jpg"), 10}, {S("zwei.jpg"), 10}}),
                               [](DvItem& i) {
                                   auto c = i.AsAddressItem();
                                   EXPECT_TRUE(c->SetLastName(S("Muster")).has_value());
                                   // Two bits stand for two categories. The first name takes the
                                   // labelled row and the next one a row with an empty label.
                                   EXPECT_TRUE(c->SetCategory(1 | 64).has_value());
                               });
    const MsgDocRows rows = props(card);
    // A title row has an empty value and the flag set; the flag is what tells it from a field that
    // is merely empty.
    EXPECT_EQ(from(rows, S("Person"), 1), (MsgDocRows{{S("Person"), S(""), true}}));
    EXPECT_EQ(value(rows, S("Nachname")), S("Muster"));
    EXPECT_EQ(value(rows, S("2.eMail")), S("z@x"));
    EXPECT_EQ(from(rows, S("Adress-Kategorien"), 3), (MsgDocRows{{S("Adress-Kategorien"), S("Presse"), false},
                                                                 {S(""), S("PLZ Bereich 0"), false},
                                                                 {S("Info"), S(""), true}}));
    // Of the two attachments only the first is named as the photo, and this row closes the card.
    EXPECT_EQ(rows.last(), (MsgDocRow{S("Foto"), S("foto.jpg"), false}));
    // If a title is missing, the cut gives an empty list and value(0) a default row, so the check
    // never reads past the end.
    for (const char* title : {"Anschrift", "Telefon", "Adressen", "Zusatz", "Kategorien"})
        EXPECT_TRUE(from(rows, S(title), 1).value(0).title) << title;

    // A card without categories still has the category row, with an empty value, followed directly
    // by the next title.
    const MsgDocRows bare = props(save(DvKind::Address, {}));
    EXPECT_EQ(from(bare, S("Adress-Kategorien"), 2),
              (MsgDocRows{{S("Adress-Kategorien"), S(""), false}, {S("Info"), S(""), true}}));
    EXPECT_EQ(bare.last().label, S("Info")); // no attachment, no "Foto"
}

TEST_F(MsgDoc, AppointmentRows)
{
    struct Case
    {
        qint32 reminder;
        MsgDocRows rows;
    };
    // A reminder of -1 means none, so the next title follows at once, while 0 is a real reminder
    // of zero minutes. From one hour on, odd minutes are dropped: 90 gives 1 Stunde. 1500 minutes
    // are 1440 + 60, one day and one hour, and 3000 are 2 * 1440 + 120. The trailing blank belongs
    // to the text when no hours follow a day and after minutes.
    const Case reminders[] = {
        {-1, {{S("Erinnerung"), S("Nein"), false}, {S("Optionen"), S(""), true}}},
        {0, {{S("Erinnerung"), S("Ja"), false}, {S(""), S("0 Minuten "), false}}},
        {1, {{S("Erinnerung"), S("Ja"), false}, {S(""), S("1 Minute "), false}}},
        {90, {{S("Erinnerung"), S("Ja"), false}, {S(""), S("1 Stunde"), false}}},
        {1440, {{S("Erinnerung"), S("Ja"), false}, {S(""), S("1 Tag "), false}}},
        {1500, {{S("Erinnerung"), S("Ja"), false}, {S(""), S("1 Tag 1 Stunde"), false}}},
        {3000, {{S("Erinnerung"), S("Ja"), false}, {S(""), S("2 Tage 2 Stunden"), false}}},
    };
    for (const Case& c : reminders) {
        SCOPED_TRACE(c.reminder);
        const DvItem meeting = edited(save(DvKind::Appointment, {}), [&](DvItem& i) {
            EXPECT_TRUE(i.AsCalendarItem()->SetReminder(c.reminder).has_value());
        });
        // Two rows are taken so that the -1 case also shows that no text row stands between the
        // answer and the next title.
        EXPECT_EQ(from(props(meeting), S("Erinnerung"), 2), c.rows);
    }

    const DvItem meeting = edited(save(DvKind::Appointment, {}), [](DvItem& i) {
        auto cal = i.AsCalendarItem();
        EXPECT_TRUE(cal->Attendees()->Add(S("a@x"), S("Anna")).has_value());
        EXPECT_TRUE(cal->Attendees()->Add(S("b@x"), S("Bernd")).has_value());
        auto series = cal->Recurrence();
        // A fatal assertion leaves only this lambda; the entry is still saved by the caller.
        ASSERT_TRUE(series.has_value());
        // The month is counted from 0 in the field and from 1 in the row, so 0 is shown as 1.
        EXPECT_TRUE(series->SetMonthOfYear(0).has_value());
        // 62 is 2 + 4 + 8 + 16 + 32, Monday to Friday with Sunday as bit 1. That exact set is
        // shown as one phrase, with a leading blank, instead of five names.
        EXPECT_TRUE(series->SetDaysOfWeek(62).has_value());
    });
    const MsgDocRows rows = props(meeting);
    // Skips the type and size rows. An appointment has no row for recipients here, as its
    // attendees are listed in their own block further down.
    EXPECT_EQ(labels(rows).mid(2, 8), (QStringList{S("Betreff"), S("Datum"), S("Priorität"), S("Status"), S("Von"),
                                                   S("Erzeuger"), S("Besitzer"), S("Termin")}));
    EXPECT_EQ(value(rows, S("Beginn")), S("")); // unset start
    const MsgDocRows attendees = from(rows, S("Teilnehmer"), 2);
    ASSERT_EQ(attendees.size(), 2);
    EXPECT_EQ(attendees[1].label, S(""));
    // Either the address or the name may end up in the brackets, so both forms are accepted.
    EXPECT_TRUE(attendees[0].value.endsWith(S(" (a@x)")) || attendees[0].value.endsWith(S(" (Anna)")))
        << attendees[0].value.toStdString();
    EXPECT_EQ(value(rows, S("Monat im Jahr")), S("1"));
    EXPECT_EQ(value(rows, S("Tage in der Woche")), S(" Alle Arbeitstage"));
    // Month and weekdays alone do not make a series; the type was never set and still reads as
    // none.
    EXPECT_EQ(value(rows, S("Wiederholung")), S("Nie"));
    EXPECT_EQ(rows.last().label, S("Anzahl der Wiederholungen"));

    const DvItem workdays = edited(save(DvKind::Appointment, {}), [](DvItem& i) {
        // 3 is 1 + 2, Sunday and Monday. Sets other than the working week are listed day by day.
        EXPECT_TRUE(i.AsCalendarItem()->Recurrence()->SetDaysOfWeek(3).has_value());
    });
    EXPECT_EQ(value(props(workdays), S("Tage in der Woche")), S("So, Mo"));
}

TEST_F(MsgDoc, TaskRows)
{
    struct Case
    {
        qint32 minutes;
        const char* text;
    };
    // Below one day the effort is given in hours with decimals: 90 / 60 is 1,5 and 20 / 60 is cut
    // to 15 digits. From 1440 minutes on it is split into days and hours, so 1500 gives one day
    // and one hour. Unlike the reminder, 90 minutes keep their half hour.
    const Case efforts[] = {{0, "0 Stunden"},
                            {60, "1 Stunde"},
                            {90, "1,5 Stunden"},
                            {1440, "1 Tag "},
                            {1500, "1 Tag 1 Stunde"},
                            {3000, "2 Tage 2 Stunden"},
                            {20, "0,333333333333333 Stunden"}};
    for (const Case& c : efforts) {
        SCOPED_TRACE(c.minutes);
        const DvItem task = edited(save(DvKind::Task, {}), [&](DvItem& i) {
            EXPECT_TRUE(i.AsTaskItem()->SetTotalWork(c.minutes).has_value());
            EXPECT_TRUE(i.AsTaskItem()->SetPercentDone(50).has_value());
        });
        const MsgDocRows rows = props(task);
        EXPECT_EQ(value(rows, S("Gesamtaufwand")), S(c.text));
        EXPECT_EQ(value(rows, S("Erledigt")), S("50 %"));
        // A task without a due date keeps the row and leaves the value empty.
        EXPECT_EQ(value(rows, S("Fällig am")), S(""));
        // Five rows are asked for and three expected, so this block has to be the end of the list.
        EXPECT_EQ(from(rows, S("Aufgabe zuweisen an"), 5),
                  (MsgDocRows{{S("Aufgabe zuweisen an"), S(""), true},
                              {S("Aktualisierte Kopie"), S("Nein"), false},
                              {S("Statusbericht bei Erledigung"), S("Nein"), false}}));
    }
}

TEST_F(MsgDoc, InternalRowsDecodeSortAndCut)
{
    const QString ninety(90, QLatin1Char('x'));
    // The two long texts lie on either side of the limit: 90 characters are shown whole, 91 are
    // cut to 90 and get three dots.
    const DvItem mail =
        save(DvKind::EMail,
             {{DvFld::FldSubject, DvValue::fromText(ninety)},
              {DvFld::FldDistributionId, DvValue::fromText(ninety + S("&"))},
              {DvFld::FldStatus, DvValue::fromInt(256 + 8)},
              {DvFld::FldPriority, DvValue::fromInt(2)},
              {DvFld::FldRecipient, DvValue::fromTable(table({{S("a@x"), S("")}, {S("b@x"), S(" Bernd ")}}))}},
             {{S("a.txt"), 5}, {S("b.txt"), 6}, {S("c.txt"), 7}});
    const MsgDocRows rows = internals(mail);
    QStringList sorted = labels(rows);
    // Continuation rows and the attachment rows stay behind the row they belong to and take no
    // part in the sorting, so they are removed before the order is compared.
    sorted.removeAll(QString());
    sorted.removeAll(S("Attachment(s)"));
    QStringList expected = sorted;
    // The rows sort without regard to case. A stable sort keeps labels that differ only in case in
    // the order found, so such pairs cannot fail the check.
    std::ranges::stable_sort(expected, {}, [](const QString& s) { return s.toLower(); });
    EXPECT_EQ(sorted, expected);

    // Labels are the field names as the entry reports them, so the test does not repeat their
    // spelling.
    const auto fieldName = [&](quint32 id) { return mail.Fields()->Item(id)->Name(); };
    EXPECT_EQ(value(rows, fieldName(DvFld::FldSubject)), ninety);
    EXPECT_EQ(value(rows, fieldName(DvFld::FldDistributionId)), ninety + S("..."));
    // 256 + 8 is 264 or 0x108. The words differ from those in the property rows, and the raw
    // number is added in hex.
    EXPECT_EQ(value(rows, fieldName(DvFld::FldStatus)), S("Viewed, Received (0x108)"));
    EXPECT_EQ(value(rows, fieldName(DvFld::FldPriority)), S("Hoch"));
    // A display name is trimmed and put in brackets right after the address, without a blank; an
    // empty one leaves the address alone.
    EXPECT_EQ(value(rows, fieldName(DvFld::FldRecipient)), S("a@x; b@x(Bernd)"));

    // Four rows are the count plus one for each of the three attachments. Only the first
    // attachment row has a label.
    const MsgDocRows attachments = from(rows, S("AttachCount"), 4);
    ASSERT_EQ(attachments.size(), 4);
    EXPECT_EQ(attachments[0].value, S("3"));
    EXPECT_EQ(attachments[1].label, S("Attachment(s)"));
    EXPECT_TRUE(attachments[1].value.startsWith(S("a.txt - Date:")));
    EXPECT_TRUE(attachments[1].value.contains(S("  Size:5  Flags: (0x0)"))) << attachments[1].value.toStdString();
    EXPECT_EQ(attachments[2].label, S(""));
    EXPECT_EQ(attachments[3].label, S(""));
    EXPECT_EQ(value(internals(save(DvKind::Sms, {})), S("AttachCount")), S("0"));
}

TEST_F(MsgDoc, InternalRowsSortUserFieldsByTheirRowLabel)
{
    // The fields are added in the reverse of the expected order. A sort that minds case would also
    // put Zeta first, since capitals come before small letters.
    const DvItem mail = edited(save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("s"))}}), [](DvItem& i) {
        auto user = i.Fields()->UserFields();
        ASSERT_TRUE(user.has_value());
        EXPECT_TRUE(user->Add(S("Zeta"), DvValue::fromText(S("z"))).has_value());
        EXPECT_TRUE(user->Add(S("alpha"), DvValue::fromInt(5)).has_value());
    });
    const MsgDocRows rows = internals(mail);
    const QStringList l = labels(rows);
    // Sorted as "UserField:alpha" and "UserField:Zeta", among the u's, but shown by their own names.
    const qsizetype alpha = l.indexOf(S("alpha"));
    ASSERT_NE(alpha, -1) << l.join(S(",")).toStdString();
    // Checks both neighbours: the user fields come after the s names, and nothing stands between
    // the two.
    EXPECT_LT(l.indexOf(S("Subject")), alpha);
    EXPECT_EQ(l.indexOf(S("Zeta")), alpha + 1);
    EXPECT_EQ(value(rows, S("alpha")), S("5"));
    EXPECT_EQ(value(rows, S("Zeta")), S("z"));
}

TEST_F(MsgDoc, InternalRowsOfCardsTasksAndAppointments)
{
    const MsgDocRows card = internals(save(DvKind::Address, {{DvFld::FldEMail2, DvValue::fromText(S("z@x"))}}));
    // An empty card serves only to look up field names by id.
    const DvItem probe = save(DvKind::Address, {});
    // Both ends of the range are included, which makes 31 fields. Each must have a row even though
    // the card was saved with a value for only one field.
    for (quint32 id = 0xE0008000; id <= 0xE000801E; ++id) {
        const auto field = probe.Fields()->Item(id);
        ASSERT_TRUE(field.has_value()) << std::hex << id;
        EXPECT_TRUE(labels(card).contains(field->Name())) << field->Name().toStdString();
    }
    EXPECT_TRUE(card.contains(MsgDocRow{probe.Fields()->Item(DvFld::FldEMail2)->Name(), S("z@x"), false}));

    const MsgDocRows task = internals(save(DvKind::Task, {}));
    for (const char* label : {"DueTime", "DateCompleted", "KeepUpdatedCopy", "StatusReportOnCompletion", "Resources"})
        EXPECT_TRUE(labels(task).contains(S(label))) << label;
    // "DueTime" sorts among the names beginning with a d, whatever their case.
    const qsizetype due = labels(task).indexOf(S("DueTime"));
    // Only the direct neighbours are compared, and a first or last place has no neighbour on that
    // side.
    EXPECT_TRUE(due == 0 || task[due - 1].label.toLower() <= S("duetime"));
    EXPECT_TRUE(due + 1 == task.size() || task[due + 1].label.toLower() >= S("duetime"));

    const MsgDocRows meeting = internals(save(DvKind::Appointment, {}));
    // The type is shown as a word and not as its number, as in the property rows.
    EXPECT_EQ(value(meeting, S("RecurrenceType")), S("Nie"));
    for (const char* label : {"AllDayEventNoWorkDay", "ShowAs", "RecurrenceNoEndDate", "RecurrenceEndDate",
                              "RecurrenceInterval", "RecurrenceDayOfWeek", "RecurrenceDayOfMonth", "RecurrenceSubType"})
        EXPECT_TRUE(labels(meeting).contains(S(label))) << label;
}

TEST_F(MsgDoc, InternalValueForms)
{
    // The text holds the characters 10 and 65. Each is written as two hex digits, 0A and 41, so an
    // unprintable id stays readable.
    const MsgDocRows rows =
        internals(save(DvKind::Sms, {{0xC000F002, DvValue::fromText(QString(QChar(10)) + QChar(65))},
                                     {DvFld::FldLinkFlags, DvValue::fromInt(-1)}}));
    EXPECT_EQ(value(rows, S("MsgId")), S("0x0A41"));
    // The flags are shown as an unsigned 32-bit number, so -1 has all bits set and gives eight F
    // digits.
    EXPECT_EQ(value(rows, S("Flags")), S("0xFFFFFFFF"));
}

class MsgDocPage : public MsgDoc
{
protected:
    QString write(const QList<DvItem>& items, bool extended)
    {
        // Every call uses the same name, and the report is opened with the argument that replaces
        // a file without asking, so a second page in one test overwrites the first.
        const QString file = m_dir.filePath(S("doc.htm"));
        HtmlReport report;
        report.env.today = QDate(2026, 12, 14);
        report.SetReportStyleDefaults();
        EXPECT_TRUE(report.OpenHtmlReport(file, true, HtmlReport::Documentation, true));
        // All items go one after another into the same open report; read the file only after it
        // has been closed.
        for (const DvItem& item : items)
            WriteMessageDocumentation(ctx, report, box, item.RecordNumber(), extended);
        report.CloseHtmlReport(false);
        return file;
    }
    static QString read(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Latin-1 turns each byte into one character, so no byte is lost or rejected while
        // searching for text.
        return QString::fromLatin1(f.readAll());
    }
    QTemporaryDir m_dir;
};

TEST_F(MsgDocPage, ExtendedPartsOnlyWhenAsked)
{
    // Mail and task carry the same header text, so that only the kind can make the difference
    // between them.
    const DvItem mail = save(DvKind::EMail, {{DvFld::FldSmtpHeader, DvValue::fromText(S("From: x\r\nTo: y"))}});
    const DvItem task = save(DvKind::Task, {{DvFld::FldSmtpHeader, DvValue::fromText(S("From: x\r\nTo: y"))}});
    const DvItem bare = save(DvKind::EMail, {});

    QString page = read(write({mail}, false));
    EXPECT_TRUE(page.contains(S("Eigenschaften")));
    EXPECT_FALSE(page.contains(S("Internals")));
    EXPECT_FALSE(page.contains(S("SMTP Header")));
    // One rule for one entry; the extended parts would not go unnoticed in the plain form.
    EXPECT_EQ(page.count(S("<HR ")), 1);

    page = read(write({mail}, true));
    // The line end inside the header becomes a break tag, while the rest is treated as text.
    EXPECT_TRUE(page.contains(S("From: x<BR>To: y")));
    EXPECT_TRUE(page.contains(S("Internals")));
    // The header part needs both an e-mail and a header text: the task fails the first condition,
    // the bare mail the second. The internal rows appear for both.
    for (const DvItem& other : {task, bare}) {
        page = read(write({other}, true));
        EXPECT_FALSE(page.contains(S("SMTP Header")));
        EXPECT_TRUE(page.contains(S("Internals")));
    }
}

TEST_F(MsgDocPage, DataShowsAsTextInABrowser)
{
    RecordingErrorLog errorLog;
    // If the script ran, it would change the page title, which the DOM check below would notice.
    // The rest of the text tests ampersand, quotes, umlauts and characters outside Latin-1.
    const QString subject = S("<script>document.title='HACK'</script> & \"q\" Grüße 5 € „x“");
    // The same subject goes through many kinds, because their rows differ and each could let a tag
    // through. Sender, header and link target carry markup of their own.
    const QList<DvItem> items{
        save(DvKind::EMail,
             {{DvFld::FldSubject, DvValue::fromText(subject)},
              {DvFld::FldSender, DvValue::fromText(S("Name <a@b>"))},
              {DvFld::FldSmtpHeader, DvValue::fromText(S("From: Name <a@b>\r\nX: <script>y</script>"))}}),
        save(DvKind::Address, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Fax, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Sms, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Voice, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::DMail, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Appointment, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Link, {{DvFld::FldSubject, DvValue::fromText(subject)},
                            {0xC000F010, DvValue::fromText(S("<script>z</script>"))}}),
        save(DvKind::Video, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Audio, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Tv, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
        save(DvKind::Task, {{DvFld::FldSubject, DvValue::fromText(subject)}}),
    };
    const QString file = write(items, true);
    // This check needs no browser, so it also counts where the part below is skipped.
    EXPECT_FALSE(read(file).contains(S("<script"), Qt::CaseInsensitive));

    // No result means that there is no browser and the test is skipped; an empty result means that
    // it ran and gave nothing, which is a failure.
    const auto dom = dumpDom(file);
    if (!dom)
        GTEST_SKIP() << "chromium is not installed";
    ASSERT_FALSE(dom->isEmpty()) << "chromium gave no DOM";
    EXPECT_FALSE(dom->contains(S("<title>HACK")));
    EXPECT_FALSE(dom->contains(S("<script"), Qt::CaseInsensitive));
    // Every block's title bar shows the subject as text, umlauts, euro and quotes included.
    EXPECT_GE(dom->count(S("<u>&lt;script&gt;document.title='HACK'&lt;/script&gt; &amp; \"q\" Grüße 5 € „x“</u>")),
              items.size())
        << dom->toStdString();
    // The browser writes its parsed tree out again and turns angle brackets inside text back into
    // entities. Finding them here shows that it took the data as text and not as tags.
    EXPECT_TRUE(dom->contains(S("Name &lt;a@b&gt;")));
    EXPECT_TRUE(dom->contains(S("From: Name &lt;a@b&gt;<br>X: &lt;script&gt;y&lt;/script&gt;"))) << dom->toStdString();
}

} // namespace
