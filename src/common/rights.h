#pragma once

#include "dvhost/dvarchive.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>

struct OpState;
struct Session;
class DvServer;

// The rights the program enforces, from the rights word of the session's logon, and the small
// lookups through the server.

/** Administrator (0x10 set). */
bool HasRightBit10(const Session& session);
/** Administrator before ForceStandardRights; only the settings code asks. */
bool HasOrigRightBit10(const Session& session);
/** May edit archive properties (0x200 clear). */
bool LacksRightBit200(const Session& session);
/** May create and edit distribution rules (0x2000 clear). */
bool LacksRightBit2000(const Session& session);
/** May copy and move archives (0x1000 set). */
bool HasRightBit1000(const Session& session);

/** The user's name; "DvHost Archive" for -1, "unknown" when no user of the server has the ID. */
QString GetUserNameById(const DvServer& server, qint32 id);
bool UserIdExists(const DvServer& server, qint32 id);

/** Is-error flag, English and German text of a send-status code; empty values outside 0–99. */
std::array<QVariant, 3> GetSendStatusEntry(const QVariantList& sendStatusTable, qint16 code);

/** FullPath when the archive has a display name, else its ArchiveID; "" when it cannot be read. */
QString GetArchiveFullPathOrId(const DvArchive& archive);
/** The display name, " " when it is empty, "" when it cannot be read. */
QString GetArchiveDisplayName(const DvArchive& archive);

/**
 * Resolves the target of a copy or import dialog on the server into op.TargetArchive. A failure
 * empties it, writes one "Fehler:" entry with the path as subject, and gives false.
 */
bool OpenTargetArchive(const DvServer& server, OpState& op, const QString& archivePath);

/** What the dialogs say when OpenTargetArchive gives false. */
namespace TargetArchiveText {
inline constexpr QStringView Message =
    u"Das ausgewählte Zielarchiv existiert nicht oder es bestehen keine Zugriffsrechte.";
inline constexpr QStringView Title = u"Falsches Zielarchiv";
} // namespace TargetArchiveText
