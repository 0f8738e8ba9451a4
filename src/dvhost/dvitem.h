#pragma once

#include "dvhost/dvfwd.h"
#include "dvhost/fieldtable.h"

#include <QByteArrayView>
#include <QDateTime>

#include <functional>

/**
 * @brief One field of an entry, a view onto the entry's handle: Value reads the entry as it is now
 * (its unsaved change first, else the index in archive.dat or the data file, whichever is current);
 * SetValue is buffered until the entry's Save. A user field is held by its position in the entry's list.
 */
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

/**
 * @brief The entry's named user fields (the data file's UFLD chunk) in stored order, with its unsaved
 * changes; Add and the fields' setters reach the file with the entry's Save.
 */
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

/**
 * @brief The fields of one entry, a view onto its handle: Item gives any field of the field table by id
 * or name, set or not; Count and ItemAt go through those present, plus Status, RecordNumber, FileName
 * and AttachCount, which every entry has.
 */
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

/**
 * @brief One attachment of an entry, held by its position in the entry's list (stored ones first, then
 * those added since), which every member reads anew. A stored one's bytes lie in <base>.$NN beside the
 * entry's data file.
 */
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

/**
 * @brief The attachments of an entry, a view onto its handle: the stored ones in table order, then those
 * added since. Add only checks the file; the entry's Save copies it into <base>.$NN. An unreadable data
 * file fails rather than reading as no attachments.
 */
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

/**
 * @brief One address table of an entry (To, Cc, Bcc, attendees) with rows of address and display name,
 * a view onto the entry's handle; Add appends a row, buffered until the entry's Save.
 */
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

/**
 * @brief The bodies of an entry: plain text, HTML and the text's charset, each a field of the entry and
 * buffered until its Save. Entries without a text body (address cards, fax, voice, links) refuse it.
 */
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

/**
 * @brief The mail's option word (field "MailOptions"), whose bits 0x1 and 0x2 ask for a read and a
 * delivery receipt; buffered until the entry's Save like every field.
 */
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
    /**
     * A new entry in destination with this one's fields and files; with move, the source is then
     * deleted (in a batch after the sync that makes the copy durable, its failures in
     * DvBatch::takeFailures). A source that another run deleted first fails with ItemDeleted and
     * takes its copy back, or names the copy when it stays.
     */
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
    /**
     * Ours: lets go of the data file as read, unless it is the only copy (an entry not saved, a
     * user's card) or a change waits to be saved; a later read reads the file again, as a first
     * read does. For a run that keeps many entries after it has
     * read them: only what it still needs stays in memory.
     */
    void releaseRead() const;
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

/**
 * @brief An entry seen as a mail, the same handle as its DvItem; every kind but address cards, fax,
 * voice and links offers it. Send files the mail and records it: nothing leaves the machine.
 */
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

/**
 * @brief A fax entry, the same handle as its DvItem. The image is the raw file <base>.001 (the fields
 * live in <base>.000): ImagePath names it, SaveBodyAs copies it out as the store reads its files.
 */
class DvFaxItem : public DvItem
{
public:
    using DvItem::DvItem;
    [[nodiscard]] DvResult<QString> ImagePath() const;
};

/**
 * @brief A voice entry, the same handle as its DvItem. The recording is the raw file <base>.001 (the
 * fields live in <base>.000): RecordingPath names it, SaveBodyAs copies it out.
 */
class DvVoiceItem : public DvItem
{
public:
    using DvItem::DvItem;
    [[nodiscard]] DvResult<QString> RecordingPath() const;
};

/** @brief A link entry: LinkTarget is free text (a file path or a web address) the store never follows. */
class DvLinkItem : public DvItem
{
public:
    using DvItem::DvItem;
    DV_TEXT_MEMBER(LinkTarget)
};

/**
 * @brief An address card, the same handle as its DvItem, one member per card field, each set on its
 * own and buffered until Save. The card DvUser::Address gives is detached: read from users.ini, its
 * setters fail and it is never saved.
 */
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

/**
 * @brief The recurrence of an appointment, a view onto the entry's handle whose members are fields of
 * the entry, buffered until its Save. DaysOfWeek is a mask (1 Sunday ... 64 Saturday); DayOfWeek counts
 * 1 Monday ... 7 Sunday.
 */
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

/**
 * @brief An appointment, the same handle as its DvItem: place, times, reminder, attendees and
 * recurrence, each a field of the entry. Times are wall clock without a zone; an unset one reads as
 * 1.1.1970 00:00.
 */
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

/**
 * @brief A task, the same handle as its DvItem: dates, state, work in minutes and the task's texts,
 * each a field of the entry; an unset date reads as 1.1.1970 00:00.
 */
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
