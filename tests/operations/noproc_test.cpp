// Without /proc (a container or a chroot that mounts none) the kernel names no open folder: every
// operation still works, by the ".." chain up to the root, and a failure names its own cause.
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "operations/copymove.h"
#include "operations/deletion.h"
#include "platform/ui/scriptedui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "qstring_print.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

/** Why /proc could not be taken away here; empty when the child runs without it. */
QString withoutProc()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return u"no mount namespace of its own: "_s + QString::fromLocal8Bit(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || ::umount2("/proc", MNT_DETACH) != 0)
        return u"/proc cannot be unmounted: "_s + QString::fromLocal8Bit(std::strerror(errno));
    if (QFileInfo::exists(u"/proc/self/fd"_s))
        return u"/proc still mounted"_s;
    return {};
}

/**
 * Runs work in a child without /proc; what it returns comes back, one line each. A first line
 * "skip: …" when the child could not be set up so.
 */
QStringList runWithoutProc(const QString& exchange, const std::function<QStringList()>& work)
{
    QFile::remove(exchange);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(120);
        const QString why = withoutProc();
        const QStringList out = why.isEmpty() ? work() : QStringList{u"skip: "_s + why};
        QFile f(exchange);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(out.join(u'\n').toUtf8()) >= 0;
        f.close();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {u"child failed"_s};
    QFile f(exchange);
    if (!f.open(QIODevice::ReadOnly))
        return {u"child wrote nothing"_s};
    return QString::fromUtf8(f.readAll()).split(u'\n');
}

/** common/Quelle (3 mails) with Quelle/Unter (2 mails) and an empty common/Ziel. */
struct NoProc : OperationsFixture
{
    void SetUp() override
    {
        OperationsFixture::SetUp();
        ctx.options.mailArchive.CopyLinkedArcs = false;
        DvArchive c = archive(common());
        quelle = make(c, "Quelle");
        unter = make(archive(quelle), "Unter");
        ziel = make(c, "Ziel");
        mails(quelle, 3, 0);
        mails(unter, 2, 10);
        ctx.session.LeftArchive = c;
        ctx.op.TargetArchive = archive(ziel);
    }

    CopyMoveRequest selectArchive(const QString& id, int mode)
    {
        CopyMoveRequest r;
        r.mode = mode;
        r.items = {{2, id, false, u"Quelle"_s, true}};
        r.currentItem = 0;
        r.selectedItemCount = 1;
        return r;
    }

    /** What a run leaves to be compared: the lines of the error log, then the facts asked for. */
    QStringList outcome(const QStringList& facts) { return logLines() + facts; }

    /** Runs work without /proc and compares what it returns; skips where /proc cannot be taken away. */
    void expectWithoutProc(const std::function<QStringList()>& work, const QStringList& expected)
    {
        const QStringList got = runWithoutProc(m_tmp.path() + u"/ausgang.txt"_s, work);
        if (got.value(0).startsWith(u"skip: "_s))
            GTEST_SKIP() << got.value(0).toStdString();
        EXPECT_EQ(got, expected);
    }

    QString quelle, unter, ziel;
};

} // namespace

TEST_F(NoProc, APhysicalDeleteErasesTheTree)
{
    ctx.options.copyMove.CopyDelArcs = true;
    ctx.options.copyMove.DeletePhysErase = true;
    expectWithoutProc(
        [&] {
            deleteWorker().DeleteSelection(selectArchive(quelle, 0));
            return outcome({u"Quelle da: "_s + (QFileInfo::exists(quelle) ? u"ja"_s : u"nein"_s),
                            u"Archiv Quelle: "_s + (children(common()).contains(u"Quelle"_s) ? u"ja"_s : u"nein"_s)});
        },
        {u"Quelle da: nein"_s, u"Archiv Quelle: nein"_s});
}
