#pragma once

#include "dvhost/dvfwd.h"
#include "dvhost/fieldtable.h"

#include <QtGlobal>

// Values of the object API that the formatters interpret, as the signed 32-bit values
// the API delivers; ids and kinds come from the API's own tables.

namespace FieldId {
constexpr qint32 id(quint32 v) { return static_cast<qint32>(v); }

constexpr qint32 FldStatus = id(DvFld::FldStatus);
constexpr qint32 FldPriority = id(DvFld::FldPriority);
constexpr qint32 FldMessageType = id(DvFld::FldMessageType);
constexpr qint32 FldReceiver = id(DvFld::FldReceiver);
constexpr qint32 FldSender = id(DvFld::FldSender);
constexpr qint32 FldFilePath = id(DvFld::FldFilePath);
constexpr qint32 FldSubject = id(DvFld::FldSubject);
constexpr qint32 FldDistributionId = id(DvFld::FldDistributionId);
constexpr qint32 FldExternal = id(DvFld::FldExternal);
constexpr qint32 FldRating = id(DvFld::FldRating);
constexpr qint32 FldSendStatus = id(DvFld::FldSendStatus);
} // namespace FieldId

// Pseudo field ids of rule conditions.
namespace ConditionField {
constexpr qint32 Date = 1;
constexpr qint32 TimeOfDay = 2; // seconds since midnight
constexpr qint32 DateTime = 3;
constexpr qint32 Weekday = 4; // 0 counts as 7
constexpr qint32 TotalEntries = 5;
constexpr qint32 UnreadEntries = 6;
} // namespace ConditionField

namespace ConditionOperator {
constexpr qint32 Equal = 0;
constexpr qint32 NotEqual = 1;
constexpr qint32 Less = 2;
constexpr qint32 Greater = 3;
} // namespace ConditionOperator

namespace ConditionCombine {
constexpr qint32 Or = 0;
constexpr qint32 And = 1;
} // namespace ConditionCombine

// Entry kinds (DvItem.Kind) and the refined kinds the readers derive.
namespace ItemKindCode {
constexpr qint32 Unknown = DvKind::Unknown;
constexpr qint32 Address = DvKind::Address;
constexpr qint32 EMail = DvKind::EMail;
constexpr qint32 Fax = DvKind::Fax;
constexpr qint32 SMS = DvKind::Sms;
constexpr qint32 Voice = DvKind::Voice;
constexpr qint32 DMail = DvKind::DMail;
constexpr qint32 Calendar = DvKind::Appointment;
constexpr qint32 Link = DvKind::Link;
constexpr qint32 Video = DvKind::Video;
constexpr qint32 Audio = DvKind::Audio;
constexpr qint32 TVProgram = DvKind::Tv;
constexpr qint32 Task = DvKind::Task;
constexpr qint32 Note = 1068;
constexpr qint32 ExtDoc = 1069;
constexpr qint32 Document = 1072;
constexpr qint32 DFML = 2072;
} // namespace ItemKindCode

// FldStatus bits.
namespace StatusFlag {
constexpr qint32 UserInhibited = 0x800;
constexpr qint32 Deleted = 0x400;
constexpr qint32 Viewed = 0x100;
constexpr qint32 Changed = 0x080;
constexpr qint32 Inhibited = 0x020;
constexpr qint32 Printed = 0x010;
constexpr qint32 Received = 0x008;
constexpr qint32 Free = 0x001;
} // namespace StatusFlag

namespace AttachmentFlag {
constexpr qint32 Crypted = 0x01;
constexpr qint32 NotCrypted = 0x02;
constexpr qint32 SelfExtracting = 0x04;
constexpr qint32 InlineHtmlImage = 0x08;
constexpr qint32 Rfc822Attachment = 0x10;
} // namespace AttachmentFlag

// DvArchive.AccessRights bits.
namespace AccessRight {
constexpr qint32 Read = 0x01;
constexpr qint32 Write = 0x02;
constexpr qint32 Create = 0x08;
constexpr qint32 Delete = 0x10;
constexpr qint32 SetOwner = 0x20;
constexpr qint32 Scan = 0x40;
constexpr qint32 Modify = 0x80;
} // namespace AccessRight

namespace PriorityCode {
constexpr qint32 Normal = 0;
constexpr qint32 Low = 1;
constexpr qint32 High = 2;
} // namespace PriorityCode

// DvArchive.ShowAs.
namespace DisplayMode {
constexpr qint32 DvDisplayAsDefault = 0;
constexpr qint32 DvDisplayAsInBox = 1;
constexpr qint32 DvDisplayAsOutBox = 2;
constexpr qint32 DvDisplayAsJobs = 3;
constexpr qint32 DvDisplayAsAddress = 4;
constexpr qint32 DvDisplayAsUserDefined = 5;
constexpr qint32 DvDisplayAsCalendar = 6;
constexpr qint32 DvDisplayAsLink = 7;
constexpr qint32 DvDisplayAsNews = 8;
constexpr qint32 DvDisplayAsHTMLLayout = 9;
constexpr qint32 DvDisplayAsTask = 10;
constexpr qint32 DvDisplayAsMedia = 11;
constexpr qint32 DvDisplayAsPhoneCost = 12;
constexpr qint32 DvDisplayAsAudio = 13;
constexpr qint32 DvDisplayAsSQLAddresses = 14;
constexpr qint32 DvDisplayAsSQLVariable = 15;
constexpr qint32 DvDisplayAsPicture = 16;
} // namespace DisplayMode

// Send-status codes that are not errors (FldSendStatus).
namespace SendStatusCode {
constexpr qint32 Sent = 0;
constexpr qint32 FaxBoxDocument = 60;
constexpr qint32 RequestReport = 61;
constexpr qint32 AddToContainer = 63;
constexpr qint32 InternalCommand = 66;
constexpr qint32 Printed = 71;
constexpr qint32 Document = 72;
constexpr qint32 Job = 76;
constexpr qint32 FirstCode = 0;
constexpr qint32 LastCode = 99;
} // namespace SendStatusCode
