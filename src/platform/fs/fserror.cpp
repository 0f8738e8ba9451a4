#include "platform/fs/fserror.h"

#include "platform/fs/fileiobase.h"
#include "platform/fs/treepath.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace FsError {

QString text(qint32 number)
{
    switch (number) {
    case BadFileName: return QStringLiteral("Dateiname oder -nummer falsch");
    case FileNotFound: return QStringLiteral("Datei nicht gefunden");
    case BadFileMode: return QStringLiteral("Dateimodus falsch");
    case DeviceIo: return QStringLiteral("Fehler beim Geräte-E/A");
    case FileExists: return QStringLiteral("Datei existiert bereits");
    case DiskFull: return QStringLiteral("Datenträger voll");
    case ReadPastEnd: return QStringLiteral("Einlesen hinter Dateiende");
    case PermissionDenied: return QStringLiteral("Zugriff verweigert");
    case PathNotFound: return QStringLiteral("Pfad nicht gefunden");
    default: return QStringLiteral("Fehler beim Zugriff auf Pfad/Datei");
    }
}

DvError make(qint32 number) { return DvError{number, text(number)}; }

namespace {

bool parentMissing(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString p = TreePath::withoutTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return false;
    struct stat st
    {};
    const QByteArray parent = p.left(slash).toUtf8();
    return ::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode);
}

} // namespace

DvError fromErrno(int err, const QString& path)
{
    // The numbers are what callers test; where the number's own text would name another cause
    // (a read-only medium is no missing right, a descriptor shortage no bad path), the errno's
    // own words go with it.
    const auto told = [err](qint32 number, const QString& text) { return DvError{number, text, err}; };
    const auto standard = [&](qint32 number) { return told(number, text(number)); };
    switch (err) {
    case ENOENT: return standard(parentMissing(path) ? PathNotFound : FileNotFound);
    case EEXIST: return standard(FileExists);
    case EACCES: return standard(PermissionDenied);
    case EPERM: // not a missing right: an immutable file, a flag the owner alone may set
    case EROFS: return told(PermissionDenied, FileIo::osText(err));
    case ENAMETOOLONG:
    case EINVAL: return standard(BadFileName);
    case ENOSPC:
    case EDQUOT: return standard(DiskFull);
    case EIO: return standard(DeviceIo);
    case 0: return standard(PathFileAccess); // a failure that left no cause
    default: return told(PathFileAccess, FileIo::osText(err));
    }
}

DvError fromErrorCode(const std::error_code& ec, const QString& path) { return fromErrno(ec.value(), path); }

} // namespace FsError

// Beside the numbers' texts, so that the log speaks of a cause in one set of words whichever way
// the failure came: the system's own texts are English under any locale.
QString FileIo::osText(int err)
{
    switch (err) {
    case EACCES: return FsError::text(FsError::PermissionDenied);
    case EPERM: return QStringLiteral("Vorgang nicht zulässig");
    case ENOENT: return QStringLiteral("Datei oder Ordner nicht gefunden");
    case EEXIST: return QStringLiteral("Datei oder Ordner existiert bereits");
    case ENOSPC: return FsError::text(FsError::DiskFull);
    case EDQUOT: return QStringLiteral("Speicherkontingent erschöpft");
    case EROFS: return QStringLiteral("Datenträger schreibgeschützt");
    case ENAMETOOLONG: return QStringLiteral("Name zu lang");
    case EMFILE:
    case ENFILE: return QStringLiteral("Zu viele offene Dateien");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("Datei oder Ordner wird verwendet");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler");
    case ENOTDIR: return QStringLiteral("Kein Ordner");
    case EISDIR: return QStringLiteral("Ist ein Ordner");
    case ENOTEMPTY: return QStringLiteral("Ordner ist nicht leer");
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}
