#pragma once

#include "dvhost/dvfwd.h"
#include "dvhost/fieldtable.h"

#include <QByteArrayView>
#include <QDateTime>

#include <functional>

class DvField
{
public:
    QString Name() const { return m_def.name; }
    quint32 Id() const { return m_def.id; }
    DvValue::Type Type() const { return m_def.type; }
    [[nodiscard]] DvResult<DvValue> Value() const;
    [[nodiscard]] DvResult<QString> Value(int row, int column) const;
    /** Buffered until Save; converted to the field's type (1012), read-only fields 1023. */
    [[nodiscard]] DvResult<void> SetValue(const DvValue& v);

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
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvField> Item(int position) const;
    /** Buffered until Save (ours): sets the user field of that name (any case), else appends it. */
    [[nodiscard]] DvResult<void> Add(const QString& name, const DvValue& value);

private:
    friend class DvFields;
    std::shared_ptr<ItemImpl> m_item;
};

class DvFields
{
public:
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvField> Item(quint32 id) const;
    [[nodiscard]] DvResult<DvField> Item(const QString& name) const;
    /** Position 0 … Count − 1 (ids are ≥ 0x80000000, so the two never meet). */
    [[nodiscard]] DvResult<DvField> ItemAt(int position) const;
    [[nodiscard]] DvResult<DvUserFields> UserFields() const;

private:
    friend class DvItem;
    std::shared_ptr<ItemImpl> m_item;
};

class DvAttachment
{
public:
    [[nodiscard]] DvResult<QString> Name() const;
    [[nodiscard]] DvResult<QString> DisplayName() const;
    [[nodiscard]] DvResult<QDateTime> Date() const;
    [[nodiscard]] DvResult<qint64> Size() const;
    [[nodiscard]] DvResult<qint32> Flags() const;
    [[nodiscard]] DvResult<QString> ContentType() const;
    [[nodiscard]] DvResult<QString> ContentId() const;
    /**
     * Path of the stored copy (<base>.$NN); while pending, a temporary copy lasting as the entry's
     * handles do. Other accounts may put a link in its place: read it through Data or SaveAs.
     */
    [[nodiscard]] DvResult<QString> FilePath() const;
    /** Ours: the attachment's bytes, read as the store reads the entry's files; ReadFailed when missing. */
    [[nodiscard]] DvResult<QByteArray> Data() const;
    /** seen (ours) gets the attachment's bytes as they are read from the store, in order. */
    [[nodiscard]] DvResult<QString> SaveAs(const QString& folder, const QString& name,
                                           const std::function<void(QByteArrayView)>& seen = {}) const;
    [[nodiscard]] DvResult<QString> SaveToFolder(const QString& folder, int flag = 0) const
    {
        (void)flag;
        return SaveAs(folder, {});
    }
    /** The file name the store gives attachment nn named `name`: one safe file-name component. */
    [[nodiscard]] static QString StoredName(const QString& name, int nn);

private:
    friend class DvAttachments;
    std::shared_ptr<ItemImpl> m_item;
    int m_index = 0;
};

class DvAttachments
{
public:
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvAttachment> Item(int i) const;
    /** Buffered until Save: checks the file is readable now. */
    [[nodiscard]] DvResult<void> Add(const QString& filePath, const QVariant& second = {});
    /** Add with the details a MIME part carries (ours; used when a message is taken from MIME). */
    [[nodiscard]] DvResult<void> AddPart(const QString& filePath, const QString& name, const QString& contentType,
                                         const QString& contentId, qint32 flags = 0);

private:
    friend class DvItem;
    std::shared_ptr<ItemImpl> m_item;
};

class DvAddressList
{
public:
    [[nodiscard]] DvResult<int> Count() const;
    [[nodiscard]] DvResult<DvAddressEntry> Item(int i) const;
    [[nodiscard]] DvResult<void> Add(const QString& address, const QVariant& second = {}, const QVariant& third = {});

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
    [[nodiscard]] DvResult<QString> Text() const;
    [[nodiscard]] DvResult<void> SetText(const QString& t);
    [[nodiscard]] DvResult<QString> Html() const;
    [[nodiscard]] DvResult<void> SetHtml(const QString& t);
    [[nodiscard]] DvResult<QString> Charset() const;
    [[nodiscard]] DvResult<void> SetCharset(const QString& t);

private:
    friend class DvItem;
    std::shared_ptr<ItemImpl> m_item;
};

