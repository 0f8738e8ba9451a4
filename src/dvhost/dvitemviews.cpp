/*
 * Gives each kind of entry typed access to its numbered fields: getters read through Field and
 * convert the DvValue, setters wrap the argument in a DvValue and hand it to SetField. Setters
 * stop there; in this code only Send also calls Save. Macros generate the plain pairs, and
 * hand-written methods cover what needs two fields, a rights check or a file. The option and
 * recurrence objects hold the same state as the item they come from, so a change made through them
 * is a change to that item.
 */
#include "dvhost/dvitem.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvmime.h"
#include "dvhost/dvserver.h"
#include "dvhost/store.h"
#include "platform/mime/mimebridge.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
// These four helpers join the field read and the conversion in one step, so a getter built on them
// hands on a failed Field read as its own result.
DvResult<QString> textOf(const DvItem& i, quint32 id) { return mapValue(i.Field(id), &DvValue::toText); }
DvResult<qint32> intOf(const DvItem& i, quint32 id) { return mapValue(i.Field(id), &DvValue::toInt); }
DvResult<bool> boolOf(const DvItem& i, quint32 id) { return mapValue(i.Field(id), &DvValue::toBool); }
DvResult<QDateTime> dateOf(const DvItem& i, quint32 id) { return mapValue(i.Field(id), &DvValue::toDateTime); }
/** The send status of a mail the server could not take ("unbekannter Fehler"). */
constexpr qint32 kSendStatusUnknownError = 1;
} // namespace

// Class must already declare both Name and SetName with these signatures, since the macro only
// defines them. One Id serves both directions, so the pair cannot drift onto different fields;
// LinkTarget, for example, yields LinkTarget() and SetLinkTarget().
#define DV_TEXT_IMPL(Class, Name, Id)                                                                                  \
    DvResult<QString> Class::Name() const { return textOf(*this, Id); }                                                \
    DvResult<void> Class::Set##Name(const QString& v) { return SetField(Id, DvValue::fromText(v)); }
#define DV_INT_IMPL(Class, Name, Id)                                                                                   \
    DvResult<qint32> Class::Name() const { return intOf(*this, Id); }                                                  \
    DvResult<void> Class::Set##Name(qint32 v) { return SetField(Id, DvValue::fromInt(v)); }
#define DV_BOOL_IMPL(Class, Name, Id)                                                                                  \
    DvResult<bool> Class::Name() const { return boolOf(*this, Id); }                                                   \
    DvResult<void> Class::Set##Name(bool v) { return SetField(Id, DvValue::fromBool(v)); }
#define DV_DATE_IMPL(Class, Name, Id)                                                                                  \
    DvResult<QDateTime> Class::Name() const { return dateOf(*this, Id); }                                              \
    DvResult<void> Class::Set##Name(const QDateTime& v) { return SetField(Id, DvValue::fromDateTime(v)); }

// --- e-mail

DvResult<DvAddressEntry> DvEMailItem::Sender() const
{
    // Address and display name are separate fields, and a failed read of either fails the whole
    // call rather than giving half a sender.
    auto a = textOf(*this, DvFld::FldSender);
    if (!a)
        return std::unexpected(a.error());
    auto n = textOf(*this, DvFld::FldSRFromDisplay);
    if (!n)
        return std::unexpected(n.error());
    return DvAddressEntry(*n, *a, 0);
}

DvResult<void> DvEMailItem::SetSender(const QString& address)
{
    // Writes the address alone: a display name set earlier stays. The overload taking a
    // DvAddressEntry replaces both.
    return SetField(DvFld::FldSender, DvValue::fromText(address));
}

DvResult<void> DvEMailItem::SetSender(const DvAddressEntry& e)
{
    // The name is written only once the address was accepted, so the first error is the one
    // returned.
    if (auto r = SetField(DvFld::FldSender, DvValue::fromText(e.Address())); !r)
        return r;
    return SetField(DvFld::FldSRFromDisplay, DvValue::fromText(e.Name()));
}

