/*
 * Empties the trash folders of users and tells how many were done. CleanUserTrash checks the
 * right, keeps the users' root in m_usersRoot, gathers one trash path per user and runs empty on
 * each until the list ends or a cancel is seen. empty deletes the entries through the deleteItem
 * hook or, on file level, leaves the work to emptyFiles. emptyFiles compares the resolved folder
 * with m_usersRoot, so it depends on CleanUserTrash having set it. AskCleanTrash only puts a
 * question in front.
 */
#include "operations/trash.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/userarchive.h"
#include "dvhost/dvserver.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/realpath.h"
#include "platform/ui/uiport.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// A null archive and one whose ID cannot be read both give an empty string.
QString idOf(const DvArchive& a) { return a.isNull() ? QString() : a.ArchiveID().value_or(QString()); }

} // namespace

TrashWorker::TrashWorker(WorkerParts parts, const ReportOptions& reports, TrashHooks hooks)
    : m_parts(parts)
    , m_reports(reports)
    , m_hooks(std::move(hooks))
{
    // empty calls the hook without testing it, and calling an empty std::function throws, so a
    // default is set here.
    if (!m_hooks.deleteItem)
        m_hooks.deleteItem = [](DvItem& item) { return item.Delete(); };
}

QString TrashWorker::DoneText(int emptied)
{
    // Only 1 takes the singular: 0 gives "0 Papierkörbe geleert", 1 gives "1 Papierkorb geleert".
    return QString::number(emptied) + u' ' + (emptied == 1 ? u"Papierkorb"_s : u"Papierkörbe"_s) + u" geleert"_s;
}

void TrashWorker::AskCleanTrash(const CopyMoveRequest& request)
{
    UiPort* ui = m_parts.ui;
    if (!HasRightBit10(m_parts.session) || !ui)
        return;
    if (ui->msgBox(TrashText::Question.toString(), VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                   TrashText::ProgressTitle.toString())
        != VbMsg::Yes)
        return;
    CleanUserTrash(request, false, false);
}

void TrashWorker::CleanUserTrash(const CopyMoveRequest& request, bool allUsers, bool onFileLevel)
{
    // Tested here as well as in AskCleanTrash, because this method is public and can be called
    // without the question.
    if (!HasRightBit10(m_parts.session))
        return;
    UiPort* ui = m_parts.ui;
    OpState& op = m_parts.op;
    // The selected users come from an archive pane; all users need none.
    if (!allUsers && request.activeView != 0 && request.activeView != 1)
        return;
    auto userRoot = server().GetArchiveByType(1);
    if (!userRoot) {
        WriteErrorLog(TrashText::DoneTitle.toString(), userRoot.error().number, userRoot.error().text, 0);
        return;
    }
    // Used twice: as the start of the paths for all users and as the limit emptyFiles checks
    // against.
    m_usersRoot = idOf(*userRoot);

    QStringList folders;
    if (allUsers) {
        auto users = server().Users();
        const int n = users ? users->Count().value_or(0) : 0;
        // Each path is the users' root, the user's ID in the form FormatHexId gives it, and the
        // trash folder below. The separators may be mixed at this point; the loop further down
        // normalises them.
        for (int i = 0; i < n; ++i)
            if (auto entry = users->Item(i))
                folders << AddBackslash(m_usersRoot) + FormatHexId(entry->ID()) + u"/system/trash"_s;
    } else {
        const Session& session = m_parts.session;
        const DvArchive& shown = request.activeView == 0 ? session.LeftArchive : session.RightArchive;
        // A pane without an archive counts as outside the users' root, not as an error, so it
        // brings the box but no log entry.
        const DvResult<bool> inside = shown.isNull() ? DvResult<bool>(false) : shown.IsInArchive(*userRoot);
        if (!inside || !*inside) {
            const QString text = TrashText::NotInUserRoot.toString() + NormalizeUncPath(idOf(shown)) + u')';
            // The box is the same either way; the log keeps why the object API could not tell.
            if (!inside)
                WriteErrorLogFailure(text, inside.error());
            if (ui)
                ui->msgBox(text, VbMsg::OKOnly | VbMsg::Critical, u"Fehler"_s);
            return;
        }
        const UserArchiveTest test(server());
        // Only selected archives (kind 2) that pass as a user's archive are taken; other selected
        // entries are skipped without a message.
        for (const CopyMoveItem& item : request.items)
            if (item.selected && item.kind == 2 && test.test(item.tag, 2, m_reports))
                folders << AddBackslash(item.tag) + u"system/trash"_s;
    }

    op.ReportProfile.Archives = qint32(folders.size());
    InitMOXProgress(TrashText::ProgressTitle.toString(), 1, true, false);
    int emptied = 0;
    for (const QString& folder : folders) {
        // Only a folder that empty reports as done is counted, so the final number can be smaller
        // than the number of folders gathered.
        if (empty(NormalizeUncPath(folder), onFileLevel)) {
            ++emptied;
            op.ProgressArchivesDone = emptied;
        }
        // Asked between folders: a cancel lets the current folder finish, and the closing box
        // still tells how many were emptied.
        if (IsCancelRequested())
            break;
    }
    CloseProgress();
    if (ui)
        ui->msgBox(DoneText(emptied), VbMsg::OKOnly | VbMsg::Information, TrashText::DoneTitle.toString());
}

