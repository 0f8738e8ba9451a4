/*
 * Connects the mail archive commands of the file pane and the dialogs for folder copies and file
 * deletion. Most handlers start from the session's FileViewPath, check what kind of archive the
 * folder or selected entry is, and then build an index, show a descriptor or open a dialog.
 * Refresh callbacks passed to the dialogs bring the panes up to date. Busy and ready calls must
 * stay balanced, and for descriptors the text window takes over the ready call once it has opened.
 */
#include "mainwindow/mailarccommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/progress.h"
#include "common/widgets/disptext.h"
#include "mailarchive/mailarcentries.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcmarking.h"
#include "mailarchive/widgets/copymailcomponents.h"
#include "mailarchive/widgets/copymovedialog.h"
#include "mailarchive/widgets/setmailarcdialog.h"
#include "mainwindow/operationdialogs.h"
#include "operations/copytofolder.h"
#include "operations/widgets/delfsdialog.h"
#include "panes/mailarcport.h"
#include "panes/paneoptions.h"
#include "panes/widgets/panes.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/vblistview.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

/** The selected row of the file pane, or nothing. */
std::optional<MainWindowPort::PaneItem> selectedFile(const PaneSet& p)
{
    // Positions count from 1, so position 3 reads items.at(2). The range check also covers no
    // selection, which is 0, and a position beyond the items fetched here.
    const int position = p.files.view().selectedPosition();
    const auto items = p.paneItems(2);
    if (position < 1 || position > items.size())
        return std::nullopt;
    return items.at(position - 1);
}

// Without a user interface nothing is shown and the answer is OK. That is not Yes, so a question
// asked through this helper then counts as declined.
int box(UiPort* ui, const QString& text, int style, const QString& title)
{
    return ui ? ui->msgBox(text, style, title) : int(VbMsg::OK);
}

/** Shows a descriptor file in the text window; false when it cannot be read. */
bool showDescriptor(AppContext& ctx, const QString& path, const QString& caption, QWidget* window)
{
    auto bytes = FileIo::readAll(path);
    // Both the outer result and the value inside it must be present before the double dereference
    // below.
    if (!bytes || !*bytes || !ctx.ui)
        return false;
    DispText text(*ctx.ui, ctx.options.properties, window);
    text.setWindowTitle(caption);
    text.DispTextTitle = caption;
    text.MnSave->setVisible(true);
    text.MnDelErrLog->setVisible(false);
    text.TextBox->setPlainText(Cp1252::decode(**bytes));
    text.DispTextFileFilter = u"Textdatei (*.txt)|*.txt|Alle Dateien (*.*)|*.*"_s;
    // Hands the ready call to the text window. Callers therefore call SetReady themselves only
    // when this function returns false.
    text.DispTextSetsReady = true;
    text.exec();
    return true;
}

// What separates the two index commands: the archive kind the current folder must have, the texts
// shown, and whether the count beforehand takes in subfolders.
struct IndexCommand
{
    int kind;
    QString title, question, caption, refusal;
    bool recurse;
};

// Checks the kind of the folder first, then asks, and only on Yes counts the files and folders,
// updates the index and refreshes the file pane. The final SetReady is shared by refusal, decline
// and success, so an early return here would leave the window busy.
void makeIndex(PaneSet& p, const IndexCommand& c)
{
    AppContext& ctx = p.ctx();
    const QString folder = ctx.session.FileViewPath;
    SetBusy(1);
    if (GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind != c.kind) {
        box(ctx.ui, c.refusal, VbMsg::OKOnly | VbMsg::Exclamation, u"Inhaltsverzeichnis anlegen"_s);
    } else if (box(ctx.ui, c.question + u"\r\n"_s + folder + u"\r\nerstellen ? "_s, VbMsg::YesNo | VbMsg::Question,
                   c.title)
               == VbMsg::Yes) {
        ShowWait(true, u"Mailarchivinhalt zusammenfassen"_s);
        // The profile is kept in ctx.op and outlives this command, so counts from an earlier
        // operation are cleared before the tree is walked.
        ctx.op.FSReportProfile.Files = ctx.op.FSReportProfile.Folders = 0;
        CountFolderTree(ctx.op.FSReportProfile, AddBackslash(folder), c.recurse, false);
        ShowWait(false);
        InitFSProgress(c.caption, 2);
        UpdateMailArcIndex(ctx, folder, true, true, ctx.settings.DateIndexSortedUp);
        p.UpdateFSPane();
        CloseProgress();
        p.SetActiveView(2);
        p.ShowSelectionInfo();
    }
    SetReady(true);
}

} // namespace

