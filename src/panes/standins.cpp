#include "panes/standins.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

namespace standin {

UserArchiveOptions& userArchiveOptions()
{
    static UserArchiveOptions options;
    return options;
}

bool IsUserArchive(AppContext& ctx, const QString& path, int mode)
{
    const auto usersArchive = ctx.session.DvSession.GetArchiveByType(1);
    if (!usersArchive || mode != 1)
        return false;
    const QString base = RemoveBackslash(NormalizeUncPath(usersArchive->ArchiveID().value_or(QString()))).toLower();
    const QString p = RemoveBackslash(NormalizeUncPath(path)).toLower();
    const UserArchiveOptions& o = userArchiveOptions();
    if (base.isEmpty() || !IsBelowPath(p, base, false, false))
        return o.EnableOldUsers;
    const QString first = p.mid(base.size() + 1).section(u'/', 0, 0);
    bool ok = false;
    const qint32 id = qint32(first.toUInt(&ok, 16));
    const bool isUser = first.size() == 8 && ok && UserIdExists(id);
    if (isUser)
        return o.ArcTypes == 1 || o.EnableActiveUsers;
    return o.EnableOldUsers && first.size() == 8;
}

std::optional<QString> SelUserArc(AppContext& ctx, const QString& start)
{
    auto typed = ctx.ui->inputBox(u"Archiv:"_s, u"Archiv-Auswahl"_s, start);
    if (!typed)
        return std::nullopt;
    auto archive = ctx.session.DvSession.GetArchive(*typed);
    if (!archive)
        return std::nullopt;
    return archive->FullPath().value_or(*typed);
}

bool RenameMailArcEntry(const QString&, const QString&, const QString&) { return false; }

void UpdateMailArcIndex(const QString&, bool, bool, bool) {}

} // namespace standin
