#include "operations/copymove.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/summaries.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvreadahead.h"
#include "dvhost/dvserver.h"
#include "dvhost/entryasread.h"
#include "operations/archiverepair.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 FldClearedOnCopy = 0x8000B055;
/** Every kind of entry: what a move must have emptied before the archive may go. */
constexpr quint32 AllEntries = 0x301FB;

QString idOf(const DvArchive& a) { return a.isNull() ? QString() : a.ArchiveID().value_or(QString()); }

/** The files of sourceId matching pattern into destinationId, in the tree at root; failures go to `failed`. */
void copyFiles(const QString& root, const QString& sourceId, const QString& destinationId, const QString& pattern,
               const std::function<void(const QString&, const DvError&)>& failed)
{
    // A pattern that matches nothing is no failure. A link among the archive's files is not
    // copied: what it leads to lies outside the archive and is not the archive's to hand on.
    // The copy's folder is written through the tree's safe writer, so a folder swapped for a link
    // since it was made takes nothing.
    const QString from = NormalizeUncPath(sourceId);
    const QString to = AddBackslash(NormalizeUncPath(destinationId));
    const QStringList names = QDir(from).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        FileIo::AtomicWrite how;
        how.newFileModel = AddBackslash(from) + name; // mode, owner and access list as the original's
        how.within = root;
        if (auto copied = FileIo::copyAtomic(AddBackslash(from) + name, to + name, how); !copied)
            failed(AddBackslash(from) + name, copied.error());
    }
}

/**
 * The subject of an entry, read after its copy: the copy has just read the data file whole, and its
 * subject is the one copied; a read before it would read the file's header once more to trust the
 * index. A source moved already (outside a batch) has it in its copy.
 */
QString subjectOf(const DvResult<DvItem>& source, const DvResult<DvItem>& copied)
{
    if (source && copied)
        if (auto s = source->SubjectAsRead())
            return *s;
    if (source)
        if (auto s = source->Subject())
            return *s;
    return copied ? copied->Subject().value_or(QString()) : QString();
}

} // namespace

CopyMoveWorker::CopyMoveWorker(WorkerParts parts, const CopyMoveOptions& options, const MailArchiveOptions& mailArchive,
                               CopyMoveHooks hooks)
    : m_parts(parts)
    , m_options(options)
    , m_mailArchive(mailArchive)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.refreshActiveView)
        m_hooks.refreshActiveView = [] {}; // no window to refresh: batch runs, tests
    if (!m_hooks.updateLeftPane)
        m_hooks.updateLeftPane = [] {};
    if (!m_hooks.updateRightPane)
        m_hooks.updateRightPane = [] {};
    if (!m_hooks.copyItem)
        m_hooks.copyItem = [](DvItem& item, const DvArchive& to, bool move) { return item.CopyTo(to, move); };
    if (!m_hooks.saveArchive)
        m_hooks.saveArchive = [](DvArchive& archive) { return archive.Save(); };
}

DvArchive CopyMoveWorker::open(const QString& key) const { return server().GetArchive(key).value_or(DvArchive()); }

int CopyMoveWorker::box(const QString& text, int style, QStringView title) const
{
    if (auto* ui = m_parts.ui)
        return ui->msgBox(text, style, title.toString());
    return VbMsg::OK;
}

void CopyMoveWorker::refuseRecursion(const QString& sourceId, const QString& destinationId) const
{
    box(sourceId + u"\r\n\r\nkann nicht auf oder in sich selbst nach \r\n\r\n"_s + destinationId
            + u"\r\n\r\nkopiert oder verschoben werden"_s,
        VbMsg::OKOnly | VbMsg::Critical, CopyMoveText::RecursiveTitle);
}

void CopyMoveWorker::showMessage(const QString& subject)
{
    if (m_shown.isValid() && m_shown.elapsed() < Pump::IntervalMs) {
        m_unshown = subject;
        return;
    }
    UpdateProgress(subject, false, 0);
    m_shown.start();
    m_unshown.reset();
}

