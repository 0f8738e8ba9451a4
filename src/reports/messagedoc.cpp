/*
 * Turns one archive entry into label/value rows and writes them into an HTML report: a property
 * table and, on request, the SMTP header and a table of the entry's raw fields. Both row builders
 * start with OpenEntry, which gathers the entry, its fields and its class object, and then append
 * to a row list. Read errors travel as DvResult values; they mostly drop the row in the property
 * table but leave an empty value in the raw one. Texts stay plain until the HtmlReport primitives
 * escape them. Those primitives use the style members as currently held, so a style must be set
 * before the call it is meant for.
 */
#include "reports/messagedoc.h"

#include "common/appcontext.h"
#include "common/foldersizes.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvserver.h"
#include "platform/text/vbformat.h"
#include "properties/durationtext.h"
#include "properties/itemformat.h"
#include "properties/itemproprows.h"
#include "properties/sendstatustable.h"
#include "reports/htmlreport.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

// Longest value, in characters, that the internals table shows before CutValue shortens it.
constexpr int InternalValueLength = 90;

// Wraps an error as a DvResult of the wanted type, so that both branches of a "?:" have the same
// type and a failed object passes its error on to the value read from it.
template <typename T>
DvResult<T> failed(const DvError& error)
{
    return std::unexpected(error);
}

// Tables are turned to text by the value itself, everything else by ItemPropValueText. AddField
// does not come through here, so use this where a field may hold a table.
QString ValueText(const DvValue& v) { return v.type() == DvValue::Table ? v.toText() : ItemPropValueText(v); }

/** What every row writer of one entry reads. */
struct EntryContext
{
    // Held by reference: the context must outlive the entry. It also makes EntryContext
    // non-assignable, so OpenEntry fills one object step by step.
    const AppContext& ctx;
    DvItem item;
    DvItem cls; // the entry's object of its own class
    // Stays empty when the entry or its fields could not be read; value() then fails for every id,
    // and text() and number() give their empty results.
    std::optional<DvFields> fields;
    qint32 kind = 0;

    // One lookup with three ways to fail: no fields at all, no such field, or a field whose value
    // cannot be read. The callers see a single DvResult and need not tell these apart.
    DvResult<DvValue> value(quint32 id) const
    {
        if (!fields)
            return std::unexpected(DvError{0, QString()});
        const auto field = fields->Item(id);
        return field ? field->Value() : failed<DvValue>(field.error());
    }
    /** Numbers in decimal, texts unchanged, a table's first column joined; empty when missing. */
    QString text(quint32 id) const
    {
        const auto v = value(id);
        return v ? ValueText(*v) : QString();
    }
    /** The integer part of a numeric value; nothing for a missing, empty or non-numeric one. */
    std::optional<qint64> number(quint32 id) const
    {
        const auto v = value(id);
        if (!v)
            return std::nullopt;
        switch (v->type()) {
        case DvValue::Bool:
        case DvValue::Int32:
        case DvValue::Int64: return v->toInt64();
        case DvValue::Double: return qint64(std::trunc(v->toDouble()));
        // Text counts as a number only if all of it, apart from outer blanks, parses as one: "
        // 12.7 " gives 12, "12 pages" and "" give nothing.
        case DvValue::Text: {
            bool ok = false;
            const double d = v->toText().trimmed().toDouble(&ok);
            return ok ? std::optional<qint64>(qint64(std::trunc(d))) : std::nullopt;
        }
        default: return std::nullopt;
        }
    }
};

// Never fails as a whole: each part that cannot be read keeps its default, and the row writers
// deal with the gaps. Callers therefore get a usable context even for a key that finds no entry.
EntryContext OpenEntry(const AppContext& ctx, const DvArchive& archive, qint64 entryKey)
{
    EntryContext e{ctx};
    if (const auto item = archive.GetItem(entryKey)) {
        e.item = *item;
        if (const auto fields = item->Fields())
            e.fields = *fields;
        // An unreadable kind becomes 0, so that the kind tests of the callers work on a defined
        // number.
        e.kind = item->ItemKind().value_or(0);
    }
    // Opened independently of GetItem above, so the class object may be there when the plain entry
    // is not, and the other way round.
    if (const auto cls = archive.OpenItem(entryKey, 34))
        e.cls = *cls;
    return e;
}

void AddRow(MsgDocRows& rows, const QString& label, const QString& value) { rows.append({label, value, false}); }
// A heading is a row with an empty value and its last member set to true; AddRow sets that member
// to false.
void AddTitle(MsgDocRows& rows, const QString& label) { rows.append({label, QString(), true}); }

/** The row only when its value could be read. */
template <typename T, typename Format>
void AddRead(MsgDocRows& rows, const QString& label, const DvResult<T>& value, Format format)
{
    if (value)
        AddRow(rows, label, format(*value));
}
void AddRead(MsgDocRows& rows, const QString& label, const DvResult<QString>& value)
{
    AddRead(rows, label, value, [](const QString& s) { return s; });
}
// For fields that need no formatting of their own: a field the entry lacks produces no row, not an
// empty one.
void AddField(MsgDocRows& rows, const EntryContext& e, const QString& label, quint32 id)
{
    AddRead(rows, label, e.value(id), [](const DvValue& v) { return ItemPropValueText(v); });
}

