/*
 * Answers what the logged-on user may do and looks up users, send-status texts and archives for
 * display. The rights tests read single bits of the session's rights words and need no server. The
 * lookups turn a failed read into a fallback text or empty value, so callers can show the result
 * as it is; OpenTargetArchive instead reports failure and logs it.
 */
#include "common/rights.h"

#include "common/appcontext.h"
#include "dvhost/dvconstants.h"
#include "platform/core/errorlogport.h"

using namespace Qt::StringLiterals;

bool HasRightBit10(const Session& session) { return (session.UserRights & DvUserRight::Admin) != 0; }

bool HasOrigRightBit10(const Session& session) { return (session.OriginalUserRights & DvUserRight::Admin) != 0; }

// This bit forbids where others grant, so the test is inverted: a rights word of 0 gives true here
// and false in HasRightBit10.
bool LacksRightBit200(const Session& session) { return (session.UserRights & DvUserRight::NoArchiveProperties) == 0; }

bool LacksRightBit2000(const Session& session) { return (session.UserRights & DvUserRight::NoDistributionRules) == 0; }

bool HasRightBit1000(const Session& session) { return (session.UserRights & DvUserRight::CopyMoveArchives) != 0; }

namespace {
// The name of the first user with the ID, in the order of the server's user list.
std::optional<QString> userNameOf(const DvServer& server, qint32 id)
{
    const auto users = server.Users();
    if (!users)
        return std::nullopt;
    // An unreadable count is taken as 0 and an unreadable entry is skipped, so both end as "not
    // found" and not as an error.
    const int count = users->Count().value_or(0);
    for (int i = 0; i < count; ++i) {
        const auto entry = users->Item(i);
        if (entry && entry->ID() == id)
            return entry->Name();
    }
    return std::nullopt;
}
} // namespace

QString GetUserNameById(const DvServer& server, qint32 id)
{
    // Decided before the list is searched, and not in userNameOf, so UserIdExists(-1) still
    // depends on the server's list.
    if (id == -1)
        return u"DvHost Archive"_s;
    return userNameOf(server, id).value_or(u"unknown"_s);
}

bool UserIdExists(const DvServer& server, qint32 id) { return userNameOf(server, id).has_value(); }

std::array<QVariant, 3> GetSendStatusEntry(const QVariantList& sendStatusTable, qint16 code)
{
    std::array<QVariant, 3> entry;
    if (code < 0)
        return entry;
    for (int k = 0; k < 3; ++k) {
        // The table is flat with three values for each code: code 5 reads positions 15, 16 and 17.
        // Positions past the end leave their values invalid.
        const qsizetype at = 3 * qsizetype(code) + k;
        if (at < sendStatusTable.size())
            entry[k] = sendStatusTable.at(at);
    }
    return entry;
}

QString GetArchiveFullPathOrId(const DvArchive& archive)
{
    const auto name = archive.DisplayName();
    if (!name)
        return {};
    return (name->isEmpty() ? archive.ArchiveID() : archive.FullPath()).value_or(QString());
}

QString GetArchiveDisplayName(const DvArchive& archive)
{
    const auto name = archive.DisplayName();
    if (!name)
        return {};
    return name->isEmpty() ? u" "_s : *name;
}

bool OpenTargetArchive(const DvServer& server, OpState& op, const QString& archivePath)
{
    // Emptied before the lookup, so that a failure cannot leave the target of an earlier operation
    // in place.
    op.TargetArchive = DvArchive();
    const auto archive = server.GetArchive(archivePath);
    if (!archive) {
        WriteErrorLog(archivePath, archive.error().number, archive.error().text, 0);
        return false;
    }
    op.TargetArchive = *archive;
    return true;
}