void CopyMoveWorker::showPending()
{
    if (!m_unshown)
        return;
    UpdateProgress(*m_unshown, false, 0);
    m_shown.start();
    m_unshown.reset();
}

void CopyMoveWorker::logFailure(const QString& subject, const DvError& error)
{
    auto& op = m_parts.op;
    op.LogErrNumber = error.number;
    op.LogErrText = error.text;
    // The failed call's own cause: a write error's file and reason, a locked or replaced archive, a
    // source kept because it changed or gone because another run took it. Only a failure that
    // tells nothing of itself is the generic one.
    const QString text = error.text.isEmpty() ? u"DvHost-Error "_s : error.text;
    if (HasRightBit10(m_parts.session))
        WriteErrorLog(subject, error.number, text, 0); // the log counts it
    else
        op.ErrorCount++;
}

DvResult<DvItem> CopyMoveWorker::copyInto(DvItem& item, const DvArchive& destination, bool move)
{
    const QString id = idOf(destination);
    // Waiting for the lock again for every message would add its time out per message.
    if (const auto known = m_locked.constFind(id); known != m_locked.constEnd())
        return std::unexpected(*known);
    auto copied = m_hooks.copyItem(item, destination, move);
    if (!copied && copied.error().number == DvErr::ArchiveLocked)
        m_locked.insert(id, copied.error());
    // What a sync of the batch left to say is said now, not at an end the run may never reach.
    if (m_batch)
        logDeferred(*m_batch);
    return copied;
}

void CopyMoveWorker::CopyMoveBetweenViews(const CopyMoveRequest& request)
{
    auto& op = m_parts.op;
    Session& session = m_parts.session;
    const bool left = request.activeView == 0;
    const DvArchive source = left ? session.LeftArchive : session.RightArchive;
    (left ? session.RightArchive : session.LeftArchive) = op.TargetArchive;
    const DvArchive destination = op.TargetArchive;
    const int mode = request.mode;

    if (!op.CancelRequested) {
        // One sync for the run, not one per message; a move's sources go once their copies are on the disk.
        DvBatch batch(server());
        m_batch = &batch;
        const auto running = qScopeGuard([this] { m_batch = nullptr; });
        const DvTreeWalk treeWalk(server());
        auto settle = [&] {
            showPending();
            if (auto r = batch.finish(); !r)
                logFailure(u"Kopieren "_s + GetArchiveFullPathOrId(destination), r.error());
            logDeferred(batch);
        };
        if (m_parts.settings.ClearErrorLog)
            DeleteErrorLog();
        // A move never leaves messages behind on purpose: the structure-only option is a copy's.
        m_onlyArcs = mode == 0 && m_options.CopyOnlyArcs;
        m_incomplete.clear();
        m_linkedArcs = m_mailArchive.CopyLinkedArcs;
        m_deleteSources = mode == 1 && m_options.CopyDelArcs && HasRightBit1000(m_parts.session);
        m_progressMode = m_onlyArcs ? 1 : 0;
        m_destinationRoot = idOf(destination);
        InitMOXProgress(mode == 0 ? u"Archive/Messages kopieren"_s : u"Archive/Messages verschieben"_s, m_progressMode,
                        true, true);

        const QString sourceId = idOf(source);
        const QString destinationId = idOf(destination);
        // What an earlier move of messages cut off before its removals left in the pane's archive goes
        // first, as for a moved archive, whatever is selected now: once all its records were
        // tombstones, nothing of it is left to select. What cannot go stays owed by its tombstone to
        // the next run: nothing is lost, nothing to report.
        if (mode == 1)
            (void)source.RemoveLeftovers();
        // The copies an earlier move into this target, cut off, still had to take back go now, each
        // said at once; this run's moves note theirs there too. So do those of one into the source,
        // before its entries move on as if they were its own.
        QList<DvArchive> noted{destination};
        if (mode == 1)
            noted.append(source);
        for (const DvBatchFailure& f : DvBatch::finishCutTakeBacks(server(), noted))
            logFailure(u"Löschen "_s + f.subject, f.error);
        batch.keepNotesIn(destination);
        auto handle = [&](const CopyMoveItem& item, bool pause) -> bool {
            if (item.kind == 3) {
                // Repaints and the cancel button every Pump::IntervalMs, not after every message.
                if (pause)
                    Pump::tick();
                if (!m_onlyArcs)
                    CopyMOXMessage(item.tag.mid(1).toLongLong(), source, destination, mode);
                return true;
            }
            if (item.kind == 2 && (mode == 0 || HasRightBit1000(m_parts.session))) {
                if (pause)
                    Pump::letEventsRun();
                CopyMoveMOXArchive(item.tag, destinationId, mode, item.isLink, sourceId, item.caption);
                return true;
            }
            return false;
        };

        qint32 remaining = request.selectedItemCount;
        if (remaining > 1) {
            for (const CopyMoveItem& item : request.items) {
                if (!item.selected || !handle(item, true))
                    continue;
                if (--remaining == 0 || IsCancelRequested())
                    break;
            }
            settle();
            CloseProgress();
            ShowSummary(SummaryKind::CopyMove, op, session, m_parts.ui);
        } else if (request.currentItem >= 0 && request.currentItem < request.items.size()) {
            const CopyMoveItem& item = request.items.at(request.currentItem);
            const bool handled = handle(item, false);
            settle();
            CloseProgress();
            if (handled && item.kind == 2)
                ShowSummary(SummaryKind::CopyMove, op, session, m_parts.ui);
        } else {
            settle();
            CloseProgress();
        }
    }

    if (mode == 1)
        m_hooks.refreshActiveView();
    if (left)
        m_hooks.updateRightPane();
    else
        m_hooks.updateLeftPane();
}