// A text field of its own, distinct from the FldRecipient table; the EML import fills both from
// the same address list.
DvResult<QString> DvEMailItem::RecipientText() const { return textOf(*this, DvFld::FldReceiver); }
DvResult<QDateTime> DvEMailItem::Date() const { return dateOf(*this, DvFld::FldDate); }
DvResult<qint32> DvEMailItem::SendStatus() const { return intOf(*this, DvFld::FldSendStatus); }

DvResult<DvMailOptions> DvEMailItem::Options() const
{
    // Asked only for its error: an item whose kind cannot be read fails here instead of yielding
    // an options object that fails later.
    if (auto k = ItemKind(); !k)
        return std::unexpected(k.error());
    DvMailOptions o;
    o.m_item = m_d;
    return o;
}

DvResult<void> DvEMailItem::Send(const QVariant&, const QVariant&)
{
    // Must stay ahead of the store access below, which dereferences m_d->store without a check of
    // its own.
    if (auto k = ItemKind(); !k)
        return std::unexpected(k.error());
    DvStore& s = *m_d->store;
    // The NoExternalMail bit binds ordinary users only; an administrator passes even with it set.
    if (!s.rights().isAdmin() && (s.user().rights & DvUserRight::NoExternalMail))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Send"_s);
    // Number 0 marks an entry not yet filed, so saving it creates one in the folder and needs the
    // Create right there. An entry that has its number skips this test.
    if (m_d->number == 0
        && !(StoreRights::accessRights(
                 s.rights().classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, m_d->folder)))
             & DvAccess::Create))
        return fail(DvErr::NotPermitted, u"Keine Berechtigung: Send"_s);
    // Status and date go in before Save so that the filed entry carries them. Save in turn has to
    // precede the spooling, because the spool file name and the log lookup both use the entry's
    // number.
    if (auto r = SetField(DvFld::FldSendStatus, DvValue::fromInt(0)); !r)
        return r;
    if (auto r = SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime::currentDateTime())); !r)
        return r;
    if (auto r = Save(); !r)
        return r;
    // Nothing leaves the machine: the spool copy is what would go out, and the send log records it.
    // A mail that cannot reach the spool was not sent: it stays filed, marked faulty, and the call fails.
    const QString out = s.serverIni().value(u"Spool"_s, u"OutFolder"_s);
    // With no OutFolder configured the spool step is skipped, and the call still goes on to the
    // log and succeeds.
    if (!out.isEmpty()) {
        // The server's setting, wherever it points: a folder that cannot be made is the failure told,
        // with its cause, not the write into it that follows.
        DvResult<void> spooled = FileIo::makePath(out);
        // From here spooled carries the first failure of three steps: making the folder, building
        // the mail, writing the file.
        if (spooled) {
            // The stored source while current, else the mail built from its fields.
            auto mail = MimeMessageFromItem(*this);
            // The entry number keeps the names apart: entry 17 goes to mail-17.eml in the out
            // folder. Sending the same entry again targets the same name.
            spooled = mail ? StorePaths::writeFile(out + u"/mail-%1.eml"_s.arg(m_d->number), MimeBridge::build(*mail))
                           : DvResult<void>(std::unexpected(mail.error()));
        }
        if (!spooled) {
            // The call fails with the spool's error whether or not the mark can be saved.
            if (SetField(DvFld::FldSendStatus, DvValue::fromInt(kSendStatusUnknownError)))
                (void)Save();
            // Returning here also keeps a mail that failed to spool out of the send log.
            return std::unexpected(spooled.error());
        }
    }
    const QString code =
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, s.dorvanRoot()), u"code"_s);
    (void)FileIo::makePath(code, s.paths().realDorvanRoot()); // a failure shows in the log's write below
    // The record is looked up after Save, so the log gets the entry as filed. A folder index that
    // cannot be had, or an entry not found in it, means no log line but does not fail the send.
    auto dat = s.records().dat(m_d->folder, FolderAnchors::nowhere());
    if (dat) {
        if (const EntryIdx* e = (*dat)->find(m_d->number)) {
            ArcRecord rec = (*dat)->record(*e);
            // The log only records the send, which has happened once the mail is spooled.
            (void)RecordFile::append(
                StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, code), u"dorvan.log"_s), rec,
                s.paths().realDorvanRoot());
        }
    }
    return {};
}

// --- fax, voice, link

