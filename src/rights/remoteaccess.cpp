/*
 * Applies the remote-access options to archive folders, one at a time or over whole trees.
 * ApplyRemoteAccess checks typed credentials first, then sends a Walk down each target, which
 * handles a folder before its sub-archives. Each folder goes through SetRemoteAccessOfFolder,
 * which finds out whether it counts as configured and leaves the change to setOfFolder. The
 * options are read from the shared context, which also carries the count for the closing summary.
 * A cancel request ends the walks but does not undo folders already changed.
 */
#include "rights/remoteaccess.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/summaries.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"
#include "rights/remoteaccessfiles.h"
#include "rights/rightsoptions.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

/** The server's root: the remote-access files written lie within it. */
QString treeRoot(const AppContext& ctx) { return ctx.session.DvSession.DorvanRoot().value_or(QString()); }

// A failed switch is logged; a missing access.ini that was to go is no failure, only no change.
bool switchAccess(const AppContext& ctx, const QString& folder, bool on)
{
    if (on ? RemoteAccessFiles::SwitchOn(folder, treeRoot(ctx)) : RemoteAccessFiles::SwitchOff(folder, treeRoot(ctx)))
        return true;
    const QString path = RemoteAccessFiles::pathIn(folder, u"access.ini"_s);
    // Existence is asked after the attempt: when switching off, a file still there means the
    // removal failed, and none means there was nothing to remove.
    if (on || FileSystem::FileExists(path))
        WriteErrorLog(path, 75, u"Fehler beim Zugriff auf Pfad/Datei"_s, 0);
    return false;
}

bool fitsArchiveIni(const QString& text)
{
    // Goes by code points, not UTF-16 units, so a surrogate pair is tested as the one character it
    // stands for. An empty text passes.
    for (const char32_t ch : text.toUcs4())
        if (!Cp1252::representable(ch))
            return false;
    return true;
}

bool hasCredentials(const QString& folder, const ArchiveIniReader& iniValue)
{
    // One filled key is enough: a user name without a password counts as credentials.
    return !iniValue(folder, u"UserName"_s).isEmpty() || !iniValue(folder, u"Password"_s).isEmpty();
}

// The walk down one selected tree. The context and the reader are held by reference and must
// outlive it; the credentials are its own copies, since each tree may bring different ones.
struct Walk
{
    AppContext& ctx;
    const ArchiveIniReader& iniValue;
    QString userName;
    QString password;

    /** taken: the archive of folder as the walk took it from its holder's listing, handed down. */
    void tree(const QString& folder, bool isLink, const DvArchive* taken = nullptr)
    {
        // A link is turned away before its folder is changed, so this also covers a selected
        // archive that is itself a link.
        if (isLink || IsCancelRequested())
            return;
        // With a usable frame, the access.ini test looks into the folder the walk holds, otherwise
        // it goes by path. The result is not used: a folder that is not configured or could not be
        // written does not keep the walk from the archives below it.
        if (const FolderAnchors::Frame& held = taken ? taken->heldFolder() : FolderAnchors::nowhere(); held.ok())
            SetRemoteAccessOfFolder(ctx, folder, held, userName, password, iniValue);
        else
            SetRemoteAccessOfFolder(ctx, folder, userName, password, iniValue);
        if (!ctx.options.rights->RemoteAccSubArcs)
            return;
        // Only the selected folder arrives without an archive and is opened here. looked must live
        // as long as the loop below, because taken points into it. If opening fails, the folder
        // itself has been handled but nothing below it is.
        std::optional<DvArchive> looked;
        if (!taken) {
            if (auto found = ctx.session.DvSession.GetArchive(folder))
                looked = *found;
            taken = looked ? &*looked : nullptr;
        }
        if (!taken)
            return;
        const DvArchive* archive = taken;
        const auto subs = archive->SubArchives();
        const QString parentId = archive->ArchiveID().value_or(folder);
        if (!subs)
            return;
        for (int i = 0; i < subs->Count(); ++i) {
            const auto sub = subs->Item(i);
            if (!sub)
                continue;
            const QString id = sub->ArchiveID().value_or(QString());
            // Only what is stored below the parent belongs to its tree; a link there is just named.
            if (id.isEmpty() || !IsBelowArchive(*sub, *archive, sub->IsLink(), false))
                continue;
            ShowWait(true, sub->DisplayName().value_or(QString()));
            // Running events is what lets a cancel request come in, so it is asked for right
            // afterwards, before the sub-archive is touched.
            Pump::letEventsRun();
            if (IsCancelRequested())
                return;
            // sub stays alive in this loop step until the call returns, so the pointer handed down
            // holds for the whole branch.
            tree(id, sub->IsLink(), &*sub);
        }
    }
};

} // namespace

