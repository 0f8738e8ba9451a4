/*
 * Works out where the program keeps its files, from environment variables, Qt's standard paths and
 * the executable's place. Some functions only name a folder, others also try to make it. The
 * runtime folder goes through privateFolder, which can refuse, so it comes back as a result; the
 * other folders come back as plain paths. Documents lookups share one cached answer per thread.
 */
#include "platform/core/programfolders.h"

#include "appinfo_config.h"
#include "platform/core/appinfo.h"
#include "platform/fs/filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ProgramFolders {

DvResult<QString> privateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // A parent that cannot be made fails the mkdir below.
    (void)FileIo::makePath(QFileInfo(path).absolutePath());
    // EEXIST is let through, as the folder may be left from an earlier run; the checks below then
    // decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(70, QStringLiteral("Zugriff verweigert"));
    struct stat st
    {};
    // lstat looks at the name itself, so a link to a real folder is refused, where stat would
    // follow it.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return fail(70, QStringLiteral("Zugriff verweigert"));
    if ((st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return path;
}

QString documentsLocation()
{
    // Qt reads user-dirs.dirs again on every call; the settings load asks once per key. The answer
    // only changes with the environment that names the file (tests set their own).
    struct Cached
    {
        QByteArray home, config;
        QString path;
        bool known = false;
    };
    // One copy per thread, so no lock is needed. The known flag tells the first call apart: with
    // both variables unset, the empty fields would already match.
    static thread_local Cached cached;
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (!cached.known || cached.home != home || cached.config != config)
        cached = {home, config, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), true};
    return cached.path;
}

QString installFolder()
{
    const QString env = qEnvironmentVariable("MOXDESK_INSTALL_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    const QString beside = QDir::cleanPath(AppInfo::executableFolder() + QStringLiteral("/../share/moxdesk"));
    if (QFileInfo(beside).isDir())
        return beside;
    const QString installed = QStringLiteral(MOX_INSTALL_DATADIR);
    // The source tree's folder is used only when the configured one is missing; with neither
    // there, the configured path is returned although it does not exist.
    if (!QFileInfo(installed).isDir() && QFileInfo(QStringLiteral(MOX_SOURCE_DATADIR)).isDir())
        return QStringLiteral(MOX_SOURCE_DATADIR);
    return installed;
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/moxdesk");
}

QString dataFolder()
{
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/moxdesk");
    // Best effort: a folder that cannot be made fails the first write into it, which reports.
    (void)FileIo::makePath(QFileInfo(path).absolutePath());
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return path;
}

DvResult<QString> runtimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir())
        return privateFolder(QDir::cleanPath(xdg) + QStringLiteral("/moxdesk"));
    // The user id in the name keeps users apart in a temp folder they share.
    return privateFolder(QDir::tempPath() + QStringLiteral("/moxdesk-") + QString::number(::geteuid()));
}

QString documentsFolder()
{
    QString path = documentsLocation();
    if (path.isEmpty())
        return QDir::homePath();
    if (!QFileInfo(path).isDir() && !FileIo::makePath(path))
        return QDir::homePath();
    return path;
}

QString specialFolder(int csidl, bool create)
{
    if (csidl != 5)
        return {};
    // Without create nothing is made on disk, so the path may name a folder that does not exist
    // yet.
    if (create)
        return documentsFolder();
    const QString path = documentsLocation();
    return path.isEmpty() ? QDir::homePath() : path;
}

} // namespace ProgramFolders