bool TrashWorker::empty(const QString& trashFolder, bool onFileLevel)
{
    // A user without a trash archive is passed over.
    auto trash = server().GetArchive(trashFolder);
    if (!trash)
        return false;
    const QString path = trash->FullPath().value_or(trashFolder);
    bool ok = true;
    if (onFileLevel) {
        // The ID of the archive serves as its folder path here.
        ok = emptyFiles(idOf(*trash));
    } else {
        auto items = trash->Items(TrashItemMask);
        const int n = items ? items->Count() : 0;
        for (int i = 0; i < n; ++i) {
            Pump::tick();
            auto item = items->Item(i);
            if (!item)
                continue;
            // A failed entry is logged and the loop goes on with the next one, but the folder no
            // longer counts as emptied.
            auto done = m_hooks.deleteItem(*item);
            if (!done) {
                WriteErrorLog(QString(u"Papierkorb leeren "_s + path), done.error().number, done.error().text, 0);
                ok = false;
            }
        }
    }
    UpdateProgress(path, true, 1);
    return ok;
}

bool TrashWorker::emptyFiles(const QString& folder)
{
    // Only a real folder inside the users' tree: a trash folder that is a link leads elsewhere.
    // Resolved by the kernel at once: realpath looks at every folder above, however deep.
    const QFileInfo info(RemoveBackslash(folder));
    const auto real = RealPath::resolve(RemoveBackslash(folder));
    // Stays empty when the path cannot be resolved or does not lead to a folder; the test below
    // then refuses it.
    const QString canonical = real && QFileInfo(*real).isDir() ? *real : QString();
    // The root is resolved too, so that both sides are compared in the same form. If the root
    // itself is reached over a link, its unresolved path would not match the resolved folder below
    // it.
    const QString root = RealPath::resolve(RemoveBackslash(m_usersRoot)).value_or(QString());
    if (info.isSymLink() || canonical.isEmpty() || root.isEmpty() || !IsBelowPath(canonical, root, false, false)) {
        WriteErrorLog(QString(u"Papierkorb leeren "_s + folder), 0, u"Verzeichnis liegt nicht im User-Root-Archiv"_s,
                      0);
        return false;
    }
    bool ok = true;
    // Lists the resolved path, the one that was checked, and not the path handed in.
    const QDir dir(canonical);
    // Without QDir::Dirs in the filter, subfolders are not listed and stay where they are. Hidden
    // and system files are named because the listing would otherwise leave them out.
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        auto done = FileSystem::DeleteFile(file.filePath(), true);
        if (!done) {
            WriteErrorLog(QString(u"Papierkorb leeren "_s + file.filePath()), done.error().number, done.error().text,
                          0);
            ok = false;
        }
    }
    // The files went away without the object API taking part, so the server is told that its view
    // of this folder is outdated. This is also needed after a partial failure, since other files
    // may be gone.
    server().Invalidate(folder);
    return ok;
}
