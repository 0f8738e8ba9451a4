#include "batch/batchrunner.h"

#include "batch/batchmail.h"
#include "batch/dvlogs.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/filehelpers.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/sessionport.h"
#include "common/workerparts.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcnames.h"
#include "mailarchive/mailarcoptions.h"
#include "mailarchive/mailarcwriter.h"
#include "panes/paneoptions.h"
#include "platform/core/programfolders.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/filesystem.h"
#include "platform/text/cp1252.h"
#include "reports/htmlreport.h"
#include "reports/systemdoc.h"
#include "search/searchcsv.h"
#include "search/searchindex.h"
#include "statistics/archivestats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString kCrLf = u"\r\n"_s;

BatchOutcome stopped(int status, const QString& reason) { return {status, reason, {}}; }

/** The entry as the run and its report use it: one trailing "\" and then one trailing "/" cut. */
QString trimArchiveEntry(QString entry)
{
    if (entry.endsWith(u'\\'))
        entry.chop(1);
    if (entry.endsWith(u'/'))
        entry.chop(1);
    return entry;
}

QString canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

bool isSameOrBelow(const QString& path, const QString& base)
{
    return path == base || path.startsWith(AddBackslash(base));
}

/** Device and inode of a folder, links followed. */
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString& folder)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

/**
 * True when `inner` is `outer` or lies below it. The real path of inner (links and ".." resolved) is
 * walked up and each folder compared with outer by device and inode, so no spelling, link or second
 * mount of outer escapes.
 */
bool liesIn(const QString& inner, const QString& outer)
{
    const QString real = QFileInfo(inner).canonicalFilePath();
    const auto target = folderIdentity(outer);
    if (real.isEmpty() || !target)
        return false;
    for (QString p = real;; p = QFileInfo(p).path()) {
        if (folderIdentity(p) == target)
            return true;
        if (p == u"/")
            return false;
    }
}

bool isMountPoint(const QString& folder)
{
    struct stat here
    {};
    struct stat up
    {};
    const QByteArray native = QFile::encodeName(folder);
    const QByteArray parent = native + QByteArrayLiteral("/..");
    if (::stat(native.constData(), &here) != 0 || ::stat(parent.constData(), &up) != 0)
        return false;
    return here.st_dev != up.st_dev || here.st_ino == up.st_ino;
}

} // namespace

QString ResolveBatchFileName(const QString& fileName)
{
    if (fileName.contains(u'/'))
        return fileName;
    return AddBackslash(ProgramFolders::dataFolder()) + fileName;
}

bool IsProtectedBatchFolder(const QString& folder)
{
    const QString path = canonical(folder);
    if (path == u"/" || isMountPoint(path) || path == canonical(QDir::homePath()))
        return true;
    QStringList programFolders{ProgramFolders::installFolder(), ProgramFolders::dataFolder(),
                               ProgramFolders::configFolder()};
    if (QCoreApplication::instance())
        programFolders << QCoreApplication::applicationDirPath();
    for (const QString& p : std::as_const(programFolders))
        if (!p.isEmpty() && isSameOrBelow(canonical(p), path))
            return true;
    return false;
}

BatchRunner::BatchRunner(AppContext& ctx, BatchClock clock)
    : m_ctx(ctx)
    , m_clock(std::move(clock))
{}

BatchOutcome BatchRunner::RunBatchFile(const QString& fileName)
{
    const QString resolved = ResolveBatchFileName(fileName);
    QFile file(resolved);
    if (QFileInfo(resolved).isDir() || !file.open(QIODevice::ReadOnly))
        return stopped(BatchExit::Unreadable, u"Steuerdatei kann nicht gelesen werden: "_s + resolved);
    BatchControlReader reader(m_clock);
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            break;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!reader.addLine(Cp1252::decode(line)))
            break;
    }
    file.close();
    return run(reader.job(), resolved);
}

