#pragma once

#include "dvhost/dvfwd.h"
#include "dvhost/fieldtable.h"

#include <QDateTime>

class DvField
{
public:
    QString Name() const { return m_def.name; }
    quint32 Id() const { return m_def.id; }
    DvValue::Type Type() const { return m_def.type; }
    DvResult<DvValue> Value() const;
    DvResult<QString> Value(int row, int column) const;
    /** Buffered until Save; converted to the field's type (1012), read-only fields 1023. */
    DvResult<void> SetValue(const DvValue& v);

private:
    friend class DvFields;
    friend class DvUserFields;
    std::shared_ptr<ItemImpl> m_item;
    FieldDef m_def;
    int m_userField = -1;
};

class DvUserFields
{
public:
    DvResult<int> Count() const;
    DvResult<DvField> Item(int position) const;

private:
    friend class DvFields;
    std::shared_ptr<ItemImpl> m_item;
};

class DvFields
{
public:
    DvResult<int> Count() const;
    DvResult<DvField> Item(quint32 id) const;
    DvResult<DvField> Item(const QString& name) const;
    /** Position 0 … Count − 1 (ids are ≥ 0x80000000, so the two never meet). */
    DvResult<DvField> ItemAt(int position) const;
    DvResult<DvUserFields> UserFields() const;

private:
    friend class DvItem;
    std::shared_ptr<ItemImpl> m_item;
};

class DvAttachment
{
public:
    DvResult<QString> Name() const;
    DvResult<QString> DisplayName() const;
    DvResult<QDateTime> Date() const;
    DvResult<qint64> Size() const;
    DvResult<qint32> Flags() const;
    DvResult<QString> ContentType() const;
    DvResult<QString> ContentId() const;
    /** Path of the stored copy (<base>.$NN); empty while pending. */
    DvResult<QString> FilePath() const;
    DvResult<QString> SaveAs(const QString& folder, const QString& name) const;
    DvResult<QString> SaveToFolder(const QString& folder, int flag = 0) const
    {
        (void)flag;
        return SaveAs(folder, {});
    }

private:
    friend class DvAttachments;
    std::shared_ptr<ItemImpl> m_item;
    int m_index = 0;
};

class DvAttachments
{
public:
    DvResult<int> Count() const;
    DvResult<DvAttachment> Item(int i) const;
    /** Buffered until Save: checks the file is readable now. */
    DvResult<void> Add(const QString& filePath, const QVariant& second = {});
    /** Add with the details a MIME part carries (ours; used when a message is taken from MIME). */
    DvResult<void> AddPart(const QString& filePath, const QString& name, const QString& contentType,
                           const QString& contentId, qint32 flags = 0);

private:
    friend class DvItem;
    std::shared_ptr<ItemImpl> m_item;
};

class DvAddressList
{
public:
    DvResult<int> Count() const;
    DvResult<DvAddressEntry> Item(int i) const;
    DvResult<void> Add(const QString& address, const QVariant& second = {}, const QVariant& third = {});

private:
    friend class DvItem;
    friend class DvEMailItem;
    friend class DvCalendarItem;
    std::shared_ptr<ItemImpl> m_item;
    quint32 m_field = 0;
};

class DvMailContent
{
public:
    DvResult<QString> Text() const;
    DvResult<void> SetText(const QString& t);
    DvResult<QString> Html() const;
    DvResult<void> SetHtml(const QString& t);
    DvResult<QString> Charset() const;
    DvResult<void> SetCharset(const QString& t);

private:
    friend class DvItem;
    std::shared_ptr<ItemImpl> m_item;
};

class DvMailOptions
{
public:
    DvResult<qint32> Value() const;
    DvResult<void> SetValue(qint32 v);
    DvResult<bool> ReadReceipt() const;
    DvResult<void> SetReadReceipt(bool on);
    DvResult<bool> DeliveryReceipt() const;
    DvResult<void> SetDeliveryReceipt(bool on);

private:
    friend class DvEMailItem;
    DvResult<void> setBit(qint32 bit, bool on);
    std::shared_ptr<ItemImpl> m_item;
};

/** @brief An archive entry (also seen as `DvItemCommon`). */
class DvItem
{
public:
    DvItem() = default;
    bool isNull() const { return !m_d; }

