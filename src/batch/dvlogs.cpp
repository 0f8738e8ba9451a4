/*
 * Copies one of the server's two traffic logs into a sub-archive of a chosen archive, where it
 * becomes "Archive.dat". The work runs in a fixed order: check the right, find or create the
 * sub-archive, check that its folder may be emptied, copy the log in under a temporary name, empty
 * the folder, then move the copy into place. Failures leave through one helper that writes the
 * error log and hands the error back, so callers need not log again.
 */
#include "batch/dvlogs.h"

#include "common/appcontext.h"
#include "common/filehelpers.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "common/workerparts.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvserver.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {

struct LogKindInfo
{
    QString source; ///< below the Dorvan folder
    QString displayName;
    QString identifier;
};

// Any kind other than Send counts as Receive, so an unknown number yields the receive log instead
// of an error.
LogKindInfo infoOf(qint16 kind)
{
    if (kind == DvLogKind::Send)
        return {u"code/dorvan.log"_s, u"Ausgangsprotokoll"_s, u"{LogTx}"_s};
    return {u"code/dorvan.rec"_s, u"Eingangsprotokoll"_s, u"{LogRx}"_s};
}

DvError failure(int number, const QString& text) { return DvError{number, text}; }

// Returns the error wrapped as unexpected, so a caller can log and leave in a single return
// statement.
DvResult<void> logged(const QString& subject, const DvError& error)
{
    WriteErrorLog(subject, error.number, error.text, 0);
    return std::unexpected(error);
}

// Both sides of the parent check go through here, because it compares plain text: "/a/b/../c" and
// "/a/c" must come out equal.
QString cleanFolder(const QString& path) { return QDir::cleanPath(RemoveBackslash(NormalizeUncPath(path))); }

/**
 * Empties the folder as the folder deletion of the file pane does (sub-folders only with
 * FSDeleteDirs), sparing one file: the fresh copy waiting to take the old one's place.
 */
void emptyFolderExcept(AppContext& ctx, const QString& folder, const QString& keep)
{
    // Hidden is needed to list dot files, and the temporary copy is one itself; that is why it
    // must be spared by name.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString path = e.filePath();
        if (e.fileName() == keep)
            continue;
        // Only the old copy's files: one that stays is left over or replaced below; Dorvan's logs are
        // never touched.
        if (e.isDir() && !e.isSymLink())
            DeleteFolderTree(WorkerParts::of(ctx), path, true, ctx.options.copyMove.FSDeleteDirs);
        else
            (void)FileSystem::DeleteFile(path, true);
    }
}

} // namespace

QString DvLogDisplayName(qint16 kind) { return infoOf(kind).displayName; }

DvResult<void> CopyDvLogsToArchive(AppContext& ctx, const DvArchive& target, qint16 kind)
{
    const LogKindInfo info = infoOf(kind);
    const QString subject = u"Protokollkopie "_s + info.displayName;
    if (!HasRightBit10(ctx.session))
        return logged(subject, failure(70, u"Keine Berechtigung: nur Administratoren kopieren die Protokolle"_s));
    const DvServer& server = ctx.session.DvSession;
    const auto root = server.DorvanRoot();
    if (!root)
        return logged(subject, root.error());
    const QString source = AddBackslash(NormalizeUncPath(*root)) + info.source;
    const auto targetPath = target.FullPath();
    const auto targetFolder = target.ArchiveID();
    if (!targetPath || !targetFolder)
        return logged(subject, !targetPath ? targetPath.error() : targetFolder.error());

    // The lookup uses the display name alone, while creation below passes name and identifier
    // together.
    auto sub = server.GetArchive(AddSlash(*targetPath) + info.displayName);
    if (!sub) {
        auto made = target.CreateSubArchive(info.displayName + info.identifier);
        if (!made)
            return logged(subject, made.error());
        if (auto saved = made->Save(); !saved)
            return logged(subject, saved.error());
        sub = *made;
    }

    const auto subFolder = sub->ArchiveID();
    if (!subFolder)
        return logged(subject, subFolder.error());
    const QString folder = cleanFolder(*subFolder);
    // Relies on the cleaned path: with a trailing slash the link test would look at the link's
    // target instead of the link.
    const QFileInfo folderInfo(folder);
    // Only a folder of its own directly below the target's is ours to empty: never the target of
    // a link, nor an archive elsewhere that merely carries the name.
    if (sub->IsLink() || folderInfo.isSymLink() || !folderInfo.isDir()
        || cleanFolder(QFileInfo(folder).path()) != cleanFolder(*targetFolder))
        return logged(subject + u": "_s + folder,
                      failure(75, u"Das Archiv ist eine Verknüpfung oder liegt nicht im Zielarchiv; "
                                  u"es bleibt unverändert"_s));

    const QFileInfo sourceInfo(source);
    const qint64 sourceSize = sourceInfo.size();
    QString temporary;
    {
        // Creates an empty file to claim a unique name in the destination folder itself, so the
        // later replacement stays within one folder. Auto-removal is off because the name must
        // outlive this block, which closes the file before the copy writes to it.
        QTemporaryFile reserve(folder + u"/.Archive.dat.XXXXXX"_s);
        reserve.setAutoRemove(false);
        if (!reserve.open())
            return logged(subject + u": "_s + folder, failure(75, reserve.errorString()));
        temporary = reserve.fileName();
    }
    const auto copied = FileSystem::CopyFile(source, temporary, true);
    // The size was read before copying, and a log may grow meanwhile: with 4096 bytes at the
    // start, a copy of 4600 passes and one of 4000 fails. The isFile test is needed as well, since
    // a missing source reports size 0, which any copy would reach.
    if (!copied || !sourceInfo.isFile() || QFileInfo(temporary).size() < sourceSize) {
        (void)FileIo::remove(temporary); // the failure logged is the copy's
        return logged(source, copied ? failure(53, u"Datei nicht gefunden"_s) : copied.error());
    }
    // Must come after the check above, as the old content goes here. The bare file name is passed
    // because the entries are compared by name, not by path.
    emptyFolderExcept(ctx, folder, QFileInfo(temporary).fileName());
    const QString destination = folder + u"/Archive.dat"_s;
    if (auto moved = FileSystem::ReplaceFile(temporary, destination); !moved) {
        (void)FileIo::remove(temporary); // the failure logged is the replacement's
        return logged(destination, moved.error());
    }
    return {};
}

DvArchive DvLogsTarget(const AppContext& ctx, int activeView)
{
    // Every value but 1 means the left pane, including the 0 the dialog uses when it has no
    // activeView hook.
    return activeView == 1 ? ctx.session.RightArchive : ctx.session.LeftArchive;
}

bool ShowDvLogsCopy(AppContext& ctx, int activeView, qint16 kind)
{
    return CopyDvLogsToArchive(ctx, DvLogsTarget(ctx, activeView), kind).has_value();
}