QString JaNein(bool on) { return HtmlReport::BoolToJaNein(on); }
QString DateText(const QDateTime& date) { return FormatDateText(date); }
QString Decimal(qint32 n) { return QString::number(n); }

// Accepts both kinds of separator and cuts at the last of either: "C:\data/m1.dat" gives
// "C:\data". A bare file name has no folder and gives an empty text.
QString FolderOf(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : path.left(cut);
}
QString LastPart(const QString& path)
{
    // Without a separator both searches return -1, so the part starts at 0 and the whole text is
    // returned.
    return path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
}

// ---- message rows ----

enum class SubjectFrom
{
    // Selects the object whose Subject() is asked: the entry itself or its class object.
    Item,
    Class
};
enum class ToForm
{
    // None writes no row; Field writes the receiver field, or the recipient field when that is
    // empty; Lists writes separate An, Cc and Bcc rows; RecipientText writes the one text the mail
    // object supplies.
    None,
    Field,
    Lists,
    RecipientText
};
enum class AttachmentsFrom
{
    None,
    Item,
    Class,
    CountFromClass // count of the class object, names of the entry
};

/** The common message rows of one kind, in the order they are written. */
struct MessageKindRows
{
    // The presets below fill these members by position, so a new member or a changed order has to
    // be carried into each of them.
    SubjectFrom subject;
    bool priority;
    bool sender;
    bool extendedSender;
    ToForm to;
    bool distribution;
    AttachmentsFrom attachments;
};

constexpr MessageKindRows EMailRows{SubjectFrom::Class, true, true, true, ToForm::Lists, true, AttachmentsFrom::Class};
constexpr MessageKindRows FaxRows{SubjectFrom::Class, true, true, false, ToForm::Field, true, AttachmentsFrom::None};
constexpr MessageKindRows SmsRows{SubjectFrom::Item, true, true, false, ToForm::Field, true, AttachmentsFrom::None};
constexpr MessageKindRows VoiceRows{SubjectFrom::Class, true, true, false, ToForm::Field, true, AttachmentsFrom::Class};
// The only preset that takes the attachment count and the attachment names from two different
// objects.
constexpr MessageKindRows DMailRows{
    SubjectFrom::Item, true, true, false, ToForm::RecipientText, true, AttachmentsFrom::CountFromClass};
// With everything optional switched off, AddMessageRows still writes Betreff, Datum, Status,
// Erzeuger and Besitzer, as far as they can be read.
constexpr MessageKindRows LinkRows{SubjectFrom::Class, false, false, false, ToForm::None, false, AttachmentsFrom::None};
constexpr MessageKindRows MediaRows{SubjectFrom::Item, true, true, false, ToForm::Field, true, AttachmentsFrom::Item};
constexpr MessageKindRows TvRows{SubjectFrom::Class, true, true, false, ToForm::Field, true, AttachmentsFrom::None};
constexpr MessageKindRows AppointmentRows{SubjectFrom::Item,    true, true, false, ToForm::None, false,
                                          AttachmentsFrom::None};
constexpr MessageKindRows TaskRows{SubjectFrom::Class, true, true, false, ToForm::Field, true, AttachmentsFrom::None};

/** "a@x; b@y": the addresses of the list; a list that cannot be read gives "". */
QString AddressListText(const DvResult<DvAddressList>& list)
{
    // An unreadable count is taken as 0 and an unreadable address is left out, so the separators
    // stand only between addresses that were read.
    QStringList addresses;
    const int n = list ? list->Count().value_or(0) : 0;
    for (int i = 0; i < n; ++i)
        if (const auto entry = list->Item(i))
            addresses << entry->Address();
    return addresses.join(u"; "_s);
}

// Count and names come in separately because they may stem from different objects. Without a count
// there is no row at all; with one, the count row is followed by a row with an empty label for
// each name that can be read, so fewer names than the count may appear.
void AddAttachmentNames(MsgDocRows& rows, const DvResult<int>& count, const DvResult<DvAttachments>& names)
{
    if (!count)
        return;
    AddRow(rows, u"Attachments"_s, Decimal(*count));
    for (int i = 0; i < *count; ++i) {
        const auto attachment = names ? names->Item(i) : failed<DvAttachment>(names.error());
        AddRead(rows, QString(), attachment ? attachment->Name() : failed<QString>(attachment.error()));
    }
}