void ConnectMailArcCommands(CommandRouter& router, PaneSet& panes, QWidget* window)
{
    PaneSet* p = &panes;
    MailArcEntryPort& port = mailArcEntryPort();
    // The port holds plain callbacks, which lets pane code reach the archive functions without
    // calling them directly.
    port.RenameMailArcEntry = [](const QString& folder, const QString& oldName, const QString& newName) {
        return RenameMailArcEntry(folder, oldName, newName);
    };
    port.UpdateMailArcIndex = [](AppContext& ctx, const QString& folder, bool sub, bool progress, bool up) {
        UpdateMailArcIndex(ctx, folder, sub, progress, up);
    };

    // The export and the file-pane deletion; the other outcomes keep the opener they had.
    auto fallback = panes.openDialog;
    // Takes two outcomes for itself and passes the others to the opener that was set before.
    // Connect functions that wrap openDialog in this way form a chain, so each must copy the old
    // opener before replacing it.
    panes.openDialog = [p, fallback](DispatchOutcome outcome, int mode) {
        AppContext& ctx = p->ctx();
        QWidget* owner = QApplication::activeWindow();
        if (outcome == DispatchOutcome::CopyToFolderDialog) {
            // The selection is captured before the dialog opens, and the action below keeps its
            // own copies of request and hooks.
            const CopyMoveRequest request = PaneSelection(*p, 0, mode);
            CopyToFolderHooks hooks;
            hooks.refreshActiveView = [p] { p->RefreshActiveView(); };
            hooks.refreshFSView = [p] {
                p->RefreshFSView();
                p->files.ResetSelection(true);
            };
            CopyMoveDialogBox dlg(
                ctx, mode, ctx.options.panes->SelectedItemCount,
                [&ctx, request, hooks] { CopyMoveToFolder(ctx, request, hooks); }, owner);
            if (dlg.run() == QDialog::Accepted)
                p->SetActiveView(0);
            return;
        }
        if (outcome == DispatchOutcome::DeleteFSDialog) {
            FSDeleteRequest request;
            for (const MainWindowPort::PaneItem& it : p->paneItems(2))
                request.items.append({it.entryType, it.key, it.selected});
            request.currentItem = p->files.view().selectedPosition() - 1;
            // This count comes from the pane options and is not derived from the items gathered
            // above, so it must be set before this outcome is dispatched.
            request.selectedCount = ctx.options.panes->SelectedFSItemCount;
            DelFSHooks hooks;
            hooks.refreshActiveView = [p] { p->RefreshActiveView(); };
            hooks.updateFSPane = [p] { p->UpdateFSPane(); };
            DelFSDialogBox dlg(ctx, request, hooks, owner);
            dlg.run();
            return;
        }
        if (fallback)
            fallback(outcome, mode);
    };

    router.connect(CommandId::MakeMailArcTreeIndex, [p] {
        makeIndex(*p, {1, u"Inhaltsverzeichnisbaum"_s, u"Inhaltsverzeichnis für den gesamten Mailarchivbaum "_s,
                       u"Inhaltsverzeichnis für Mailarchivbaum"_s,
                       u"Ein Inhaltsverzeichnisbaum kann nur in einem Mail-Rootarchiv angelegt werden"_s, true});
    });
    router.connect(CommandId::MakeMailArcFolderIndex, [p] {
        makeIndex(*p, {2, u"Inhaltsverzeichnis aktuelles Verzeichnis"_s, u"Inhaltsverzeichnis für aktuelles Archiv "_s,
                       u"Inhaltsverzeichnis für aktuelles Verzeichnis"_s,
                       u"Ein Archiv-Inhaltsverzeichnis kann nur in einem Mail-Subarchiv angelegt werden"_s, false});
    });
    router.connect(CommandId::ShowFolderIndex, [p] {
        const QString index = AddBackslash(p->ctx().session.FileViewPath) + u"index.html"_s;
        // A folder named index.html does not pass this test and leads to the warning.
        if (QFileInfo(index).isFile())
            ShellOpenFile(p->ctx().ui, index);
        else
            box(p->ctx().ui, u"Im aktuellen Verzeichnis existiert kein Inhaltsverzeichnis (index.html)."_s,
                VbMsg::OKOnly | VbMsg::Exclamation, u"Warnung"_s);
    });
    router.connect(CommandId::ShowMailArcDescriptor, [p, window] {
        const QString folder = p->ctx().session.FileViewPath;
        const MailArcKind kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
        if (!kind.IsMailArc) {
            box(p->ctx().ui, u"Das Verzeichnis ist kein Mailarchiv oder die Descriptor-Datei fehlt."_s,
                VbMsg::OKOnly | VbMsg::Exclamation, u"Fehler"_s);
            SetReady(true);
            return;
        }
        // Busy from here on. On success the text window ends that state; the failure branch has to
        // do it itself.
        SetBusy(2);
        if (!showDescriptor(p->ctx(), AddBackslash(folder) + kind.MailArcDescriptorFile,
                            u"Descriptor Mailarchiv "_s + folder, window)) {
            box(p->ctx().ui, u"Fehler beim Öffnen der Descriptor-Datei "_s + folder, VbMsg::OKOnly | VbMsg::Critical,
                u"Fehler"_s);
            SetReady(true);
        }
    });
    router.connect(CommandId::ShowMailArcEntryDescriptor, [p, window] {
        const QString folder = p->ctx().session.FileViewPath;
        const auto item = selectedFile(*p);
        // Runs even with no selection, then with the bare folder path; the test for a missing item
        // comes first below, so that result is not looked at. A Bool in the first element is taken
        // to mean there is no descriptor.
        const auto parts = ReadMailArcEntryComponents(AddBackslash(folder) + (item ? item->text : QString()));
        if (!item || parts[0].typeId() == QMetaType::Bool) {
            box(p->ctx().ui, u"Es ist keine Descriptor-Datei vorhanden."_s, VbMsg::OKOnly | VbMsg::Exclamation,
                u"Fehler"_s);
            SetReady(true);
            return;
        }
        const QString name = parts[6].toString();
        // The descriptor names itself; a name that leads elsewhere is not shown.
        const QString path = MailArcStoredPath(folder, name);
        SetBusy(2);
        // An empty path skips showDescriptor and goes straight to the error message, which then
        // shows the name as the descriptor gave it.
        if (path.isEmpty() || !showDescriptor(p->ctx(), path, u"Descriptor Mailarchiv-Eintrag: "_s + name, window)) {
            box(p->ctx().ui, u"Fehler beim Öffnen der Descriptor-Datei "_s + AddBackslash(folder) + name,
                VbMsg::OKOnly | VbMsg::Critical, u"Fehler"_s);
            SetReady(true);
        }
    });
    // Goes from the selected folder to its descriptor and on to the archive named in the second
    // value, which becomes the left archive. Each check that fails ends the command without a
    // message, leaving the left pane unchanged.
    router.connect(CommandId::OpenMOXArchiveOfMailArc, [p] {
        const auto item = selectedFile(*p);
        if (!item)
            return;
        const int kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, item->key)).kind;
        if (!MailArcFolder::isArchive(kind))
            return;
        const auto values = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, item->key));
        if (values[0].typeId() == QMetaType::Bool)
            return;
        AppContext& ctx = p->ctx();
        if (auto archive = ctx.session.DvSession.GetArchive(values[1].toString()); archive && !archive->isNull()) {
            // Set before UpdateLeftPane, so that the pane is updated with the new archive in
            // place.
            ctx.session.LeftArchive = *archive;
            p->UpdateLeftPane();
        }
    });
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
        // Only the file name of the selection is passed, since the folder is given separately; no
        // selection passes an empty name.
        const QList<MailComponent> items = ListMailComponents(
            ctx.session.FileViewPath, selected ? QFileInfo(*selected).fileName() : QString(), &error);
        // The error value is read only when the list is empty. Any reason other than
        // NotAMailArchive gets the message about the selected file.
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
