#include "panes/standins.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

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

} // namespace standin
