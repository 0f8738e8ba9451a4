/*
 * Builds the property rows for an archive, a rule or an archive entry, and maps a double click on
 * a row to an action. Each builder fills a PropertyDisplay from the top down and returns it. For
 * an entry, ShowItemProperties gathers the data sources in an Entry, settles the kind and hands
 * over to the block for that kind. A value that cannot be read generally becomes an empty or
 * default cell instead of ending the build. The bold and size row numbers travel in the display to
 * PropertyRowIndexes, where doubleClick compares them with the clicked row.
 */
#include "properties/propertypane.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/foldersizes.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/dvconstants.h"
#include "panes/entrytable.h"
#include "platform/fs/filesystem.h"
#include "platform/text/vbformat.h"
#include "properties/durationtext.h"
#include "properties/itemformat.h"
#include "properties/itemproprows.h"
#include "properties/ruletext.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Shared by the "Typ" header of archives and of mode 0 rules. Both displays also set boldRow to
// that header, so the hint and the double-click action belong together.
const QString kTypTip = u"Doppelclick zeigt detaillierte Eigenschaften an"_s;

// An error reads the same as false: both give "Nein", so callers need no extra branch for a failed
// read.
QString jaNein(const DvResult<bool>& value) { return value && *value ? u"Ja"_s : u"Nein"_s; }

// Turns a read result into cell text and an error into an empty string. The branch is chosen at
// compile time: a QString passes through as it is, any other type is wrapped in a QVariant for
// VariantText and so must be storable in one.
template <typename T>
QString text(const DvResult<T>& value)
{
    if (!value)
        return {};
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else
        return VariantText(QVariant::fromValue(*value));
}

/** The entry as the message blocks read it: its fields and the object of its class. */
struct Entry
{
    // Held by reference, so an Entry must not outlive the context it was built from.
    const AppContext& ctx; ///< the server that names users, the size format
    // item and cls come from two separate calls for the same record. Either can fail on its own
    // and then stays default-constructed. The fields and properties are read from item, the typed
    // views such as AsEMailItem from cls.
    DvItem item;
    DvItem cls;
    DvFields fields;
    // Set together with fields; field() tests it before it touches them.
    bool hasFields = false;
    // standardRows follows this pointer for RowSendStatus, so it has to be set before that row is
    // requested. ShowItemProperties does so right after creating the Entry.
    const SendStatusTable* sendStatus = nullptr;

    // Without a field list the lookup ends in error 1010. Otherwise the error of the id lookup or
    // of reading the value is passed on unchanged.
    DvResult<DvValue> field(quint32 id) const
    {
        if (!hasFields)
            return std::unexpected(DvError{1010, {}});
        const auto f = fields.Item(id);
        if (!f)
            return std::unexpected(f.error());
        return f->Value();
    }
    /** An empty or unreadable value gives nothing. */
    std::optional<DvValue> value(quint32 id) const
    {
        const auto v = field(id);
        if (!v || v->isEmpty())
            return std::nullopt;
        return *v;
    }
    QString valueText(quint32 id) const
    {
        const auto v = value(id);
        return v ? ItemPropValueText(*v) : QString();
    }
    // 72.9 becomes 72 and -1.5 becomes -2. Because a missing value counts as 0, the code
    // comparisons and flag tests in ShowItemProperties simply do not match for it.
    double number(quint32 id) const
    {
        // Text, then number, then rounded down; what cannot be read counts as 0.
        const auto v = value(id);
        if (!v)
            return 0;
        if (v->type() == DvValue::Text)
            return std::floor(Vb::CDbl(v->toText()).value_or(0));
        return std::floor(v->toDouble());
    }
};

// The field holds a user number, which is resolved to a name through the session. An absent field
// gives an empty cell without a lookup.
QString userText(const Entry& e, quint32 id)
{
    const auto v = e.value(id);
    return v ? GetUserNameById(e.ctx.session.DvSession, v->toInt()) : QString();
}

// Lists each attachment as name, size and date under an empty label. The count row tells two cases
// apart: an empty list shows "0", a list that could not be read shows a blank. It is optional
// because the address block places an attachment in its own "Foto" row.
void attachmentRows(PropertyRows& rows, const DvResult<DvAttachments>& attachments, bool withCountRow,
                    const QString& sizeFormat)
{
    const int count = attachments ? attachments->Count().value_or(0) : 0;
    if (withCountRow)
        rows.append(DataRow(u"Attachments"_s, attachments ? QString::number(count) : QString()));
    for (int i = 0; i < count; ++i) {
        const auto a = attachments->Item(i);
        // An attachment that cannot be opened still gets its row, with empty cells, so the number
        // of rows matches the count. Name, size and date can also fail one by one without
        // affecting each other.
        const auto size = a ? a->Size() : DvResult<qint64>(std::unexpected(a.error()));
        rows.append(DataRow(QString(), a ? a->Name().value_or(QString()) : QString(),
                            size ? FormatByteSize(double(*size), sizeFormat) : QString(),
                            a ? text(a->Date()) : QString()));
    }
}

// Bit mask that selects rows for standardRows. The bits decide only whether a row appears; the
// order on screen is the order of the tests in that function.
enum StdRow : unsigned
{
    RowSubject = 1u << 0,
    RowDate = 1u << 1,
    RowPriority = 1u << 2,
    RowStatus = 1u << 3,
    RowSendStatus = 1u << 4,
    RowFrom = 1u << 5,
    RowTo = 1u << 6,
    RowDistribution = 1u << 7,
    RowCreator = 1u << 8,
    RowOwner = 1u << 9,
    RowAttachments = 1u << 10,
    // Shifting the last wanted bit left by one and subtracting 1 sets that bit and all bits below
    // it: RowOwner is 512, so 1024 - 1 = 1023 covers the ten rows from subject to owner. RowsAll
    // adds 1024 for the attachments and gives 2047. This holds only while the bits are contiguous
    // and RowOwner comes last before RowAttachments.
    RowsToOwner = (RowOwner << 1) - 1,
    RowsAll = RowsToOwner | RowAttachments,
};

