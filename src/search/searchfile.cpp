/*
 * Keeps the index file and its folder to one user, and its changes to one run at a time. A caller
 * makes the folder, checks it with the answer it got, opens and takes the RunLock, and only then
 * creates, checks or sets aside the index file. Failures come back as SearchErr codes: mostly
 * NoIndex, while waiting for the lock can also end in Cancelled or IndexBusy.
 */
#include "search/searchfile.h"

#include "platform/fs/filewrite.h"
#include "search/searcherrors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SearchFile {

namespace {

// Another run builds the index meanwhile: a search waits for it so long, then says so.
constexpr qint64 kLockWaitMs = 10 * 60 * 1000;

// The bytes live only to the end of the full expression: pass constData() straight into a call,
// never keep it.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

} // namespace

DvResult<bool> makePrivateFolder(const QString& folder)
{
    // Makes one level only, so the parent must exist. The mode is given to mkdir itself, and the
    // umask can only take rights away from it.
    if (::mkdir(native(folder).constData(), 0700) == 0)
        return true;
    // Whatever has the name already, even a file or a link, gives false here; checkPrivateFolder
    // decides whether it will do.
    if (errno == EEXIST)
        return false;
    return std::unexpected(DvError{SearchErr::NoIndex,
                                   u"Suchindex: der Ordner "_s + folder + u" kann nicht angelegt werden ("_s
                                       + FsError::fromErrno(errno).text + u")."_s,
                                   errno});
}

DvResult<void> checkPrivateFolder(const QString& folder, bool made)
{
    // What follows asks the open descriptor, not the path, so the type, owner and rights checked
    // and the rights changed belong to one folder even if the name is moved meanwhile.
    UniqueFd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct ::stat st
    {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(SearchErr::NoIndex, u"Suchindex: der Ordner "_s + folder + u" kann nicht geöffnet werden."_s);
    if (st.st_uid != ::geteuid())
        return fail(SearchErr::NoIndex, u"Suchindex: der Ordner "_s + folder + u" gehört einem anderen Benutzer."_s);
    // A folder we just made has the umask's rights: ours alone from now on.
    if (made && (st.st_mode & 077) && ::fchmod(fd.get(), 0700) == 0)
        st.st_mode &= ~mode_t(077);
    // Any right for group or others refuses the folder: 0750 & 077 leaves 050, 0700 leaves 0. One
    // that was there before is not tightened, only refused.
    if (st.st_mode & 077)
        return fail(SearchErr::NoIndex, u"Suchindex: andere Benutzer haben Zugriff auf den Ordner "_s + folder
                                            + u" (erlaubt ist nur der Eigentümer, Rechte 700)."_s);
    return {};
}

DvResult<void> checkPrivateFile(const QString& file, bool mayTighten)
{
    UniqueFd fd(::open(native(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is no failure: openFile checks before connect has created it.
        if (errno == ENOENT)
            return {};
        return fail(SearchErr::NoIndex, u"Suchindex: die Datei "_s + file + u" kann nicht geöffnet werden."_s);
    }
    struct ::stat st
    {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(SearchErr::NoIndex, u"Suchindex: "_s + file + u" ist keine Datei."_s);
    if (st.st_uid != ::geteuid())
        return fail(SearchErr::NoIndex, u"Suchindex: die Datei "_s + file + u" gehört einem anderen Benutzer."_s);
    // The mode in st is changed only when fchmod succeeded, so a failed tightening still ends in
    // the refusal below. With 0644, 044 is left over and the file becomes 0600.
    if (mayTighten && (st.st_mode & 077) && ::fchmod(fd.get(), 0600) == 0)
        st.st_mode &= ~mode_t(077);
    if (st.st_mode & 077)
        return fail(SearchErr::NoIndex, u"Suchindex: andere Benutzer haben Zugriff auf die Datei "_s + file
                                            + u" (erlaubt ist nur der Eigentümer, Rechte 600)."_s);
    return {};
}

DvResult<void> createPrivateFile(const QString& file)
{
    auto made = FileIo::openNew(file, 0600);
    // A file already there counts as success but says nothing of its owner or rights, so connect
    // runs checkPrivateFile right after.
    if (made || made.error().number == FsError::FileExists)
        return {};
    return std::unexpected(
        DvError{SearchErr::NoIndex,
                u"Suchindex: die Datei "_s + file + u" kann nicht angelegt werden ("_s + made.error().text + u")."_s,
                made.error().osError});
}

Identity identityOf(const QString& file)
{
    struct ::stat st
    {};
    // lstat looks at a link itself, not its target. Any failure, not just a missing file, gives
    // the empty identity.
    if (::lstat(native(file).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

QString setAside(const QString& file, const Identity& was)
{
    // The check and the renames are separate steps: the callers hold the RunLock, so no other run
    // swaps the file between them.
    if (was == Identity{} || identityOf(file) != was)
        return {};
    const QString alt = file + u".alt"_s;
    // The log and the shared memory belong to the file set aside: a new index must not take them up.
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s}) {
        // ENOENT is the usual case of no such side file. One that cannot be renamed is deleted, so
        // that it does not stay beside the new index.
        if (::rename(native(file + suffix).constData(), native(alt + suffix).constData()) != 0 && errno != ENOENT)
            ::unlink(native(file + suffix).constData());
    }
    if (::rename(native(file).constData(), native(alt).constData()) != 0)
        return {};
    return alt;
}

DvResult<RunLock> RunLock::open(const QString& file)
{
    RunLock l;
    // The lock has a file of its own because flock holds on to the opened file, not its name: a
    // lock on the index would move away with it in setAside.
    l.m_name = file + u".lock"_s;
    if (auto r = createPrivateFile(l.m_name); !r)
        return std::unexpected(r.error());
    // Without O_CLOEXEC a program started from here would inherit the descriptor and could keep
    // the lock held after this object is gone.
    l.m_fd = UniqueFd(::open(native(l.m_name).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (l.m_fd.get() < 0)
        return std::unexpected(DvError{SearchErr::NoIndex,
                                       u"Suchindex: die Sperrdatei "_s + l.m_name + u" kann nicht geöffnet werden ("_s
                                           + FsError::fromErrno(errno).text + u")."_s,
                                       errno});
    return l;
}

DvResult<void> RunLock::lock(const std::atomic_bool* cancel)
{
    QElapsedTimer waited;
    waited.start();
    // Tried without blocking every 20 ms, so that cancel and the time limit are seen while
    // waiting. The first try comes before either test: a free lock is taken even when cancel is
    // already set.
    while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(DvError{SearchErr::NoIndex,
                                           u"Suchindex: die Sperrdatei "_s + m_name + u" kann nicht gesperrt werden ("_s
                                               + FsError::fromErrno(errno).text + u")."_s,
                                           errno});
        if (cancel && cancel->load())
            return fail(SearchErr::Cancelled, u"Suche abgebrochen"_s);
        if (waited.elapsed() > kLockWaitMs)
            return fail(SearchErr::IndexBusy,
                        u"Suchindex: eine andere Suche baut den Index seit über zehn Minuten auf; "
                        u"bitte später erneut versuchen."_s);
        QThread::msleep(20);
    }
    return {};
}

void RunLock::unlock()
{
    // The descriptor stays open, so the same object can lock again for the next refresh.
    if (m_fd.get() >= 0)
        ::flock(m_fd.get(), LOCK_UN);
}

} // namespace SearchFile
