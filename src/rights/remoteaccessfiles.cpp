#include "rights/remoteaccessfiles.h"

#include "platform/core/errorlogport.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "rights/inilines.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace RemoteAccessFiles {

QString pathIn(const QString& folder, const QString& name)
{
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    return base + FileSystem::findCaseInsensitive(folder, name).value_or(name);
}

QString nameIn(const FolderAnchors::Frame& folder, const QString& name)
{
    return FileSystem::findCaseInsensitive(folder, name).value_or(name);
}

bool WriteCredentials(const QString& folder, const QString& userName, const QString& password, bool fromTemplate,
                      const QString& within)
{
    const QString path = pathIn(folder, u"archive.ini"_s);
    QStringList lines = ArchiveIni::TemplateLines();
    // Never through a link: the lines kept are the tree's own, never those of a file planted elsewhere.
    if (!fromTemplate)
        if (const auto bytes = FileIo::TreeRoot(within.isEmpty() ? folder : within).readAll(path); bytes && *bytes)
            lines = SplitIniLines(**bytes);
    lines = ArchiveIni::SetCredentials(lines, userName, password);
    FileIo::AtomicWrite how;
    how.newMode = 0600;
    how.newFileModel = pathIn(folder, u"archive.dat"_s);
    how.within = within;
    if (const auto written = FileIo::writeAtomic(path, JoinIniLines(lines), how); !written) {
        // The entry names the file and the failure, never the credentials.
        WriteErrorLog(path, written.error().number, written.error().text, 0);
        return false;
    }
    return true;
}

bool SwitchOn(const QString& folder, const QString& within)
{
    FileIo::AtomicWrite how;
    how.newFileModel = pathIn(folder, u"archive.dat"_s);
    how.within = within;
    return FileIo::writeAtomic(pathIn(folder, u"access.ini"_s), QByteArrayView(), how).has_value();
}

bool SwitchOff(const QString& folder, const QString& within)
{
    const QString path = pathIn(folder, u"access.ini"_s);
    // Removing needs no write right on the file itself, so a read-only access.ini goes too.
    return QFile::exists(path) && FileIo::remove(path, within).has_value();
}

} // namespace RemoteAccessFiles
