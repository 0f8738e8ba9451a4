/*
 * Opens the transmission-log dialog on its command, provided no operation is running and the
 * session has right bit 10, and hands it functions for asking the active pane and refreshing it.
 */
#include "mainwindow/batchcommands.h"

#include "batch/widgets/showdvlogs.h"
#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/rights.h"
#include "panes/widgets/panes.h"

void ConnectBatchCommands(CommandRouter& router, AppContext& ctx, PaneSet& panes, QWidget* parent)
{
    AppContext* c = &ctx;
    PaneSet* p = &panes;
    router.connect(CommandId::ShowDvLogs, [c, p, parent] {
        if (c->op.Busy || !HasRightBit10(c->session))
            return;
        ShowDvLogs dialog(*c, {[p] { return p->GetActiveView(); }, [p] { p->RefreshActiveView(); }}, parent);
        dialog.exec(); // its unload makes the window ready again
    });
}