void CopyMoveWorker::CopyMOXMessage(qint64 recordNumber, const DvArchive& source, const DvArchive& destination,
                                    int mode)
{
    auto& op = m_parts.op;
    const bool move = mode == 1;
    auto item = source.GetItem(recordNumber);
    // The mark is the entry's, in memory only, and clear on an entry just opened: nothing to lose.
    if (item)
        if (auto fields = item->Fields())
            if (auto field = fields->Item(FldClearedOnCopy))
                (void)field->SetValue(DvValue::fromBool(false));
    op.ProgressMessagesDone++;
    DvResult<DvItem> copied = item ? copyInto(*item, destination, move) : std::unexpected(item.error());
    showMessage(subjectOf(item, copied));
    if (!copied)
        logFailure(u"Kopieren "_s + GetArchiveFullPathOrId(source) + u"->"_s
                       + destination.FullPath().value_or(QString()),
                   copied.error());
    op.OpMessageCount++;
}

bool CopyMoveWorker::copyEntries(const DvItems& items, const DvArchive& destination, bool move,
                                 const QString& subjectPrefix, bool& locked)
{
    locked = false;
    auto& op = m_parts.op;
    const auto shown = qScopeGuard([this] { showPending(); });
    // The next messages' files are read while this one is saved.
    DvReadAhead ahead(items);
    for (int i = 0; i < items.Count(); ++i) {
        if (IsCancelRequested())
            return false;
        Pump::tick();
        op.ProgressMessagesDone++;
        auto item = items.Item(i);
        if (item)
            ahead.prime(i, *item);
        // In memory only, and clear on an entry just opened: a refusal loses nothing.
        if (item)
            if (auto fields = item->Fields())
                if (auto field = fields->Item(FldClearedOnCopy))
                    (void)field->SetValue(DvValue::fromBool(false));
        DvResult<DvItem> copied = std::unexpected(DvError{1001, u"Zielarchiv fehlt"_s});
        if (item && !destination.isNull())
            copied = copyInto(*item, destination, move);
        else if (!item)
            copied = std::unexpected(item.error());
        const QString subject = subjectOf(item, copied);
        showMessage(subject);
        op.LogErrSubject = subject;
        if (!copied)
            logFailure(subjectPrefix + op.LogErrSubject, copied.error());
        op.OpMessageCount++;
        if (!copied && copied.error().number == DvErr::ArchiveLocked) {
            // The others would fail alike: one line says why, they stay where they are.
            locked = true;
            return true;
        }
    }
    return true;
}

