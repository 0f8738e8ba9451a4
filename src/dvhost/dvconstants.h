#pragma once

#include "platform/fs/fileio.h"

#include <QtGlobal>

// Codes of the object API. Stored files and callers rely on these values: never renumber.
// The enums are unscoped on purpose: the values travel as the API's plain integers (field
// values, masks, DvError::number), so bit tests and comparisons need no casts.

/** Error numbers (DvError::number). */
namespace DvErr {
enum Code : qint32
{
    ArchiveNotFound = 1001,
    NoAccess = 1002,
    NoArchiveType = 1003,
    NotPermitted = 1004,
    ItemNotFound = 1005,
    InvalidName = 1006,
    FolderInUse = 1007,
    ArchiveNotEmpty = 1008,
    SystemArchive = 1009,
    ItemDeleted = 1010,
    UnknownField = 1011,
    InvalidValue = 1012,
    IndexOutOfRange = 1013,
    WriteFailed = FileIo::WriteFailed, // the file helpers fail with the same numbers
    ReadFailed = FileIo::ReadFailed,
    RuleNotFound = 1016,
    NotSupported = 1017,
    LogonFailed = 1018,
    UnknownServer = 1019,
    NoSession = 1021,
    MimeFailed = 1022,
    ReadOnlyField = 1023,
    ArchiveLocked = FileIo::FolderLocked,
    ArchiveReplaced = FileIo::FolderReplaced,
    ItemChanged = 1026, // ours: the entry or rule changed since it was read, so a move leaves it
};
} // namespace DvErr

/** Entry kinds (ItemKind) and the refined kinds the readers derive (never stored). */
namespace DvKind {
enum Kind : qint32
{
    Unknown = 0,
    Address = 1,
    EMail = 2,
    Fax = 3,
    Sms = 4,
    Voice = 5,
    DMail = 6,
    Appointment = 7,
    Link = 8,
    Video = 9,
    Audio = 10,
    Tv = 11,
    Task = 12,
    // refined
    ModuleStart = 1007,
    ModuleEnd = 1008,
    LinkedEntry = 1009,
    SystemMessage = 1052,
    SystemInfo = 1054,
    Note = 1068,
    ExtDoc = 1069,
    Document = 1072,
    Dfml = 2072,
};
constexpr Kind First = Address; // kinds NewItem accepts
constexpr Kind Last = Task;

/** Fax and voice entries keep their fields in `.000`: `.001` is the raw image or recording. */
constexpr bool hasRawBody(int kind) { return kind == Fax || kind == Voice; }
} // namespace DvKind

/** Message type codes (FldMessageType). */
namespace DvMsgType {
enum Code : qint32
{
    Fax = 0,
    EMail = 2,
    DMail = 3,
    VoiceMail = 4,
    Sms = 7,
    Appointment = 9,
    Ect = 10
};
}

/** FldStatus bits. */
namespace DvStatus {
enum Flag : qint32
{
    Free = 0x001,
    Received = 0x008,
    Printed = 0x010,
    Inhibited = 0x020,
    Changed = 0x080,
    Viewed = 0x100,
    Deleted = 0x400,
    UserInhibited = 0x800,
};
}

/** FldSendStatus codes that are not errors; −1 marks an entry without a conclusion status yet. */
namespace DvSendStatus {
enum Code : qint32
{
    Pending = -1,
    Sent = 0,
    FaxBoxDocument = 60,
    RequestReport = 61,
    AddToContainer = 63,
    InternalCommand = 66,
    Printed = 71,
    Document = 72,
    Job = 76,
    FirstCode = 0,
    LastCode = 99,
};
constexpr bool isError(qint32 code)
{
    switch (code) {
    case Sent:
    case FaxBoxDocument:
    case RequestReport:
    case AddToContainer:
    case InternalCommand:
    case Printed:
    case Document:
    case Job: return false;
    default: return true;
    }
}
} // namespace DvSendStatus