namespace {
DvResult<QString> bodyPath(const DvItem& i)
{
    // The field holds the path without its extension: a value of "fax/12" gives "fax/12.001". The
    // file is checked at the time of the call, so the caller gets a read error now rather than a
    // path it cannot open.
    auto p = i.Field(DvFld::FldFilePath);
    if (!p)
        return std::unexpected(p.error());
    const QString path = p->toText() + u".001"_s;
    if (!QFileInfo(path).isReadable())
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(path, u"nicht vorhanden"_s));
    return path;
}
} // namespace

DvResult<QString> DvFaxItem::ImagePath() const { return bodyPath(*this); }
DvResult<QString> DvVoiceItem::RecordingPath() const { return bodyPath(*this); }
DV_TEXT_IMPL(DvLinkItem, LinkTarget, DvFld::FldLinkTarget)

// --- address card

#define A(n) (DvFld::FldAddrBase + n)
DV_TEXT_IMPL(DvAddressItem, DisplayName, A(0x00))
DV_TEXT_IMPL(DvAddressItem, FirstName, A(0x01))
DV_TEXT_IMPL(DvAddressItem, MiddleName, A(0x02))
DV_TEXT_IMPL(DvAddressItem, LastName, A(0x03))
DV_TEXT_IMPL(DvAddressItem, Salutation, A(0x04))
DV_TEXT_IMPL(DvAddressItem, Title, A(0x05))
DV_TEXT_IMPL(DvAddressItem, Birthday, A(0x06))
DV_TEXT_IMPL(DvAddressItem, Company, A(0x07))
DV_TEXT_IMPL(DvAddressItem, Department, A(0x08))
DV_TEXT_IMPL(DvAddressItem, Street, A(0x09))
DV_TEXT_IMPL(DvAddressItem, ZipCode, A(0x0A))
DV_TEXT_IMPL(DvAddressItem, City, A(0x0B))
DV_TEXT_IMPL(DvAddressItem, State, A(0x0C))
DV_TEXT_IMPL(DvAddressItem, Country, A(0x0D))
DV_TEXT_IMPL(DvAddressItem, WebSite, A(0x0E))
DV_TEXT_IMPL(DvAddressItem, PhoneBusiness, A(0x0F))
DV_TEXT_IMPL(DvAddressItem, PhonePrivate, A(0x10))
DV_TEXT_IMPL(DvAddressItem, PhoneMobile, A(0x11))
DV_TEXT_IMPL(DvAddressItem, Fax, A(0x12))
DV_TEXT_IMPL(DvAddressItem, Fax2, A(0x13))
DV_TEXT_IMPL(DvAddressItem, VoiceBox, A(0x14))
DV_TEXT_IMPL(DvAddressItem, SMS, A(0x15))
DV_TEXT_IMPL(DvAddressItem, PhoneOther, A(0x16))
DV_TEXT_IMPL(DvAddressItem, Notes, A(0x17))
DV_INT_IMPL(DvAddressItem, Category, A(0x18))
DV_TEXT_IMPL(DvAddressItem, EMail, A(0x19))
DV_TEXT_IMPL(DvAddressItem, EMail2, A(0x1A))
DV_INT_IMPL(DvAddressItem, PDACategory, A(0x1B))
DV_INT_IMPL(DvAddressItem, DefaultAddress, A(0x1C))
DV_TEXT_IMPL(DvAddressItem, Picture, A(0x1D))

DvResult<QString> DvAddressItem::Address() const
{
    QStringList parts;
    // Only the street's read error fails the call; postcode, city and country that cannot be read
    // count as empty.
    auto street = Street();
    if (!street)
        return std::unexpected(street.error());
    // Trimming removes the joining space when one half is missing: no postcode and city "Bonn"
    // gives "Bonn", and both missing gives an empty string that the loop drops.
    const QString zipCity = QString(ZipCode().value_or(QString()) + u" "_s + City().value_or(QString())).trimmed();
    // Blank parts are left out so that no stray commas appear: street "Ring 1", city "Bonn" and no
    // country give "Ring 1, Bonn".
    for (const QString& p : {*street, zipCity, Country().value_or(QString())})
        if (!p.trimmed().isEmpty())
            parts << p;
    return parts.join(u", "_s);
}
#undef A

