#include "mainwindow/mailarccommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "mailarchive/mailarcmarking.h"
#include "mailarchive/widgets/copymailcomponents.h"
#include "mailarchive/widgets/setmailarcdialog.h"
#include "panes/widgets/panes.h"
#include "platform/ui/uiport.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

void ConnectMailArcCommands(CommandRouter& router, PaneSet& panes, QWidget* window)
{
    PaneSet* p = &panes;
    router.connect(CommandId::ShowSetMailArcDialog, [p, window] {
        AppContext& ctx = p->ctx();
        SetMailArcDialogBox dlg(
            ctx, ctx.session.FileViewPath, [p] { p->RefreshFSView(); }, window);
        dlg.exec();
    });
    router.connect(CommandId::FillMailComponents, [p, window] {
        AppContext& ctx = p->ctx();
        const auto selected = p->files.SelectionText();
        MailComponentsError error{};
        const QList<MailComponent> items = ListMailComponents(
            ctx.session.FileViewPath, selected ? QFileInfo(*selected).fileName() : QString(), &error);
        if (items.isEmpty()) {
            if (ctx.ui) {
                if (error == MailComponentsError::NotAMailArchive)
                    ctx.ui->msgBox(u"Das aktuelle Verzeichnis ist kein Mailarchiv."_s,
                                   VbMsg::OKOnly | VbMsg::Exclamation, u"Falsches Verzeichnis"_s);
                else
                    ctx.ui->msgBox(u"Die ausgewählte Datei ist keine archivierte Nachricht."_s,
                                   VbMsg::OKOnly | VbMsg::Exclamation, u"Auswahlfehler"_s);
            }
            return;
        }
        CopyMailComponents dlg(
            ctx, items, [p] { p->SetActiveView(0); }, window);
        dlg.exec();
    });
}