/** The standard message rows in their order; subject and attachments from where the class says. */
void standardRows(PropertyRows& rows, const Entry& e, unsigned which, const DvResult<QString>& subject,
                  const DvResult<DvAttachments>& attachments)
{
    // subject and attachments are read only when their bit is set, which lets callers pass {} for
    // the one they leave out.
    if (which & RowSubject)
        rows.append(DataRow(u"Betreff"_s, text(subject)));
    if (which & RowDate)
        rows.append(DataRow(u"Datum"_s, e.valueText(DvFld::FldDate)));
    if (which & RowPriority) {
        // An absent priority is kept apart from priority 0: the cell stays blank and 0 is not
        // looked up. The status and send-status rows work the same way.
        const auto v = e.value(DvFld::FldPriority);
        rows.append(DataRow(u"Priorität"_s, v ? GetPriorityNameDE(v->toInt()) : QString()));
    }
    if (which & RowStatus) {
        const auto v = e.value(DvFld::FldStatus);
        rows.append(DataRow(u"Status"_s, v ? FormatMessageFlagsDE(v->toInt()) : QString()));
    }
    if (which & RowSendStatus) {
        const auto v = e.value(DvFld::FldSendStatus);
        QString t;
        if (v) {
            // Cutting to 16 bits keeps the low word with its sign: 65608 becomes 72 and 65535
            // becomes -1. The shortened code both selects the German text and is printed in
            // parentheses behind it.
            const auto code = static_cast<qint16>(v->toInt());
            t = e.sendStatus->entry(code).german.toString() + u" ("_s + QString::number(code) + u')';
        }
        rows.append(DataRow(u"Fehlerstatus"_s, t));
    }
    if (which & RowFrom)
        rows.append(DataRow(u"Von"_s, e.valueText(DvFld::FldSender)));
    if (which & RowTo) {
        // FldReceiver wins; FldRecipient is consulted only when the first gives no text. The row
        // is written even if both are empty.
        QString to = e.valueText(DvFld::FldReceiver);
        if (to.isEmpty())
            if (const auto v = e.value(DvFld::FldRecipient))
                to = v->toText();
        rows.append(DataRow(u"An"_s, to));
    }
    if (which & RowDistribution)
        rows.append(DataRow(u"Verteilerkennung"_s, e.valueText(DvFld::FldDistributionId)));
    if (which & RowCreator)
        rows.append(DataRow(u"Erzeuger"_s, userText(e, DvFld::FldCreator)));
    if (which & RowOwner)
        rows.append(DataRow(u"Besitzer"_s, userText(e, DvFld::FldOwner)));
    if (which & RowAttachments)
        attachmentRows(rows, attachments, true, e.ctx.options.common.SizeFormat);
}

// Takes nearly all cells from the address view of cls. When that view is not available, the
// headers and labels are still written with empty values. The second e-mail, the second fax and
// the photo come from the fields and from item, so they can be filled even then.
void addressRows(PropertyRows& rows, const Entry& e)
{
    const auto card = e.cls.AsAddressItem();
    // A generic lambda, because the accessors passed in return results of different types; text()
    // then picks the formatting for each.
    const auto member = [&](auto read) -> QString {
        if (!card)
            return {};
        return text(read(*card));
    };
    rows.append(HeaderRow(u"Person"_s));
    rows.append(DataRow(u"Anzeigename"_s, member([](const DvAddressItem& a) { return a.DisplayName(); })));
    rows.append(DataRow(u"Vorname"_s, member([](const DvAddressItem& a) { return a.FirstName(); })));
    rows.append(DataRow(u"2. Vorname"_s, member([](const DvAddressItem& a) { return a.MiddleName(); })));
    rows.append(DataRow(u"Nachname"_s, member([](const DvAddressItem& a) { return a.LastName(); })));
    rows.append(DataRow(u"Anrede"_s, member([](const DvAddressItem& a) { return a.Salutation(); })));
    rows.append(DataRow(u"Titel"_s, member([](const DvAddressItem& a) { return a.Title(); })));
    rows.append(DataRow(u"Geburtstag"_s, member([](const DvAddressItem& a) { return a.Birthday(); })));
    rows.append(HeaderRow(u"Anschrift"_s));
    rows.append(DataRow(u"Firma"_s, member([](const DvAddressItem& a) { return a.Company(); })));
    rows.append(DataRow(u"Straße"_s, member([](const DvAddressItem& a) { return a.Street(); })));
    rows.append(DataRow(u"PLZ"_s, member([](const DvAddressItem& a) { return a.ZipCode(); })));
    rows.append(DataRow(u"Ort"_s, member([](const DvAddressItem& a) { return a.City(); })));
    rows.append(DataRow(u"Land"_s, member([](const DvAddressItem& a) { return a.Country(); })));
    rows.append(DataRow(u"Bundesland"_s, member([](const DvAddressItem& a) { return a.State(); })));
    rows.append(DataRow(u"Web-Site"_s, member([](const DvAddressItem& a) { return a.WebSite(); })));
    rows.append(HeaderRow(u"Telefon"_s));
    rows.append(DataRow(u"Geschäftlich"_s, member([](const DvAddressItem& a) { return a.PhoneBusiness(); })));
    rows.append(DataRow(u"Privat"_s, member([](const DvAddressItem& a) { return a.PhonePrivate(); })));
    rows.append(DataRow(u"Mobile"_s, member([](const DvAddressItem& a) { return a.PhoneMobile(); })));
    rows.append(HeaderRow(u"Adressen"_s));
    rows.append(DataRow(u"eMail"_s, member([](const DvAddressItem& a) { return a.EMail(); })));
    rows.append(DataRow(u"2.eMail"_s, e.valueText(DvFld::FldEMail2)));
    rows.append(DataRow(u"Fax"_s, member([](const DvAddressItem& a) { return a.Fax(); })));
    rows.append(DataRow(u"2.Fax"_s, e.valueText(DvFld::FldFax2)));
    rows.append(DataRow(u"Voice-Box"_s, member([](const DvAddressItem& a) { return a.VoiceBox(); })));
    rows.append(DataRow(u"SMS/Pager"_s, member([](const DvAddressItem& a) { return a.SMS(); })));
    rows.append(HeaderRow(u"Zusatz"_s));
    rows.append(DataRow(u"Kommentar"_s, member([](const DvAddressItem& a) { return a.Notes(); })));
    rows.append(HeaderRow(u"Kategorien"_s));
    rows.append(DataRow(u"PDA-Kategorie"_s, member([](const DvAddressItem& a) { return a.PDACategory(); })));
    // A category that cannot be read is treated as 0. Only the first name carries the label, so
    // three names give one labelled row and two with a blank label. An empty name list adds no
    // row.
    const auto category = card ? card->Category() : DvResult<qint32>(std::unexpected(card.error()));
    const QStringList names = GetCategoryNames(category.value_or(0));
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append(DataRow(i == 0 ? u"Adress-Kategorien"_s : QString(), names[i]));
    rows.append(HeaderRow(u"Info"_s));
    PropertyRow photo = DataRow(u"Foto"_s);
    // The count must be above 0 before one.first() is used, since first() needs a list with at
    // least one element. Only the cells of the first attachment are taken over, so the row keeps
    // its "Foto" label and further attachments are not shown.
    if (const auto attachments = e.item.Attachments(); attachments && attachments->Count().value_or(0) > 0) {
        PropertyRows one;
        attachmentRows(one, attachments, false, e.ctx.options.common.SizeFormat);
        photo.values = one.first().values;
    }
    rows.append(photo);
}

