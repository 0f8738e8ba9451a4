#include "common/rights.h"

#include "common/appcontext.h"
#include "common/currentcontext.h"
#include "dvhost/dvconstants.h"
#include "platform/core/errorlogport.h"

using namespace Qt::StringLiterals;

namespace {
qint32 rights() { return CurrentContext().session.UserRights; }
} // namespace

bool HasRightBit10() { return (rights() & DvUserRight::Admin) != 0; }

bool HasOrigRightBit10() { return (CurrentContext().session.OriginalUserRights & DvUserRight::Admin) != 0; }

bool LacksRightBit200() { return (rights() & DvUserRight::NoArchiveProperties) == 0; }

bool LacksRightBit2000() { return (rights() & DvUserRight::NoDistributionRules) == 0; }

bool HasRightBit1000() { return (rights() & DvUserRight::CopyMoveArchives) != 0; }

namespace {
// The name of the first user with the ID, in the order of the server's user list.
std::optional<QString> userNameOf(qint32 id)
{
    const auto users = CurrentContext().session.DvSession.Users();
    if (!users)
        return std::nullopt;
    const int count = users->Count().value_or(0);
    for (int i = 0; i < count; ++i) {
        const auto entry = users->Item(i);
        if (entry && entry->ID() == id)
            return entry->Name();
    }
    return std::nullopt;
}
} // namespace

QString GetUserNameById(qint32 id)
{
    if (id == -1)
        return u"DvHost Archive"_s;
    return userNameOf(id).value_or(u"unknown"_s);
}

bool UserIdExists(qint32 id) { return userNameOf(id).has_value(); }

std::array<QVariant, 3> GetSendStatusEntry(const QVariantList& sendStatusTable, qint16 code)
{
    std::array<QVariant, 3> entry;
    if (code < 0)
        return entry;
    for (int k = 0; k < 3; ++k) {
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

bool OpenTargetArchive(const QString& archivePath)
{
    auto& op = CurrentContext().op;
    op.TargetArchive = DvArchive();
    const auto archive = CurrentContext().session.DvSession.GetArchive(archivePath);
    if (!archive) {
        WriteErrorLog(archivePath, archive.error().number, archive.error().text, 0);
        return false;
    }
    op.TargetArchive = *archive;
    return true;
}
