#include "platform/fs/faultseam.h"

#include "platform/fs/fileio_p.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIo::detail;

namespace {
FileIo::Faults g_faults;

// What the power-loss recording has done since it started; the log folder and the cut are faults.
qint64 g_events = 0;
qint64 g_logged = 0;
QSet<QString> g_snapped; // files written in place whose old state is logged since the last flush

const QString& logDir() { return g_faults.powerLossLog; }
} // namespace

FileIo::Faults& FileIo::detail::faults() { return g_faults; }

bool FileIo::detail::reached(int& countdown)
{
    if (countdown < 0)
        return false;
    if (countdown-- == 0)
        return true;
    return false;
}

FileIo::FaultScope::FaultScope(const Faults& faults)
    : m_before(g_faults)
{
    g_faults = faults;
    if (!g_faults.powerLossLog.isEmpty())
        PowerLog::start();
}

FileIo::FaultScope::~FaultScope()
{
    const bool recorded = !g_faults.powerLossLog.isEmpty();
    g_faults = std::move(m_before);
    if (recorded)
        g_snapped.clear();
}

// --- power-loss recording
// Test only. Its log lives in the test's own folder outside any server tree, and restore() stands
// in for the disk losing what was not flushed: both write plainly, not through the safe writer,
// since the writer is what they record and undo.

namespace {
QString entry(qint64 n, const char* ext)
{
    return logDir() + QStringLiteral("/%1.").arg(n, 10, 10, QLatin1Char('0')) + QLatin1String(ext);
}

void writeLog(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("power-loss log not writable: %s", qPrintable(file));
}
} // namespace

bool FileIo::detail::PowerLog::on() { return !logDir().isEmpty(); }

void FileIo::detail::PowerLog::event()
{
    ++g_events;
    if (g_faults.powerCutAt > 0 && g_events >= g_faults.powerCutAt)
        ::_exit(PowerLoss::CutExit);
}

void FileIo::detail::PowerLog::logFile(const QString& path, bool keepOld)
{
    const qint64 n = ++g_logged;
    writeLog(entry(n, "file"), path.toUtf8());
    if (!keepOld)
        return;
    QFile old(path);
    struct stat st = {};
    if (::lstat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && old.open(QIODevice::ReadOnly))
        writeLog(entry(n, "data"), old.readAll());
}

// A removal is a change of names only: the journal may commit it before the data written around it,
// so a crash keeps it (the harshest case for a reader).
void FileIo::detail::PowerLog::logRemoval(const QString& path) { writeLog(entry(++g_logged, "kept"), path.toUtf8()); }

void FileIo::detail::PowerLog::logFolder(const QString& path, bool made)
{
    writeLog(entry(++g_logged, made ? "made" : "gone"), path.toUtf8());
}

void FileIo::detail::PowerLog::synced()
{
    for (const QString& name : QDir(logDir()).entryList(QDir::Files))
        QFile::remove(logDir() + u'/' + name);
    g_snapped.clear();
}

void FileIo::detail::PowerLog::start()
{
    QDir().mkpath(logDir());
    synced();
    g_events = 0;
}

void FileIo::detail::PowerLog::snapBeforeWrite(const QString& path)
{
    if (on() && !g_snapped.contains(path)) {
        event();
        logFile(path);
        g_snapped.insert(path);
    }
}

qint64 FileIo::PowerLoss::events() { return g_events; }

DvResult<void> FileIo::PowerLoss::restore(const QString& logFolder)
{
    QStringList names = QDir(logFolder).entryList(
        {QStringLiteral("*.file"), QStringLiteral("*.made"), QStringLiteral("*.gone"), QStringLiteral("*.kept")},
        QDir::Files, QDir::Name);
    std::reverse(names.begin(), names.end());
    QSet<QString> removed; // by a removal the crash keeps: no earlier write of the name comes back
    for (const QString& name : std::as_const(names)) {
        QFile pf(logFolder + u'/' + name);
        if (!pf.open(QIODevice::ReadOnly))
            return std::unexpected(readError(pf.fileName(), QStringLiteral("Protokoll")));
        const QString path = QString::fromUtf8(pf.readAll());
        const QByteArray native = nativePath(path);
        if (name.endsWith(u".kept")) {
            removed.insert(path);
            continue;
        }
        if (name.endsWith(u".made")) {
            if (::rmdir(native.constData()) != 0 && errno != ENOENT)
                return std::unexpected(writeError(path, errno));
            continue;
        }
        if (name.endsWith(u".gone")) {
            if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
                return std::unexpected(writeError(path, errno));
            continue;
        }
        const QString data = logFolder + u'/' + name.chopped(4) + u"data";
        ::unlink(native.constData());
        if (QFile::exists(data) && !removed.contains(path) && !QFile::copy(data, path))
            return std::unexpected(writeError(path, EIO));
    }
    return {};
}
