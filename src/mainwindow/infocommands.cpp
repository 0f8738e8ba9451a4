#include "mainwindow/infocommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/rights.h"
#include "panes/entrytable.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"
#include "rights/widgets/folderaclwindows.h"
#include "serverinfo/widgets/serverinfowindows.h"

namespace {

/** Tag or key of the selected item of a list view, when it is of the kind wanted. */
const VbListModel::Item* selectedItem(const VbListView& view, const VbListModel& model)
{
    const int position = view.selectedPosition();
    return position ? model.item(position) : nullptr;
}

} // namespace

void ConnectInfoCommands(CommandRouter& router, AppContext& ctx, PaneSet& panes, QWidget* parent)
{
    auto* info = new ServerInfoWindows(ctx, *ctx.ui, parent);
    router.connect(CommandId::ShowSiteInformation, [info] { info->ShowSiteInformation(); });
    router.connect(CommandId::ShowUserInformation, [info] { info->ShowUserInformation(); });
    router.connect(CommandId::ShowBroadcastLists, [info] { info->ShowBroadcastLists(); });

    AppContext* c = &ctx;
    PaneSet* p = &panes;
    // Only an archive entry of an archive pane has a folder to show; its tag is that folder.
    // Both are administrators' tools, also when reached from inside another command.
    router.connect(CommandId::ShowMOXFolderACL, [c, p, parent] {
        if (!HasRightBit10(c->session))
            return;
        const int view = p->GetActiveView();
        if (view != 0 && view != 1)
            return;
        ArchivePane& pane = p->archivePane(view);
        if (pane.GetSelectedKind() != PaneEntry::ArchiveEntry)
            return;
        if (const auto* item = selectedItem(pane.view(), pane.model()))
            ShowFolderACL(*c, *c->ui, item->tag, parent);
    });
    // In the file pane only a folder; its key is its full path.
    router.connect(CommandId::ShowFSFolderACL, [c, p, parent] {
        if (!HasRightBit10(c->session))
            return;
        if (p->files.GetSelectedKind() != PaneEntry::DirEntry)
            return;
        if (const auto* item = selectedItem(p->files.view(), p->files.model()))
            ShowFolderACL(*c, *c->ui, item->key, parent);
    });
}
