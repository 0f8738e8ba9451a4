#include "mailarchive/mailarcexport.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvreadahead.h"
#include "dvhost/dvserver.h"
#include "mailarchive/mailarcfolders.h"
#include "mailarchive/mailarcnames.h"
#include "mailarchive/mailarcwriter.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "reports/htmlescape.h"

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

/** Every kind of entry: what a move must have emptied before the archive may go. */
constexpr quint32 AllEntries = 0x301FB;

QString idOf(const DvArchive& a) { return a.isNull() ? QString() : a.ArchiveID().value_or(QString()); }

void logLine(AppContext& ctx, const QString& subject, QStringView text)
{
    if (HasRightBit10(ctx.session))
        WriteErrorLog(subject, 0, text.toString(), 0);
    else
        ctx.op.ErrorCount++;
}

} // namespace

DvResult<std::unique_ptr<RunLock>> MailArcExportLock::take(const QString& folder, int waitMs)
{
    RunLock::Options o;
    o.waitMs = waitMs; // negative: RunLock's own, 10 s
    RunLock::Holder other;
    const QString shown = RemoveBackslash(folder);
    auto lock = RunLock::acquire(FolderAnchors::Frame(shown), FileName.toString(), o, &other);
    if (lock)
        return lock;
    if (lock.error().number != FileIo::FolderLocked)
        return std::unexpected(DvError{lock.error().number,
                                       u"Das Mailarchiv kann nicht gesperrt werden: "_s + lock.error().text,
                                       lock.error().osError});
    QString who;
    if (!other.token.isEmpty())
        who = u" (Rechner %1, Prozess %2, seit %3)"_s.arg(other.host)
                  .arg(other.pid)
                  .arg(other.start.toLocalTime().toString(u"dd.MM.yyyy HH:mm:ss"_s));
    return std::unexpected(DvError{FileIo::FolderLocked,
                                   u"Das Mailarchiv wird gerade von einem anderen Export geschrieben: "_s + shown + who,
                                   EBUSY});
}

MailArcDescriptorValues ExportDescriptorValues(const DvArchive& archive, const MailArchiveOptions& options)
{
    MailArcDescriptorValues v;
    v.displayName = GetArchiveDisplayName(archive);
    v.fullPath = GetArchiveFullPathOrId(archive);
    v.dirName = NormalizeUncPath(idOf(archive));
    v.commentHtml = TextToHtml(options.MailArcComment, true);
    v.copyrightHtml = TextToHtml(options.MailArcCopyRight, true);
    return v;
}

MailArcTreeExport::MailArcTreeExport(AppContext& ctx, MailArcWriter& writer)
    : m_ctx(ctx)
    , m_writer(writer)
{}

MailArcTreeExport::~MailArcTreeExport() { finishMoves(); }

void MailArcTreeExport::finishMoves()
{
    m_writer.settleMoves();
    std::vector<DvArchive> emptied;
    emptied.swap(m_emptied);
    for (const DvArchive& archive : emptied)
        deleteExported(archive);
}

QString MailArcTreeExport::FolderNameOf(const DvArchive& archive, bool replaceHash)
{
    QString name =
        MakeValidFileName(StripHashSegment(GetArchiveDisplayName(archive), true, false), replaceHash).trimmed();
    if (name.trimmed().isEmpty()) {
        // A blank is no usable folder name: the archive's own folder name stands in.
        const QString dir = RemoveBackslash(NormalizeUncPath(idOf(archive)));
        name = MakeValidFileName(dir.mid(dir.lastIndexOf(u'/') + 1), replaceHash);
    }
    if (name.trimmed().isEmpty())
        name = u"Archiv"_s;
    return name;
}

