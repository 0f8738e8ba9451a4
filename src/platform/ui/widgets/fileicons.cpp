/*
 * Picks icons by file name through the MIME database and the desktop's icon theme. One function
 * first resolves the path on disk, the other works from the name alone.
 */
#include "platform/ui/widgets/fileicons.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace FileIcons {

QIcon forPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QFileInfo info(path);
    // A file of that name in the working directory wins over a program found on the search path.
    if (!path.contains(u'/') && !info.exists()) {
        // A bare program name, as the external application names it.
        const QString found = QStandardPaths::findExecutable(path);
        if (found.isEmpty())
            return {};
        info.setFile(found);
    }
    if (!info.exists())
        return {};
    if (info.suffix().compare(QStringLiteral("ico"), Qt::CaseInsensitive) == 0)
        return QIcon(info.absoluteFilePath());
    // Matching by extension keeps the file's content unread.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // Only an executable whose extension names no type gets the program icon; a script with a
    // known extension keeps its type's icon.
    if (info.isExecutable() && !info.isDir() && type.isDefault())
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (info.isDir())
        return QIcon::fromTheme(QStringLiteral("folder"));
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

QIcon forName(const QString& fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (fileName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

} // namespace FileIcons