    DvResult<qint32> ItemKind() const;
    qint32 RecordNumber() const;
    DvResult<QString> Subject() const;
    DvResult<void> SetSubject(const QString& s);
    DvResult<DvFields> Fields() const;
    DvResult<DvAttachments> Attachments() const;
    DvResult<DvMailContent> Content() const;
    DvResult<void> SetContent(const QString& text);
    DvResult<QString> Link() const;
    DvResult<DvValue> GetProperty(int id, int varType) const;

    /** Typed field access (ours; the same as Fields().Item(id).Value()). */
    DvResult<DvValue> Field(quint32 id) const;
    DvResult<void> SetField(quint32 id, const DvValue& v);

    DvResult<void> Save(const QVariant& opt1 = {}, const QVariant& opt2 = {});
    DvResult<void> Delete();
    DvResult<DvItem> CopyTo(const DvArchive& destination, bool move);
    DvResult<QByteArray> MimeSource() const;
    DvResult<void> SetMimeSource(const QByteArray& source);
    /** Raw body of a fax or voice entry, copied to <base>.001 at Save. */
    DvResult<void> SetBodyFile(const QString& path);
    /** The archive the entry belongs to. */
    DvResult<DvArchive> Archive() const;

    DvResult<DvEMailItem> AsEMailItem() const;
    DvResult<DvFaxItem> AsFaxItem() const;
    DvResult<DvVoiceItem> AsVoiceItem() const;
    DvResult<DvAddressItem> AsAddressItem() const;
    DvResult<DvCalendarItem> AsCalendarItem() const;
    DvResult<DvTaskItem> AsTaskItem() const;
    DvResult<DvLinkItem> AsLinkItem() const;

    const std::shared_ptr<ItemImpl>& impl() const { return m_d; }
    explicit DvItem(std::shared_ptr<ItemImpl> d)
        : m_d(std::move(d))
    {}

protected:
    DvResult<DvAddressList> addressList(quint32 field) const;
    std::shared_ptr<ItemImpl> m_d;
};
using DvItemCommon = DvItem;

#define DV_TEXT_MEMBER(Name)                                                                                           \
    DvResult<QString> Name() const;                                                                                    \
    DvResult<void> Set##Name(const QString& v);
#define DV_INT_MEMBER(Name)                                                                                            \
    DvResult<qint32> Name() const;                                                                                     \
    DvResult<void> Set##Name(qint32 v);
#define DV_BOOL_MEMBER(Name)                                                                                           \
    DvResult<bool> Name() const;                                                                                       \
    DvResult<void> Set##Name(bool v);
#define DV_DATE_MEMBER(Name)                                                                                           \
    DvResult<QDateTime> Name() const;                                                                                  \
    DvResult<void> Set##Name(const QDateTime& v);

class DvEMailItem : public DvItem
{
public:
    using DvItem::DvItem;
    DvResult<DvAddressList> To() const { return addressList(DvFld::FldRecipient); }
    DvResult<DvAddressList> Cc() const { return addressList(DvFld::FldCc); }
    DvResult<DvAddressList> Bcc() const { return addressList(DvFld::FldBcc); }
    DvResult<DvAddressEntry> Sender() const;
    DvResult<void> SetSender(const QString& address);
    DvResult<void> SetSender(const DvAddressEntry& entry);
    DvResult<QString> RecipientText() const;
    DvResult<QDateTime> Date() const;
    DvResult<qint32> SendStatus() const;
    DvResult<DvMailOptions> Options() const;
    DvResult<void> Send(const QVariant& mode = {}, const QVariant& opt = {});
};

/** DMail entries (kind 6) answer through the e-mail view. */
using DvDMailItem = DvEMailItem;
/** Kind 0 offers the members every kind offers. */
using DvUnknownItem = DvItem;

class DvFaxItem : public DvItem
{
public:
    using DvItem::DvItem;
    DvResult<QString> ImagePath() const;
};

class DvVoiceItem : public DvItem
{
public:
    using DvItem::DvItem;
    DvResult<QString> RecordingPath() const;
};

class DvLinkItem : public DvItem
{
public:
    using DvItem::DvItem;
    DV_TEXT_MEMBER(LinkTarget)
};