void BatchRunner::ApplyBatchOptions(const BatchJob& j)
{
    Session& s = m_ctx.session;
    Settings& st = m_ctx.settings;
    CopyMoveOptions& c = m_ctx.options.copyMove;
    MailArchiveOptions& m = m_ctx.options.mailArchive;
    ReportOptions& r = m_ctx.options.reports;

    if (j.dstDirectory)
        s.FileViewPath = *j.dstDirectory;
    c.CopyDstNum = j.dstNum.value_or(st.NoDuplicateFiles);
    m_ctx.options.panes->CopyMode = j.copyMode.value_or(0);
    m.CopyMakeIdx = j.makeIdx.value_or(st.MakeIndex);
    // Deleting the source archives after a move is the right to move archives, whatever the file says.
    c.CopyDelArcs = HasRightBit1000(m_ctx.session) && j.delArcs.value_or(st.DeleteArchive);
    c.FSDeleteDirs = st.DeleteFolder;
    m.CopyOnlyEml = j.onlyEml.value_or(false);
    m.CopySaveEml = j.saveEml.value_or(false);
    m.CopySaveCmt = j.saveCmt.value_or(false);
    m.CopyOnlyCmt = j.onlyCmt.value_or(false);
    m.CopySaveAtt = j.saveAtt.value_or(false);
    m.CopyOnlyAtt = j.onlyAtt.value_or(false);
    m.CopyWithErr = j.withErr.value_or(false);
    m.CopySaveSmtp = j.saveSmtp.value_or(false);
    m.CopyLinkedArcs = j.linkedArcs.value_or(false);
    st.DateIndexSortedUp = j.dateIndexSortedUp.value_or(st.DateIndexSortedUp);
    // A control file without the newer keys exports as it always did.
    m.AddOnly = j.addOnly.value_or(false);
    m.IdxSize = j.idxSize.value_or(0);
    m.MailtoLinks = j.mailtoLinks.value_or(true);
    m.MailArcCopyRight = j.copyright.value_or(QString());
    m.MailArcComment = j.comment.value_or(QString());

    r.EnableUserStats = j.enableUserStats.value_or(false);
    r.EnableOldUsers = j.enableOldUsers.value_or(false);
    r.EnableActiveUsers = j.enableActiveUsers.value_or(false);
    r.EnableUserDetails = j.enableUserDetails.value_or(false);
    r.EnableArchiveStats = j.enableArchiveStats.value_or(false);
    r.ArcTypes = j.arcTypes.value_or(0);
    r.EnableArcCharts = j.enableArcCharts.value_or(false);
    r.ChartsLen = j.chartsLen.value_or(0);
    r.ChartsMinimumSize = j.chartsMinimumSize.value_or(0);
    r.SortWithSize = j.sortWithSize.value_or(0);
}

BatchOutcome BatchRunner::run(const BatchJob& job, const QString& controlFile)
{
    m_job = job;
    m_controlFile = controlFile;
    for (QString& entry : m_job.archives)
        entry = trimArchiveEntry(entry);
    ApplyBatchOptions(m_job);
    ResetCancelRequest();
    m_start = m_clock.now();
    // The exports, statistics and log copies spool mails and pages through the work folder; a search
    // and a file that names no command write no work file, so theirs is never made.
    const qint16 c = m_job.command;
    if ((c == BatchCommand::ArchiveCopyMove || c == BatchCommand::ArchiveStatistics
         || c == BatchCommand::CopyDorvanLogs)
        && m_ctx.sessionPort)
        m_ctx.sessionPort->EnsureTempFolder();
    switch (m_job.command) {
    case BatchCommand::ArchiveCopyMove: return archiveCopyMove();
    case BatchCommand::ArchiveStatistics: return archiveStatistics();
    case BatchCommand::CopyDorvanLogs: return copyDorvanLogs();
    case BatchCommand::Search: return search();
    default: break;
    }
    return stopped(BatchExit::NoCommand, m_job.unknownCommand ? u"Unbekanntes Kommando in der Steuerdatei"_s
                                                              : u"Die Steuerdatei nennt kein Kommando"_s);
}