QString CopyMoveWorker::FindSameNamedSubArchive(const DvArchive& parent, const QString& archiveName) const
{
    return m_options.CopyDblArcNames ? ::FindSameNamedSubArchive(parent, archiveName) : QString();
}

QString CopyMoveWorker::CheckDuplicateDirName(const QString& sourceArchiveId, const QString& destinationArchiveId) const
{
    if (!m_options.CopySaveOrgArcs)
        return {};
    const QString folder = RemoveBackslash(sourceArchiveId);
    const QString name = folder.mid(folder.lastIndexOf(u'/') + 1);
    if (FileSystem::FolderExists(NormalizeUncPath(AddBackslash(destinationArchiveId) + name))) {
        box(u"Es existiert bereits ein Archiv mit gleichem Verzeichnisnamen.\r\n"
            u"Die Beibehaltung des Verzeichnissnamens wird für dieses Archiv abgeschaltet."_s,
            VbMsg::OKOnly | VbMsg::Exclamation, CopyMoveText::DuplicateDirTitle);
        return {};
    }
    return u'{' + name + u'}';
}

DvArchive CopyMoveWorker::destinationFor(const DvArchive& source, const QString& name, const DvArchive& parent,
                                         bool& refused, DvError& failure)
{
    refused = false;
    failure = DvError{DvErr::ArchiveNotFound, u"Zielarchiv fehlt"_s};
    const QString sourceId = idOf(source);
    if (const QString same = FindSameNamedSubArchive(parent, name); !same.isEmpty()) {
        DvArchive reused = open(same);
        if (reused.isNull() && same.endsWith(u' '))
            reused = open(same.chopped(1));
        // Reusing the source itself, or an archive inside it, would copy the archive into itself.
        if (!reused.isNull() && !IsOutsidePath(sourceId, idOf(reused))) {
            refuseRecursion(sourceId, idOf(reused));
            refused = true;
            return {};
        }
        return reused;
    }
    if (parent.isNull())
        return {};
    if (const auto known = m_locked.constFind(idOf(parent)); known != m_locked.constEnd()) {
        failure = *known;
        return {};
    }
    auto created = parent.CreateSubArchive(name + CheckDuplicateDirName(sourceId, idOf(parent)));
    if (!created) {
        failure = created.error();
        if (failure.number == DvErr::ArchiveLocked)
            m_locked.insert(idOf(parent), failure);
        return {};
    }
    DvArchive copy = *created;
    const QString copyId = idOf(copy);
    // What the copy lacks stays with its source: a move then keeps the source archive.
    const QString subject = u"Kopieren "_s + GetArchiveFullPathOrId(source);
    const auto lost = [&](const QString& what, const DvError& error) {
        logFailure(what, error);
        m_incomplete.insert(sourceId);
    };
    const auto lostFile = [&](const QString& file, const DvError& error) { lost(u"Kopieren "_s + file, error); };
    const QString root = server().DorvanRoot().value_or(QString());
    if (m_options.CopyProperties) {
        if (auto v = source.ShowAs())
            copy.SetShowAs(*v);
        if (auto v = source.Options())
            copy.SetOptions(*v);
        if (auto v = source.Hidden())
            copy.SetHidden(*v);
    }
    if (auto saved = m_hooks.saveArchive(copy); !saved)
        lost(subject, saved.error());
    if (m_options.CopyProperties) {
        for (const QString& pattern : {u"*.ini"_s, u"*.srt"_s, u"*.wav"_s})
            copyFiles(root, sourceId, copyId, pattern, lostFile);
        // It logs its own failure.
        if (!CopyArcDirRecord(server(), sourceId, copyId))
            m_incomplete.insert(sourceId);
    }
    if (m_options.CopyRoutings)
        copyFiles(root, sourceId, copyId, u"*.urt"_s, lostFile);
    server().Invalidate(copyId);
    return open(copyId).isNull() ? copy : open(copyId);
}