QString RemoteAccessCredentialsProblem(const RightsOptions& o)
{
    // Only typed credentials can be checked up front. Those of a start archive are read when its
    // tree begins and are tested in setOfFolder.
    if (!o.RemoteAccNewAcc)
        return {};
    // The characters are not named: they are part of a password.
    const auto problem = [](const QString& what) -> QString {
        return what
               + u" enthält Zeichen außerhalb des Zeichensatzes Windows-1252, die in der archive.ini nicht "
                 u"gespeichert werden können.\r\nEs wurde nichts geändert."_s;
    };
    if (!fitsArchiveIni(o.RemoteAccUserName))
        return problem(u"Der Benutzername"_s);
    if (!fitsArchiveIni(o.RemoteAccPassword))
        return problem(u"Das Passwort"_s);
    return {};
}

namespace {
/** IsRemoteAccessConfigured, with whether access.ini is there asked of hasAccessIni. */
template <class HasAccessIni>
bool configured(const RightsOptions& o, const QString& folder, const ArchiveIniReader& iniValue,
                HasAccessIni hasAccessIni)
{
    // With the restriction on, each ticked test must hold, and with none ticked no folder passes.
    // Under the default values of RightsOptions a folder passes exactly when its access.ini
    // exists, and iniValue is not called.
    if (!o.RemoteAccOnlyEnabledArcs)
        return true;
    if (!o.RemoteAccAccIni && !o.RemoteAccArcIni)
        return false;
    if (o.RemoteAccAccIni && !hasAccessIni())
        return false;
    return !o.RemoteAccArcIni || hasCredentials(folder, iniValue);
}
} // namespace

bool IsRemoteAccessConfigured(const RightsOptions& o, const QString& folder, const ArchiveIniReader& iniValue)
{
    // Passed as a function so that the disk is looked at only when the options ask for access.ini.
    return configured(o, folder, iniValue,
                      [&] { return FileSystem::FileExists(RemoteAccessFiles::pathIn(folder, u"access.ini"_s)); });
}

bool IsRemoteAccessConfigured(const RightsOptions& o, const QString& folder, const FolderAnchors::Frame& held,
                              const ArchiveIniReader& iniValue)
{
    return configured(o, folder, iniValue,
                      [&] { return FileSystem::FileExists(held, RemoteAccessFiles::nameIn(held, u"access.ini"_s)); });
}

namespace {
bool setOfFolder(AppContext& ctx, const QString& folder, const QString& userName, const QString& password,
                 bool configured);
} // namespace

bool SetRemoteAccessOfFolder(AppContext& ctx, const QString& rawFolder, const QString& userName,
                             const QString& password, const ArchiveIniReader& iniValue)
{
    const QString folder = NormalizeUncPath(rawFolder);
    // The configured state is settled before any file changes, because the change may create,
    // remove or rewrite the very files it is read from.
    return setOfFolder(ctx, folder, userName, password,
                       IsRemoteAccessConfigured(*ctx.options.rights, folder, iniValue));
}

