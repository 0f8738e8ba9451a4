#pragma once
// A share played by our own FUSE pass-through (tests/support/fusepass): a mount point over a
// backing folder, which a test changes behind the client's back as another machine changes a
// server's disk. Unmounted however the test ends.

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class FuseShare
{
public:
    enum class Kind
    {
        NfsLike, ///< inode based: a held folder follows its moves, the kernel keeps its old name
        SmbLike, ///< path based: a held folder acts on what its path names now
    };

    /** Mounts backing at mountPoint (both made here); why not in whyNot() when it could not. */
    FuseShare(Kind kind, const QString& backing, const QString& mountPoint)
        : m_mount(mountPoint)
    {
        const QString helper = QStringLiteral(MOX_BIN_DIR "/fusepass");
        if (!QFileInfo(helper).isExecutable()) {
            m_whyNot = QStringLiteral("the pass-through helper was not built (no libfuse3)");
            return;
        }
        m_fusermount = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
        if (m_fusermount.isEmpty()) {
            m_whyNot = QStringLiteral("fusermount3 is missing");
            return;
        }
        const int dev = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (dev < 0) {
            m_whyNot = QStringLiteral("/dev/fuse cannot be opened");
            return;
        }
        ::close(dev);
        if (!QDir().mkpath(backing) || !QDir().mkpath(mountPoint)) {
            m_whyNot = QStringLiteral("no folders for the mount");
            return;
        }
        const QByteArray h = QFile::encodeName(helper), mode = kind == Kind::NfsLike ? "nfs" : "smb",
                         b = QFile::encodeName(backing), m = QFile::encodeName(mountPoint);
        char* argv[] = {const_cast<char*>(h.constData()), const_cast<char*>(mode.constData()),
                        const_cast<char*>(b.constData()), const_cast<char*>(m.constData()), nullptr};
        if (::posix_spawn(&m_pid, h.constData(), nullptr, nullptr, argv, environ) != 0) {
            m_pid = 0;
            m_whyNot = QStringLiteral("the helper did not start");
            return;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            struct statfs s = {};
            if (::statfs(m.constData(), &s) == 0 && s.f_type == kFuseMagic) {
                m_mounted = true;
                return;
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                m_whyNot = QStringLiteral("the mount failed");
                return;
            }
            QThread::msleep(20);
        }
        m_whyNot = QStringLiteral("the mount did not appear");
    }

    ~FuseShare()
    {
        if (!m_fusermount.isEmpty() && m_pid > 0) {
            const QByteArray f = QFile::encodeName(m_fusermount), m = QFile::encodeName(m_mount);
            char* argv[] = {const_cast<char*>(f.constData()), const_cast<char*>("-u"), const_cast<char*>("-z"),
                            const_cast<char*>(m.constData()), nullptr};
            pid_t unmount = 0;
            if (::posix_spawn(&unmount, f.constData(), nullptr, nullptr, argv, environ) == 0) {
                int status = 0;
                ::waitpid(unmount, &status, 0);
            }
        }
        if (m_pid > 0) {
            // The helper ends once unmounted; one that hangs is stopped.
            QElapsedTimer t;
            t.start();
            int status = 0;
            while (::waitpid(m_pid, &status, WNOHANG) == 0) {
                if (t.elapsed() > 10000) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                QThread::msleep(20);
            }
        }
    }

    FuseShare(const FuseShare&) = delete;
    FuseShare& operator=(const FuseShare&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& whyNot() const { return m_whyNot; }

    static constexpr long kFuseMagic = 0x65735546;

private:
    QString m_mount;
    QString m_fusermount;
    QString m_whyNot;
    pid_t m_pid = 0;
    bool m_mounted = false;
};