std::optional<QString> MailArcTreeExport::makeFolder(const DvArchive& archive, const FolderAnchors::Frame& where,
                                                     bool replaceHash, int copyMode, FolderAnchors::SharedFrame& made)
{
    const QString destination = AddBackslash(where.path());
    // A folder is this archive's only by its mark: one another archive or a component marked is
    // passed over, and so is a free name the entries' component folders take here, whenever they
    // come; the archive's name is then numbered, as an entry's is. Names are compared as where the
    // archive is read, so "vertrieb" beside "Vertrieb" is numbered too.
    const MailArcDescriptorValues values = ExportDescriptorValues(archive, m_ctx.options.mailArchive);
    const QString wanted = FolderNameOf(archive, replaceHash);
    const QStringList components = m_writer.componentFolderNames();
    const auto takes = [&values](const QString& path, bool reserved) {
        if (GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, path)).kind == MailArcFolder::None)
            return reserved ? FolderFit::Refused : FolderFit::Free;
        return MailArcDescriptorIsOf(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, path), 2, values)
                   ? FolderFit::Own
                   : FolderFit::Refused;
    };
    const QString subject = u"Export "_s + GetArchiveFullPathOrId(archive);
    QString folder;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString name = ChooseMailArcFolderName(where, wanted, components, takes);
        folder = destination + name;
        // Made from the destination's folder as the export holds it.
        bool created = false;
        // A move's folder must be on the disk with the files whose entries go; a copy's entries stay.
        if (auto mk = FileIo::makeFolder(where, folder, created, copyMode == 1); !mk) {
            struct ::stat st;
            if (FolderAnchors::stat(where, name, st, false))
                continue; // a file or link took the name since it was looked at: the name is numbered on
            // Nothing of the archive is written, nor deleted: one line with the cause, and the
            // archive, its entries and everything below it stay.
            WriteErrorLogFailure(subject, mk.error());
            return std::nullopt;
        }
        // The folder there now, opened from the destination's: its mark, and the level below, go there.
        auto frame = std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, where, name);
        // Only a move's mark must be on the disk with the files whose entries go; a copy's entries stay.
        // Never written over: a mark another writer put there first stays its.
        auto marked = WriteMailArcDescriptorFile(*frame, MailArcFolder::Sub, values, false, copyMode == 1);
        if (!marked) {
            WriteErrorLogFailure(MailArcDescriptorPath(folder, MailArcFolder::Sub), marked.error());
            // Unmarked, the folder is passed over when the archive is read back: nothing is moved there.
            if (copyMode == 1 || !FolderAnchors::isFolder(*frame, {}))
                return std::nullopt;
            // The level below, a copy, goes there by its path.
            made = FolderAnchors::SharedFrame::byPath(folder);
            return AddBackslash(folder);
        }
        // Taken only once its mark reads back as this archive's, even a folder made just now: another
        // export may have taken it between its making and the mark. Else the name is numbered on.
        if (MailArcDescriptorIsOf(*frame, 2, values)) {
            made = std::move(frame);
            return AddBackslash(folder);
        }
    }
    WriteErrorLogFailure(MailArcDescriptorPath(folder, MailArcFolder::Sub),
                         DvError{75, u"Pfad-/Dateizugriffsfehler"_s});
    return std::nullopt;
}

bool MailArcTreeExport::writeEntries(const DvArchive& archive, const DvItems* items, int copyMode, bool backwards,
                                     const FolderAnchors::SharedFrame& held)
{
    const QList<quint32> numbers = items ? items->numbers() : QList<quint32>();
    // What an earlier move cut off before its removals left goes first, even when no entry is left.
    // What cannot go stays owed by its tombstone to the next run: nothing is lost, nothing to report.
    if (copyMode == 1)
        (void)archive.RemoveLeftovers();
    if (numbers.isEmpty())
        return true;
    m_writer.setTarget(archive, m_ctx.session.FileViewPath, held);
    m_writer.ResetMailArcTemplateFlags();
    // The entries' data files are read ahead in the order they are written, those passed over left
    // out; the reader ends with this loop, a cancel too.
    QList<int> order;
    QList<int> place(numbers.size(), -1);
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        const int i = int(backwards ? numbers.size() - 1 - k : k);
        if (!m_writer.passesOver(numbers.at(i))) {
            place[i] = int(order.size());
            order.append(i);
        }
    }
    std::optional<DvReadAhead> ahead;
    if (items)
        ahead.emplace(*items, order);
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        if (IsCancelRequested())
            return false;
        Pump::tick();
        const int i = int(backwards ? numbers.size() - 1 - k : k);
        m_writer.WriteMailArcEntry(numbers.at(i), copyMode, {ahead ? &*ahead : nullptr, place.at(i)});
    }
    // The folder's address books are complete: written now, while the folder's cards are in memory.
    (void)m_writer.flushAddressBooks(); // each book that failed is logged there, its moved cards kept
    return !IsCancelRequested();
}

bool MailArcTreeExport::entersOwnPath(const FolderAnchors::Frame& held) const { return m_path.reaches(held); }

void MailArcTreeExport::deleteExported(const DvArchive& archive)
{
    if (IsCancelRequested())
        return;
    // Only an emptied archive goes: entries hidden by the filter, failed ones and sub-archives
    // that were skipped keep it. A record that leads back to the archive or above it holds
    // nothing of it (the walk never follows one): only the record goes with it.
    bool empty = true;
    if (auto all = archive.Items(AllEntries); !all || all->Count() > 0)
        empty = false;
    if (auto subs = archive.SubArchives(); !subs) {
        empty = false;
    } else {
        const QString id = idOf(archive);
        for (int i = 0; i < subs->Count() && empty; ++i)
            if (auto sub = subs->Item(i); !sub || (!sub->IsLink() && !RealPath::isWithin(id, idOf(*sub))))
                empty = false;
    }
    const QString subject = u"Löschen "_s + GetArchiveFullPathOrId(archive);
    if (!empty) {
        logLine(m_ctx, subject, MailArcExportText::NotEmpty);
        return;
    }
    // The entries moved out leave the store durably first (the tombstones, then their files), as the
    // copy worker does: only then can the folder go.
    DvBatch batch(m_ctx.session.DvSession);
    auto synced = batch.settle();
    if (!synced) {
        WriteErrorLogFailure(subject, synced.error());
        return;
    }
    DvArchive doomed = archive;
    if (auto r = doomed.Delete(); !r)
        WriteErrorLogFailure(subject, r.error());
}