bool SetRemoteAccessOfFolder(AppContext& ctx, const QString& rawFolder, const FolderAnchors::Frame& held,
                             const QString& userName, const QString& password, const ArchiveIniReader& iniValue)
{
    const QString folder = NormalizeUncPath(rawFolder);
    return setOfFolder(ctx, folder, userName, password,
                       IsRemoteAccessConfigured(*ctx.options.rights, folder, held, iniValue));
}

namespace {
bool setOfFolder(AppContext& ctx, const QString& folder, const QString& userName, const QString& password,
                 bool configured)
{
    const RightsOptions& o = *ctx.options.rights;
    if (!configured)
        return false;
    // Switching alone touches only access.ini; the archive counts once its switch was made.
    if (o.RemoteAccOn || o.RemoteAccOff) {
        // If both flags are set, switching on wins. The result stays false even after a successful
        // switch, as it speaks of archive.ini alone; the counter records the success.
        if (switchAccess(ctx, folder, o.RemoteAccOn))
            ++ctx.op.OpArchiveCount;
        return false;
    }
    if (!o.RemoteAccDelete && !o.RemoteAccUseStartArc && !o.RemoteAccNewAcc)
        return false;
    // Deleting goes before new credentials: empty texts are written in their place, and the
    // template option is ignored.
    const bool remove = o.RemoteAccDelete;
    // Credentials taken from a start archive have not passed the check in ApplyRemoteAccess, so
    // they are tested here. The folder is then left unchanged and uncounted.
    if (!remove && (!fitsArchiveIni(userName) || !fitsArchiveIni(password)))
        return false;
    // Written before the switch, so that a failure returns early and remote access is not switched
    // on for credentials that never arrived.
    if (!RemoteAccessFiles::WriteCredentials(folder, remove ? QString() : userName, remove ? QString() : password,
                                             o.RemoteAccNewArcIni && !remove, treeRoot(ctx)))
        return false;
    // archive.ini changed, so the archive counts even when its switch fails (that is logged).
    if (remove)
        switchAccess(ctx, folder, false);
    else if (o.RemoteAccActivate)
        switchAccess(ctx, folder, true);
    ++ctx.op.OpArchiveCount;
    return true;
}
} // namespace

void ApplyRemoteAccess(AppContext& ctx, const QList<RemoteAccessTarget>& targets, const ArchiveIniReader& iniValue)
{
    const RightsOptions& o = *ctx.options.rights;
    if (const QString problem = RemoteAccessCredentialsProblem(o); !problem.isEmpty()) {
        if (ctx.ui)
            ctx.ui->msgBox(problem, VbMsg::Critical | VbMsg::OKOnly, u"Remote Access bearbeiten"_s);
        return;
    }
    // A cancel request left from an earlier run would end each walk at its first folder, and old
    // counts would show up in the summary.
    ResetCancelRequest();
    ResetOpCounters();
    SetStatusText(u"Bitte Warten"_s);
    ShowWait(true, u"Reportprofil wird generiert"_s);
    Pump::letEventsRun();
    // Not used by name; it is held for its lifetime, which spans the walks of all targets.
    const DvTreeWalk treeWalk(ctx.session.DvSession);
    for (const RemoteAccessTarget& target : targets) {
        Walk walk{ctx, iniValue, o.RemoteAccUserName, o.RemoteAccPassword};
        // Each selected tree takes the credentials of its own start archive.
        if (o.RemoteAccUseStartArc) {
            // Read before the walk, which may rewrite this same archive.ini as its first step.
            // These values replace typed ones when both options are set.
            walk.userName = iniValue(NormalizeUncPath(target.folder), u"UserName"_s);
            walk.password = iniValue(NormalizeUncPath(target.folder), u"Password"_s);
        }
        walk.tree(target.folder, target.isLink);
        Pump::letEventsRun();
    }
    // Reached after a cancel too, so the window is released and the summary counts what was
    // changed until then.
    SetStatusText(u"Bereit"_s);
    ShowWait(false);
    Pump::letEventsRun();
    SetReady(true);
    ShowSummary(SummaryKind::RemoteAccess, ctx.op, ctx.session, ctx.ui);
}
