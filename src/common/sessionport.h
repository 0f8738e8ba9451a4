#pragma once

#include <QString>

/**
 * @brief The logon session as the windows of common see it: saving and resetting the settings,
 * restarting, the work folder, the template set and the machine-administrator test.
 *
 * The start-up implements it; AppContext::sessionPort points to it while the start-up lives and
 * is null in logic tests and in the windows' own tests, where the calls do nothing.
 */
class SessionPort
{
public:
    virtual ~SessionPort() = default;

    /** Writes the settings; force writes them whatever AutoSaveSettings says. */
    virtual void SaveSettings(bool force) = 0;
    /** Deletes the stored settings, keeping what a reset keeps. */
    virtual void DeleteAllSettings() = 0;
    /** Unloads every window, logs off and runs the start-up again. */
    virtual void RestartSession() = 0;
    /** Removes the work folder, but only one the program made. */
    virtual void DeleteTempFolder() = 0;
    /** Chooses and creates the work folder and keeps it, with a trailing separator, in TempFolder. */
    virtual void InitTempFolder(const QString& folder) = 0;
    /** Makes the work folder a batch run left for later, once its command needs one. */
    virtual void EnsureTempFolder() {}
    /** Reads the template names of the chosen template set. */
    virtual void LoadDesignTemplates() = 0;
    /** Administrator privilege of a user on a machine; empty texts mean this machine and account. */
    virtual bool IsUserAdmin(const QString& server, const QString& userName) = 0;
};
