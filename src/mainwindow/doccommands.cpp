/*
 * Binds the documentation commands to report runs and dialogs. Some commands start a report at
 * once; others open a dialog and give it a function that starts the report. Archive reports work
 * on the tag of the item selected in the active archive pane, read through the main window's port.
 */
#include "mainwindow/doccommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/mainwindowport.h"
#include "platform/ui/uiport.h"
#include "reports/docruns.h"
#include "reports/singledocs.h"
#include "reports/widgets/cxarctreedialog.h"
#include "reports/widgets/cxdocdialog.h"
#include "reports/widgets/cxmsgdocdialog.h"
#include "reports/widgets/docdialog.h"
#include "statistics/selectionstats.h"

using namespace Qt::StringLiterals;

namespace {

/** The tag of the selected item of the active archive pane (the left one unless the right is active). */
QString selectedTag(const AppContext& ctx)
{
    // Without a main window, or with nothing selected, the result is an empty string, which the
    // report functions receive as the archive ID.
    if (!ctx.mainWindow)
        return {};
    const int view = ctx.mainWindow->activeView() == 1 ? 1 : 0;
    const auto item = MainWindowPort::selectedItem(ctx.mainWindow->paneItems(view));
    return item ? item->tag : QString();
}

} // namespace

void ConnectDocumentationCommands(CommandRouter& router, AppContext& ctx, QWidget* parent)
{
    AppContext* c = &ctx;
    const auto openDocDialog = [c, parent](int mode) {
        if (c->op.Busy)
            return;
        // The busy state is taken before the dialog exists and released by the dialog's unload, so
        // nothing may return between these lines without calling SetReady.
        SetBusy(2);
        DocDialog dialog(*c, mode, {}, parent);
        dialog.exec(); // its unload makes the window ready again
    };
    router.connect(CommandId::MakeSystemDoc, [openDocDialog] { openDocDialog(0); });
    router.connect(CommandId::MakeMarkedDoc, [openDocDialog] { openDocDialog(1); });

    router.connect(CommandId::MakeSitePropertiesDoc, [c] { MakeSitePropertiesDoc(*c); });
    router.connect(CommandId::MakeCurrentUserDoc, [c] { MakeCurrentUserDoc(*c); });
    router.connect(CommandId::MakeUserListDoc, [c] { MakeUserListDoc(*c); });
    router.connect(CommandId::MakeACLList, [c] {
        // The report starts only after an explicit Yes; without a user interface the question
        // cannot be put and nothing runs.
        if (c->ui
            && c->ui->msgBox(u"Dokumentation der Filesystem-Berechtigungen starten?"_s, VbMsg::YesNo | VbMsg::Question,
                             u"Dokumentation"_s)
                   == VbMsg::Yes)
            MakeACLListDoc(*c);
    });
    router.connect(CommandId::MakeCurrentObjectDoc, [c] {
        const int view = c->mainWindow ? c->mainWindow->activeView() : 0;
        // View 1 takes the right archive and every other view the left one. An archive that is
        // null or has no ID is passed as an empty string.
        const DvArchive& archive = view == 1 ? c->session.RightArchive : c->session.LeftArchive;
        MakeCurrentObjectDoc(*c, archive.isNull() ? QString() : archive.ArchiveID().value_or(QString()),
                             selectedTag(*c));
    });
    // Documentation (2) or statistics (3) of the archive selected in the active archive pane.
    router.connect(CommandId::CxDocDialog, [c, parent](int mode) {
        if (c->op.Busy)
            return;
        // Read before the dialog opens and captured by value, so the report covers the archive
        // that was selected at that moment, even if the selection changes later.
        const QString archiveId = selectedTag(*c);
        CxDocDialog dialog(
            *c, mode,
            [c, mode, archiveId](bool withSub) {
                if (mode == 2)
                    MakeArchiveDoc(*c, archiveId, withSub);
                else if (mode == 3)
                    MakeArchiveStatistics(*c, archiveId, withSub);
            },
            parent);
        dialog.run();
    });
    router.connect(CommandId::CxMsgDocDialog, [c, parent] {
        if (c->op.Busy)
            return;
        // The report function is handed to the dialog, which decides when to call it; closing the
        // command handler ends the dialog's life.
        CxMsgDocDialog dialog(
            *c, [c] { MakeMessageDoc(*c); }, parent);
        dialog.run();
    });
    router.connect(CommandId::CxArcTreeDialog, [c, parent] {
        if (c->op.Busy)
            return;
        CxArcTreeDialog dialog(
            *c, [c] { MakeArchiveTreeDoc(*c); }, parent);
        dialog.exec(); // its unload makes the window ready again
    });
}
