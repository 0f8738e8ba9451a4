#include "platform/fs/runlock.h"

#include "platform/core/chandles.h"
#include "platform/core/forkgate.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/safewriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using FileIo::detail::nativePath;

namespace {

constexpr int kDefaultWaitMs = 10'000;
/** A take-over's own lock is held for a moment only: one older than this is a killed taker's. */
constexpr qint64 kGuardStaleSecs = 60;
constexpr qsizetype kMaxLockBytes = 4096;

QString firstLineOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readLine(256)).trimmed();
}

QString hostName()
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

QString machineId()
{
    QString id = firstLineOf(QStringLiteral("/etc/machine-id"));
    if (id.isEmpty())
        id = firstLineOf(QStringLiteral("/var/lib/dbus/machine-id"));
    return id;
}

QString bootId() { return firstLineOf(QStringLiteral("/proc/sys/kernel/random/boot_id")); }

/** When the process started, in clock ticks since boot; nullopt when no such process runs. */
std::optional<qint64> processStart(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = f.readAll();
    // The name in parentheses may hold blanks and parentheses: the fields start after the last ")".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 22 of the whole line, the state (field 3) being the first after the name.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qint64 start = fields.at(19).toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}

QString newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 w : words)
        token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return token;
}

/** A lock file as read: its identity, its time and its bytes. */
struct Seen
{
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 mtime = 0; // seconds, the folder's clock
    QByteArray bytes;
    bool sameFile(const Seen& o) const { return dev == o.dev && ino == o.ino && bytes == o.bytes; }
};

/** The regular file name in dir, never through a link; nullopt with errno set. */
std::optional<Seen> readSeen(int dir, const QByteArray& name)
{
    const UniqueFd fd(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    Seen s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim.tv_sec;
    s.bytes = FileIo::detail::readOpenHead(fd.get(), kMaxLockBytes);
    return s;
}

/** A name beside the lock's: its stem, a part of our own and its extension ("X.qvr" → "X.part.qvr"). */
QString besideName(const QString& name, const QString& part)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + u'.' + part;
    return name.left(dot) + u'.' + part + name.mid(dot);
}

} // namespace

struct RunLock::State
{
    UniqueFd dir; // the folder, as the safe writer opens it
    QString folderPath;
    QByteArray name;
    Holder holder;
    Seen own; // our lock file as it read back

