#include "operations/deletion.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvserver.h"
#include "operations/archiverepair.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

#include <QFileInfo>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString idOf(const DvArchive& a) { return a.isNull() ? QString() : a.ArchiveID().value_or(QString()); }

} // namespace

DeleteWorker::DeleteWorker(WorkerParts parts, const CopyMoveOptions& options, const MailArchiveOptions& mailArchive,
                           DeleteHooks hooks)
    : m_parts(parts)
    , m_options(options)
    , m_mailArchive(mailArchive)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.refreshActiveView)
        m_hooks.refreshActiveView = [] {}; // no window to refresh: batch runs, tests
    if (!m_hooks.deleteItem)
        m_hooks.deleteItem = [](DvItem& item) { return item.Delete(); };
}

DvArchive DeleteWorker::open(const QString& key) const { return server().GetArchive(key).value_or(DvArchive()); }

void DeleteWorker::DeleteSelection(const CopyMoveRequest& request)
{
    auto& op = m_parts.op;
    const Session& session = m_parts.session;
    const DvArchive holder = request.activeView == 0 ? session.LeftArchive : session.RightArchive;
    const QString holderId = idOf(holder);
    const bool deleteArchives = m_options.CopyDelArcs && HasRightBit1000(m_parts.session);
    InitMOXProgress(DeleteText::Caption.toString(), 0, true, true);
    // One sync for the run, not one per deleted entry or archive record.
    DvBatch batch(session.DvSession);
    const DvTreeWalk treeWalk(session.DvSession);

    // What an earlier delete of messages cut off before its removals left in the pane's archive goes
    // first, as for a deleted archive, whatever is selected now: once all its records were
    // tombstones, nothing of it is left to select. What cannot go stays owed by its tombstone to the
    // next run: nothing is lost, nothing to report.
    (void)holder.RemoveLeftovers();
    auto deleteMessage = [&](const CopyMoveItem& item, bool counted) {
        auto message = holder.GetItem(item.tag.mid(1).toLongLong());
        if (!message)
            return;
        if (counted) {
            op.ProgressMessagesDone++;
            if (progressDue())
                UpdateProgress(message->Subject().value_or(QString()), false, 0);
        }
        (void)m_hooks.deleteItem(*message); // one that cannot go stays, as the refreshed pane shows
    };
    auto deleteArchive = [&](const CopyMoveItem& item) {
        DeleteArchiveFolders(item.tag, deleteArchives, item.isLink, holderId, item.caption);
    };

    qint32 remaining = request.selectedItemCount;
    if (remaining <= 1) {
        if (request.currentItem >= 0 && request.currentItem < request.items.size()) {
            const CopyMoveItem& item = request.items.at(request.currentItem);
            if (item.kind == 3)
                deleteMessage(item, false);
            else if (item.kind == 2 && HasRightBit1000(m_parts.session))
                deleteArchive(item);
        }
    } else {
        // From the bottom of the list up; the pane keeps its items until the refresh at the end.
        for (qsizetype i = request.items.size() - 1; i >= 0; --i) {
            const CopyMoveItem& item = request.items.at(i);
            if (!item.selected)
                continue;
            // Between entries the progress window is drawn and its Abbrechen gets through; a
            // selection of messages alone reaches no other pause. What is left then stays.
            Pump::letEventsRun();
            if (IsCancelRequested())
                break;
            if (item.kind == 3)
                deleteMessage(item, true);
            else if (item.kind == 2 && HasRightBit1000(m_parts.session))
                deleteArchive(item);
            else
                continue;
            if (--remaining == 0)
                break;
        }
    }
    deleteEmptied(batch);
    if (auto r = batch.finish(); !r)
        WriteErrorLog(DeleteText::Caption.toString(), r.error().number, r.error().text, 0);
    CloseProgress();
    m_hooks.refreshActiveView();
}

void DeleteWorker::requestDelete(const QString& key, const DvArchive& archive) { m_emptied.append({key, archive}); }

void DeleteWorker::deleteEmptied(DvBatch& batch)
{
    if (m_emptied.isEmpty())
        return;
    // A deleted entry's files go once its deletion is on the disk: after the settle each emptied
    // folder is empty indeed, and the archives go, each before its holder, as they were emptied.
    if (auto r = batch.settle(); !r) {
        WriteErrorLog(DeleteText::Caption.toString(), r.error().number, r.error().text, 0);
        m_emptied.clear();
        return;
    }
    for (const auto& [key, archive] : std::exchange(m_emptied, {})) {
        // The store refuses an archive that still holds entries or sub-archives; that is the point. A
        // deletion that fails keeps the archive whole, and the refreshed pane shows it.
        // The archive as the walk took it keeps the folders it holds; looked up again by its key, it
        // would cost as much as it lies deep, and could name another folder by now.
        DvArchive doomed = archive.isNull() && !key.isEmpty() ? open(key) : archive;
        (void)doomed.Delete();
    }
}

