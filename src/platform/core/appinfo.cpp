/*
 * Answers questions about the program from constants fixed at build time and from the path of the
 * running executable, from which folder and name are derived.
 */
#include "platform/core/appinfo.h"

#include "appinfo_config.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace AppInfo {

QString title() { return QStringLiteral(MOX_APP_TITLE); }

QString product() { return QStringLiteral(MOX_APP_PRODUCT); }

int versionMajor() { return MOX_VERSION_MAJOR; }

int versionMinor() { return MOX_VERSION_MINOR; }

int versionRevision() { return MOX_VERSION_PATCH; }

// Joins the three numbers, so the text cannot differ from them.
QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(versionMajor()).arg(versionMinor()).arg(versionRevision());
}

QString copyright() { return QStringLiteral(MOX_APP_COPYRIGHT); }

QString webAddress() { return QStringLiteral(MOX_APP_WEB_ADDRESS); }

QDate buildDate()
{
    // __DATE__ is "Mmm dd yyyy" in English whatever the locale.
    return QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
}

QString executablePath()
{
    // Without an application object Qt cannot give the path, so the link that Linux keeps for the
    // running process is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString executableFolder() { return QFileInfo(executablePath()).absolutePath(); }

// Cuts only the last extension: "a.b.c" gives "a.b".
QString exeName() { return QFileInfo(executablePath()).completeBaseName(); }

} // namespace AppInfo