// Writes the rows common to message-like kinds in a fixed order, with the preset deciding which
// optional ones appear and which object supplies them. Kind-specific rows are added by the caller
// afterwards.
void AddMessageRows(MsgDocRows& rows, const EntryContext& e, const MessageKindRows& k)
{
    AddRead(rows, u"Betreff"_s, k.subject == SubjectFrom::Item ? e.item.Subject() : e.cls.Subject());
    AddField(rows, e, u"Datum"_s, DvFld::FldDate);
    if (k.priority)
        AddRead(rows, u"Priorität"_s, e.value(DvFld::FldPriority),
                [](const DvValue& v) { return GetPriorityNameDE(v.toInt()); });
    AddRead(rows, u"Status"_s, e.value(DvFld::FldStatus),
            [](const DvValue& v) { return FormatMessageFlagsDE(v.toInt()); });
    if (k.sender) {
        AddRead(rows, u"Von"_s, e.value(DvFld::FldSender), [&](const DvValue& v) {
            QString from = ItemPropValueText(v);
            // Only the e-mail preset asks for the display sender; other kinds show the sender
            // field alone.
            if (!k.extendedSender || !e.fields)
                return from;
            const auto display = e.fields->Item(u"SRFromDisplay"_s);
            const auto shown = display ? display->Value() : failed<DvValue>(display.error());
            // The display sender is added only if it has text, giving "sender (display)". Without
            // this test an empty field would leave a bare pair of brackets.
            if (shown && !ItemPropValueText(*shown).isEmpty())
                from += u" ("_s + e.text(DvFld::FldSRFromDisplay) + u')';
            return from;
        });
    }
    switch (k.to) {
    case ToForm::None: break;
    case ToForm::Field: {
        // The receiver goes through ValueText because it may be a table. If it is missing or empty
        // the recipient field takes its place, and the row is written even when both are empty.
        const auto receiver = e.value(DvFld::FldReceiver);
        QString to = receiver ? ValueText(*receiver) : QString();
        if (to.isEmpty())
            to = e.text(DvFld::FldRecipient);
        AddRow(rows, u"An"_s, to);
        break;
    }
    case ToForm::Lists: {
        // If the class object is no e-mail, its error is passed into AddressListText, which makes
        // it an empty text. So An, Cc and Bcc always appear here, unlike the single An row of
        // RecipientText, which is dropped on failure.
        const auto mail = e.cls.AsEMailItem();
        AddRow(rows, u"An"_s, AddressListText(mail ? mail->To() : failed<DvAddressList>(mail.error())));
        AddRow(rows, u"Cc"_s, AddressListText(mail ? mail->Cc() : failed<DvAddressList>(mail.error())));
        AddRow(rows, u"Bcc"_s, AddressListText(mail ? mail->Bcc() : failed<DvAddressList>(mail.error())));
        break;
    }
    case ToForm::RecipientText: {
        const auto mail = e.cls.AsEMailItem();
        AddRead(rows, u"An"_s, mail ? mail->RecipientText() : failed<QString>(mail.error()));
        break;
    }
    }
    if (k.distribution)
        AddField(rows, e, u"Verteilerkennung"_s, DvFld::FldDistributionId);
    // The field holds a user's number; the session turns it into the name to show. The same goes
    // for the owner below.
    AddRead(rows, u"Erzeuger"_s, e.value(DvFld::FldCreator),
            [&e](const DvValue& v) { return GetUserNameById(e.ctx.session.DvSession, v.toInt()); });
    AddRead(rows, u"Besitzer"_s, e.value(DvFld::FldOwner),
            [&e](const DvValue& v) { return GetUserNameById(e.ctx.session.DvSession, v.toInt()); });

    // Carries a failure to get the attachments over into the count, which makes AddAttachmentNames
    // write nothing.
    const auto count = [](const DvResult<DvAttachments>& a) { return a ? a->Count() : failed<int>(a.error()); };
    switch (k.attachments) {
    case AttachmentsFrom::None: break;
    case AttachmentsFrom::Item: {
        const auto a = e.item.Attachments();
        AddAttachmentNames(rows, count(a), a);
        break;
    }
    case AttachmentsFrom::Class: {
        const auto a = e.cls.Attachments();
        AddAttachmentNames(rows, count(a), a);
        break;
    }
    case AttachmentsFrom::CountFromClass: AddAttachmentNames(rows, count(e.cls.Attachments()), e.item.Attachments());
    }
}

// ---- address card ----

/** A card row: a member of the card, a field of the entry (the second address and fax), or a title. */
struct CardRow
{
    // The members are tested in the order member, field, title: a row with neither a function nor
    // a field id is a heading. Field id 0 therefore stands for "no field".
    QStringView label;
    DvResult<QString> (DvAddressItem::*member)() const = nullptr;
    quint32 field = 0;
};

// The order here is the order in the report, and a heading covers the rows up to the next heading.
// A new card property needs only a line in this table.
const CardRow CardRows[] = {
    {u"Person"},
    {u"Anzeigename", &DvAddressItem::DisplayName},
    {u"Vorname", &DvAddressItem::FirstName},
    {u"2. Vorname", &DvAddressItem::MiddleName},
    {u"Nachname", &DvAddressItem::LastName},
    {u"Anrede", &DvAddressItem::Salutation},
    {u"Titel", &DvAddressItem::Title},
    {u"Geburtstag", &DvAddressItem::Birthday},
    {u"Anschrift"},
    {u"Firma", &DvAddressItem::Company},
    {u"Straße", &DvAddressItem::Street},
    {u"PLZ", &DvAddressItem::ZipCode},
    {u"Ort", &DvAddressItem::City},
    {u"Land", &DvAddressItem::Country},
    {u"Bundesland", &DvAddressItem::State},
    {u"Web-Site", &DvAddressItem::WebSite},
    {u"Telefon"},
    {u"Geschäftlich", &DvAddressItem::PhoneBusiness},
    {u"Privat", &DvAddressItem::PhonePrivate},
    {u"Mobile", &DvAddressItem::PhoneMobile},
    {u"Adressen"},
    {u"eMail", &DvAddressItem::EMail},
    {u"2.eMail", nullptr, DvFld::FldEMail2},
    {u"Fax", &DvAddressItem::Fax},
    {u"2.Fax", nullptr, DvFld::FldFax2},
    {u"Voice-Box", &DvAddressItem::VoiceBox},
    {u"SMS/Pager", &DvAddressItem::SMS},
    {u"Zusatz"},
    {u"Kommentar", &DvAddressItem::Notes},
};