// --- appointment, recurrence, task

DV_TEXT_IMPL(DvCalendarItem, Location, DvFld::FldLocation)
DV_DATE_IMPL(DvCalendarItem, Start, DvFld::FldStart)
DV_DATE_IMPL(DvCalendarItem, StopTime, DvFld::FldStopTime)
DV_BOOL_IMPL(DvCalendarItem, AllDay, DvFld::FldAllDay)
DV_BOOL_IMPL(DvCalendarItem, NoWorkDay, DvFld::FldNoWorkDay)
DV_BOOL_IMPL(DvCalendarItem, Sensitivity, DvFld::FldSensitivity)
DV_INT_IMPL(DvCalendarItem, Reminder, DvFld::FldReminder)
DV_INT_IMPL(DvCalendarItem, ShowAs, DvFld::FldShowAs)

DvResult<DvRecurrence> DvCalendarItem::Recurrence() const
{
    if (auto k = ItemKind(); !k)
        return std::unexpected(k.error());
    DvRecurrence r;
    // Shares the item's state instead of copying it, so the recurrence setters act on this
    // appointment; saving remains the caller's step.
    r.m_item = m_d;
    return r;
}

// The recurrence fields are addressed as offsets from FldRecurrenceType, so their ids must stay
// consecutive in this order.
#define R(n) (DvFld::FldRecurrenceType + n)
// DvRecurrence is no DvItem itself, so each call wraps the shared state in a temporary one. The
// write outlives that temporary because the state belongs to the item.
#define DV_REC_INT(Name, Id)                                                                                           \
    DvResult<qint32> DvRecurrence::Name() const { return intOf(DvItem(m_item), Id); }                                  \
    DvResult<void> DvRecurrence::Set##Name(qint32 v) { return DvItem(m_item).SetField(Id, DvValue::fromInt(v)); }
DV_REC_INT(RecurrenceType, R(0))
DV_REC_INT(Subtype, R(1))
DV_REC_INT(Interval, R(2))
DV_REC_INT(DayOfMonth, R(3))
DV_REC_INT(DaysOfWeek, R(4))
DV_REC_INT(MonthOfYear, R(5))
DV_REC_INT(DayOfWeek, R(6))
DV_REC_INT(EndType, R(7))
DV_REC_INT(Occurrences, R(9))
DvResult<QDateTime> DvRecurrence::EndDate() const { return dateOf(DvItem(m_item), R(8)); }
// Offset 8 sits between EndType and Occurrences, and is written by hand because it is a date.
// Neither EndType nor NoEndDate is adjusted here; a caller changing how a series ends sets those
// itself.
DvResult<void> DvRecurrence::SetEndDate(const QDateTime& v)
{
    return DvItem(m_item).SetField(R(8), DvValue::fromDateTime(v));
}
DvResult<bool> DvRecurrence::NoEndDate() const { return boolOf(DvItem(m_item), R(10)); }
DvResult<void> DvRecurrence::SetNoEndDate(bool v) { return DvItem(m_item).SetField(R(10), DvValue::fromBool(v)); }
#undef R

// Offsets count from FldDueDate. Companies and Resources carry full literal ids instead, so moving
// FldDueDate would shift the other task fields but not those two.
#define T(n) (DvFld::FldDueDate + n)
DV_DATE_IMPL(DvTaskItem, DueDate, T(0))
DV_DATE_IMPL(DvTaskItem, StartDate, T(1))
DV_DATE_IMPL(DvTaskItem, DateDone, T(2))
DV_INT_IMPL(DvTaskItem, State, T(3))
DV_INT_IMPL(DvTaskItem, PercentDone, T(4))
DV_INT_IMPL(DvTaskItem, TotalWork, T(5))
DV_INT_IMPL(DvTaskItem, ActualWork, T(6))
DV_TEXT_IMPL(DvTaskItem, Companies, 0xC000F047)
DV_TEXT_IMPL(DvTaskItem, Resources, 0xC000F048)
DV_BOOL_IMPL(DvTaskItem, KeepUpdatedCopy, T(9))
DV_BOOL_IMPL(DvTaskItem, StatusReport, T(10))
#undef T