BatchOutcome BatchRunner::archiveCopyMove()
{
    AppContext& ctx = m_ctx;
    Session& s = ctx.session;
    const MailArchiveOptions& m = ctx.options.mailArchive;
    const int copyMode = ctx.options.panes->CopyMode;
    s.FileViewPath = RemoveBackslash(s.FileViewPath);
    const QString destination = s.FileViewPath;
    if (destination.isEmpty() || !FileSystem::FolderExists(destination))
        return stopped(BatchExit::Stopped, u"Zielordner existiert nicht: "_s + destination);
    const QStringList entries = m_job.listedArchives();
    if (entries.isEmpty())
        return stopped(BatchExit::Stopped, u"Die Steuerdatei nennt kein Archiv"_s);
    // Moving archives out of the server is the right to move archives, as in the window.
    if (copyMode == 1 && !HasRightBit1000(m_ctx.session))
        return stopped(BatchExit::Stopped, u"Keine Berechtigung zum Verschieben von Archiven"_s);

    // One run at a time writes the folder, from whichever session or machine: another that writes
    // it now is waited for a while, then this one is refused before anything is written or emptied.
    auto lock = MailArcExportLock::take(destination, m_job.lockWait ? *m_job.lockWait * 1000 : -1);
    // A folder that takes no lock file takes no entry either: each write fails and is logged as before.
    if (!lock && lock.error().number == FileIo::FolderLocked)
        return stopped(BatchExit::Busy, lock.error().text);

    BatchOutcome outcome;
    if (m_job.deleteDst.value_or(false) && m_job.dstDirectory) {
        // The server's tree and the listed archives' folders are never emptied, nor a folder holding one
        // or lying in one; an export there would write into the tree, so nothing runs.
        const auto root = s.DvSession.DorvanRoot();
        QStringList trees;
        if (root)
            trees << *root;
        int found = 0;
        for (const QString& entry : entries)
            if (const auto archive = s.DvSession.GetArchive(entry)) {
                ++found;
                if (const auto id = archive->ArchiveID())
                    trees << *id;
            }
        const bool clash = !root || std::ranges::any_of(trees, [&](const QString& tree) {
            return liesIn(destination, tree) || liesIn(tree, destination);
        });
        if (clash)
            return stopped(BatchExit::Stopped, u"deletedst: "_s + destination
                                                   + u" enthält den Dorvan-Baum oder ein Archiv oder liegt darin"_s);
        // Only a folder the control file named, never one whose loss takes the system or the program, and
        // only once every archive to export is there: emptied for nothing, the last good export is lost.
        if (IsProtectedBatchFolder(destination))
            outcome.notes << u"deletedst: "_s + destination + u" wird nicht geleert"_s;
        else if (found < entries.size())
            outcome.notes << u"deletedst: nicht alle Archive gefunden, "_s + destination + u" wird nicht geleert"_s;
        else {
            DeleteFolderTree(WorkerParts::of(m_ctx), QFileInfo(destination).canonicalFilePath(), false,
                             m_ctx.options.copyMove.FSDeleteDirs);
            // The lock went with the folder's files: made again, or the run stops here.
            if (auto renewed = lock ? (*lock)->renew() : DvResult<void>(); !renewed)
                return stopped(BatchExit::Busy,
                               u"Das Mailarchiv wird gerade von einem anderen Export geschrieben: "_s + destination);
        }
    } else if (m_job.deleteDst.value_or(false)) {
        outcome.notes << u"deletedst ohne dstdirectory: der Zielordner wird nicht geleert"_s;
    }

    const bool index = m.CopyMakeIdx && !m.CopyOnlyAtt && !m.CopyOnlyEml && !m.CopyOnlyCmt;
    QString summary;
    int found = 0;
    // One writer for the whole list: archives of one name share a folder, and without unique names
    // the second must not take the file names the first one's entries were given.
    MailArcWriter writer(MailArcExportOptionsFrom(ctx), ctx.op, ctx.session.DvSession);
    // Each index run takes the entries the run wrote as written, not read back again.
    const auto written = index ? writer.keepWritten() : nullptr;
    MailArcTreeExport tree(ctx, writer);
    // The folder each archive is exported into, by its key: a move's sources go once no later
    // archive of the list writes into the same folder.
    QStringList folderKeys;
    for (const QString& entry : entries) {
        auto archive = s.DvSession.GetArchive(entry);
        folderKeys << (archive ? FileNameKey(MailArcTreeExport::FolderNameOf(*archive, false)) : QString());
    }
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const QString& entry = entries.at(k);
        auto archive = s.DvSession.GetArchive(entry);
        if (!archive)
            continue;
        ++found;
        s.LeftArchive = *archive;
        ResetOpCounters();
        if (index) {
            // Unmarked, the folder is no root; the archive's own folder below it is marked as before.
            if (auto marked =
                    WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, destination),
                                               MailArcFolder::Root, ExportDescriptorValues(s.LeftArchive, m), true);
                !marked)
                WriteErrorLogFailure(MailArcDescriptorPath(destination, MailArcFolder::Root), marked.error());
        }
        writer.setTarget(s.LeftArchive, AddBackslash(destination));
        writer.ResetMailArcTemplateFlags();
        tree.ExportArchiveToMailArc(entry, copyMode, false);
        // Every entry of the archive is finished and counted before its block is written; a later
        // archive of the same folder name writes into its folder: its moves end, and are counted,
        // with that one's. Each address book that cannot be written is logged and counted.
        if (!folderKeys.mid(k + 1).contains(folderKeys.at(k)))
            tree.finishMoves();
        else
            (void)writer.flushAddressBooks();
        const OpState& op = ctx.op;
        summary += (copyMode == 1 ? u"Move "_s : u"Copy "_s) + entry + kCrLf;
        summary += QString::number(op.OpMailCount) + u" Mail(s)"_s + kCrLf;
        summary += QString::number(op.OpAttachmentCount) + u" Attachment(s)"_s + kCrLf;
        summary += QString::number(op.OpFaxCount) + u" Fax(e)"_s + kCrLf;
        summary += QString::number(op.OpVoiceMailCount) + u" VoiceMail(s)"_s + kCrLf;
        summary += QString::number(op.OpAddressCount) + u" Adresse(n)"_s + kCrLf;
        summary += QString::number(op.OpLinkCount) + u" Link(s)"_s + kCrLf;
        summary += QString::number(op.OpEmlFileCount) + u" EML-File(s)"_s + kCrLf;
        summary += QString::number(op.ErrorCount) + u" Fehler(n)"_s + kCrLf;
        if (index && !IsCancelRequested())
            UpdateMailArcIndex(ctx, destination, true, false, ctx.settings.DateIndexSortedUp, written);
    }
    if (found == 0)
        outcome = {BatchExit::Stopped, u"Keines der genannten Archive wurde gefunden"_s, outcome.notes};

    if (m_job.sendMail) {
        QString list;
        for (const QString& entry : entries)
            list += entry + kCrLf;
        sendReport(outcome, {list, s.FileViewPath, m_controlFile, copyMode == 1 ? u"Move"_s : u"Copy"_s, summary},
                   QString());
    }
    return outcome;
}