void AddAddressCardRows(MsgDocRows& rows, const EntryContext& e)
{
    // If the entry cannot be opened as an address, the rows read from the card drop out, while the
    // headings and the rows taken from fields are still written.
    const auto card = e.cls.AsAddressItem();
    for (const CardRow& row : CardRows) {
        const QString label = row.label.toString();
        if (row.member)
            AddRead(rows, label, card ? ((*card).*row.member)() : failed<QString>(card.error()));
        else if (row.field)
            AddField(rows, e, label, row.field);
        else
            AddTitle(rows, label);
    }
    AddTitle(rows, u"Kategorien"_s);
    AddRead(rows, u"PDA-Kategorie"_s, card ? card->PDACategory() : failed<qint32>(card.error()), Decimal);
    // The category mask is split into names, one row each. Only the first row carries the label:
    // with two names the rows read "Adress-Kategorien", first name, then an empty label, second
    // name.
    if (const auto mask = card ? card->Category() : failed<qint32>(card.error())) {
        QString label = u"Adress-Kategorien"_s;
        for (const QString& name : GetCategoryNames(*mask)) {
            AddRow(rows, label, name);
            label.clear();
        }
    }
    AddTitle(rows, u"Info"_s);
    // The photo row shows the name of the first attachment. An entry without attachments is turned
    // into an error here, so that AddRead drops the row.
    const auto attachments = e.item.Attachments();
    const auto first = attachments && attachments->Count().value_or(0) > 0 ? attachments->Item(0)
                                                                           : failed<DvAttachment>(DvError{0, {}});
    AddRead(rows, u"Foto"_s, first ? first->Name() : failed<QString>(first.error()));
}

// ---- appointment ----

void AddAppointmentRows(MsgDocRows& rows, const EntryContext& e)
{
    AddMessageRows(rows, e, AppointmentRows);
    const auto cal = e.cls.AsCalendarItem();
    // Supplies the calendar object's error as a result of whichever type the other branch of "?:"
    // has; the type_identity argument only names that type. Call it only where cal holds no value,
    // since error() is not valid otherwise.
    const auto err = [&]<typename T>(std::type_identity<T>) { return failed<T>(cal.error()); };
    AddTitle(rows, u"Termin"_s);
    AddRead(rows, u"Ort"_s, cal ? cal->Location() : err(std::type_identity<QString>{}));
    if (cal)
        if (const auto content = cal->Content())
            AddRead(rows, u"Inhalt"_s, content->Text());
    AddRead(rows, u"Beginn"_s, cal ? cal->Start() : err(std::type_identity<QDateTime>{}), DateText);
    AddRead(rows, u"Stoppzeit"_s, cal ? cal->StopTime() : err(std::type_identity<QDateTime>{}), DateText);
    AddRead(rows, u"Ganztägig"_s, cal ? cal->AllDay() : err(std::type_identity<bool>{}), JaNein);
    AddRead(rows, u"Kein Arbeitstag"_s, cal ? cal->NoWorkDay() : err(std::type_identity<bool>{}), JaNein);
    const auto reminder = cal ? cal->Reminder() : err(std::type_identity<qint32>{});
    // A value of -1 means that no reminder is set, and an unreadable one is shown as "Nein" too.
    // Otherwise a "Ja" row is followed by the reminder text under an empty label.
    if (reminder && *reminder != -1) {
        AddRow(rows, u"Erinnerung"_s, u"Ja"_s);
        AddRow(rows, QString(), FormatReminderText(*reminder));
    } else {
        AddRow(rows, u"Erinnerung"_s, u"Nein"_s);
    }
    AddTitle(rows, u"Optionen"_s);
    AddRead(rows, u"Anzeigen als"_s, cal ? cal->ShowAs() : err(std::type_identity<qint32>{}), GetBusyStatusTextDE);
    AddRead(rows, u"Art"_s, cal ? cal->Sensitivity() : err(std::type_identity<bool>{}),
            [](bool priv) { return priv ? u"Privat"_s : u"Öffentlich"_s; });
    // As with the categories, only the first attendee that can be read carries the label; clearing
    // it inside the check keeps the label for the next one if an attendee is skipped.
    if (const auto attendees = cal ? cal->Attendees() : err(std::type_identity<DvAddressList>{})) {
        QString label = u"Teilnehmer"_s;
        const int n = attendees->Count().value_or(0);
        for (int i = 0; i < n; ++i)
            if (const auto a = attendees->Item(i)) {
                AddRow(rows, label, a->Name() + u" ("_s + a->Address() + u')');
                label.clear();
            }
    }
    AddTitle(rows, u"Termin-Serie"_s);
    const auto series = cal ? cal->Recurrence() : err(std::type_identity<DvRecurrence>{});
    // An entry without a readable series ends with the heading alone.
    if (!series)
        return;
    // The end date is meaningful only for a series that has one, so either "Kein Enddatum" or
    // "Endet am" is written. If the flag itself cannot be read, neither is.
    if (const auto noEnd = series->NoEndDate()) {
        if (*noEnd)
            AddRow(rows, u"Kein Enddatum"_s, JaNein(true));
        else
            AddRead(rows, u"Endet am"_s, series->EndDate(), DateText);
    }
    AddRead(rows, u"Wiederholung"_s, series->Pattern(), GetRecurrenceTextDE);
    AddRead(rows, u"Intervall"_s, series->Interval(), Decimal);
    AddRead(rows, u"Tage in der Woche"_s, series->DaysOfWeek(), GetWeekdaysText);
    // The weekday name is looked up only for 1 to 7; any other number leaves the row out.
    if (const auto day = series->DayOfWeek(); day && *day >= 1 && *day <= 7)
        AddRow(rows, u"Tag in der Woche"_s, Vb::WeekdayName(*day, true));
    AddRead(rows, u"Tag im Monat"_s, series->DayOfMonth(), Decimal);
    // Months are counted from 0 in the series, so 0 is shown as 1 and 11 as 12.
    AddRead(rows, u"Monat im Jahr"_s, series->MonthOfYear(), [](qint32 m) { return Decimal(m + 1); });
    AddRead(rows, u"Wiederholungsart"_s, series->EndKind(), GetRecurrenceEndText);
    AddRead(rows, u"RekursionsSubtyp"_s, series->Fixed(), GetFixedVariableTextDE);
    AddRead(rows, u"Anzahl der Wiederholungen"_s, series->Occurrences(), Decimal);
}

