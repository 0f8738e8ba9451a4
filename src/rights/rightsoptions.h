#pragma once

#include <QString>

// The dialog variables of remote access and the notifier, held by the context
// (AppContext::options); InitDefaultOptions gives them their start values.

/** Rights, remote access and notifier. */
struct RightsOptions
{
    QString RemoteAccUserName;
    QString RemoteAccPassword;
    bool RemoteAccNewAcc = false;
    bool RemoteAccUseStartArc = true;
    bool RemoteAccOn = false;
    bool RemoteAccOff = false;
    bool RemoteAccDelete = false;
    bool RemoteAccOnlyEnabledArcs = true;
    bool RemoteAccAccIni = true;
    bool RemoteAccArcIni = false;
    bool RemoteAccActivate = true;
    bool RemoteAccSubArcs = true;
    /** "ARCHIVE.INI initialisieren": write archive.ini from the template; for the session, never saved. */
    bool RemoteAccNewArcIni = false;
    QString ACLExportFolder;
};