/** FldPriority. */
namespace DvPriority {
enum Code : qint32
{
    Normal = 0,
    Low = 1,
    High = 2
};
}

/** FldMailOptions bits. */
namespace DvMailOption {
enum Flag : qint32
{
    ReadReceipt = 0x1,
    DeliveryReceipt = 0x2
};
}

/** DvAttachment.Flags bits. */
namespace DvAttachFlag {
enum Flag : qint32
{
    Crypted = 0x01,
    NotCrypted = 0x02,
    SelfExtracting = 0x04,
    InlineHtmlImage = 0x08,
    Rfc822Attachment = 0x10,
};
}

/** DvArchive.AccessRights bits. */
namespace DvAccess {
enum Flag : qint32
{
    Read = 0x01,
    Write = 0x02,
    Create = 0x08,
    Delete = 0x10,
    SetOwner = 0x20,
    Scan = 0x40,
    Modify = 0x80,
};
}

/** DvUser.Rights bits the program interprets; a "No…" bit withholds its right when set. */
namespace DvUserRight {
enum Flag : qint32
{
    Admin = 0x10,
    NoArchiveProperties = 0x200,
    CopyMoveArchives = 0x1000,
    NoDistributionRules = 0x2000,
    NoExternalMail = 0x100000,
};
}

/** DvArchive.ShowAs. */
namespace DvDisplayMode {
enum Code : qint32
{
    DvDisplayAsDefault = 0,
    DvDisplayAsInBox = 1,
    DvDisplayAsOutBox = 2,
    DvDisplayAsJobs = 3,
    DvDisplayAsAddress = 4,
    DvDisplayAsUserDefined = 5,
    DvDisplayAsCalendar = 6,
    DvDisplayAsLink = 7,
    DvDisplayAsNews = 8,
    DvDisplayAsHTMLLayout = 9,
    DvDisplayAsTask = 10,
    DvDisplayAsMedia = 11,
    DvDisplayAsPhoneCost = 12,
    DvDisplayAsAudio = 13,
    DvDisplayAsSQLAddresses = 14,
    DvDisplayAsSQLVariable = 15,
    DvDisplayAsPicture = 16,
};
}

/** Item-filter mask (Items(mask)): type bits leave a type out, state bits let a state in. */
namespace DvFilter {
enum Bit : quint32
{
    Faulty = 0x1,
    Correct = 0x2,
    ConclusionOnly = 0x4, // set = entries with a pending send status are left out
    Viewed = 0x20,
    Unviewed = 0x40,
    NoFax = 0x200,
    NoVoice = 0x400,
    NoEMail = 0x800,
    NoDMail = 0x1000,
    NoAddress = 0x2000,
    NoSms = 0x4000,
    NoLink = 0x8000,
    WithAttachment = 0x10000,
    WithoutAttachment = 0x20000,
    NoDocument = 0x8000000,
};
// Presets of the filter menu.
constexpr quint32 All = 0x301FB;
constexpr quint32 Normal = 0x301FF;
constexpr quint32 AddressesOnly = 0x35FFF;
constexpr quint32 EMailsOnly = 0x377FF;
constexpr quint32 FaxesOnly = 0x37DFF;
constexpr quint32 MailFaxAddress = 0x803D5FF;
} // namespace DvFilter

/** Pseudo field ids, operators and joins of rule conditions. */
namespace DvCond {
enum Field : qint32
{
    Date = 1,
    TimeOfDay = 2, // seconds since midnight
    DateTime = 3,
    Weekday = 4, // 0 counts as 7
    TotalEntries = 5,
    UnreadEntries = 6,
};
enum Operator : qint32
{
    Equal = 0,
    NotEqual = 1,
    Less = 2,
    Greater = 3
};
enum Combine : qint32
{
    Or = 0,
    And = 1
};
} // namespace DvCond