// ---- task ----

void AddTaskRows(MsgDocRows& rows, const EntryContext& e)
{
    // The common message rows come first, then the task's own. If the class object is no task, the
    // headings remain and their rows drop out, since each read then yields the task error.
    AddMessageRows(rows, e, TaskRows);
    const auto task = e.cls.AsTaskItem();
    const auto err = [&]<typename T>(std::type_identity<T>) { return failed<T>(task.error()); };
    AddTitle(rows, u"Aufgabe"_s);
    if (task)
        if (const auto content = task->Content())
            AddRead(rows, u"Inhalt"_s, content->Text());
    AddRead(rows, u"Fällig am"_s, task ? task->DueDate() : err(std::type_identity<QDateTime>{}), DateText);
    AddRead(rows, u"Beginnt am"_s, task ? task->StartDate() : err(std::type_identity<QDateTime>{}), DateText);
    AddRead(rows, u"Bearbeitungsstatus"_s, task ? task->State() : err(std::type_identity<qint32>{}), GetTaskStatusText);
    AddRead(rows, u"Erledigt"_s, task ? task->PercentDone() : err(std::type_identity<qint32>{}),
            [](qint32 p) -> QString { return Decimal(p) + u" %"_s; });
    AddTitle(rows, u"Details"_s);
    AddRead(rows, u"Erledigt am"_s, task ? task->DateDone() : err(std::type_identity<QDateTime>{}), DateText);
    AddRead(rows, u"Gesamtaufwand"_s, task ? task->TotalWork() : err(std::type_identity<qint32>{}), FormatEffortText);
    AddRead(rows, u"Ist-Aufwand"_s, task ? task->ActualWork() : err(std::type_identity<qint32>{}), FormatEffortText);
    AddRead(rows, u"Firmen"_s, task ? task->Companies() : err(std::type_identity<QString>{}));
    AddRead(rows, u"Ressourcen"_s, task ? task->Resources() : err(std::type_identity<QString>{}));
    AddTitle(rows, u"Aufgabe zuweisen an"_s);
    AddRead(rows, u"Aktualisierte Kopie"_s, task ? task->KeepUpdatedCopy() : err(std::type_identity<bool>{}), JaNein);
    AddRead(rows, u"Statusbericht bei Erledigung"_s, task ? task->StatusReport() : err(std::type_identity<bool>{}),
            JaNein);
}

// ---- internals ----

QString AttachmentLine(const DvAttachment& a)
{
    // Unreadable flags count as 0, and an unreadable name, date or size leaves its place empty, so
    // the line keeps its fixed layout. The flags appear twice, as text and in hexadecimal.
    const qint32 flags = a.Flags().value_or(0);
    const auto date = a.Date();
    const auto size = a.Size();
    return a.Name().value_or(QString()) + u" - Date:"_s + (date ? VariantText(*date) : QString()) + u"  Size:"_s
           + (size ? QString::number(*size) : QString()) + u"  Flags:"_s + FormatAttachmentFlags(flags) + u" (0x"_s
           + FormatHexValue(flags) + u')';
}

// The name must come in lower case, as the comparisons are exact. The few fields handled here are
// answered before ItemFieldValueText, which serves all the others.
QString InternalValueText(const DvServer& server, const QString& lowerName, const DvValue& v,
                          const SendStatusTable& sendStatus)
{
    // Where the documentation's forms differ from those of the item-properties window.
    if (lowerName == u"priority"_s)
        return GetPriorityNameDE(v.toInt());
    if (lowerName == u"bcc"_s)
        return JoinAddressTable(v);
    if (lowerName == u"html"_s || lowerName == u"htmldisplaycontent"_s)
        return ItemPropValueText(v); // shown as text: the report escapes every value
    return ItemFieldValueText(server, lowerName, v, sendStatus);
}

