#include "dvhost/recordfile.h"

#include "dvhost/dvconstants.h"
#include "dvhost/storepaths.h"
#include "platform/core/chandles.h"
#include "platform/fs/treepath.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QList<ArcRecord> RecordFile::parse(QByteArrayView bytes)
{
    QList<ArcRecord> out;
    const qsizetype n = bytes.size() / ArcRecord::Size;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        out.append(ArcRecord(bytes.sliced(i * ArcRecord::Size, ArcRecord::Size)));
    return out;
}

namespace {
// A file named directly, read within its own folder (never through a link); no folder, no file.
DvResult<QList<ArcRecord>> readByPath(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return QList<ArcRecord>();
    auto data = FileIo::TreeRoot(folder).readAll(path);
    if (!data)
        return std::unexpected(data.error());
    return *data ? RecordFile::parse(**data) : QList<ArcRecord>();
}
} // namespace

DvResult<QList<ArcRecord>> RecordFile::readAll(const FolderAnchors::Frame& in, const QString& name)
{
    if (!in.ok())
        return readByPath(StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, in.path()),
                                             name)); // no folder found: by its path
    // Past the budget no longer there as it was got: nothing of what its name holds now is its.
    const FolderAnchors::FrameFolder dir(in);
    if (!dir)
        return QList<ArcRecord>();
    QString found = name;
    struct stat st = {};
    auto opened = FileIo::TreeRoot::openFileInAnyCase(dir.fd(), in.path(), found, &st);
    if (!opened)
        return std::unexpected(opened.error());
    if (opened->get() < 0) {
        // A folder removed since it was got holds nothing: by its path then, as without the frame.
        if (dir.removed())
            return readByPath(
                StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, in.path()), name));
        return QList<ArcRecord>();
    }
    QByteArray bytes;
    if (auto r = FileIo::readOpened(opened->get(), st.st_size, joinPath(in.path(), found), bytes); !r)
        return std::unexpected(r.error());
    return parse(bytes);
}

qint64 RecordFile::recordCount(const QString& path)
{
    const FileSig s = FileSig::of(path);
    return s.exists ? s.size / ArcRecord::Size : 0;
}

std::optional<ArcRecord> RecordFile::readAt(int fd, int n)
{
    if (fd < 0 || n < 1)
        return std::nullopt;
    QByteArray buf(ArcRecord::Size, '\0');
    qsizetype done = 0;
    while (done < ArcRecord::Size) {
        const ssize_t r = ::pread(fd, buf.data() + done, size_t(ArcRecord::Size - done),
                                  off_t(qint64(n - 1) * ArcRecord::Size + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += r;
    }
    if (done < ArcRecord::Size)
        return std::nullopt;
    return ArcRecord(buf);
}

DvResult<std::optional<ArcRecord>> RecordFile::read(const FileIo::TreeRoot& root, const QString& path, int n)
{
    if (n < 1)
        return std::optional<ArcRecord>{};
    const auto opened = root.openFile(path);
    if (!opened)
        return std::unexpected(opened.error());
    return readAt(opened->get(), n);
}

DvResult<std::optional<ArcRecord>> RecordFile::read(const QString& path, int n)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return std::optional<ArcRecord>{};
    return read(FileIo::TreeRoot(folder), path, n);
}

DvResult<void> RecordFile::write(const QString& path, int n, const ArcRecord& rec, const QString& within)
{
    if (n < 1)
        return fail(DvErr::WriteFailed, QStringLiteral("Schreibfehler: %1 (Satz %2)").arg(path).arg(n));
    // In place, as the server writes its records: the safe writer opens it in its folder beneath the
    // root, no link followed.
    const auto opened = FileIo::openForWrite(path, true, 0644, within);
    if (!opened)
        return fail(DvErr::WriteFailed, opened.error().text);
    return FileIo::writeInPlace(opened->get(), rec.bytes().constData(), ArcRecord::Size,
                                qint64(n - 1) * ArcRecord::Size, path);
}

namespace {
/** name as one name in the folder the lock holds; nullopt for anything that would lead elsewhere. */
std::optional<QString> pathInLocked(const FolderLock& locked, const QString& name)
{
    // A lock never taken holds no folder to write in.
    if (!locked.frame().ok() || name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return std::nullopt;
    return locked.frame().path() + u'/' + name;
}
} // namespace

DvResult<void> RecordFile::write(const FolderLock& locked, const QString& name, int n, const ArcRecord& rec,
                                 const QString& within)
{
    const auto path = pathInLocked(locked, name);
    if (!path)
        return fail(DvErr::WriteFailed, QStringLiteral("Schreibfehler: %1").arg(name));
    if (n < 1)
        return fail(DvErr::WriteFailed, QStringLiteral("Schreibfehler: %1 (Satz %2)").arg(*path).arg(n));
    // In place through the lock's own descriptor: the folder locked, whatever its name names by now.
    const auto opened = FileIo::openForWrite(locked.frame(), *path, true, 0644, within, locked.id());
    if (!opened)
        return fail(DvErr::WriteFailed, opened.error().text);
    return FileIo::writeInPlace(opened->get(), rec.bytes().constData(), ArcRecord::Size,
                                qint64(n - 1) * ArcRecord::Size, *path);
}

DvResult<void> RecordFile::write(FileIo::HeldFile& file, int n, const ArcRecord& rec)
{
    if (n < 1)
        return fail(DvErr::WriteFailed, QStringLiteral("Schreibfehler: %1 (Satz %2)").arg(file.path()).arg(n));
    return file.write(rec.bytes().constData(), ArcRecord::Size, qint64(n - 1) * ArcRecord::Size);
}

DvResult<int> RecordFile::append(const QString& path, const ArcRecord& rec, const QString& within)
{
    const int n = int(recordCount(path)) + 1;
    if (auto r = write(path, n, rec, within); !r)
        return std::unexpected(r.error());
    return n;
}

DvResult<int> RecordFile::append(const FolderLock& locked, const QString& name, const ArcRecord& rec,
                                 const QString& within)
{
    // Counted in the folder locked, as the write goes there: a link there is no record file.
    const FileSig sig = locked.sigOf(QFile::encodeName(name));
    const int n = int(sig.exists ? sig.size / ArcRecord::Size : 0) + 1;
    if (auto r = write(locked, name, n, rec, within); !r)
        return std::unexpected(r.error());
    return n;
}

namespace {
QByteArray joined(const QList<ArcRecord>& records)
{
    QByteArray all;
    all.reserve(records.size() * ArcRecord::Size);
    for (const ArcRecord& r : records)
        all.append(r.bytes());
    return all;
}
} // namespace

DvResult<void> RecordFile::replace(const QString& path, const QList<ArcRecord>& records, const QString& tempPath,
                                   const QString& within)
{
    return StorePaths::writeFile(path, joined(records), tempPath, within);
}

DvResult<void> RecordFile::replace(const FolderLock& locked, const QString& name, const QList<ArcRecord>& records,
                                   const QString& within, const QString& tempName)
{
    return StorePaths::writeFile(locked, name, joined(records), within, tempName);
}

QString RecordFile::arcDirPath(const QString& path, bool ownFolder)
{
    QString p = TreePath::withoutTrailingSlashes(QDir::fromNativeSeparators(path));
    if (ownFolder) {
        const int slash = p.lastIndexOf(QLatin1Char('/'));
        p = slash <= 0 ? QStringLiteral("/") : p.left(slash);
    }
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p + QStringLiteral("archive.dir");
}
