#pragma once

#include "dvhost/dvvalue.h"

#include <QList>
#include <QString>
#include <optional>

/** Field ids of the object API (negative when read as int32). */
namespace DvFld {
constexpr quint32 FldStatus = 0x80002000;
constexpr quint32 FldLinkFlags = 0x80002001;
constexpr quint32 FldStatusFlags = FldLinkFlags;
constexpr quint32 FldEntryFlags = FldLinkFlags;
constexpr quint32 FldPages = 0x80002006;
constexpr quint32 FldRecordNumber = 0x80002012;
constexpr quint32 FldMsgFlags = 0x80003002;
constexpr quint32 FldDfmlFlags = FldMsgFlags;
constexpr quint32 FldMsgFlags2 = 0x80003003;
constexpr quint32 FldOwner = 0x80003004;
constexpr quint32 FldCreator = 0x80003035;
constexpr quint32 FldPriority = 0x8000304C;
constexpr quint32 FldMessageType = 0x80003051;
constexpr quint32 FldDate = 0x80007007;
constexpr quint32 FldReceiver = 0x80008038;
constexpr quint32 FldRecipientAddress = FldReceiver;
constexpr quint32 FldSender = 0x80008039;
constexpr quint32 FldFilePath = 0x8000803A;
constexpr quint32 FldFileRef = FldFilePath;
constexpr quint32 FldDataFile = FldFilePath;
constexpr quint32 FldSubject = 0x8000803B;
constexpr quint32 FldDistributionId = 0x8000803F;
constexpr quint32 FldSRFromDisplay = 0x80008062;
constexpr quint32 FldViewed = 0x8000B04D;
constexpr quint32 FldExternal = 0x8000B052;
constexpr quint32 FldClearedOnCopy = 0x8000B055;
constexpr quint32 FldRating = 0x8000B05A;
constexpr quint32 FldDocType = 0x8000B061;
constexpr quint32 FldSubType = FldDocType;
constexpr quint32 FldNoteKind = FldDocType;
constexpr quint32 FldSendStatus = 0x8001000A;
constexpr quint32 FldErrorStatus = FldSendStatus;
constexpr quint32 FldMessageStatus = FldSendStatus;
constexpr quint32 FldExtDocType = 0x80010029;
constexpr quint32 FldExtDocKind = FldExtDocType;
constexpr quint32 FldPropertyBase = 0x80010000;
constexpr quint32 FldHtmlContent = 0xC0008000;
constexpr quint32 FldRtfContent = 0xC0008001;
constexpr quint32 FldSmtpHeader = 0xC0008005;
constexpr quint32 FldComment = 0xC0008007;
constexpr quint32 FldTextContent = 0xC000801C;
constexpr quint32 FldHtmlDisplayContent = 0xC0008022;
constexpr quint32 FldRecipient = 0xC200800B;
constexpr quint32 FldCc = 0xC200F001;
constexpr quint32 FldBcc = 0xC200F002;
constexpr quint32 FldForwardReplyAdresses = 0xC200F003;
constexpr quint32 FldHtmlImages = 0xC200F004;
constexpr quint32 FldAttachCount = 0x8000F001;
constexpr quint32 FldMailOptions = 0x8000F003;
constexpr quint32 FldMsgId = 0xC000F002;
constexpr quint32 FldCharset = 0xC000F003;
constexpr quint32 FldCharsetHtml = 0xC000F004;
constexpr quint32 FldExternalExtension = 0xC000F005;
constexpr quint32 FldLinkTarget = 0xC000F010;
constexpr quint32 FldStart = 0x8000F020;
constexpr quint32 FldStopTime = 0x8000F021;
constexpr quint32 FldLocation = 0xC000F022;
constexpr quint32 FldAllDay = 0x8000F023;
constexpr quint32 FldNoWorkDay = 0x8000F024;
constexpr quint32 FldReminder = 0x8000F025;
constexpr quint32 FldShowAs = 0x8000F026;
constexpr quint32 FldSensitivity = 0x8000F027;
constexpr quint32 FldAttendees = 0xC200F028;
constexpr quint32 FldRecurrenceType = 0x8000F030; // …F03A in table order
constexpr quint32 FldDueDate = 0x8000F040;        // …F04A in table order
constexpr quint32 FldAddrBase = 0xE0008000;       // …0xE000801E in table order
constexpr quint32 FldFax2 = 0xE0008013;
constexpr quint32 FldEMail2 = 0xE000801A;
} // namespace DvFld

struct FieldDef
{
    quint32 id = 0;
    QString name;
    DvValue::Type type = DvValue::Text;
    bool readOnly = false;
};

namespace DvFieldTable {
/** The fields in enumeration order (properties of the 0x80010000 block excluded). */
const QList<FieldDef>& all();
/** Known fields by id, including the "Property<n>" block; nullopt for unknown ids. */
std::optional<FieldDef> byId(quint32 id);
/** By name, without regard to case; nullopt when unknown. */
std::optional<FieldDef> byName(QStringView name);
/** Position of an id in the enumeration order (properties behind the table). */
int order(quint32 id);
} // namespace DvFieldTable