QString CutValue(const QString& text)
{
    // A text of exactly 90 characters stays whole; one of 100 becomes its first 90 plus "...", 93
    // in all.
    return text.size() > InternalValueLength ? text.left(InternalValueLength) + u"..."_s : text;
}

/** A collected row: a field of the entry, or a label with its value ready. */
struct InternalRow
{
    // Used for sorting, and as the printed label only if the value is a ready text. A row made
    // from a field prints the field's own name.
    QString sortLabel;
    std::variant<DvField, QString> source;
};

// Counterpart of AddRead for the internals table: a value that cannot be read becomes an empty
// text instead of dropping the row.
template <typename T, typename Format>
QString ReadyValue(const DvResult<T>& value, Format format)
{
    return value ? format(*value) : QString();
}
QString PlainText(const QVariant& v) { return VariantText(v); }

} // namespace

// Builds the readable table: type line, link target and size first, then the rows of the entry's
// kind. A kind without a case in the switch gets only the first part.
MsgDocRows ItemPropertyRows(const AppContext& ctx, const DvArchive& archive, qint64 entryKey)
{
    MsgDocRows rows;
    EntryContext e = OpenEntry(ctx, archive, entryKey);
    // Only entries stored as e-mail are reclassified. A missing field gives an empty optional,
    // which equals no number, so it leaves the kind alone. The outcome shows in the type name
    // only, because all four kinds use EMailRows below.
    if (e.kind == DvKind::EMail) {
        // Each matching test overrides the one before: the last decides.
        if (e.number(DvFld::FldSendStatus) == DvKind::Document)
            e.kind = DvKind::Document;
        if (e.number(DvFld::FldDocType) == DvKind::Note)
            e.kind = DvKind::Note;
        if (e.number(DvFld::FldExtDocType) == 2)
            e.kind = DvKind::ExtDoc;
    }
    // Only the lowest bit decides: flags 3 mark a link, flags 2 do not, and missing flags count as
    // 0.
    const bool link = (e.number(DvFld::FldLinkFlags).value_or(0) & 1) == 1;
    const QString filePath = e.text(DvFld::FldFilePath);
    const auto external = e.value(DvFld::FldExternal);
    // An entry without a readable external flag is shown as "Intern".
    const QString origin = external && external->toBool() ? u"Extern"_s : u"Intern"_s;
    AddRow(rows, u"Typ"_s, GetItemTypeName(e.kind) + u' ' + (link ? u"(Verknüpfung)"_s : QString()) + u' ' + origin);
    if (link) {
        QString linkedPath;
        // The archive linked to is found through the folder that holds the data file. If it cannot
        // be found, the row is still written, with an empty path.
        if (const QString folder = FolderOf(filePath); !folder.isEmpty())
            if (const auto target = ctx.session.DvSession.GetArchiveByDir(folder))
                linkedPath = StripHashSegment(GetArchiveFullPathOrId(*target), false, ctx.settings.DisplayHiddenChar);
        AddRow(rows, u"Verknüpft mit Archiv"_s, linkedPath);
    }
    if (e.kind != DvKind::Link && !filePath.isEmpty()) {
        // A linked entry's files lie in the folder of its data file, not in this archive's.
        const QString folder = link ? FolderOf(filePath) : NormalizeUncPath(archive.ArchiveID().value_or(QString()));
        // The last part of the path serves as the beginning of a file pattern, so that files
        // sharing that beginning are added up: "m1" becomes "m1*.*". Link entries and entries
        // without a data file path have no size row.
        const qint64 size = SumFolderFileSizes(folder, LastPart(filePath) + u"*.*"_s);
        AddRow(rows, u"Physische Größe"_s, FormatByteSize(double(size)));
    }

    switch (e.kind) {
    case DvKind::Address: AddAddressCardRows(rows, e); break;
    case DvKind::EMail:
    case DvKind::Note:
    case DvKind::ExtDoc:
    case DvKind::Document: AddMessageRows(rows, e, EMailRows); break;
    case DvKind::Fax:
        AddMessageRows(rows, e, FaxRows);
        AddField(rows, e, u"Seiten"_s, DvFld::FldPages);
        break;
    case DvKind::Sms: AddMessageRows(rows, e, SmsRows); break;
    case DvKind::Voice: AddMessageRows(rows, e, VoiceRows); break;
    case DvKind::DMail: AddMessageRows(rows, e, DMailRows); break;
    case DvKind::Appointment: AddAppointmentRows(rows, e); break;
    case DvKind::Link: {
        AddMessageRows(rows, e, LinkRows);
        const auto target = e.cls.AsLinkItem();
        AddRead(rows, u"Verknüpfung"_s, target ? target->LinkTarget() : failed<QString>(target.error()));
        break;
    }
    case DvKind::Video:
    case DvKind::Audio: AddMessageRows(rows, e, MediaRows); break;
    case DvKind::Tv: AddMessageRows(rows, e, TvRows); break;
    case DvKind::Task: AddTaskRows(rows, e); break;
    default: break;
    }
    return rows;
}

