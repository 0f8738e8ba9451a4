/*
 * Connects three commands that edit remote access and notifier settings for archives selected in
 * an archive pane. Each handler tests right bit 10 before anything else. The first two open a
 * dialog whose callback reads the active view and selection only when it is invoked, then hands
 * the collected tags to the function that applies the change. The third works on one user archive
 * and checks the selection before it opens its window.
 */
#include "mainwindow/rightscommands.h"

#include "commands/commandrouter.h"
#include "common/appcontext.h"
#include "common/rights.h"
#include "common/userarchive.h"
#include "operations/widgets/archivetreewindows.h"
#include "panes/entrytable.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/panes.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/vblistview.h"
#include "reports/systemdoc.h"
#include "rights/notifier.h"
#include "rights/remoteaccess.h"
#include "rights/widgets/notifierwindows.h"
#include "rights/widgets/remoteaccessdialog.h"

using namespace Qt::StringLiterals;

namespace {

int kindOf(const VbListModel::Item& item) { return PaneEntry::DecodeKey(item.key).kind; }

/** The selected archive entries of the pane, in list order, up to its first message. */
QList<const VbListModel::Item*> selectedArchives(ArchivePane& pane)
{
    // The pointers lead into the pane's model, so callers copy tag and key out at once, before a
    // refresh can replace the items.
    QList<const VbListModel::Item*> out;
    const QList<int> selected = pane.selected();
    const VbListModel& model = pane.model();
    // Positions count from 1. With archives at 1 and 2, a message at 3 and positions 1, 2 and 3
    // selected, the loop stops at 3 and returns the first two.
    for (int position = 1; position <= model.count(); ++position) {
        const VbListModel::Item* item = model.item(position);
        if (!item || kindOf(*item) == PaneEntry::MessageEntry)
            break;
        if (kindOf(*item) == PaneEntry::ArchiveEntry && selected.contains(position))
            out.append(item);
    }
    return out;
}

// Wraps the archive dialog as a callback that yields the chosen full path, or nullopt when nothing
// was chosen. The context is captured by reference and must outlive the picker.
ArchivePicker pickerFor(AppContext& ctx, QWidget* parent)
{
    return [&ctx, parent](const QString& start) -> std::optional<QString> {
        if (const auto choice = PickArchive(ctx, start, parent))
            return choice->fullPath;
        return std::nullopt;
    };
}

} // namespace

void ConnectRightsCommands(CommandRouter& router, AppContext& ctx, PaneSet& panes, QWidget* parent)
{
    AppContext* c = &ctx;
    PaneSet* p = &panes;
    router.connect(CommandId::ChRemoteAcc, [c, p, parent] {
        if (!HasRightBit10(c->session))
            return;
        ChRemoteAcc dialog(
            *c,
            [c, p] {
                // Asked again inside the callback, since only the two archive panes, 0 and 1, have
                // entries to apply this to.
                const int view = p->GetActiveView();
                if (view != 0 && view != 1)
                    return;
                QList<RemoteAccessTarget> targets;
                // A key ending in 'S' marks a link, the same test RepairSelectionOf uses for
                // isLink.
                for (const auto* item : selectedArchives(p->archivePane(view)))
                    targets.append({item->tag, item->key.endsWith(u'S')});
                ApplyRemoteAccess(*c, targets, [](const QString& folder, const QString& key) {
                    return GetArchiveIniValue(folder, key, true);
                });
                // The archive icons show whether access.ini is there.
                p->RefreshActiveView();
            },
            parent);
        dialog.exec();
    });
    router.connect(CommandId::ShowReminderConfig, [c, p, parent] {
        if (!HasRightBit10(c->session))
            return;
        RemindCfg dialog(
            c->settings,
            [c, p](const QString& archivePath, bool active, bool remove) {
                const int view = p->GetActiveView();
                if (view != 0 && view != 1)
                    return;
                ArchivePane& pane = p->archivePane(view);
                QStringList users;
                // Only the tags are kept; with no archive selected the list stays empty and is
                // still passed on.
                for (const auto* item : selectedArchives(pane))
                    users.append(item->tag);
                ApplyReminderConfig(*c, *c->ui, pane.archive(), users, archivePath, active, remove);
            },
            pickerFor(*c, parent), parent);
        dialog.exec();
    });
    router.connect(CommandId::EditUserNotifier, [c, p, parent] {
        if (!HasRightBit10(c->session))
            return;
        const int view = p->GetActiveView();
        if (view != 0 && view != 1)
            return;
        ArchivePane& pane = p->archivePane(view);
        // Counts every selected position, messages included, so one archive plus one message is
        // already refused with the box.
        if (pane.selected().size() > 1) {
            c->ui->msgBox(u"Notifier-Änderungen können an dieser Stelle nur für einen einzelnen Benutzer durchgeführt "
                          u"werden.\r\nÄnderungen für mehrere Benutzer können mit der Funktion "
                          u"\"Notifier-Konfiguration\" im Menü \"Extras\" gemacht werden.\r\nDazu muss sich die "
                          u"Archivansicht im \"Archiv\" Benutzer befinden."_s,
                          VbMsg::Exclamation, u"Nicht möglich"_s);
            return;
        }
        const int position = pane.view().selectedPosition();
        // Position 0 means no current row, as the model counts from 1.
        const VbListModel::Item* item = position ? pane.model().item(position) : nullptr;
        // Leaves without a message when the row is no archive entry or its tag does not pass as a
        // user archive.
        if (!item || kindOf(*item) != PaneEntry::ArchiveEntry || !IsUserArchive(*c, item->tag, 2))
            return;
        EditUserNotifier(*c, *c->ui, item->tag, pickerFor(*c, parent), parent);
    });
}
