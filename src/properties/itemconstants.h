#pragma once

#include "dvhost/dvfwd.h"
#include "dvhost/fieldtable.h"

#include <QtGlobal>

// Field ids as the signed 32-bit values the API delivers, for tables keyed by them; every
// other code the formatters interpret is named in dvhost/dvconstants.h.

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