bool DeleteWorker::progressDue()
{
    // The counters stay exact; the window's lines follow at the pace it can show them.
    if (m_progressShown.isValid() && !m_progressShown.hasExpired(Pump::IntervalMs))
        return false;
    m_progressShown.start();
    return true;
}

bool DeleteWorker::entersOwnPath(const FolderAnchors::Frame& held) const
{
    // A followed link to an archive on the current path, or above it, would delete its own walk.
    return m_path.reaches(held);
}

void DeleteWorker::circularBox(const DvArchive& holder, const QString& name)
{
    const QString q = u"\""_s;
    const QString text = u"Das Subarchive "_s + q + holder.FullPath().value_or(idOf(holder)) + q
                         + u" enthält die zirkulare Referenz "_s + q + name + q + u"\r\n"_s
                         + u"Bitte entfernen sie diese mit der Funktion "_s + q
                         + u"Zirkulare Archiveinträge entfernen"_s + q + u"\r\n"_s + u"im Kontextmenü oder unter "_s + q
                         + u"Extras"_s + q + u" und wiederholen sie die Operation."_s;
    int answer = VbMsg::OK;
    if (auto* ui = m_parts.ui)
        answer = ui->msgBox(text, VbMsg::OKCancel | VbMsg::Exclamation, DeleteText::CircularTitle.toString());
    if (answer == VbMsg::Cancel)
        m_parts.op.CancelRequested = true;
}

bool DeleteWorker::erase(const DvArchive& arc, const QString& parentId)
{
    const QString folder = idOf(arc);
    const QString target = NormalizeUncPath(folder);
    const QString root = server().DorvanRoot().value_or(QString());
    // Only a real folder strictly below the holder's folder and inside the server's tree; a
    // link's target lies elsewhere and is deleted entry by entry instead.
    if (root.isEmpty() || !IsBelowPath(target, NormalizeUncPath(parentId), false, false)
        || !IsBelowPath(target, root, false, false) || QFileInfo(RemoveBackslash(target)).isSymLink())
        return false;
    // The folder itself stays until the store deletes the archive: its record goes with it. Its
    // contents go in one walk that removes links and never follows them. What cannot go stays, and
    // keeps its archive.dat or records: the store then refuses to delete the archive.
    // Only the folder the walk listed: another one put under its name since is not emptied, and keeps
    // its records, so the store refuses to delete the archive. And only while each folder it empties
    // lies where it found it, beneath the root: one moved away meanwhile is no longer the tree's, and
    // the erase stops there and says so. Any other failure is passed over (what stays keeps its archive).
    if (auto r = FileSystem::DeleteFolderContents(RemoveBackslash(target), arc.listedFolder(), root);
        !r && r.error().number == DvErr::ArchiveReplaced)
        WriteErrorLog(QString(u"Löschen "_s + GetArchiveFullPathOrId(arc)), r.error().number, r.error().text, 0);
    server().Invalidate(target);
    return true;
}

bool DeleteWorker::deleteEntries(const DvArchive& archive)
{
    // Files an earlier delete cut off before its removals left go first, while their tombstones
    // still name them. What cannot go is left to the next run: nothing to report.
    (void)archive.RemoveLeftovers();
    auto items = archive.Items(itemFilter());
    if (!items) {
        // Another folder under the archive's name: nothing of it is ours, and the run says so.
        if (items.error().number == DvErr::ArchiveReplaced)
            WriteErrorLog(QString(u"Löschen "_s + GetArchiveFullPathOrId(archive)), items.error().number,
                          items.error().text, 0);
        return true;
    }
    auto& op = m_parts.op;
    for (int i = items->Count() - 1; i >= 0; --i) {
        if (IsCancelRequested())
            return false;
        Pump::tick();
        auto item = items->Item(i);
        if (!item)
            continue;
        // The subject is read from the entry's data file: only for a line that is shown, and the
        // last one of the archive, so the window ends on what was deleted last.
        const bool show = i == 0 || progressDue();
        const QString subject = show ? item->Subject().value_or(QString()) : QString();
        if (auto done = m_hooks.deleteItem(*item); !done) {
            // The folder the walk listed is gone from under the archive's name: the rest of its
            // entries are not reachable either.
            if (done.error().number == DvErr::ArchiveReplaced) {
                WriteErrorLog(QString(u"Löschen "_s + GetArchiveFullPathOrId(archive)), done.error().number,
                              done.error().text, 0);
                return true;
            }
            continue;
        }
        op.ProgressMessagesDone++;
        if (show)
            UpdateProgress(subject, false, 0);
    }
    return true;
}