BatchOutcome BatchRunner::archiveStatistics()
{
    // An archive that is not named or not found stops the command before its work, as the other commands do.
    const QString first = m_job.firstArchive();
    if (first.isEmpty())
        return stopped(BatchExit::Stopped, u"Die Steuerdatei nennt kein Archiv (statsarchive)"_s);
    if (!m_ctx.session.DvSession.GetArchive(first))
        return stopped(BatchExit::Stopped, u"Archiv nicht gefunden: "_s + first);
    ReportOptions& o = m_ctx.options.reports;
    o.ArcStatSingleArchiveRun = true;
    bool written = false;
    if (!m_job.statFile.isEmpty()) {
        HtmlReport report(m_ctx);
        ArchiveStatistics stats(m_ctx, report);
        written = stats.WriteArchiveStatistics(m_job.statFile, m_job.firstArchive(), true);
    }
    if (!written)
        return stopped(BatchExit::Failed, u"Statistik nicht geschrieben: "_s
                                              + (m_job.statFile.isEmpty() ? u"statdstfile fehlt"_s : m_job.statFile));
    BatchOutcome outcome;
    if (m_job.sendMail)
        sendReport(outcome, {m_job.firstArchive(), m_job.statFile, m_controlFile}, m_job.statFile);
    return outcome;
}

BatchOutcome BatchRunner::copyDorvanLogs()
{
    const QString first = m_job.firstArchive();
    if (!HasRightBit10(m_ctx.session))
        return stopped(BatchExit::Stopped, u"Nur Administratoren kopieren die Protokolle"_s);
    const auto target = m_ctx.session.DvSession.GetArchive(first);
    if (first.isEmpty() || !target)
        return stopped(BatchExit::Stopped, u"Archiv nicht gefunden: "_s + first);

    BatchOutcome outcome;
    QList<qint16> kinds;
    QString logText;
    switch (m_job.logType) {
    case 1:
        kinds = {DvLogKind::Receive};
        logText = u"Empfangsprotokoll"_s;
        break;
    case 2:
        kinds = {DvLogKind::Send};
        logText = u"Sendeprotokoll"_s;
        break;
    case 3:
        kinds = {DvLogKind::Receive, DvLogKind::Send};
        logText = u"Sende- und Empfangsprotokoll"_s;
        break;
    default: outcome = stopped(BatchExit::Stopped, u"Die Steuerdatei nennt keine Protokollart (logtype)"_s); break;
    }
    for (qint16 kind : std::as_const(kinds)) {
        if (auto copied = CopyDvLogsToArchive(m_ctx, *target, kind); !copied && outcome.status == BatchExit::Done)
            outcome = stopped(BatchExit::Failed, DvLogDisplayName(kind) + u" nicht kopiert: "_s + copied.error().text);
    }
    if (m_job.sendMail)
        sendReport(outcome, {first, m_controlFile, logText}, QString());
    return outcome;
}

