#include "common/archivetests.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/dvserver.h"

using namespace Qt::StringLiterals;

namespace {

QString folderKey(const QString& path) { return RemoveBackslash(NormalizeUncPath(path)).toLower(); }

} // namespace

bool IsArchiveLink(const DvArchive& archive) { return archive.IsLink() && !archive.IsRoot(); }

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

bool IsBelowArchive(const DvArchive& sub, const DvArchive& parent, bool defaultResult, bool always)
{
    if (always)
        return true;
    const auto below = sub.FolderLiesBelow(parent);
    if (below && *below)
        return true;
    const auto byText = [&] {
        return IsBelowPath(sub.ArchiveID().value_or(QString()), parent.ArchiveID().value_or(QString()), defaultResult,
                           false);
    };
    // Where the walk holds both folders they decide: a record's text reads as below whenever the
    // holder's folder has left the place its text names, and a link planted there leads anywhere.
    // What is not below is taken only as the default takes it (a link, wherever it leads), and not
    // when the text names the holder itself or a sibling that begins with its name.
    if (below)
        return defaultResult && byText();
    return byText();
}

QString FindSameNamedSubArchive(const DvArchive& parent, const QString& archiveName)
{
    if (parent.isNull())
        return {};
    auto subs = parent.SubArchives();
    if (!subs)
        return {};
    for (int i = 0; i < subs->Count(); ++i) {
        auto sub = subs->Item(i);
        if (!sub)
            continue;
        if (!IsBelowArchive(*sub, parent, sub->IsLink(), false))
            continue;
        const QString name = sub->DisplayName().value_or(QString());
        const QString full = sub->FullPath().value_or(QString());
        if (archiveName == u" "_s && name.isEmpty())
            return full + u' ';
        if (name == archiveName)
            return full;
    }
    return {};
}