void DeleteWorker::DeleteArchiveFolders(const QString& archivePath, bool deleteArchives, bool isLink,
                                        const QString& parentArchiveId, const QString& displayName)
{
    auto& op = m_parts.op;
    const bool linkedArcs = m_mailArchive.CopyLinkedArcs;
    if (isLink && !linkedArcs) {
        (void)DeleteArchiveLink(server(), archivePath, parentArchiveId, displayName); // logs its own failure
        SetStatusText(QString());
        return;
    }
    const DvArchive arc = open(archivePath);
    if (arc.isNull())
        return;
    const QString arcId = idOf(arc);
    const DvArchive holder = open(parentArchiveId);
    // The selected entry gets the same test as any sub-archive: a record naming the holder's
    // own folder or one higher up would otherwise empty or erase the holder.
    if (!isLink && !IsBelowPath(arcId, parentArchiveId, false, false)) {
        circularBox(holder, displayName);
        SetStatusText(QString());
        return;
    }
    m_path.clear();
    m_path.enter(RemoveBackslash(parentArchiveId));
    if (isLink && entersOwnPath(arc.heldFolder())) {
        WriteErrorLog(QString(u"Löschen "_s + GetArchiveFullPathOrId(arc)), 0, DeleteText::LinkCycle.toString(), 0);
        SetStatusText(QString());
        return;
    }
    const QString path = GetArchiveFullPathOrId(arc);
    SetStatusText(path);
    const bool physical = itemFilter() == DefaultItemFilter && m_options.DeletePhysErase && deleteArchives
                          && HasRightBit10(m_parts.session);
    if (!physical || !erase(arc, parentArchiveId)) {
        if (!deleteEntries(arc))
            return;
        m_path.enter(RemoveBackslash(arcId));
        DeleteSubArchives(arcId, deleteArchives);
        m_path.leave();
    }
    if (IsCancelRequested())
        return;
    op.ProgressArchivesDone++;
    UpdateProgress(path, true, 0);
    // Its walk asks for the archive last when it emptied it: once is enough.
    if (deleteArchives && (m_emptied.isEmpty() || m_emptied.last().first != arcId))
        requestDelete(archivePath, arc);
    SetStatusText(QString());
}

void DeleteWorker::DeleteSubArchives(const QString& archiveId, bool deleteArchives, const DvArchive* taken)
{
    auto& op = m_parts.op;
    const DvArchive arc = taken ? *taken : open(archiveId);
    Pump::letEventsRun();
    if (arc.isNull())
        return;
    const QString arcId = idOf(arc);
    auto subs = arc.SubArchives();
    if (!subs && subs.error().number == DvErr::ArchiveReplaced) {
        // Neither what lies below another folder under its name nor the archive itself are to go.
        WriteErrorLog(QString(u"Löschen "_s + GetArchiveFullPathOrId(arc)), subs.error().number, subs.error().text, 0);
        return;
    }
    const int count = subs ? subs->Count() : 0;
    if (count == 0) {
        if (!IsCancelRequested()) {
            UpdateProgress(GetArchiveFullPathOrId(arc), true, 0);
            if (deleteArchives)
                requestDelete(archiveId, arc);
        }
        return;
    }
    const bool linkedArcs = m_mailArchive.CopyLinkedArcs;
    // Sub-archives are taken first: deleting one must not shift the ones still to come.
    QList<DvArchive> list;
    for (int i = 0; i < count; ++i)
        if (auto sub = subs->Item(i))
            list << *sub;
    for (const DvArchive& sub : list) {
        const QString subId = idOf(sub);
        const QString subPath = GetArchiveFullPathOrId(sub);
        SetStatusText(subPath);
        const bool link = sub.IsLink();
        if (link && !linkedArcs) {
            if (deleteArchives) // it logs its own failure
                (void)DeleteArchiveLink(server(), subId, arcId, sub.DisplayName().value_or(QString()));
        } else if (!IsBelowArchive(sub, arc, link, false)) {
            circularBox(arc, sub.DisplayName().value_or(QString()));
        } else if (link && entersOwnPath(sub.heldFolder())) {
            WriteErrorLog(QString(u"Löschen "_s + subPath), 0, DeleteText::LinkCycle.toString(), 0);
        } else {
            if (!deleteEntries(sub))
                return;
            m_path.enter(sub.heldFolder());
            // Taken from the listing, the archive keeps the folder the walk holds; a link's target is
            // the archive it leads to, as opened by its id.
            const auto next = link ? sub.LinkTarget() : DvResult<DvArchive>(sub);
            DeleteSubArchives(subId, deleteArchives, next ? &*next : nullptr);
            m_path.leave();
        }
        if (IsCancelRequested())
            return;
        op.ProgressArchivesDone++;
    }
    // Kept with the archive as the walk holds it: its folder is reached from there when it goes.
    if (deleteArchives && !IsCancelRequested())
        requestDelete(arcId, arc);
}
