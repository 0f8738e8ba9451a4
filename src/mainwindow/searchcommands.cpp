/*
 * Opens the search window and links its hits back to the archive panes. The window is built on
 * first use, stored as a property of the main window and shown again by later triggers. It reaches
 * the panes only through hooks: one names the active archive, one opens a hit, one selects hits in
 * a pane, and one selects them and then triggers the pane's copy or move command. The hooks hold
 * plain pointers to the pane set and router, so both must outlive the window.
 */
#include "mainwindow/searchcommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/mainwindowport.h"
#include "panes/panereader.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/fileio.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/vblistview.h"
#include "platform/ui/widgets/windowplacement.h"
#include "platform/ui/widgets/windowregistry.h"
#include "search/widgets/searchwindow.h"

#include <QLineEdit>
#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

/** The archive pane the search acts in: the active one, the left while the file pane is active. */
int archivePaneOf(PaneSet& p) { return p.GetActiveView() == 1 && p.ctx().settings.ViewMode == 0 ? 1 : 0; }

// Builds the tag a message row carries in the pane, for example 17 gives "R17".
QString messageTag(qint32 number) { return u"R"_s + QString::number(number); }

// Shows the archive in a pane and selects the given messages there. Returns how many were found, 0
// when none is listed, or -1 when the archive cannot be reached, in which case the pane is
// untouched.
int showInArchive(PaneSet& p, const QString& archiveId, const QList<qint32>& numbers)
{
    AppContext& ctx = p.ctx();
    auto target = ctx.session.DvSession.GetArchive(archiveId);
    if (!target)
        return -1;
    const int which = archivePaneOf(p);
    (which == 0 ? ctx.session.LeftArchive : ctx.session.RightArchive) = *target;
    // The session's archive must be set before this, as the update loads the pane from it; the
    // model is read only afterwards.
    which == 0 ? p.UpdateLeftPane() : p.UpdateRightPane();
    ArchivePane& pane = p.archivePane(which);
    QSet<QString> wanted;
    for (qint32 n : numbers)
        wanted.insert(messageTag(n).toUpper());
    QList<int> positions;
    const PaneModel& model = pane.model();
    for (int pos = 1; pos <= model.count(); ++pos)
        if (wanted.contains(model.item(pos)->tag.toUpper()))
            positions << pos;
    pane.view().clearSelection();
    if (!positions.isEmpty()) {
        // Qt's setCurrentIndex can change the selection itself, so it comes before
        // selectPositions; the other way round, several hits could shrink to one row.
        pane.view().setCurrentIndex(pane.view().viewIndexOf(positions.first()));
        pane.view().selectPositions(positions);
        pane.view().scrollTo(pane.view().viewIndexOf(positions.first()));
    }
    p.SetActiveView(which);
    if (MainWindowPort* w = p.window())
        w->updateViewToolbar(which);
    p.ShowSelectionInfo();
    return int(positions.size());
}

// Returns the text to show for a failure; an empty string means there is nothing to tell.
QString openHit(PaneSet& p, const SearchHit& hit)
{
    AppContext& ctx = p.ctx();
    auto archive = ctx.session.DvSession.GetArchive(hit.archiveId);
    if (!archive)
        return u"Archiv nicht gefunden: "_s + hit.archivePath;
    if (!ctx.ui)
        return {};
    const auto opened = PaneOpen::OpenMessage(*archive, messageTag(hit.number), ctx.session.TempFolder, *ctx.ui,
                                              p.replaceFile, p.association);
    // As in the pane: an entry without a mail form opens nothing by design; other failures are told.
    if (opened || opened.error().text.isEmpty())
        return {};
    const DvError& e = opened.error();
    WriteErrorLog(hit.subject, e.number, e.text, 0);
    QString why = PaneReader::UnreadableText(e);
    // An empty or merely general "damaged" text says too little, so the underlying cause replaces
    // it.
    if (why.isEmpty() || why == u"Datensatzdatei beschädigt")
        why = FileIo::causeOf(e);
    return why + u" (siehe Fehlerprotokoll)"_s;
}

constexpr const char* kWindowProperty = "moxSearchWindow";

} // namespace

SearchWindow* OpenSearchWindow(QWidget* window)
{
    // The property holds a QPointer, so the result is null both before the first opening and after
    // the window was deleted.
    return window ? window->property(kWindowProperty).value<QPointer<SearchWindow>>().data() : nullptr;
}

void ConnectSearchCommands(CommandRouter& router, PaneSet& panes, QWidget* window, SearchBackendFactory backend)
{
    PaneSet* p = &panes;
    CommandRouter* r = &router;
    QPointer<QWidget> owner(window);
    router.connect(CommandId::ShowSearchWindow, [p, r, owner, makeBackend = std::move(backend)] {
        SearchWindow* open = OpenSearchWindow(owner);
        if (!open) {
            AppContext& ctx = p->ctx();
            auto made = makeBackend(ctx.session.DvSession);
            if (!made) {
                if (ctx.ui)
                    ctx.ui->msgBox(u"Der Suchindex kann nicht geöffnet werden: "_s + made.error().text,
                                   VbMsg::OKOnly | VbMsg::Critical, u"Suchen"_s);
                // Nothing was stored, so the next trigger tries to open the index again.
                return;
            }
            SearchWindowHooks hooks;
            hooks.activeArchive = [p]() -> std::pair<QString, QString> {
                // Evaluated at each call, so it follows the pane the user has switched to since
                // the window opened.
                const DvArchive& shown = p->archivePane(archivePaneOf(*p)).archive();
                const QString id = shown.ArchiveID().value_or(QString());
                return {id, shown.FullPath().value_or(id)};
            };
            hooks.open = [p](const SearchHit& hit) { return openHit(*p, hit); };
            hooks.showInArchive = [p](const QString& id, const QList<qint32>& numbers) {
                return showInArchive(*p, id, numbers);
            };
            hooks.paneOperation = [p, r](int mode, const QString& id, const QList<qint32>& numbers) {
                // The pane's own command takes it from here: its dialog, rights and target as ever.
                if (showInArchive(*p, id, numbers) > 0)
                    r->trigger(mode == 0 ? CommandId::CopySelection : CommandId::MoveSelection);
            };
            open = new SearchWindow(std::move(*made), ctx.ui, std::move(hooks), owner);
            // Closing only hides the window, so the next trigger finds it again with its contents.
            open->setAttribute(Qt::WA_DeleteOnClose, false);
            // A restart or a change of server unloads every window: this one reads the old server's index.
            WindowRegistry::add(open);
            if (owner) {
                owner->setProperty(kWindowProperty, QVariant::fromValue(QPointer<SearchWindow>(open)));
                CentreOverOwner(*open, *owner);
            }
        }
        // Done for a new and a reused window alike, so the search starts from the archive shown
        // now.
        open->takeActiveArchive();
        open->show();
        open->raise();
        open->activateWindow();
        open->wordsField()->setFocus();
        // With the old words selected, typing replaces them.
        open->wordsField()->selectAll();
    });
}
