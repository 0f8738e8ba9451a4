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

bool WriteCredentials(const QString& folder, const QString& userName, const QString& password, bool fromTemplate)
{
    const QString path = pathIn(folder, u"archive.ini"_s);
    QStringList lines = ArchiveIni::TemplateLines();
    if (!fromTemplate)
        if (const auto bytes = FileIo::readAll(path); bytes && *bytes)
            lines = SplitIniLines(**bytes);
    lines = ArchiveIni::SetCredentials(lines, userName, password);
    const QString model = pathIn(folder, u"archive.dat"_s);
    if (const auto written = FileIo::writeAtomic(path, JoinIniLines(lines), 0600, {}, model); !written) {
        // The entry names the file and the failure, never the credentials.
        WriteErrorLog(path, written.error().number, written.error().text, 0);
        return false;
    }
    return true;
}

bool SwitchOn(const QString& folder)
{
    QFile f(pathIn(folder, u"access.ini"_s));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool SwitchOff(const QString& folder)
{
    const QString path = pathIn(folder, u"access.ini"_s);
    // Removing needs no write right on the file itself, so a read-only access.ini goes too.
    return QFile::exists(path) && FileIo::remove(path).has_value();
}

} // namespace RemoteAccessFiles
