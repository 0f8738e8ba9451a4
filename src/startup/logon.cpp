/*
 * Logs on to the server, derives the user's rights and the root archive from the new session, and
 * keeps the stored list of servers up to date. Everything is passed on through the shared Session,
 * so the order counts: the old session is dropped, the new one opened, then name, rights and root
 * archive are read. A failed logon opens the server dialog, and a change made there can restart
 * the session while LogonDvHost is still waiting for it.
 */
#include "common/busystate.h"
#include "common/pathtext.h"
#include "dvhost/dvconstants.h"
#include "platform/settings/settingsstore.h"
#include "platform/ui/uiport.h"
#include "startup/startup.h"
#include "startup/startuphost.h"

#include <QStorageInfo>

using namespace Qt::StringLiterals;

// True means that a root archive was found, except after a restart from the dialog, where the
// result of that inner start is passed on.
bool Startup::LogonDvHost()
{
    Session& s = session();
    loadKey(SettingsSection::GlobalSettings, u"DvServerDirectory"_s);
    s.DvApi.emplace(settings().DvServerDirectory);
    bool result = false;
    (void)s.DvSession.Logoff();
    // Reset so that a failed logon leaves a null session, which the check before reading the user
    // relies on.
    s.DvSession = DvServer();

    auto server = s.DvApi->Logon(s.ServerName, {}, {}, {}, {}, u"AUTH"_s);
    if (server) {
        s.DvSession = *server;
    } else {
        msgBox(u"Die Anmeldung am DvHost ist fehlgeschlagen!"_s, VbMsg::Critical, u"MOX Desk - Anmeldung"_s);
        s.LogonFailed = true;
        // An unattended run has no one to choose another server.
        if (m_batchStart)
            return false;
        // Compared after the dialog: if it went from 4 to 5, an inner start has already set up the
        // session, and going on here would do that work a second time.
        const int generation = m_startGeneration;
        m_host.ShowChDvServer();
        if (m_ended)
            return false;
        // The dialog's server change has restarted the whole session by now.
        if (generation != m_startGeneration)
            return m_lastStartUpResult;
    }

    // Without a session (the dialog was left without a working server) there is no user to read.
    s.UserRights = 0;
    s.OriginalUserRights = 0;
    s.RootArchive = DvArchive();
    if (s.DvSession.isNull())
        return false;

    // Replaces the name used for the logon with the server's own description, before
    // UpdateServerList stores it.
    if (auto description = s.DvSession.Description())
        s.ServerName = *description;
    UpdateServerList();
    if (auto backend = s.DvSession.BackendType())
        s.ServerBackendType = *backend;
    if (auto user = s.DvSession.CurrentUser())
        s.UserRights = user->Rights().value_or(0);
    // Copied before the rights can be cut, so the server's own answer stays available.
    s.OriginalUserRights = s.UserRights;

    if (s.UserRights != 0) {
        ApplyForceStandardRights();
        // Tests the rights after the cut: an administrator under forced standard rights lacks this
        // bit here and gets the type 100 archive like other users.
        if (s.UserRights & DvUserRight::Admin) {
            auto root = s.DvSession.GetArchiveByType(0);
            if (!root)
                root = s.DvSession.GetArchiveByType(100);
            if (root)
                s.RootArchive = *root;
        } else if (auto root = s.DvSession.GetArchiveByType(100)) {
            s.RootArchive = *root;
        }
        result = !s.RootArchive.isNull();
    } else {
        msgBox(u"Der aktuelle Benutzer ist nicht als DvHost-Benutzer eingetragen!"_s, VbMsg::Critical,
               u"MOX Desk - Abbruch"_s);
    }
    return result;
}

void Startup::ApplyForceStandardRights()
{
    Session& s = session();
    const SettingValue stored = m_store.GetMachineSetting(u"Options"_s, u"ForceStandardRights"_s, u"0"_s);
    // Exactly "1" turns it on; any other text, such as "true", counts as off.
    s.ForceStandardRights = stored.toString() == u"1";
    settings().ForceStandardRights = s.ForceStandardRights;
    if (s.ForceStandardRights)
        s.UserRights = (s.UserRights & ~qint32(DvUserRight::Admin | DvUserRight::CopyMoveArchives))
                       | DvUserRight::NoArchiveProperties;
}

void Startup::FindArchiveRootDrive()
{
    InitFileSystem();
    auto id = session().RootArchive.ArchiveID();
    if (!id || id->isEmpty())
        return;
    // Drives are volumes here: the mount point of the archive root's volume stands for both.
    const QStorageInfo volume(*id);
    // An archive ID that is no path on a mounted volume leaves drive and share unchanged.
    if (!volume.isValid())
        return;
    session().ServerDrive = volume.rootPath();
    session().ServerShare = volume.rootPath();
}

void Startup::LoadServerList()
{
    for (int i = 0; i < int(settings().ServerList.size()); ++i)
        loadKey(SettingsSection::GlobalSettings, u"DvServer"_s + QString::number(i));
    // Lets UpdateServerList write; before this it would overwrite stored entries with a list that
    // was not read.
    m_serverListLoaded = true;
}

void Startup::UpdateServerList()
{
    // Before this process has read the list it has nothing to merge with; the server enters
    // the list at the next full save.
    if (!m_serverListLoaded)
        return;
    const ServerListTable& list = settings().ServerList;
    const QString name = session().ServerName.trimmed().toUpper();
    const auto write = [&](int i, const QString& value) {
        m_store.SaveUserSetting(u"GlobalSettings"_s, u"DvServer"_s + QString::number(i), value.trimmed().toUpper());
    };
    bool found = false;
    for (const QString& entry : list)
        if (entry.trimmed().toUpper() == name)
            found = true;
    if (found) {
        for (int i = 0; i < int(list.size()); ++i)
            write(i, list[size_t(i)]);
        return;
    }
    // A new name goes to the front and the rest move down by one: A, B, C with a new D become D,
    // A, B, and C drops out. The values come from the list in memory, which these writes leave
    // alone.
    write(0, name);
    for (int i = 0; i + 1 < int(list.size()); ++i)
        write(i + 1, list[size_t(i)]);
}

bool Startup::ChangeDorvanServer()
{
    Session& s = session();
    // Read before the logoff, as the name must be restored if the requested server refuses.
    const QString old = s.DvSession.Description().value_or(QString());
    SetStatusText(u"Warten auf Serveranmeldung"_s);
    (void)s.DvSession.Logoff();
    if (!s.DvApi)
        s.DvApi.emplace(settings().DvServerDirectory);
    bool result = true;
    auto server = s.DvApi->Logon(s.ServerName);
    if (server) {
        s.DvSession = *server;
    } else {
        msgBox(u"Die Anmeldung an "_s + s.ServerName + u" ist fehlgeschlagen !"_s, VbMsg::Critical, u"Logon"_s);
        auto fallback = s.DvApi->Logon();
        s.DvSession = fallback ? *fallback : DvServer();
        s.ServerName = old;
        result = false;
    }
    // The restart follows in both cases, also with the fallback session; the result tells whether
    // the requested server was reached, not how the restart went.
    s.Restarting = true;
    RestartSession();
    return result;
}
