#pragma once

#include <QDate>
#include <QString>

/**
 * @brief What the program says about itself: title (which names the settings key),
 * product name, version, copyright, web address and where its executable lies.
 */
namespace AppInfo {

/** "MoxDesk". */
QString title();
/** "MOX Desk". */
QString product();
int versionMajor();
int versionMinor();
int versionRevision();
/** "1.52.5". */
QString versionText();
/** The legal copyright text ("© …" is added by the callers that need it). */
QString copyright();
/** The maker's web address. */
QString webAddress();
QDate buildDate();

/** Absolute path of the running executable. */
QString executablePath();
/** The folder of the executable (App.Path). */
QString executableFolder();
/** The executable's name without extension (App.EXEName). */
QString exeName();

} // namespace AppInfo