// Splits the standard rows over two calls so that the sender and the recipient lists can stand
// between the send status and the distribution id. RowFrom and RowTo are in neither mask because
// this block writes its own versions of them.
void emailRows(PropertyRows& rows, const Entry& e)
{
    const auto mail = e.cls.AsEMailItem();
    const DvResult<QString> subject = mail ? mail->Subject() : DvResult<QString>(std::unexpected(mail.error()));
    standardRows(rows, e, RowSubject | RowDate | RowPriority | RowStatus | RowSendStatus, subject, {});
    QString from = e.valueText(DvFld::FldSender);
    // The lookup by id only tests whether there is something to add; the added text is read by
    // field name. A non-empty result also proves that e.fields was loaded, which is why it can be
    // used directly here. The sender "Info" with the display text "Zentrale" becomes "Info
    // (Zentrale)".
    if (!e.valueText(DvFld::FldSRFromDisplay).isEmpty())
        if (const auto byName = e.fields.Item(u"SRFromDisplay"_s)) {
            const auto v = byName->Value();
            from += u" ("_s + (v ? v->toText() : QString()) + u')';
        }
    rows.append(DataRow(u"Von"_s, from));
    if (mail) {
        // Each list prints its label on its first row only: two "An" addresses and one "Cc"
        // address give the labels "An", blank, "Cc". A list that is empty or cannot be read adds
        // no row at all.
        const std::pair<DvResult<DvAddressList>, QString> lists[] = {
            {mail->To(), u"An"_s}, {mail->Cc(), u"Cc"_s}, {mail->Bcc(), u"Bcc"_s}};
        for (const auto& [list, label] : lists) {
            const int n = list ? list->Count().value_or(0) : 0;
            for (int i = 0; i < n; ++i) {
                const auto entry = list->Item(i);
                rows.append(DataRow(i == 0 ? label : QString(), entry ? entry->Address() : QString()));
            }
        }
    }
    standardRows(rows, e, RowDistribution | RowCreator | RowOwner | RowAttachments, {},
                 mail ? mail->Attachments() : DvResult<DvAttachments>(std::unexpected(mail.error())));
}

