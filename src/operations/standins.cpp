#include "operations/standins.h"

#include "common/appcontext.h"
#include "common/standins.h"
#include "operations/pathrepair.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

namespace standin {

void RefreshActiveView() { record().calls << u"RefreshActiveView()"_s; }
void UpdateLeftPane() { record().calls << u"UpdateLeftPane()"_s; }
void UpdateRightPane() { record().calls << u"UpdateRightPane()"_s; }

} // namespace standin

bool standin::CreateArcDialogIntegrate(AppContext& ctx, OrphanRequest& request)
{
    const auto name = ctx.ui->inputBox(u"Name des Archivs:"_s, u"Verwaistes Archiv in MOX aufnehmen"_s, request.name);
    if (!name)
        return false;
    request.replaceFiles = ctx.ui->msgBox(u"Archiv an neuen Speicherort anpassen?"_s,
                                          VbMsg::YesNo | VbMsg::Question
                                              | (request.replaceFiles ? VbMsg::DefaultButton1 : VbMsg::DefaultButton2),
                                          u"Verwaistes Archiv in MOX aufnehmen"_s)
                           == VbMsg::Yes;
    ctx.options.maintenance.CreateArcReplaceFiles = request.replaceFiles;
    const QString displayName = name->isEmpty() ? request.folder : *name;
    (void)WarnIntegratedRules(ctx, request.parent, request.folder, displayName, request.replaceFiles);
    return true;
}