class DvAddressItem : public DvItem
{
public:
    using DvItem::DvItem;
    DV_TEXT_MEMBER(DisplayName)
    DV_TEXT_MEMBER(FirstName)
    DV_TEXT_MEMBER(MiddleName)
    DV_TEXT_MEMBER(LastName)
    DV_TEXT_MEMBER(Salutation)
    DV_TEXT_MEMBER(Title)
    DV_TEXT_MEMBER(Birthday)
    DV_TEXT_MEMBER(Company)
    DV_TEXT_MEMBER(Department)
    DV_TEXT_MEMBER(Street)
    DV_TEXT_MEMBER(ZipCode)
    DV_TEXT_MEMBER(City)
    DV_TEXT_MEMBER(State)
    DV_TEXT_MEMBER(Country)
    DV_TEXT_MEMBER(WebSite)
    DV_TEXT_MEMBER(PhoneBusiness)
    DV_TEXT_MEMBER(PhonePrivate)
    DV_TEXT_MEMBER(PhoneMobile)
    DV_TEXT_MEMBER(Fax)
    DV_TEXT_MEMBER(Fax2)
    DV_TEXT_MEMBER(VoiceBox)
    DV_TEXT_MEMBER(SMS)
    DV_TEXT_MEMBER(PhoneOther)
    DV_TEXT_MEMBER(Notes)
    DV_INT_MEMBER(Category)
    DV_TEXT_MEMBER(EMail)
    DV_TEXT_MEMBER(EMail2)
    DV_INT_MEMBER(PDACategory)
    DV_INT_MEMBER(DefaultAddress)
    DV_TEXT_MEMBER(Picture)
    /** "Street, ZipCode City, Country" without empty parts. */
    DvResult<QString> Address() const;
};

class DvRecurrence
{
public:
    DV_INT_MEMBER(RecurrenceType)
    DV_INT_MEMBER(Subtype)
    DV_INT_MEMBER(Interval)
    DV_INT_MEMBER(DayOfMonth)
    DV_INT_MEMBER(DaysOfWeek)
    DV_INT_MEMBER(MonthOfYear)
    DV_INT_MEMBER(DayOfWeek)
    DV_INT_MEMBER(EndType)
    DV_DATE_MEMBER(EndDate)
    DV_INT_MEMBER(Occurrences)
    DV_BOOL_MEMBER(NoEndDate)
    DvResult<qint32> Pattern() const { return RecurrenceType(); }
    DvResult<qint32> Fixed() const { return Subtype(); }
    DvResult<qint32> EndKind() const { return EndType(); }
    DvResult<void> SetPattern(qint32 v) { return SetRecurrenceType(v); }
    DvResult<void> SetFixed(qint32 v) { return SetSubtype(v); }
    DvResult<void> SetEndKind(qint32 v) { return SetEndType(v); }

private:
    friend class DvCalendarItem;
    std::shared_ptr<ItemImpl> m_item;
};

class DvCalendarItem : public DvItem
{
public:
    using DvItem::DvItem;
    DV_TEXT_MEMBER(Location)
    DV_DATE_MEMBER(Start)
    DV_DATE_MEMBER(StopTime)
    DV_BOOL_MEMBER(AllDay)
    DV_BOOL_MEMBER(NoWorkDay)
    DV_BOOL_MEMBER(Sensitivity)
    DV_INT_MEMBER(Reminder)
    DV_INT_MEMBER(ShowAs)
    DvResult<DvAddressList> Attendees() const { return addressList(DvFld::FldAttendees); }
    DvResult<DvRecurrence> Recurrence() const;
};

class DvTaskItem : public DvItem
{
public:
    using DvItem::DvItem;
    DV_DATE_MEMBER(DueDate)
    DV_DATE_MEMBER(StartDate)
    DV_DATE_MEMBER(DateDone)
    DV_INT_MEMBER(State)
    DV_INT_MEMBER(PercentDone)
    DV_INT_MEMBER(TotalWork)
    DV_INT_MEMBER(ActualWork)
    DV_TEXT_MEMBER(Companies)
    DV_TEXT_MEMBER(Resources)
    DV_BOOL_MEMBER(KeepUpdatedCopy)
    DV_BOOL_MEMBER(StatusReport)
};