// Leaves the receiver, distribution and attachment rows out of the standard part, then adds the
// blocks for the appointment, its options and its series. The subject is read from item, the
// calendar data from the calendar view of cls.
void appointmentRows(PropertyRows& rows, const Entry& e)
{
    standardRows(rows, e,
                 RowSubject | RowDate | RowPriority | RowStatus | RowSendStatus | RowFrom | RowCreator | RowOwner,
                 e.item.Subject(), {});
    const auto cal = e.cls.AsCalendarItem();
    const auto member = [&](auto read) -> QString { return cal ? text(read(*cal)) : QString(); };
    // Kept apart from member so that dates go through FormatDateText; text() would hand them to
    // VariantText.
    const auto date = [&](auto read) -> QString {
        if (!cal)
            return {};
        const auto v = read(*cal);
        return v ? FormatDateText(*v) : QString();
    };
    rows.append(HeaderRow(u"Termin"_s));
    rows.append(DataRow(u"Ort"_s, member([](const DvCalendarItem& c) { return c.Location(); })));
    const auto content = e.cls.Content();
    rows.append(DataRow(u"Inhalt"_s, content ? text(content->Text()) : QString()));
    rows.append(DataRow(u"Beginn"_s, date([](const DvCalendarItem& c) { return c.Start(); })));
    rows.append(DataRow(u"Stoppzeit"_s, date([](const DvCalendarItem& c) { return c.StopTime(); })));
    rows.append(DataRow(u"Ganztägig"_s, cal ? jaNein(cal->AllDay()) : u"Nein"_s));
    rows.append(DataRow(u"Kein Arbeitstag"_s, cal ? jaNein(cal->NoWorkDay()) : u"Nein"_s));
    const qint32 reminder = cal ? cal->Reminder().value_or(0) : 0;
    // -1 is the one value that means no reminder. A reminder of 0 therefore still shows "Ja",
    // followed by a second row with its text.
    rows.append(DataRow(u"Erinnerung"_s, reminder == -1 ? u"Nein"_s : u"Ja"_s));
    if (reminder != -1)
        rows.append(DataRow(QString(), FormatReminderText(reminder)));

    rows.append(HeaderRow(u"Optionen"_s));
    const auto showAs = cal ? cal->ShowAs() : DvResult<qint32>(std::unexpected(cal.error()));
    rows.append(DataRow(u"Anzeigen als"_s, showAs ? GetBusyStatusTextDE(*showAs) : QString()));
    const bool isPrivate = cal && cal->Sensitivity().value_or(false);
    rows.append(DataRow(u"Art"_s, isPrivate ? u"Privat"_s : u"Öffentlich"_s));
    // The condition also tests the result, so the loop runs only with a readable list. Each
    // attendee takes one row with name and address, and only the first carries the label.
    if (const auto attendees = cal ? cal->Attendees() : DvResult<DvAddressList>(std::unexpected(cal.error()))) {
        const int n = attendees->Count().value_or(0);
        for (int i = 0; i < n; ++i) {
            const auto a = attendees->Item(i);
            rows.append(
                DataRow(i == 0 ? u"Teilnehmer"_s : QString(), a ? a->Name() : QString(), a ? a->Address() : QString()));
        }
    }

    rows.append(HeaderRow(u"Termin-Serie"_s));
    // A missing calendar view is turned into the same kind of error result as a failed read, so
    // the code below has to test only rec.
    const auto rec = cal ? cal->Recurrence() : DvResult<DvRecurrence>(std::unexpected(cal.error()));
    const auto number = [&](auto read) -> QString {
        if (!rec)
            return {};
        const auto v = read(*rec);
        return v ? QString::number(*v) : QString();
    };
    // The formatter is a plain function pointer, so whatever is passed must match QString(qint32)
    // exactly. An error leaves the cell empty and the formatter is not called.
    const auto code = [&](auto read, QString (*format)(qint32)) -> QString {
        if (!rec)
            return {};
        const auto v = read(*rec);
        return v ? format(*v) : QString();
    };
    // Either "Kein Enddatum" or "Endet am" is written, never both. A flag that cannot be read
    // counts as false, so the end date row appears, blank if the date cannot be read either.
    const bool noEnd = rec && rec->NoEndDate().value_or(false);
    if (noEnd) {
        rows.append(DataRow(u"Kein Enddatum"_s, u"Ja"_s));
    } else {
        const auto end = rec ? rec->EndDate() : DvResult<QDateTime>(std::unexpected(rec.error()));
        rows.append(DataRow(u"Endet am"_s, end ? FormatDateText(*end) : QString()));
    }
    rows.append(DataRow(u"Wiederholung"_s,
                        code([](const DvRecurrence& r) { return r.RecurrenceType(); }, GetRecurrenceTextDE)));
    rows.append(DataRow(u"Intervall"_s, number([](const DvRecurrence& r) { return r.Interval(); })));
    rows.append(
        DataRow(u"Tage in der Woche"_s, code([](const DvRecurrence& r) { return r.DaysOfWeek(); }, GetWeekdaysText)));
    // DayOfWeek 1 is Monday, the first day of the German week.
    const qint32 day = rec ? rec->DayOfWeek().value_or(0) : 0;
    // Only 1 to 7 reach WeekdayName. An unreadable day has become 0 by now and, like 8, leaves the
    // cell blank.
    rows.append(DataRow(u"Tag in der Woche"_s, day >= 1 && day <= 7 ? Vb::WeekdayName(day, true) : QString()));
    rows.append(DataRow(u"Tag im Monat"_s, number([](const DvRecurrence& r) { return r.DayOfMonth(); })));
    // The month is counted from 0, so 1 is added for display: 0 shows "1" and 11 shows "12". The
    // error is kept until the output because a default of 0 would look like the first month.
    const auto month = rec ? rec->MonthOfYear() : DvResult<qint32>(std::unexpected(rec.error()));
    rows.append(DataRow(u"Monat im Jahr"_s, month ? QString::number(*month + 1) : QString()));
    rows.append(
        DataRow(u"Wiederholungsart"_s, code([](const DvRecurrence& r) { return r.EndType(); }, GetRecurrenceEndText)));
    rows.append(DataRow(u"RekursionsSubtyp"_s,
                        code([](const DvRecurrence& r) { return r.Subtype(); }, GetFixedVariableTextDE)));
    rows.append(DataRow(u"Anzahl der Wiederholungen"_s, number([](const DvRecurrence& r) { return r.Occurrences(); })));
}

