#include "common/archivetests.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/dvserver.h"

namespace {

QString folderKey(const QString& path) { return RemoveBackslash(NormalizeUncPath(path)).toLower(); }

} // namespace

bool IsArchiveLink(const DvArchive& archive) { return archive.IsLink() && !archive.Restricted(); }

int IsSpecialArchive(AppContext& ctx, const QString& path)
{
    const QString key = folderKey(path);
    int result = 0;
    auto test = [&](int type) {
        const auto archive = ctx.session.DvSession.GetArchiveByType(type);
        if (!archive)
            return;
        const auto id = archive->ArchiveID();
        if (!id)
            return;
        const QString folder = folderKey(*id);
        if (type != 0 && key.startsWith(folder))
            result = 3;
        if (key == folder)
            result = type == 0 ? 1 : 2;
    };
    for (int type = 0; type <= 20; ++type)
        test(type);
    test(1000);
    return result;
}