bool CopyMoveWorker::entersOwnPath(const QString& linkFolder, const FolderAnchors::Frame& held) const
{
    // A link to the destination or into it, or to an archive on the current path or above it.
    return !IsOutsidePath(m_destinationRoot, linkFolder) || m_path.reaches(held);
}

void CopyMoveWorker::CopyMoveMOXArchive(const QString& archiveId, const QString& destinationArchiveId, int mode,
                                        bool isLink, const QString& parentArchiveId, const QString& caption)
{
    auto& op = m_parts.op;
    if (IsCancelRequested())
        return;
    const DvArchive source = open(archiveId);
    const DvArchive destination = open(destinationArchiveId);
    const QString sourceId = source.isNull() ? archiveId : idOf(source);
    const QString destinationId = destination.isNull() ? destinationArchiveId : idOf(destination);
    if (!IsOutsidePath(NormalizeUncPath(sourceId), NormalizeUncPath(destinationId))) {
        refuseRecursion(sourceId, destinationId);
        SetStatusText(QString());
        return;
    }
    if (isLink && !m_linkedArcs) {
        // It logs its own failures; a move keeps the source link either way.
        if (CreateArchiveLink(server(), sourceId, destinationId, parentArchiveId, caption, false))
            op.OpArchiveCount++;
        op.ProgressArchivesDone++;
        SetStatusText(QString());
        return;
    }
    if (source.isNull())
        return;
    const bool move = mode == 1;
    Pump::letEventsRun();
    op.ProgressArchivesDone++;
    const QString path = GetArchiveFullPathOrId(source);
    const QString name = GetArchiveDisplayName(source);
    UpdateProgress(path, true, m_progressMode);
    SetStatusText(path);
    // What an earlier move cut off before its removals left goes first; nothing to report.
    if (move)
        (void)source.RemoveLeftovers();
    auto items = source.Items(quint32(m_parts.settings.DvItemFilter));
    if (!items && items.error().number == DvErr::ArchiveReplaced) {
        // Another folder under its name: nothing of it is the archive chosen.
        logFailure(u"Kopieren "_s + path, items.error());
        SetStatusText(QString());
        return;
    }
    bool refused = false;
    DvError failure;
    const DvArchive copy = destinationFor(source, name, destination, refused, failure);
    if (refused) {
        SetStatusText(QString());
        return;
    }
    if (copy.isNull()) {
        // Nothing of the archive has a place to go: one line with the reason, not one per message.
        logFailure(u"Kopieren "_s + path, failure);
        SetStatusText(QString());
        return;
    }
    op.OpArchiveCount++;
    bool locked = false;
    if (!m_onlyArcs && items && items->Count() > 0)
        copyEntries(*items, copy, move, u"Kopieren "_s + path + u'/', locked);
    if (!locked && !IsCancelRequested()) {
        m_path.clear();
        m_path.enter(sourceId);
        CopyMoveMOXSubArchives(sourceId, idOf(copy), move);
        m_path.clear();
    }
    SetStatusText(QString());
}

