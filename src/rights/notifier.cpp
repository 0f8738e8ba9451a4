/*
 * Reads and rewrites the dvremind.ini of user folders, line by line through the RemindIni
 * functions. The bulk change and the editor's save both end in writeLines, which replaces the
 * whole file. The bulk change reads each file afresh before writing it; the editor's load and save
 * are two separate calls, and the save writes the lines it is handed without reading the file
 * again. Failed writes go to the error log, while a failed load is told only by the returned
 * status.
 */
#include "rights/notifier.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/userarchive.h"
#include "dvhost/dvserver.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/treepath.h"
#include "platform/ui/uiport.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

bool writeLines(const DvServer& server, const QString& path, const QStringList& lines)
{
    // The notifier reads the file at any time: it is replaced whole, owner, mode and ACL kept, and
    // only inside the server's tree.
    FileIo::AtomicWrite how;
    how.within = server.DorvanRoot().value_or(QString());
    if (const auto written = FileIo::writeAtomic(path, JoinIniLines(lines), how); !written) {
        WriteErrorLog(path, written.error().number, written.error().text, 0);
        return false;
    }
    return true;
}

} // namespace

QString RemindIniPath(const QString& userFolder)
{
    // The separator is added only when missing, so "/a/b" and "/a/b/" lead to the same file. Using
    // the spelling found on disk makes a write replace "DVREMIND.INI" instead of putting a second
    // file beside it.
    const QString folder = NormalizeUncPath(userFolder);
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    return base + FileSystem::findCaseInsensitive(folder, u"dvremind.ini"_s).value_or(u"dvremind.ini"_s);
}

bool UpdateRemindIniArchive(const DvServer& server, const QString& userFolder, const QString& archiveFolder,
                            bool active, bool remove)
{
    const QString path = RemindIniPath(userFolder);
    const auto bytes = FileIo::TreeRoot(QFileInfo(path).absolutePath()).readAll(path);
    // Two levels of result: an error means the read failed, an empty value means there is no file.
    // Both must stop before the write, as taking a failed read for an empty file would lose the
    // user's other lines.
    if (!bytes) {
        WriteErrorLog(path, bytes.error().number, bytes.error().text, 0);
        return false;
    }
    if (!*bytes) {
        WriteErrorLog(path, 53, u"Datei nicht gefunden"_s, 0);
        return false;
    }
    return writeLines(server, path, RemindIni::UpdateArchive(SplitIniLines(**bytes), archiveFolder, active, remove));
}

std::optional<int> ApplyReminderConfig(AppContext& ctx, UiPort& ui, const DvArchive& shown,
                                       const QStringList& userFolders, const QString& archivePath, bool active,
                                       bool remove)
{
    const DvServer& server = ctx.session.DvSession;
    const auto root = server.GetArchiveByType(1);
    // No root archive and a test without an answer both count as outside, so the change goes on
    // only when shown is known to lie in the root.
    const bool inRoot = root && shown.IsInArchive(*root).value_or(false);
    if (!inRoot) {
        const QString rootFolder = root ? NormalizeUncPath(root->ArchiveID().value_or(QString())) : QString();
        ui.msgBox(u"Das angewählte Archiv liegt nicht im User-Root-Archiv ("_s + rootFolder + u")"_s, VbMsg::Critical,
                  u"Fehler"_s);
        return std::nullopt;
    }
    int n = 0;
    // Without the archive there is nothing to compare or write: no user's file is touched.
    QString folder;
    if (!archivePath.isEmpty())
        if (const auto watched = server.GetArchive(archivePath))
            folder = TreePath::withoutTrailingSlashes(NormalizeUncPath(watched->ArchiveID().value_or(QString())),
                                                      TreePath::SlashOrBackslash);
    if (!folder.isEmpty()) {
        // The user-archive test comes first, so other tags are passed over without a read or a log
        // entry. With three tags, one of them no user archive and one without a dvremind.ini, n
        // ends at 1.
        for (const QString& tag : userFolders)
            if (IsUserArchive(ctx, tag, 2)
                && UpdateRemindIniArchive(ctx.session.DvSession, tag, folder, active, remove))
                ++n;
    }
    ui.msgBox(u"Archiv "_s + archivePath + u" bei "_s + QString::number(n)
                  + (remove ? u" Benutzer(n) aus der Reminder-Konfiguration gelöscht"_s
                            : u" Benutzer(n) in die Reminder-Konfiguration aufgenommen"_s),
              VbMsg::Information, u"Reminder-Konfiguration"_s);
    return n;
}

UserRemindFile LoadUserRemindFile(const QString& userFolder)
{
    UserRemindFile file;
    const QString path = RemindIniPath(userFolder);
    // In a user's folder, open to that account: never through a link.
    const auto bytes = FileIo::TreeRoot(QFileInfo(path).absolutePath()).readAll(path);
    // The status starts as Failed, which tells this case apart from a missing file.
    if (!bytes)
        return file;
    if (!*bytes) {
        file.status = UserRemindFile::Missing;
        return file;
    }
    file.status = UserRemindFile::Read;
    file.lines = SplitIniLines(**bytes);
    for (const QString& line : file.lines) {
        if (!RemindIni::IsArchiveLine(line))
            continue;
        const QString text = RemindIni::FolderText(line);
        // A folder text of "-/a/b" becomes the entry "/a/b" with active false. The archive line
        // also stays in file.lines; WithEntries replaces it on saving.
        file.entries.append({RemindIni::FolderOf(text), RemindIni::IsActive(text)});
    }
    return file;
}

bool SaveUserRemindFile(const DvServer& server, const QString& userFolder, const QStringList& lines,
                        const QList<RemindIni::Entry>& entries)
{
    return writeLines(server, RemindIniPath(userFolder), RemindIni::WithEntries(lines, entries));
}