class DvMailOptions
{
public:
    [[nodiscard]] DvResult<qint32> Value() const;
    [[nodiscard]] DvResult<void> SetValue(qint32 v);
    [[nodiscard]] DvResult<bool> ReadReceipt() const;
    [[nodiscard]] DvResult<void> SetReadReceipt(bool on);
    [[nodiscard]] DvResult<bool> DeliveryReceipt() const;
    [[nodiscard]] DvResult<void> SetDeliveryReceipt(bool on);

private:
    friend class DvEMailItem;
    [[nodiscard]] DvResult<void> setBit(qint32 bit, bool on);
    std::shared_ptr<ItemImpl> m_item;
};

/** @brief An archive entry (also seen as `DvItemCommon`). */
class DvItem
{
public:
    DvItem() = default;
    bool isNull() const { return !m_d; }

    [[nodiscard]] DvResult<qint32> ItemKind() const;
    qint32 RecordNumber() const;
    [[nodiscard]] DvResult<QString> Subject() const;
    [[nodiscard]] DvResult<void> SetSubject(const QString& s);
    [[nodiscard]] DvResult<DvFields> Fields() const;
    [[nodiscard]] DvResult<DvAttachments> Attachments() const;
    [[nodiscard]] DvResult<DvMailContent> Content() const;
    [[nodiscard]] DvResult<void> SetContent(const QString& text);
    [[nodiscard]] DvResult<QString> Link() const;
    [[nodiscard]] DvResult<DvValue> GetProperty(int id, int varType) const;

    /**
     * Ours: the subject as this handle holds it, its own change or else its data file as last read,
     * without asking the disk; nothing when no data file was read. For a text about an entry this
     * handle has just read whole, such as a copy's progress line.
     */
    std::optional<QString> SubjectAsRead() const;

    /** Typed field access (ours; the same as Fields().Item(id).Value()). */
    [[nodiscard]] DvResult<DvValue> Field(quint32 id) const;
    [[nodiscard]] DvResult<void> SetField(quint32 id, const DvValue& v);

    [[nodiscard]] DvResult<void> Save(const QVariant& opt1 = {}, const QVariant& opt2 = {});
    [[nodiscard]] DvResult<void> Delete();
    [[nodiscard]] DvResult<DvItem> CopyTo(const DvArchive& destination, bool move);
    /**
     * Immediate (ours): a linked entry in destination, another archive, that shares this entry's
     * stored files; its `FldFilePath` names them. Deleting it leaves them.
     */
    [[nodiscard]] DvResult<DvItem> LinkTo(const DvArchive& destination) const;
    [[nodiscard]] DvResult<QByteArray> MimeSource() const;
    [[nodiscard]] DvResult<void> SetMimeSource(const QByteArray& source);
    /** Raw body of a fax or voice entry, copied to <base>.001 at Save. */
    [[nodiscard]] DvResult<void> SetBodyFile(const QString& path);
    /**
     * Ours: copies the stored raw body of a fax or voice entry (the file ImagePath and RecordingPath
     * name) to folder/name as DvAttachment::SaveAs copies, read as the store reads the entry's files.
     * The path written; seen gets the bytes as they are read from the store, in order.
     */
    [[nodiscard]] DvResult<QString> SaveBodyAs(const QString& folder, const QString& name,
                                               const std::function<void(QByteArrayView)>& seen = {}) const;
    /**
     * Ours: every file the entry has on disk (data file, raw body, attachments) is a regular file in
     * its folder within the archive tree. A link or anything else at one of them fails (ReadFailed)
     * and names it; a missing one does not, nor a damaged data file (its reads fail as ever). For a
     * caller that must write nothing of an entry whose files another account may have replaced.
     */
    [[nodiscard]] DvResult<void> CheckFiles() const;
    /** The archive the entry belongs to. */
    [[nodiscard]] DvResult<DvArchive> Archive() const;