// Adds to rows that standardRows has already filled for video and TV entries. The values are
// numbered properties of item; cls is not used.
void tvRows(PropertyRows& rows, const Entry& e)
{
    // The labels are char16_t pointers so that the table can be constexpr; the loop converts each
    // one to a QString. The rows appear in table order.
    static constexpr std::pair<const char16_t*, int> kRows[] = {
        {u"TV Endzeit", 71},       {u"TV Titel", 74},
        {u"TV Genre", 89},         {u"TV Untertitel", 90},
        {u"TV Land", 94},          {u"TV Sendejahr", 95},
        {u"TV Länge", 102},        {u"TV Alterbeschränkung", 106},
        {u"TV Regie", 110},        {u"TV Drehbuch", 111},
        {u"TV Autor", 113},        {u"TV Musik", 115},
        {u"TV Moderator", 116},    {u"TV Kurzbeschreibung", 138},
        {u"TV Beschreibung", 139}, {u"TV Darsteller", 142},
        {u"TV ImageName", 154},    {u"TV Kanal", 157},
    };
    // id selects the property and varType the type it is requested as. A property that cannot be
    // read leaves its cell empty, but the row stays.
    const auto property = [&](int id, int varType) {
        const auto v = e.item.GetProperty(id, varType);
        return v ? ItemPropValueText(*v) : QString();
    };
    for (const auto& [label, id] : kRows)
        rows.append(DataRow(QString::fromUtf16(label), property(id, 8)));
    rows.append(DataRow(u"TV Anfangszeit"_s, property(152, 3)));
    // The closing end-time row shows the end time as a number where it is one.
    rows.append(DataRow(u"TV Endzeit"_s, property(71, 3)));
}

// The subject comes from the e-mail view of cls and the task data from its task view, so either
// part can be filled while the other is blank.
void taskRows(PropertyRows& rows, const Entry& e)
{
    const auto mail = e.cls.AsEMailItem();
    standardRows(rows, e, RowsToOwner, mail ? mail->Subject() : DvResult<QString>(std::unexpected(mail.error())), {});
    const auto task = e.cls.AsTaskItem();
    const auto date = [&](auto read) -> QString {
        if (!task)
            return {};
        const auto v = read(*task);
        return v ? FormatDateText(*v) : QString();
    };
    const auto member = [&](auto read) -> QString { return task ? text(read(*task)) : QString(); };
    const auto effort = [&](auto read) -> QString {
        if (!task)
            return {};
        const auto v = read(*task);
        return v ? FormatEffortText(*v) : QString();
    };
    rows.append(HeaderRow(u"Aufgabe"_s));
    const auto content = e.cls.Content();
    rows.append(DataRow(u"Inhalt"_s, content ? text(content->Text()) : QString()));
    rows.append(DataRow(u"Fällig am"_s, date([](const DvTaskItem& t) { return t.DueDate(); })));
    rows.append(DataRow(u"Beginnt am"_s, date([](const DvTaskItem& t) { return t.StartDate(); })));
    const auto state = task ? task->State() : DvResult<qint32>(std::unexpected(task.error()));
    rows.append(DataRow(u"Bearbeitungsstatus"_s, state ? GetTaskStatusText(*state) : QString()));
    const auto percent = task ? task->PercentDone() : DvResult<qint32>(std::unexpected(task.error()));
    // The percent sign is added only to a value that was read: 0 shows "0 %", an error shows a
    // blank cell.
    rows.append(DataRow(u"Erledigt"_s, percent ? QString::number(*percent) + u" %"_s : QString()));
    rows.append(HeaderRow(u"Details"_s));
    rows.append(DataRow(u"Erledigt am"_s, date([](const DvTaskItem& t) { return t.DateDone(); })));
    rows.append(DataRow(u"Gesamtaufwand"_s, effort([](const DvTaskItem& t) { return t.TotalWork(); })));
    rows.append(DataRow(u"Ist-Aufwand"_s, effort([](const DvTaskItem& t) { return t.ActualWork(); })));
    rows.append(DataRow(u"Firmen"_s, member([](const DvTaskItem& t) { return t.Companies(); })));
    rows.append(DataRow(u"Ressourcen"_s, member([](const DvTaskItem& t) { return t.Resources(); })));
    rows.append(DataRow(u"Aufgabe zuweisen an"_s));
    rows.append(DataRow(u"Aktualisierte Kopie"_s, task ? jaNein(task->KeepUpdatedCopy()) : u"Nein"_s));
    rows.append(DataRow(u"Statusbericht bei Erledigung"_s, task ? jaNein(task->StatusReport()) : u"Nein"_s));
}