    UniqueFd beatFd; // our lock file, for its heartbeat
    std::thread beat;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

namespace {

enum class Made
{
    Ours,
    Taken,
    Failed,
};

/**
 * Makes name in the folder with text, never over another's file, and reads it back: Ours when the
 * name holds our own bytes now (seen filled), Taken when another file holds it (seen filled, or
 * empty when it went meanwhile).
 */
Made makeExclusively(int dir, const QString& folderPath, const QByteArray& name, const QByteArray& text,
                     std::optional<Seen>& seen, DvError& error)
{
    FileIo::AtomicWrite how;
    how.noReplace = true;
    // A lock is no data: a crash ends its run with it, and no one is left to wait for.
    how.durable = false;
    how.folder = dir;
    how.newMode = 0644;
    const QString path = folderPath + u'/' + QFile::decodeName(name);
    auto written = FileIo::writeAtomic(path, text, how);
    seen = readSeen(dir, name);
    if (written)
        return seen && seen->bytes == text ? Made::Ours : Made::Taken;
    if (written.error().osError == EEXIST)
        return Made::Taken;
    error = written.error();
    return Made::Failed;
}

/**
 * Removes the lock file judged stale, and nothing else: moved aside under a name of our own first,
 * then removed only when what was moved is that very file; anything else is put back.
 */
bool removeExactly(int dir, const QByteArray& name, const QByteArray& aside, const Seen& judged)
{
    // Another's file is never moved, not even for a moment: its name would be free meanwhile.
    if (const auto now = readSeen(dir, name); !now || !now->sameFile(judged))
        return false;
    if (!FileIo::detail::renameNoReplace(dir, name, aside))
        return false; // gone already, or not ours to move (a sticky folder): nothing moved
    const auto moved = readSeen(dir, aside);
    if (moved && moved->sameFile(judged)) {
        ::unlinkat(dir, aside.constData(), 0);
        return true;
    }
    // Another lock came in its place meanwhile: it goes back. Where a third took the name since,
    // it stays aside, never removed, and that run's own end removes nothing of the third's.
    (void)FileIo::detail::renameNoReplace(dir, aside, name);
    return false;
}

/** The folder's clock now: the time of a file made there just now; nullopt when none can be made. */
std::optional<qint64> folderNow(int dir, const QString& folderPath, const QByteArray& probe)
{
    std::optional<Seen> seen;
    DvError error;
    if (makeExclusively(dir, folderPath, probe, QByteArrayLiteral("MOX Desk\n"), seen, error) != Made::Ours)
        return std::nullopt;
    ::unlinkat(dir, probe.constData(), 0);
    return seen->mtime;
}

/** The lock was made on this machine (its machine id and host name are ours). */
bool sameMachine(const Seen& lock)
{
    const auto h = RunLock::parse(lock.bytes);
    const RunLock::Holder me = RunLock::self();
    return h && !h->machine.isEmpty() && h->machine == me.machine && h->host == me.host;
}

/**
 * Whether the run that made the lock is gone. now: the folder's clock, for a lock of another
 * machine; none: not known, and such a lock counts as live.
 */
bool runGone(const Seen& lock, std::optional<qint64> now, qint64 staleAfter)
{
    if (sameMachine(lock)) {
        const auto h = RunLock::parse(lock.bytes);
        if (h->boot != RunLock::self().boot)
            return true;
        if (const auto start = processStart(h->pid))
            return *start != h->pidStart;
        // Not in /proc: gone only when the kernel says so (hidepid hides other accounts' processes).
        return h->pid > 0 && ::kill(pid_t(h->pid), 0) != 0 && errno == ESRCH;
    }
    // Another machine's, or a file never filled: only its age tells.
    return now && *now - lock.mtime > staleAfter;
}

/** Whether a lock may be a killed run's, before the folder's clock is asked: by our own clock, halved. */
bool mayBeGone(const Seen& lock, qint64 staleAfter)
{
    if (sameMachine(lock))
        return runGone(lock, std::nullopt, staleAfter);
    return QDateTime::currentSecsSinceEpoch() - lock.mtime > staleAfter / 2;
}

/** Opens our lock file for its heartbeat, which renews our own file only, never one put under its name. */
void openBeat(RunLock::State& s)
{
    UniqueFd fd(::openat(s.dir.get(), s.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st = {};
    if (fd.get() >= 0 && (::fstat(fd.get(), &st) != 0 || st.st_ino != s.own.ino || st.st_dev != s.own.dev))
        fd.close();
    std::lock_guard lock(s.mutex);
    s.beatFd = std::move(fd);
}

} // namespace

RunLock::RunLock(std::unique_ptr<State> state)
    : m_state(std::move(state))
{}

RunLock::~RunLock()
{
    State& s = *m_state;
    if (s.beat.joinable()) {
        {
            std::lock_guard lock(s.mutex);
            s.stop = true;
        }
        s.wake.notify_all();
        s.beat.join();
    }
    s.beatFd.close();
    // A lock that cannot be removed names a process that has ended: the next run finds it stale
    // and takes it over, so nothing waits on it for long and nothing of the export is touched.
    (void)removeExactly(s.dir.get(), s.name, nativePath(besideName(QFile::decodeName(s.name), s.holder.token)), s.own);
}

const RunLock::Holder& RunLock::holder() const { return m_state->holder; }

DvResult<void> RunLock::renew()
{
    State& s = *m_state;
    const auto now = readSeen(s.dir.get(), s.name);
    if (now && now->sameFile(s.own))
        return {};
    if (!now && errno == ENOENT) {
        std::optional<Seen> seen;
        DvError error;
        switch (makeExclusively(s.dir.get(), s.folderPath, s.name, textOf(s.holder), seen, error)) {
        case Made::Ours:
            s.own = *seen;
            openBeat(s);
            return {};
        case Made::Failed: return std::unexpected(error);
        case Made::Taken: break;
        }
    }
    return std::unexpected(
        DvError{FileIo::FolderLocked, QStringLiteral("Ordner ist gesperrt: %1").arg(s.folderPath), EBUSY});
}

RunLock::Holder RunLock::self()
{
    static const QString host = hostName();
    static const QString machine = machineId();
    static const QString boot = bootId();
    Holder h;
    h.host = host;
    h.machine = machine;
    h.boot = boot;
    h.pid = ForkGate::processId();
    h.pidStart = processStart(h.pid).value_or(0);
    h.start = QDateTime::currentDateTimeUtc();
    return h;
}

QByteArray RunLock::textOf(const Holder& h)
{
    QByteArray t = "MOX Desk Sperre\n";
    t += "host=" + h.host.toUtf8() + '\n';
    t += "machine=" + h.machine.toUtf8() + '\n';
    t += "boot=" + h.boot.toUtf8() + '\n';
    t += "pid=" + QByteArray::number(h.pid) + '\n';
    t += "pidstart=" + QByteArray::number(h.pidStart) + '\n';
    t += "token=" + h.token.toUtf8() + '\n';
    t += "start=" + h.start.toString(Qt::ISODate).toUtf8() + '\n';
    return t;
}

std::optional<RunLock::Holder> RunLock::parse(QByteArrayView text)
{
    // Only a whole file: the last line ends it.
    if (!text.startsWith("MOX Desk Sperre\n") || !text.endsWith("\n"))
        return std::nullopt;
    Holder h;
    bool pid = false, token = false, start = false;
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "host")
            h.host = value;
        else if (key == "machine")
            h.machine = value;
        else if (key == "boot")
            h.boot = value;
        else if (key == "pid")
            h.pid = value.toLongLong(&pid);
        else if (key == "pidstart")
            h.pidStart = value.toLongLong();
        else if (key == "token")
            token = !(h.token = value).isEmpty();
        else if (key == "start")
            start = (h.start = QDateTime::fromString(value, Qt::ISODate)).isValid();
    }
    if (!pid || !token || !start)
        return std::nullopt;
    return h;
}

DvResult<std::unique_ptr<RunLock>> RunLock::acquire(const FolderAnchors::Frame& folder, const QString& name,
                                                    const Options& options, Holder* heldBy)
{
    auto opened = FileIo::openFolderForWrite(folder);
    if (!opened)
        return std::unexpected(opened.error());
    auto state = std::make_unique<State>();
    State& s = *state;
    s.dir = std::move(*opened);
    s.folderPath = folder.path();
    s.name = nativePath(name);
    s.holder = self();
    s.holder.token = newToken();
    const QByteArray text = textOf(s.holder);
    const int dir = s.dir.get();
    const QByteArray guard = nativePath(besideName(name, QStringLiteral("takeover")));
    const QByteArray aside = nativePath(besideName(name, s.holder.token));
    const QByteArray probe = nativePath(besideName(name, s.holder.token + QStringLiteral("-uhr")));
    const QByteArray guardAside = nativePath(besideName(name, s.holder.token + QStringLiteral("-alt")));
    const int seam = FileIo::detail::faults().lockTimeoutMs;
    const int waitMs = options.waitMs >= 0 ? options.waitMs : seam >= 0 ? seam : kDefaultWaitMs;

    QElapsedTimer waited;
    waited.start();
    std::optional<Seen> last;
    for (;;) {
        std::optional<Seen> seen;
        DvError error;
        const Made made = makeExclusively(dir, s.folderPath, s.name, text, seen, error);
        if (made == Made::Ours) {
            s.own = *seen;
            break;
        }
        if (made == Made::Failed)
            return std::unexpected(error);
        if (seen) {
            last = seen;
            if (mayBeGone(*seen, options.staleAfterSecs)) {
                // One take-over at a time: under a lock of the same kind, made just now, whose own
                // time is the folder's clock.
                std::optional<Seen> guardSeen;
                const QByteArray guardText = textOf(s.holder);
                const Made g = makeExclusively(dir, s.folderPath, guard, guardText, guardSeen, error);
                bool removed = false;
                if (g == Made::Ours) {
                    const auto now = guardSeen->mtime;
                    // Still the very lock judged, and still gone: only then is it removed.
                    if (const auto again = readSeen(dir, s.name);
                        again && again->sameFile(*seen) && runGone(*again, now, options.staleAfterSecs))
                        removed = removeExactly(dir, s.name, aside, *again);
                    (void)removeExactly(dir, guard, guardAside, *guardSeen);
                }
                if (g == Made::Taken && guardSeen) {
                    // A taker killed in its moment: its process is gone, or by the folder's clock.
                    const auto now =
                        sameMachine(*guardSeen) ? std::optional<qint64>() : folderNow(dir, s.folderPath, probe);
                    if (runGone(*guardSeen, now, kGuardStaleSecs))
                        (void)removeExactly(dir, guard, guardAside, *guardSeen);
                }
                // A lock taken away is tried for at once; one that stays is waited for.
                if (removed)
                    continue;
            }
        }
        if (waited.elapsed() >= waitMs) {
            if (heldBy)
                *heldBy = last ? parse(last->bytes).value_or(Holder()) : Holder();
            return std::unexpected(
                DvError{FileIo::FolderLocked, QStringLiteral("Ordner ist gesperrt: %1").arg(s.folderPath), EBUSY});
        }
        // Apart, so two that wait do not try in step.
        QThread::msleep(50 + QRandomGenerator::global()->bounded(100));
    }

    openBeat(s);
    if (options.beat && options.beatMs > 0 && s.beatFd.get() >= 0) {
        const int every = options.beatMs;
        s.beat = std::thread([&s, every] {
            std::unique_lock lock(s.mutex);
            while (!s.wake.wait_for(lock, std::chrono::milliseconds(every), [&s] { return s.stop; }))
                if (s.beatFd.get() >= 0)
                    (void)::futimens(s.beatFd.get(), nullptr); // the folder's clock: the file system sets "now"
        });
    }
    return std::unique_ptr<RunLock>(new RunLock(std::move(state)));
}