void MailArcTreeExport::ExportArchiveToMailArc(const QString& archiveKey, int copyMode, bool isLink)
{
    if (IsCancelRequested())
        return;
    Session& s = m_ctx.session;
    const DvArchive savedLeft = s.LeftArchive;
    s.FileViewPath = AddBackslash(s.FileViewPath);
    const QString savedPath = s.FileViewPath;
    m_linkedArcs = m_ctx.options.mailArchive.CopyLinkedArcs;
    // Deleting the exported structure is a right of its own, whatever the dialog or control file said.
    m_deleteArchives = copyMode == 1 && m_ctx.options.copyMove.CopyDelArcs && HasRightBit1000(m_ctx.session);
    m_path.clear();
    if (const QString holder = idOf(savedLeft); !holder.isEmpty())
        m_path.enter(holder);

    // A move deletes every entry written: the store syncs those deletes together, not one by one.
    // Each exported file is on the disk before its entry is deleted (the writer waits for it).
    DvBatch batch(s.DvSession);
    const DvTreeWalk treeWalk(s.DvSession);
    auto archive = s.DvSession.GetArchive(archiveKey);
    if (archive && !archive->isNull() && (!isLink || m_linkedArcs)) {
        const QString fullPath = GetArchiveFullPathOrId(*archive);
        if (isLink && entersOwnPath(archive->heldFolder())) {
            logLine(m_ctx, u"Export "_s + fullPath, MailArcExportText::LinkCycle);
        } else {
            s.LeftArchive = *archive;
            Pump::letEventsRun();
            m_ctx.op.ProgressArchivesDone++;
            m_ctx.op.OpArchiveCount++;
            UpdateProgress(fullPath, true, 0);
            auto items = archive->Items(quint32(m_ctx.settings.DvItemFilter));
            // The folder the run was given, by its path; each level below through the frame made.
            const FolderAnchors::Frame given(FolderAnchors::Frame::noFolder, savedPath);
            FolderAnchors::SharedFrame written;
            const auto folder = makeFolder(*archive, given, false, copyMode, written);
            s.FileViewPath = folder.value_or(savedPath);
            SetStatusText(fullPath);
            if (folder && writeEntries(*archive, items ? &*items : nullptr, copyMode, false, written)) {
                m_path.enter(archive->heldFolder());
                exportSubArchives(*archive, *written, copyMode);
                m_path.leave();
                if (m_deleteArchives)
                    m_emptied.push_back(*archive);
            }
        }
    }
    if (auto synced = batch.finish(); !synced)
        WriteErrorLogFailure(u"Export "_s + archiveKey, synced.error());
    s.LeftArchive = savedLeft;
    s.FileViewPath = savedPath;
    SetStatusText(QString());
}

void MailArcTreeExport::ExportSubArchivesToMailArc(const DvArchive& archive, const FolderAnchors::Frame& destination,
                                                   int copyMode)
{
    exportSubArchives(archive, destination, copyMode);
}

void MailArcTreeExport::exportSubArchives(const DvArchive& archive, const FolderAnchors::Frame& destination,
                                          int copyMode)
{
    if (IsCancelRequested())
        return;
    Session& s = m_ctx.session;
    Pump::letEventsRun();
    if (IsCancelRequested() || archive.isNull())
        return;
    const QString parentId = idOf(archive);
    auto subs = archive.SubArchives();
    const int count = subs ? subs->Count() : 0;
    for (int i = 0; i < count; ++i) {
        if (IsCancelRequested())
            return;
        auto sub = subs->Item(i);
        if (!sub || sub->isNull())
            continue;
        const bool link = sub->IsLink();
        if (link && !m_linkedArcs)
            continue;
        if (!IsBelowArchive(*sub, archive, link, false))
            continue;
        const QString fullPath = GetArchiveFullPathOrId(*sub);
        if (link && entersOwnPath(sub->heldFolder())) {
            logLine(m_ctx, u"Export "_s + fullPath, MailArcExportText::LinkCycle);
            continue;
        }
        m_ctx.op.ProgressArchivesDone++;
        m_ctx.op.OpArchiveCount++;
        UpdateProgress(fullPath, true, 0);
        SetStatusText(fullPath);
        auto items = sub->Items(quint32(m_ctx.settings.DvItemFilter));
        if (!items && items.error().number == DvErr::ArchiveReplaced) {
            // Another folder under its name since the walk listed it: neither exported nor moved.
            WriteErrorLogFailure(u"Export "_s + fullPath, items.error());
            continue;
        }
        FolderAnchors::SharedFrame written;
        const auto folder = makeFolder(*sub, destination, true, copyMode, written);
        if (!folder)
            continue;
        s.FileViewPath = *folder;
        Pump::tick();
        s.LeftArchive = *sub;
        if (!writeEntries(*sub, items ? &*items : nullptr, copyMode, true, written))
            return;
        m_path.enter(sub->heldFolder());
        exportSubArchives(*sub, *written, copyMode);
        m_path.leave();
        if (IsCancelRequested())
            return;
        // Gone once every entry moved out is (finishMoves): a later folder of the run may still be written.
        if (m_deleteArchives)
            m_emptied.push_back(*sub);
    }
}