/** The folder of a data-file path (without its last component), "" when it has none. */
QString folderOf(const QString& path)
{
    // Both kinds of separator count and the rightmost one decides. "D:\arc\0001" gives "D:\arc",
    // without the separator itself.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

PropertyDisplay ShowArchiveProperties(const AppContext& ctx, const DvArchive& archive, bool selectSizeRow)
{
    const bool hidden = ctx.settings.DisplayHiddenChar;
    PropertyDisplay d;
    QString size = u"<disabled>"_s;
    // The folder is measured only while the size display is switched on; otherwise the row shows
    // "<disabled>". The status text is set before the measuring and cleared after it, on success
    // and on error alike.
    if (ctx.settings.DisplayArcSize) {
        SetStatusText(u"Bitte Warten"_s);
        const QString folder = NormalizeUncPath(archive.ArchiveID().value_or(QString()));
        // An empty archive id becomes error 1001 without a call to the file system, so it ends in
        // "<nicht lesbar>" just like a failed measurement.
        const auto bytes =
            folder.isEmpty() ? DvResult<qint64>(std::unexpected(DvError{1001, {}})) : FileSystem::folderSize(folder);
        // A size that cannot be read says so rather than showing 0.
        size = bytes ? Vb::Format(double(*bytes), u"###,###0") + u"  ("_s
                           + FormatByteSize(double(*bytes), ctx.options.common.SizeFormat) + u')'
                     : u"<nicht lesbar>"_s;
        SetStatusText(QString());
    }
    PropertyRow typ = HeaderRow(u"Typ"_s, u"DvArchive"_s);
    typ.toolTip = kTypTip;
    d.rows.append(typ);
    d.boldRow = 1;
    d.rows.append(DataRow(u"Anzeigename"_s, StripHashSegment(GetArchiveDisplayName(archive), false, hidden)));
    d.rows.append(DataRow(u"FullPath"_s, StripHashSegment(GetArchiveFullPathOrId(archive), false, hidden)));
    d.rows.append(DataRow(u"ArchiveID"_s, archive.ArchiveID().value_or(QString())));
    PropertyRow physical = DataRow(u"Physische Größe"_s, size);
    // The tip names what the next double click does, so it is the opposite of the current setting.
    physical.toolTip = ctx.settings.DisplayArcSize ? u"Doppelclick schaltet die Anzeige der physischen Größe aus"_s
                                                   : u"Doppelclick schaltet die Anzeige der physischen Größe ein"_s;
    d.rows.append(physical);
    // Row numbers count from 1: "Typ" is row 1, and the size is row 5 after the two names and the
    // id. The size row is appended even when the display is off, which keeps the number fixed. A
    // row inserted above it means changing both this 5 and the one for selectRow.
    d.tipRow = 5;
    if (selectSizeRow)
        d.selectRow = 5;
    const auto shown = archive.ShowAs();
    d.rows.append(DataRow(u"Anzeigen als"_s, shown ? GetDisplayModeText(*shown) : QString()));
    d.rows.append(DataRow(u"Gepackt"_s, jaNein(archive.Packed())));
    const auto sub = archive.SubArchives();
    d.rows.append(DataRow(u"Subarchive"_s, sub ? QString::number(sub->Count()) : QString()));
    const auto stats = archive.Statistics();
    d.rows.append(DataRow(u"Nachrichten"_s, stats ? QString::number(stats->Messages()) : QString()));
    // AccessRights, and IsLink further down, are called only on an archive that is not null. For a
    // null archive the rights stay empty and the link row shows "Nein".
    d.rows.append(
        DataRow(u"Zugriffsrechte"_s, archive.isNull() ? QString() : FormatAccessRights(archive.AccessRights())));
    d.rows.append(DataRow(u"Letzte Änderung"_s, text(archive.LastModification())));
    d.rows.append(DataRow(u"Versteckt"_s, jaNein(archive.Hidden())));
    d.rows.append(
        DataRow(u"Verknüpfung"_s, jaNein(archive.isNull() ? DvResult<bool>(false) : DvResult<bool>(archive.IsLink()))));
    return d;
}

// rule may hold an error, and the display is still built: the mode falls back to 0, texts stay
// empty and yes/no cells show "Nein".
PropertyDisplay ShowRuleProperties(const AppContext& ctx, const DvResult<DvRule>& rule)
{
    PropertyDisplay d;
    const auto member = [&](auto read) -> QString { return rule ? text(read(*rule)) : QString(); };
    const auto yesNo = [&](auto read) -> QString { return rule ? jaNein(read(*rule)) : u"Nein"_s; };
    const qint32 mode = rule ? rule->RoutingMode().value_or(0) : 0;
    // A code that is not in this table, such as 5, leaves modeName empty, and the header then has
    // no type text.
    static constexpr std::pair<qint32, const char16_t*> kModes[] = {{0, u"Verteilen"},  {1, u"Weiterleiten"},
                                                                    {2, u"Auto-Reply"}, {3, u"Neue Nachricht"},
                                                                    {4, u"Sonstiges"},  {6, u"Generell umleiten"}};
    QString modeName;
    for (const auto& [code, name] : kModes)
        if (code == mode)
            modeName = QString::fromUtf16(name);
    PropertyRow typ = HeaderRow(u"Typ"_s, modeName);
    // Only mode 0 gets the tip and a bold row number; for the other modes boldRow keeps its
    // default.
    if (mode == 0) {
        typ.toolTip = kTypTip;
        d.boldRow = 1;
    }
    d.rows.append(typ);
    d.rows.append(DataRow(u"Aktiv"_s, yesNo([](const DvRule& r) { return r.Active(); })));
    d.rows.append(DataRow(u"Anzahl Zugriffe"_s, member([](const DvRule& r) { return r.HitCount(); })));
    QString lastAccess;
    if (rule)
        if (const auto v = rule->LastAccess())
            lastAccess = FormatDateText(*v);
    d.rows.append(DataRow(u"Letzter Zugriff"_s, lastAccess));
    const auto forwardAs = [&] {
        const auto v = rule ? rule->ForwardAs() : DvResult<qint32>(std::unexpected(rule.error()));
        return v ? GetMsgTypeName(*v) : QString();
    };
    // Adds the rows that belong to one mode. Mode 6 has no case of its own and gets its
    // destination rows further down.
    switch (mode) {
    case 0:
        d.rows.append(DataRow(u"Verteilen als"_s, rule && rule->DistributeAsCopy().value_or(false)
                                                      ? u"Kopie (kopieren)"_s
                                                      : u"Original-Nachricht (verschieben)"_s));
        break;
    case 1:
        d.rows.append(
            DataRow(u"Weiterleiten"_s, u"Weiterleiten zu"_s, member([](const DvRule& r) { return r.ForwardTo(); })));
        // A blank label continues the group named in the row above; the option's name then stands
        // in the first value column and its setting in the second.
        d.rows.append(DataRow(QString(), u"Weiterleiten als"_s, forwardAs()));
        d.rows.append(DataRow(QString()));
        d.rows.append(DataRow(u"Ohne Anhang"_s, yesNo([](const DvRule& r) { return r.WithoutAttachment(); })));
        d.rows.append(DataRow(QString(), u"Nur Betreff"_s, yesNo([](const DvRule& r) { return r.SubjectOnly(); })));
        d.rows.append(DataRow(u"Include-Dateien"_s, u"Vor Original-Nachricht"_s,
                              member([](const DvRule& r) { return r.TextBefore(); })));
        d.rows.append(
            DataRow(QString(), u"Nach Original-Nachricht"_s, member([](const DvRule& r) { return r.TextAfter(); })));
        break;
    case 2:
        d.rows.append(DataRow(u"Autoreply"_s, u"Original-Nachricht zurücksenden"_s,
                              yesNo([](const DvRule& r) { return r.ReturnOriginal(); })));
        d.rows.append(
            DataRow(QString(), u"Absender ersetzen"_s, member([](const DvRule& r) { return r.ReplaceSender(); })));
        d.rows.append(DataRow(u"Include-Dateien"_s, u"Vor Original-Nachricht"_s,
                              member([](const DvRule& r) { return r.TextBefore(); })));
        d.rows.append(
            DataRow(QString(), u"Nach Original-Nachricht"_s, member([](const DvRule& r) { return r.TextAfter(); })));
        break;
    case 3:
        d.rows.append(DataRow(u"Aktion"_s, u"Betreff"_s));
        d.rows.append(DataRow(QString(), u"An"_s, member([](const DvRule& r) { return r.ForwardTo(); })));
        d.rows.append(DataRow(QString(), u"Als"_s, forwardAs()));
        // In this mode TextBefore is not shown as it stands but used as the key for
        // FindRuleByFile. If it cannot be read, an empty string is passed.
        d.rows.append(DataRow(QString(), u"Nachricht"_s,
                              rule ? FindRuleByFile(ctx, rule->TextBefore().value_or(QString())) : QString()));
        break;
    case 4:
        d.rows.append(
            DataRow(u"Eintrag endgültig löschen"_s, yesNo([](const DvRule& r) { return r.DeletePermanently(); })));
        d.rows.append(DataRow(u"Eintrag durch andere Farbe kennzeichnen"_s,
                              member([](const DvRule& r) { return r.MarkWithColor(); })));
        d.rows.append(DataRow(u"Eintrag durch Symbol kennzeichnen"_s,
                              member([](const DvRule& r) { return r.MarkWithSymbol(); })));
        break;
    default: break;
    }
    // Modes 0 and 6 also list their destinations. Without a rule the mode is 0 as well, so a
    // missing rule ends with the "[nicht definiert]" placeholder.
    if (rule) {
        FillRulePropertyRows(d.rows, *rule);
        if (mode == 0 || mode == 6)
            FillRuleDestinationRows(d.rows, *rule);
    } else if (mode == 0) {
        d.rows.append(HeaderRow(u"Ziel"_s, u"[nicht definiert]"_s));
    }
    return d;
}

// The order of the steps matters: the entry is loaded first, then its kind is settled, then the
// link flag and the file path are read, because the header, the size row and the choice of block
// depend on them.
PropertyDisplay ShowItemProperties(const AppContext& ctx, const DvArchive& archive, qint64 recordNumber,
                                   const SendStatusTable& sendStatus)
{
    PropertyDisplay d;
    PropertyRows& rows = d.rows;
    Entry e{ctx};
    e.sendStatus = &sendStatus;
    // Stays 0 when the entry or its kind cannot be read.
    qint32 code = 0;
    if (const auto item = archive.GetItem(recordNumber)) {
        e.item = *item;
        // A failure here does not end the build: cls stays default-constructed, and the rows that
        // come from fields or from item can still be filled.
        if (const auto cls = archive.OpenItem(recordNumber, 34))
            e.cls = *cls;
        if (const auto fields = e.item.Fields()) {
            e.fields = *fields;
            e.hasFields = true;
        }
        code = e.item.ItemKind().value_or(0);
    }
    // The refinement changes only the type name in the header, since all five kinds lead to
    // emailRows below. An entry with send status 72 and extended document type 2 first becomes
    // Document and ends as ExtDoc, so moving a test changes its precedence.
    if (code == DvKind::EMail) {
        // Each test that matches overwrites the code: the last one decides.
        if (e.number(DvFld::FldSendStatus) == 72)
            code = DvKind::Document;
        if (e.number(DvFld::FldDocType) == 68)
            code = DvKind::Note;
        // number() returns a double, which has no bitwise operators, hence the conversion to a
        // 64-bit integer. The mask is a single bit, so the result is either 0 or 0x100000.
        if ((qint64(e.number(DvFld::FldDfmlFlags)) & 0x100000) > 0)
            code = DvKind::Dfml;
        if (e.number(DvFld::FldExtDocType) == 2)
            code = DvKind::ExtDoc;
    }
    // The lowest bit marks a linked entry: 1 and 3 have it set, 2 does not. This is independent of
    // DvKind::Link, which is a kind of entry. The flag affects the header, the target row and the
    // folder used for the size, while the kind selects the block.
    const bool link = (qint64(e.number(DvFld::FldLinkFlags)) & 1) == 1;
    const QString filePath = e.valueText(DvFld::FldFilePath);
    QString linkTarget;
    // If no archive is found for the folder, linkTarget stays empty and its row is still shown
    // without a value.
    if (link)
        if (const auto target = ctx.session.DvSession.GetArchiveByDir(folderOf(filePath)))
            linkTarget = StripHashSegment(GetArchiveFullPathOrId(*target), false, ctx.settings.DisplayHiddenChar);

    const auto external = e.value(DvFld::FldExternal);
    rows.append(HeaderRow(u"Typ"_s, GetItemTypeName(code) + u' ' + (link ? u"(Verknüpfung)"_s : QString())));
    // Fills the second value column of the header appended just before, so no row may be added
    // between these two lines. A missing value counts as "Intern".
    rows.last().values[1] = external && external->toBool() ? u"Extern"_s : u"Intern"_s;
    if (link)
        rows.append(DataRow(u"Verknüpft mit Archiv"_s, linkTarget));
    // Entries of the kind Link get no size row. For the others the row is always present, blank
    // when there is no file path.
    if (code != DvKind::Link) {
        QString size;
        if (!filePath.isEmpty()) {
            // A linked entry's data files lie in the folder of its file path, not in this archive's.
            const QString base = filePath.mid(std::max(filePath.lastIndexOf(u'/'), filePath.lastIndexOf(u'\\')) + 1);
            const QString folder =
                link ? folderOf(filePath) : NormalizeUncPath(archive.ArchiveID().value_or(QString()));
            // The path "D:\arc\0001" gives the base "0001" and the pattern "0001*.*". In a path
            // without a separator the search yields -1, so the base starts at 0 and is the whole
            // path.
            size = FormatByteSize(double(SumFolderFileSizes(folder, base + u"*.*"_s)), ctx.options.common.SizeFormat);
        }
        rows.append(DataRow(u"Physische Größe"_s, size));
    }

    // Each case passes the subject and attachments from the object it reads them from, for example
    // cls for a fax and item for an SMS. A kind that is not listed ends with the rows written so
    // far.
    switch (code) {
    case DvKind::Address: addressRows(rows, e); break;
    case DvKind::EMail:
    case DvKind::Document:
    case DvKind::Note:
    case DvKind::ExtDoc:
    case DvKind::Dfml: emailRows(rows, e); break;
    case DvKind::Fax:
        standardRows(rows, e, RowsToOwner, e.cls.Subject(), {});
        rows.append(DataRow(u"Seiten"_s, e.valueText(DvFld::FldPages)));
        break;
    case DvKind::Sms: standardRows(rows, e, RowsToOwner, e.item.Subject(), {}); break;
    // The braces give voice its own scope. Without them the jump to a later case label would skip
    // its initialization, which C++ does not allow.
    case DvKind::Voice: {
        const auto voice = e.cls.AsVoiceItem();
        standardRows(rows, e, RowsAll, voice ? voice->Subject() : DvResult<QString>(std::unexpected(voice.error())),
                     voice ? voice->Attachments() : DvResult<DvAttachments>(std::unexpected(voice.error())));
        break;
    }
    case DvKind::DMail:
    case DvKind::Audio: standardRows(rows, e, RowsAll, e.item.Subject(), e.item.Attachments()); break;
    case DvKind::Appointment: appointmentRows(rows, e); break;
    case DvKind::Link: {
        const auto linkItem = e.cls.AsLinkItem();
        standardRows(rows, e, RowSubject | RowDate | RowStatus | RowSendStatus | RowCreator | RowOwner,
                     linkItem ? linkItem->Subject() : DvResult<QString>(std::unexpected(linkItem.error())), {});
        rows.append(DataRow(u"Verknüpfung"_s, linkItem ? text(linkItem->LinkTarget()) : QString()));
        break;
    }
    case DvKind::Video:
    case DvKind::Tv:
        standardRows(rows, e, RowsAll, e.item.Subject(), e.item.Attachments());
        tvRows(rows, e);
        break;
    case DvKind::Task: taskRows(rows, e); break;
    default: break;
    }
    return d;
}

// Decides which view shows the properties and what they describe. Any view other than 0 or 1
// returns the default dispatch at once, with tag and number not filled in.
PropertyDispatch DispatchProperties(int activeView, int selectedKind, const QString& tag)
{
    PropertyDispatch p;
    if (activeView == 0)
        p.target = PropertyDispatch::Target::RPRPView;
    else if (activeView == 1)
        p.target = PropertyDispatch::Target::LPRPView;
    else
        return p;
    p.tag = tag;
    // Skips one leading character and reads the rest as a number: "M123" gives 123. If the rest is
    // not a number, toLongLong returns 0.
    p.number = tag.mid(1).toLongLong();
    // A kind that matches none of these leaves what at its default, although target, tag and
    // number are already set.
    if (selectedKind == PaneEntry::RoutingEntry)
        p.what = PropertyDispatch::What::Rule;
    else if (selectedKind == PaneEntry::ArchiveEntry)
        p.what = PropertyDispatch::What::Archive;
    else if (selectedKind == PaneEntry::MessageEntry)
        p.what = PropertyDispatch::What::Message;
    return p;
}

// Takes over the row numbers of a display, which doubleClick compares with the clicked row, so it
// has to run for a new display before clicks on it are handled.
void PropertyRowIndexes::apply(const PropertyDisplay& display)
{
    if (display.boldRow)
        PropBoldRowIndex = display.boldRow;
    // Only an archive display has a size row; any other fill must not leave a stale one behind.
    PropTipRowIndex = display.tipRow;
}

PropertyRowIndexes::Action PropertyRowIndexes::doubleClick(int row) const
{
    // Rows count from 1 and an index of 0 stands for no such row; without the test for row > 0 a
    // click on row 0 would match an unset index. In an archive display row 5 toggles the size and
    // row 1 opens the properties.
    if (row > 0 && PropTipRowIndex == row)
        return Action::ToggleArchiveSize;
    if (row > 0 && PropBoldRowIndex == row)
        return Action::OpenItemProperties;
    return Action::None;
}