// Lists the entry's fields with their own names. It works in three steps: collect from several
// sources, sort everything together, then turn the fields into text. It uses the kind as stored,
// without the reclassification made in ItemPropertyRows.
MsgDocRows InternalRows(const AppContext& ctx, const DvArchive& archive, qint64 entryKey,
                        const SendStatusTable& sendStatus)
{
    const EntryContext e = OpenEntry(ctx, archive, entryKey);
    std::vector<InternalRow> collected;
    if (e.fields) {
        const int n = e.fields->Count().value_or(0);
        for (int p = 0; p < n; ++p)
            if (const auto field = e.fields->ItemAt(p))
                collected.push_back({field->Name(), *field});
        if (const auto user = e.fields->UserFields()) {
            const int u = user->Count().value_or(0);
            for (int p = 0; p < u; ++p)
                if (const auto field = user->Item(p))
                    collected.push_back({u"UserField:"_s + field->Name(), *field});
        }
        // For addresses a fixed range of ids, both ends included, is also asked for one by one;
        // ids the entry does not have are skipped.
        if (e.kind == DvKind::Address)
            for (quint32 id = 0xE0008000; id <= 0xE000801E; ++id)
                if (const auto field = e.fields->Item(id))
                    collected.push_back({field->Name(), *field});
    }
    // Adds a row whose value is already text. It takes part in the same sorting as the fields and
    // is later recognised by the type held in the variant.
    const auto ready = [&](const QString& label, const QString& value) { collected.push_back({label, value}); };
    if (e.kind == DvKind::Task) {
        const auto task = e.cls.AsTaskItem();
        // Calls the given member of the task and formats the result. If the entry cannot be opened
        // as a task, the five rows below still appear, with empty values.
        const auto read = [&](auto member, auto format) {
            return task ? ReadyValue(((*task).*member)(), format) : QString();
        };
        ready(u"DueTime"_s, read(&DvTaskItem::DueDate, [](const QDateTime& d) { return PlainText(d); }));
        ready(u"DateCompleted"_s, read(&DvTaskItem::DateDone, [](const QDateTime& d) { return PlainText(d); }));
        ready(u"KeepUpdatedCopy"_s, read(&DvTaskItem::KeepUpdatedCopy, [](bool b) { return PlainText(b); }));
        ready(u"StatusReportOnCompletion"_s, read(&DvTaskItem::StatusReport, [](bool b) { return PlainText(b); }));
        ready(u"Resources"_s, read(&DvTaskItem::Resources, [](const QString& s) { return s; }));
    }
    if (e.kind == DvKind::Appointment) {
        const auto cal = e.cls.AsCalendarItem();
        // If there is no calendar object, its error stands in for the series, so both helpers
        // below give empty texts and the rows keep their labels.
        const auto series = cal ? cal->Recurrence() : failed<DvRecurrence>(cal.error());
        const auto fromCal = [&](auto member, auto format) {
            return cal ? ReadyValue(((*cal).*member)(), format) : QString();
        };
        const auto fromSeries = [&](auto member, auto format) {
            return series ? ReadyValue(((*series).*member)(), format) : QString();
        };
        const auto flag = [](bool b) { return PlainText(b); };
        ready(u"AllDayEventNoWorkDay"_s, fromCal(&DvCalendarItem::NoWorkDay, flag));
        // The internals use GetBusyStatusText, GetRecurrenceText and GetFixedVariableText, while
        // the property table uses the variants ending in DE; keep the two sets apart.
        ready(u"ShowAs"_s, fromCal(&DvCalendarItem::ShowAs, GetBusyStatusText));
        ready(u"RecurrenceNoEndDate"_s, fromSeries(&DvRecurrence::NoEndDate, flag));
        ready(u"RecurrenceEndDate"_s,
              fromSeries(&DvRecurrence::EndDate, [](const QDateTime& d) { return PlainText(d); }));
        ready(u"RecurrenceInterval"_s, fromSeries(&DvRecurrence::Interval, Decimal));
        ready(u"RecurrenceDayOfWeek"_s, fromSeries(&DvRecurrence::DayOfWeek, Decimal));
        ready(u"RecurrenceDayOfMonth"_s, fromSeries(&DvRecurrence::DayOfMonth, Decimal));
        ready(u"RecurrenceType"_s, fromSeries(&DvRecurrence::Pattern, GetRecurrenceText));
        ready(u"RecurrenceSubType"_s, fromSeries(&DvRecurrence::Fixed, GetFixedVariableText));
    }
    // Sorts without regard to case. The sort is stable, so rows with equal labels stay in the
    // order they were collected.
    std::ranges::stable_sort(collected, {}, [](const InternalRow& r) { return r.sortLabel.toLower(); });

    MsgDocRows rows;
    for (const InternalRow& r : collected) {
        // Ready texts need only be cut; what passes this point holds a DvField, which is what
        // makes the std::get below valid.
        if (const auto* text = std::get_if<QString>(&r.source)) {
            AddRow(rows, r.sortLabel, CutValue(*text));
            continue;
        }
        const DvField& field = std::get<DvField>(r.source);
        const QString name = field.Name();
        const QString lower = name.toLower();
        // This field is replaced by what the attachment list says: a count row, then one line per
        // attachment, with the label on the first only. With 0 attachments just the count row
        // appears. These lines are not cut to the value length.
        if (lower == u"attachcount"_s) {
            const auto attachments = e.item.Attachments();
            const int n = attachments ? attachments->Count().value_or(0) : 0;
            AddRow(rows, name, Decimal(n));
            for (int i = 0; i < n; ++i) {
                const auto a = attachments->Item(i);
                // An attachment that cannot be read still gets a row, with an empty value, so the
                // number of lines matches the count.
                AddRow(rows, i == 0 ? u"Attachment(s)"_s : QString(), a ? AttachmentLine(*a) : QString());
            }
            continue;
        }
        // A field whose value cannot be read keeps its row, so the table shows that the field
        // exists.
        const auto value = field.Value();
        AddRow(rows, name,
               CutValue(value ? InternalValueText(ctx.session.DvSession, lower, *value, sendStatus) : QString()));
    }
    return rows;
}

