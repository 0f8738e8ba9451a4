#include "xsession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Generous: a busy machine may take seconds to start a server; a healthy one takes well under one.
constexpr int kStartLimitMs = 30000;

XSession* g_current = nullptr;

/** Starts argv in a child that dies with this process; output goes to logFile. */
pid_t spawn(const char* const argv[], int keepFd, const QByteArray& logFile)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: whatever ends the test (a crash, ctest's time limit) ends the server too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    const int log = ::open(logFile.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
    }
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0)
        ::dup2(null, STDIN_FILENO);
    if (keepFd >= 0)
        ::fcntl(keepFd, F_SETFD, 0);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
}

/** Ends a child: TERM, then KILL after a while; always reaps it. */
void reap(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QElapsedTimer t;
    t.start();
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (t.elapsed() > 5000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        ::usleep(10000);
    }
    pid = -1;
}

/** False once the child has ended (and then reaped, so that its id is never signalled again). */
bool alive(pid_t& pid)
{
    if (pid <= 0)
        return false;
    if (::waitpid(pid, nullptr, WNOHANG) == 0)
        return true;
    pid = -1;
    return false;
}

/** True once a window manager has announced itself on the root window. */
bool managerRunning(const QString& display)
{
    const QByteArray command =
        "xprop -display " + display.toLocal8Bit() + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    FILE* p = ::popen(command.constData(), "r");
    if (!p)
        return false;
    QByteArray out;
    char buffer[256];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, qsizetype(n));
    ::pclose(p);
    return out.contains("window id");
}

} // namespace

XSession::~XSession() { stop(); }

XSession* XSession::current() { return g_current; }
void XSession::setCurrent(XSession* session) { g_current = session; }

bool XSession::fail(const QString& why)
{
    m_missing = why;
    stop();
    // A display whose server is gone is none: its tests skip instead of running on no window manager.
    m_display.clear();
    return false;
}

void XSession::stop()
{
    reap(m_manager);
    reap(m_server);
}

bool writeXauthority(const QString& path, const QString& number, const QByteArray& cookie)
{
    // Each field is a 16-bit big-endian length and its bytes; the family "wild" matches every host.
    QByteArray entry("\xff\xff", 2);
    for (const QByteArray& field : {QByteArray(), number.toLatin1(), QByteArray("MIT-MAGIC-COOKIE-1"), cookie}) {
        entry.append(char(field.size() >> 8));
        entry.append(char(field.size() & 0xff));
        entry.append(field);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(entry) == entry.size();
}

bool XSession::start()
{
    for (const char* program : {"Xvfb", "openbox", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return fail(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program)));
    // A manager that ended at its start gets another server: on a loaded machine one start in many
    // has been seen to fail, and a test run on no manager would fail for it.
    for (int attempt = 1; attempt <= 3; ++attempt)
        if (startSession())
            return true;
    return false;
}

bool XSession::startSession()
{
    // No reset when the last client leaves: the first look for the manager may end just as openbox
    // connects, and a connection made while the server resets fails, which ends openbox.
    if (!startXvfb({}, Reset::Never))
        return false;
    const QByteArray root = qgetenv("MOX_TEST_ROOT");
    const QByteArray log = (root.isEmpty() ? QByteArray("/tmp") : root) + "/xsession.log";
    ::setenv("DISPLAY", m_display.toLocal8Bit().constData(), 1);
    QElapsedTimer t;
    t.start();
    const char* manager[] = {"openbox", "--sm-disable", nullptr};
    m_manager = spawn(manager, -1, log);
    while (!managerRunning(m_display)) {
        if (!alive(m_manager) || t.elapsed() > kStartLimitMs) {
            // The log goes with the test's home, so what it says travels in the reason.
            QFile said(QString::fromLocal8Bit(log));
            const QByteArray tail = said.open(QIODevice::ReadOnly) ? said.readAll().right(600) : QByteArray();
            return fail(QStringLiteral("openbox did not start on %1: %2").arg(m_display, QString::fromLocal8Bit(tail)));
        }
        ::usleep(50000);
    }
    return true;
}

bool XSession::startServer(const QByteArray& authorityFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return fail(QStringLiteral("Xvfb is not installed"));
    return startXvfb(authorityFile, Reset::WhenLastClientLeaves);
}

bool XSession::startXvfb(const QByteArray& authorityFile, Reset reset)
{
    const QByteArray root = qgetenv("MOX_TEST_ROOT");
    const QByteArray log = (root.isEmpty() ? QByteArray("/tmp") : root) + "/xsession.log";

    // Xvfb picks a free display itself and writes its number to the pipe: no guessing, no race.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("no pipe"));
    const QByteArray fd = QByteArray::number(fds[1]);
    std::vector<const char*> server = {"Xvfb", "-displayfd",   fd.constData(), "-screen",
                                       "0",    "1600x1200x24", "-nolisten",    "tcp"};
    if (!authorityFile.isEmpty())
        server.insert(server.end(), {"-auth", authorityFile.constData()});
    if (reset == Reset::Never)
        server.push_back("-noreset");
    server.push_back(nullptr);
    m_server = spawn(server.data(), fds[1], log);
    ::close(fds[1]);
    QByteArray number;
    QElapsedTimer t;
    t.start();
    while (!number.endsWith('\n') && t.elapsed() < kStartLimitMs) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char c;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0)
            break; // the server ended
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.endsWith('\n'))
        return fail(QStringLiteral("Xvfb did not start (see %1)").arg(QString::fromLocal8Bit(log)));
    m_display = u':' + QString::fromLatin1(number.trimmed());
    return true;
}
