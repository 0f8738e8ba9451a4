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

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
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

/** Takes cap from this process's effective rights; false with errno set where it cannot. */
bool dropCapability(int cap)
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &head, data) != 0)
        return false;
    data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &head, data) == 0;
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

/** The subjects of an archive's messages, sorted; its error instead where they cannot be listed. */
static QStringList subjects(const DvArchive& a)
{
    auto items = a.Items();
    if (!items)
        return {u"Fehler: "_s + items.error().text};
    QStringList out;
    for (int i = 0; i < items->Count(); ++i)
        out << items->Item(i)->Subject().value_or(u"?"_s);
    out.sort();
    return out;
}

TEST_F(NoProc, SeveralMailsAreSavedIntoAnArchive)
{
    // Without the right to name an open file by its descriptor, /proc would be the only other way:
    // what the parent learned of that right is no answer for the child.
    for (const bool mayNameDescriptors : {true, false}) {
        SCOPED_TRACE(mayNameDescriptors ? "with the right to name a descriptor" : "without it");
        const QString target = make(archive(ziel), mayNameDescriptors ? "Mit" : "Ohne");
        expectWithoutProc(
            [&] {
                if (!mayNameDescriptors && !dropCapability(CAP_DAC_READ_SEARCH))
                    return QStringList{u"capset: "_s + QString::fromLocal8Bit(std::strerror(errno))};
                DvArchive a = archive(target);
                const auto saved = DemoBuilder::addMails(a, 3, 20);
                srv.InvalidateAll();
                return outcome({u"gespeichert: "_s + (saved ? u"ja"_s : saved.error().text)})
                       + subjects(archive(target));
            },
            {u"gespeichert: ja"_s, u"Bestellung 20"_s, u"Bestellung 21"_s, u"Bestellung 22"_s});
    }
}

TEST_F(NoProc, AnArchiveIsCopiedAndMessagesAreMoved)
{
    ctx.options.copyMove.CopyDelArcs = true;
    expectWithoutProc(
        [&] {
            // The whole of Quelle copied into Ziel, then two of its messages moved there.
            ui.answerMsgBox(VbMsg::OK, u"kopiert/verschoben"_s);
            copyMoveWorker().CopyMoveBetweenViews(selectArchive(quelle, 0));
            ctx.session.LeftArchive = archive(quelle);
            auto items = archive(quelle).Items();
            CopyMoveRequest r;
            r.mode = 1;
            for (int i = 0; items && i < 2; ++i)
                r.items.append({3, u"R"_s + QString::number(items->numbers()[i]), false, u"m"_s, true});
            r.selectedItemCount = 2;
            ui.answerMsgBox(VbMsg::OK, u"kopiert/verschoben"_s);
            copyMoveWorker().CopyMoveBetweenViews(r);
            srv.InvalidateAll();
            auto subs = archive(ziel).SubArchives();
            const DvArchive copy = subs && subs->Count() == 1 ? *subs->Item(0) : DvArchive();
            return outcome({u"Quelle: "_s + subjects(archive(quelle)).join(u", "_s),
                            u"Ziel: "_s + subjects(archive(ziel)).join(u", "_s),
                            u"Ziel/Quelle: "_s + (copy.isNull() ? u"fehlt"_s : subjects(copy).join(u", "_s)),
                            u"Fehler: "_s + QString::number(ctx.op.ErrorCount)});
        },
        {u"Quelle: Bestellung 2"_s, u"Ziel: Bestellung 0, Bestellung 1"_s,
         u"Ziel/Quelle: Bestellung 0, Bestellung 1, Bestellung 2"_s, u"Fehler: 0"_s});
}
