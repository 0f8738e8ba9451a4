#include "panes/standins.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

namespace standin::panes {

bool IsMailArcOwnFile(const QString& fileName)
{
    for (const QString& own : {u"index2.html"_s, u"index3.html"_s, u"MoxDeskRootArc"_s, u"MoxDeskSubArc"_s,
                               u"MoxDeskDataArc"_s, u"petrel.exe"_s})
        if (fileName.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString ext = fileName.mid(dot).toLower();
    return ext == u".add"_s || ext == u".smtp"_s || ext == u".qvr"_s;
}

} // namespace standin::panes

namespace standin {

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