BatchOutcome BatchRunner::search()
{
    const DvServer& server = m_ctx.session.DvSession;
    SearchQuery query;
    if (auto parsed = parseSearchQuery(m_job.query, query); !parsed)
        return stopped(BatchExit::Stopped, parsed.error().text);
    if (query.isEmpty())
        return stopped(BatchExit::Stopped, u"Die Steuerdatei nennt keinen Suchbegriff (query)"_s);
    if (m_job.dstFile.isEmpty())
        return stopped(BatchExit::Stopped, u"Die Steuerdatei nennt keine Zieldatei (dstfile)"_s);
    // The search only reads the tree; its list never lands in it.
    const QString folder = QFileInfo(m_job.dstFile).absolutePath();
    if (const auto root = server.DorvanRoot(); !root || liesIn(folder, *root))
        return stopped(BatchExit::Stopped, u"dstfile: "_s + m_job.dstFile + u" liegt im Dorvan-Baum"_s);
    const QString scope = m_job.firstArchive();
    if (!scope.isEmpty() && !server.GetArchive(scope))
        return stopped(BatchExit::Stopped, u"Archiv nicht gefunden: "_s + scope);
    auto index = SearchIndex::open(server);
    if (!index)
        return stopped(BatchExit::Failed, index.error().text);
    // The list shows the wall clock: the zone's offsets are not asked. Its rows are made as the hits
    // are read and go into the file a piece at a time, with no list of a search that finds the whole
    // tree held beside them. The list is the index's answer, made again by the same search: a flush
    // would cost more than the search.
    DvResult<void> found;
    qsizetype count = 0;
    const auto written = writeSearchResultsCsvWith(
        m_job.dstFile,
        [&](SearchCsvStream& rows) {
            found = (*index)->searchEach(
                server, query, scope, [&](const SearchRow& r) { rows.add(r); }, [&] { rows.clear(); });
            count = rows.count();
            return found;
        },
        false);
    QStringList notes = (*index)->takeNotices();
    for (const QString& note : std::as_const(notes))
        WriteErrorLog(u"Suchindex"_s, 0, note, 1);
    if (!found) {
        BatchOutcome failed = stopped(BatchExit::Failed, found.error().text);
        failed.notes = notes + failed.notes;
        return failed;
    }
    if (!written)
        return stopped(BatchExit::Failed, u"Suchergebnis nicht geschrieben: "_s + written.error().text);
    BatchOutcome outcome;
    outcome.notes = notes;
    if (m_job.sendMail)
        sendReport(outcome,
                   {m_job.query, scope.isEmpty() ? u"gesamter Archivbaum"_s : scope, m_job.dstFile,
                    QString::number(count), m_controlFile},
                   m_job.dstFile);
    return outcome;
}

void BatchRunner::sendReport(BatchOutcome& outcome, const QStringList& values, const QString& attachments)
{
    const QString subject = ComposeBatchSubject(m_job.mailSubject, m_clock);
    const QString body = ComposeBatchBody(m_job.mailBody, m_clock, m_start, values);
    const auto sent =
        SendBatchReportMail(m_ctx.session.DvSession, m_job.mailTo, m_job.mailFrom, subject, body, attachments);
    if (!sent && outcome.status == BatchExit::Done)
        outcome = {BatchExit::Failed, u"Berichtsmail nicht gesendet: "_s + sent.error().text, outcome.notes};
}

BatchOutcome RunBatchFile(AppContext& ctx, const QString& fileName)
{
    BatchClock clock;
    clock.computerName = GetLocalComputerName;
    return BatchRunner(ctx, clock).RunBatchFile(fileName);
}
