/*
 * Binds the address-book and user-list commands to their dialogs. The handlers do nothing while an
 * operation is running; otherwise they open a window and pass it hooks, small functions through
 * which it reads the file pane's selection or refreshes panes without knowing the main window.
 */
#include "mainwindow/addressbookcommands.h"

#include "addressbook/widgets/addrbookdialogs.h"
#include "addressbook/widgets/userlistwindows.h"
#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/pathtext.h"
#include "mainwindow/frmmain.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"
#include "platform/ui/widgets/vblistview.h"

namespace {

// The hooks hold plain pointers to the main window and its pane set, so they must not be used
// after that window is gone.
AddrDialogHooks hooksFor(FrmMain* main)
{
    AddrDialogHooks h;
    PaneSet* p = &main->panes();
    h.selectedFile = [p]() -> QString {
        const AppContext& ctx = p->ctx();
        // A path is returned only while the file view is on and the selected entry is of kind 3;
        // otherwise the dialog gets an empty string.
        if (ctx.settings.ViewMode != 1 || p->files.GetSelectedKind() != 3)
            return {};
        const auto* item = p->files.model().item(p->files.view().selectedPosition());
        return item ? AddBackslash(ctx.session.FileViewPath) + item->text : QString();
    };
    h.refreshFilePane = [p] { p->UpdateFSPane(); };
    h.showMessages = [main] {
        // The active pane switches to messages: pane 1 is the right one, any other number falls to
        // the left.
        if (main->GetActiveView() == 1)
            main->ShowRightMessages(true);
        else
            main->ShowLeftMessages(true);
    };
    return h;
}

} // namespace

void ConnectAddressBookCommands(CommandRouter& router, FrmMain& main)
{
    FrmMain* m = &main;
    AppContext* c = &main.panes().ctx();
    router.connect(CommandId::AddressExport, [c, m] {
        if (c->op.Busy)
            return;
        AddrBookExp dialog(*c, hooksFor(m), m);
        dialog.exec(); // its load makes the window busy, its unload ready again
    });
    router.connect(CommandId::AddressImport, [c, m] {
        if (c->op.Busy)
            return;
        AddrBookInp dialog(*c, hooksFor(m), m);
        dialog.exec();
    });
    router.connect(CommandId::ShowUserList, [c, m] {
        if (c->op.Busy)
            return;
        ShowUserList(*c, hooksFor(m), m);
    });
    router.connect(CommandId::ShowUserQuickSel, [c, m] {
        if (c->op.Busy)
            return;
        QuickSelHooks h;
        PaneSet* p = &m->panes();
        h.updateLeftPane = [p] { p->UpdateLeftPane(); };
        h.refreshActiveView = [p] { p->RefreshActiveView(); };
        ShowUserQuickSel(*c, h, m);
    });
}