void CopyMoveWorker::CopyMoveMOXSubArchives(const QString& sourceArchiveId, const QString& destinationArchiveId,
                                            bool isMove)
{
    auto& op = m_parts.op;
    if (IsCancelRequested())
        return;
    const DvArchive source = open(sourceArchiveId);
    const DvArchive destination = open(destinationArchiveId);
    Pump::letEventsRun();
    if (IsCancelRequested() || source.isNull())
        return;
    auto subs = source.SubArchives();
    const int count = subs ? subs->Count() : 0;
    for (int i = 0; i < count; ++i) {
        auto sub = subs->Item(i);
        if (!sub)
            continue;
        const QString subId = idOf(*sub);
        const bool link = sub->IsLink();
        if (!link || m_linkedArcs) {
            if (!IsBelowArchive(*sub, source, link, false))
                continue;
            const QString path = GetArchiveFullPathOrId(*sub);
            const QString name = GetArchiveDisplayName(*sub);
            if (IsCancelRequested())
                return;
            if (link && entersOwnPath(subId, sub->heldFolder())) {
                if (HasRightBit10(m_parts.session))
                    WriteErrorLog(QString(u"Kopieren "_s + path), 0, CopyMoveText::LinkCycle.toString(), 0);
                else
                    op.ErrorCount++;
                continue;
            }
            UpdateProgress(path, true, m_progressMode);
            SetStatusText(path);
            if (isMove)
                (void)sub->RemoveLeftovers();
            auto items = sub->Items(quint32(m_parts.settings.DvItemFilter));
            if (!items && items.error().number == DvErr::ArchiveReplaced) {
                // Another folder under its name since the walk listed it: neither copied nor moved,
                // and its holder stays.
                logFailure(u"Kopieren "_s + path, items.error());
                m_incomplete.insert(idOf(source));
                continue;
            }
            bool refused = false;
            DvError failure;
            const DvArchive copy = destinationFor(*sub, name, destination, refused, failure);
            if (refused)
                continue;
            op.ProgressArchivesDone++;
            if (copy.isNull()) {
                logFailure(u"Kopieren "_s + path, failure);
                // The next sub-archives would wait for the same lock in vain; the source stays whole.
                if (failure.number == DvErr::ArchiveLocked)
                    return;
                continue;
            }
            op.OpArchiveCount++;
            UpdateProgress(path, true, m_progressMode);
            Pump::tick();
            bool locked = false;
            if (!m_onlyArcs && items && items->Count() > 0)
                if (!copyEntries(*items, copy, isMove, u"Kopieren "_s + path + u'/', locked))
                    return;
            if (locked)
                continue;
            m_path.enter(subId);
            CopyMoveMOXSubArchives(subId, idOf(copy), isMove);
            m_path.leave();
        } else {
            // It logs its own failures; a link it could not hand on keeps its archive from a move.
            if (CreateArchiveLink(server(), subId, destinationArchiveId, sourceArchiveId,
                                  sub->DisplayName().value_or(QString()), false))
                op.OpArchiveCount++;
            else
                m_incomplete.insert(idOf(source));
            op.ProgressArchivesDone++;
        }
        if (IsCancelRequested())
            return;
    }
    if (IsCancelRequested())
        return;
    if (m_deleteSources)
        deleteSource(source);
}

void CopyMoveWorker::logDeferred(DvBatch& batch)
{
    // A source another run took first says what became of its copy here: gone again, or where it stays.
    for (const DvBatchFailure& f : batch.takeFailures())
        logFailure(u"Löschen "_s + f.subject, f.error);
}

void CopyMoveWorker::deleteSource(const DvArchive& source)
{
    // Its copy lacks something of it that could not be written: that failure is logged already.
    if (m_incomplete.contains(idOf(source)))
        return;
    const QString subject = u"Löschen "_s + GetArchiveFullPathOrId(source);
    // The moved entries leave the source only once their copies are on the disk (first sync), and
    // their files once the tombstones are (second sync): then the folder can go.
    DvBatch batch(server());
    auto synced = batch.settle();
    if (!synced) {
        logFailure(subject, synced.error());
        return;
    }
    logDeferred(batch);
    // Only an emptied archive goes: entries hidden by the filter, failed ones and sub-archives
    // that stayed behind keep it.
    bool empty = true;
    if (auto all = source.Items(AllEntries); !all || all->Count() > 0)
        empty = false;
    if (auto subs = source.SubArchives(); !subs) {
        empty = false;
    } else {
        for (int i = 0; i < subs->Count() && empty; ++i)
            if (auto sub = subs->Item(i); !sub || !sub->IsLink())
                if (!sub || IsBelowArchive(*sub, source, false, false))
                    empty = false;
    }
    if (!empty) {
        logFailure(subject, DvError{1008, CopyMoveText::NotEmpty.toString()});
        return;
    }
    DvArchive doomed = source;
    if (auto r = doomed.Delete(); !r)
        logFailure(subject, r.error());
}
