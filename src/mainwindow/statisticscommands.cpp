#include "mainwindow/statisticscommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "statistics/widgets/statisticdialog.h"

void ConnectStatisticsCommands(CommandRouter& router, AppContext& ctx, QWidget* parent)
{
    AppContext* c = &ctx;
    router.connect(CommandId::StatisticDialog, [c, parent] {
        if (c->op.Busy)
            return;
        SetBusy(2);
        StatisticDialog dialog(*c, {}, parent);
        dialog.exec(); // its unload makes the window ready again
    });
}