namespace {
void WriteRows(HtmlReport& report, const MsgDocRows& rows)
{
    // Headings go out like any other row, with an empty second cell. Texts must arrive here
    // unescaped, because the conversion to HtmlText escapes them.
    for (const MsgDocRow& row : rows)
        report.WriteHtmlRow2(row.label, row.value);
}
} // namespace

void WriteItemProperties(const AppContext& ctx, HtmlReport& report, const DvArchive& archive, qint64 entryKey)
{
    report.WriteHtmlBreak(1);
    // Size 2 applies to the table head and size 1, set after it, to the rows. The members keep
    // their last values on return, so a caller that goes on writing has to set its own size again.
    report.ReportFontSize = u"2"_s;
    report.SetColWidths2();
    report.ReportBorder = u"2"_s;
    report.WriteHtmlTableHead(u"Eigenschaften"_s, 2);
    report.ReportFontSize = u"1"_s;
    WriteRows(report, ItemPropertyRows(ctx, archive, entryKey));
    report.WriteHtmlTableEnd();
    report.WriteHtmlBreak(1);
}

// Writes the whole section of one entry: title bar, property table and, if extended, the SMTP
// header and the internals, closed by a rule in either case. The report must already have a stream
// to write to.
void WriteMessageDocumentation(const AppContext& ctx, HtmlReport& report, const DvArchive& archive, qint64 entryKey,
                               bool extended)
{
    const auto item = archive.GetItem(entryKey);
    report.ReportBgColor = u"#FFFFFF"_s;
    report.ReportFontColor = u"#333399"_s;
    report.ReportBorder = u"0"_s;
    report.ReportFontSize = u"4"_s;
    const QString subject = item ? item->Subject().value_or(QString()) : QString();
    // The subject is joined as a plain QString between pieces of markup, so it is escaped and
    // cannot break the title, while the underline and anchor tags stand as written. An entry that
    // cannot be read gives an empty title.
    report.WriteHtmlTitleBar(HtmlReport::MakeHtmlAnchor(u"#usrlist"_s) + HtmlMarkup(u"<U>"_s) + subject
                             + HtmlMarkup(u"</U>"_s) + HtmlReport::MakeHtmlLinkEnd());
    WriteItemProperties(ctx, report, archive, entryKey);
    if (extended) {
        report.ReportFontSize = u"2"_s;
        // The header of an e-mail only; documents and notes keep the kind of an e-mail.
        if (item && item->ItemKind().value_or(0) == DvKind::EMail) {
            const QString header = item->Field(DvFld::FldSmtpHeader).value_or(DvValue()).toText();
            // Checked before the table head is written, so that mails without a header do not get
            // an empty table.
            if (!header.isEmpty()) {
                report.ReportBorder = u"2"_s;
                report.SetColWidths1();
                report.WriteHtmlTableHead(u"SMTP Header"_s, 1);
                report.ReportFontSize = u"1"_s;
                // Escaping comes first and the line breaks second; the other way round the "<BR>"
                // tags would be escaped as well. The result is wrapped as HtmlMarkup because a
                // plain text would be escaped a second time.
                report.WriteHtmlRow1(HtmlMarkup(EscapeHtmlData(header).replace(u"\r\n"_s, u"<BR>"_s)));
                report.WriteHtmlTableEnd();
                report.WriteHtmlBreak(1);
            }
        }
        // Set again because the tables before have left font size 1 and, after an SMTP header, the
        // one-column widths.
        report.ReportBorder = u"2"_s;
        report.ReportFontSize = u"2"_s;
        report.SetColWidths2();
        report.WriteHtmlTableHead(u"Internals"_s, 2);
        report.ReportFontSize = u"1"_s;
        SendStatusTable sendStatus;
        // The table has to be filled before InternalRows, which takes it as const and only passes
        // it on for formatting field values.
        sendStatus.InitSendStatusTable();
        WriteRows(report, InternalRows(ctx, archive, entryKey, sendStatus));
        report.WriteHtmlTableEnd();
        report.WriteHtmlBreak(1);
    }
    report.WriteHtmlRule();
}