    [[nodiscard]] DvResult<DvEMailItem> AsEMailItem() const;
    [[nodiscard]] DvResult<DvFaxItem> AsFaxItem() const;
    [[nodiscard]] DvResult<DvVoiceItem> AsVoiceItem() const;
    [[nodiscard]] DvResult<DvAddressItem> AsAddressItem() const;
    [[nodiscard]] DvResult<DvCalendarItem> AsCalendarItem() const;
    [[nodiscard]] DvResult<DvTaskItem> AsTaskItem() const;
    [[nodiscard]] DvResult<DvLinkItem> AsLinkItem() const;

    const std::shared_ptr<ItemImpl>& impl() const { return m_d; }
    explicit DvItem(std::shared_ptr<ItemImpl> d)
        : m_d(std::move(d))
    {}

protected:
    [[nodiscard]] DvResult<DvAddressList> addressList(quint32 field) const;
    std::shared_ptr<ItemImpl> m_d;
};
using DvItemCommon = DvItem;

#define DV_TEXT_MEMBER(Name)                                                                                           \
    [[nodiscard]] DvResult<QString> Name() const;                                                                      \
    [[nodiscard]] DvResult<void> Set##Name(const QString& v);
#define DV_INT_MEMBER(Name)                                                                                            \
    [[nodiscard]] DvResult<qint32> Name() const;                                                                       \
    [[nodiscard]] DvResult<void> Set##Name(qint32 v);
#define DV_BOOL_MEMBER(Name)                                                                                           \
    [[nodiscard]] DvResult<bool> Name() const;                                                                         \
    [[nodiscard]] DvResult<void> Set##Name(bool v);
#define DV_DATE_MEMBER(Name)                                                                                           \
    [[nodiscard]] DvResult<QDateTime> Name() const;                                                                    \
    [[nodiscard]] DvResult<void> Set##Name(const QDateTime& v);

class DvEMailItem : public DvItem
{
public:
    using DvItem::DvItem;
    [[nodiscard]] DvResult<DvAddressList> To() const { return addressList(DvFld::FldRecipient); }
    [[nodiscard]] DvResult<DvAddressList> Cc() const { return addressList(DvFld::FldCc); }
    [[nodiscard]] DvResult<DvAddressList> Bcc() const { return addressList(DvFld::FldBcc); }
    [[nodiscard]] DvResult<DvAddressEntry> Sender() const;
    [[nodiscard]] DvResult<void> SetSender(const QString& address);
    [[nodiscard]] DvResult<void> SetSender(const DvAddressEntry& entry);
    [[nodiscard]] DvResult<QString> RecipientText() const;
    [[nodiscard]] DvResult<QDateTime> Date() const;
    [[nodiscard]] DvResult<qint32> SendStatus() const;
    [[nodiscard]] DvResult<DvMailOptions> Options() const;
    /**
     * Files the mail marked sent, writes its EML into the spool folder (when the server names one) and
     * records it in the send log. A spool write that fails fails the send; the mail stays filed with
     * send status 1 and is not logged.
     */
    [[nodiscard]] DvResult<void> Send(const QVariant& mode = {}, const QVariant& opt = {});
};

/** DMail entries (kind 6) answer through the e-mail view. */
using DvDMailItem = DvEMailItem;
/** Kind 0 offers the members every kind offers. */
using DvUnknownItem = DvItem;

class DvFaxItem : public DvItem
{
public:
    using DvItem::DvItem;
    [[nodiscard]] DvResult<QString> ImagePath() const;
};

class DvVoiceItem : public DvItem
{
public:
    using DvItem::DvItem;
    [[nodiscard]] DvResult<QString> RecordingPath() const;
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
    [[nodiscard]] DvResult<QString> Address() const;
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
    [[nodiscard]] DvResult<qint32> Pattern() const { return RecurrenceType(); }
    [[nodiscard]] DvResult<qint32> Fixed() const { return Subtype(); }
    [[nodiscard]] DvResult<qint32> EndKind() const { return EndType(); }
    [[nodiscard]] DvResult<void> SetPattern(qint32 v) { return SetRecurrenceType(v); }
    [[nodiscard]] DvResult<void> SetFixed(qint32 v) { return SetSubtype(v); }
    [[nodiscard]] DvResult<void> SetEndKind(qint32 v) { return SetEndType(v); }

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
    [[nodiscard]] DvResult<DvAddressList> Attendees() const { return addressList(DvFld::FldAttendees); }
    [[nodiscard]] DvResult<DvRecurrence> Recurrence() const;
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
