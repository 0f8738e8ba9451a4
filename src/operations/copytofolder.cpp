#include "operations/copytofolder.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/summaries.h"
#include "dvhost/dvbatch.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcwriter.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileiobase.h"
#include "platform/ui/uiport.h"

#include <utility>

using namespace Qt::StringLiterals;

void CopyMoveToFolder(AppContext& ctx, const CopyMoveRequest& request, const CopyToFolderHooks& hooks)
{
    Session& s = ctx.session;
    const int mode = request.mode;
    // One run at a time writes a mail archive, from whichever session or machine: another that writes
    // the folder now is waited for a while, then this one is refused before anything is written.
    std::unique_ptr<RunLock> lock;
    if (!ctx.op.CancelRequested) {
        auto taken = MailArcExportLock::take(AddBackslash(s.FileViewPath));
        if (!taken && taken.error().number == FileIo::FolderLocked) {
            if (ctx.ui)
                ctx.ui->msgBox(taken.error().text, VbMsg::Critical, u"Fehler"_s);
            return;
        }
        // A folder that takes no lock file takes no entry either: each write fails and is logged as before.
        if (taken)
            lock = std::move(*taken);
    }
    if (!ctx.op.CancelRequested) {
        if (ctx.settings.ClearErrorLog)
            DeleteErrorLog();
        const auto& m = ctx.options.mailArchive;
        const bool onlyParts = m.CopyOnlyAtt || m.CopyOnlyEml || m.CopyOnlyCmt;
        InitMOXProgress(mode == 0 ? u"Archive/Messages kopieren"_s : u"Archive/Messages verschieben"_s, 0, true, true);
        s.FileViewPath = AddBackslash(s.FileViewPath);
        const QString destination = s.FileViewPath;
        // Moved messages leave the store with one sync for the run, not one each.
        DvBatch batch(s.DvSession);
        MailArcWriter writer(MailArcExportOptionsFrom(ctx), ctx.op, ctx.session.DvSession);
        writer.setTarget(s.LeftArchive, destination);
        writer.ResetMailArcTemplateFlags();
        if (!onlyParts) {
            // A copy's files are copies of the store's entries: they need no flush to the disk.
            // Unmarked, the folder still holds every entry moved there, each read back through its
            // own page and descriptor before its source went: logged, the move goes on.
            if (auto marked = WriteMailArcDescriptorFile(
                    FolderAnchors::Frame(FolderAnchors::Frame::noFolder, destination), MailArcFolder::Root,
                    ExportDescriptorValues(s.LeftArchive, m), false, mode == 1);
                !marked)
                WriteErrorLogFailure(MailArcDescriptorPath(destination, MailArcFolder::Root), marked.error());
        }
        // The index run after the entries takes them as they were written, not read back again.
        const auto written = !onlyParts && m.CopyMakeIdx ? writer.keepWritten() : nullptr;
        MailArcTreeExport tree(ctx, writer);
        const bool dateUp = ctx.settings.DateIndexSortedUp;
        auto archiveAllowed = [&] { return mode == 0 || HasRightBit1000(ctx.session); };
        // What an earlier move of messages cut off before its removals left in the pane's archive goes
        // first, as for a moved archive, whatever is selected now: once all its records were
        // tombstones, nothing of it is left to select. What cannot go stays owed by its tombstone to
        // the next run: nothing is lost, nothing to report.
        if (mode == 1)
            (void)s.LeftArchive.RemoveLeftovers();
        auto writeMessage = [&](const CopyMoveItem& item) {
            writer.setTarget(s.LeftArchive, destination);
            writer.WriteMailArcEntry(item.tag.mid(1).toLongLong(), mode);
        };
        auto settle = [&] {
            // The run has written its last entry: the moved sources and emptied archives go now.
            tree.finishMoves();
            (void)writer.finish(); // logs and counts each address book it cannot write
            if (auto synced = batch.finish(); !synced)
                WriteErrorLogFailure(u"Export "_s + destination, synced.error());
        };
        auto treeIndex = [&] {
            settle();
            if (!IsCancelRequested() && !onlyParts && m.CopyMakeIdx)
                UpdateMailArcIndex(ctx, destination, true, false, dateUp, written);
            CloseProgress();
            // The folder is written: another run may have it while the summary waits for its OK.
            lock.reset();
            ShowSummary(SummaryKind::Archive, ctx.op, ctx.session, ctx.ui);
        };

        if (request.selectedItemCount <= 1) {
            const bool valid = request.currentItem >= 0 && request.currentItem < request.items.size();
            const CopyMoveItem item = valid ? request.items.at(request.currentItem) : CopyMoveItem{};
            if (item.kind == 3) {
                writeMessage(item);
                settle();
                if (!m.CopyOnlyAtt && m.CopyMakeIdx)
                    UpdateMailArcIndex(ctx, destination, false, false, dateUp, written);
                CloseProgress();
            } else if (item.kind == 2 && archiveAllowed()) {
                tree.ExportArchiveToMailArc(item.tag, mode, item.isLink);
                treeIndex();
            } else {
                CloseProgress();
            }
        } else {
            qint32 remaining = request.selectedItemCount;
            for (const CopyMoveItem& item : request.items) {
                if (!item.selected)
                    continue;
                if (item.kind == 3) {
                    Pump::letEventsRun();
                    writeMessage(item);
                } else if (item.kind == 2 && archiveAllowed()) {
                    Pump::letEventsRun();
                    tree.ExportArchiveToMailArc(item.tag, mode, item.isLink);
                } else {
                    continue;
                }
                if (--remaining == 0 || IsCancelRequested())
                    break;
            }
            treeIndex();
        }
        s.FileViewPath = destination;
    }
    if (mode == 1 && hooks.refreshActiveView)
        hooks.refreshActiveView();
    if (hooks.refreshFSView)
        hooks.refreshFSView();
}
