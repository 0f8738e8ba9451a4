#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/realpath.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace FileIo::detail;
using namespace Qt::StringLiterals;

namespace {
/** True when no process of that id runs here. */
bool processGone(qint64 pid) { return pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

struct Swept
{
    std::mutex guard;
    /** By identity: a folder put in another's place under its name is swept too. */
    QSet<FileId> folders;
};

Swept& swept()
{
    static Swept s;
    return s;
}
} // namespace

bool FileIo::isWriterLitter(const QString& name, qint64 mtimeNs, qint64 nowMs)
{
    // ".NAME.PID.RANDOM.tmp" as the safe writer names its temporary files (".NAME.PID.tmp" of older
    // runs): older than a few minutes, so a writer on another machine sharing the tree is not disturbed.
    static const QRegularExpression tmpName(u"^\\..+\\.(\\d+)(\\.[a-z0-9]+)?\\.tmp$"_s);
    const auto m = tmpName.match(name);
    return m.hasMatch() && mtimeNs < (nowMs - 600'000) * 1'000'000 && processGone(m.captured(1).toLongLong());
}

void FileIo::sweepFolderFiles(int dirFd, const SweepCandidate& candidate, const SweepDoomed& doomed)
{
    UniqueFd listFd(::dup(dirFd));
    DirPtr dir(listFd.get() >= 0 ? ::fdopendir(listFd.get()) : nullptr);
    if (!dir)
        return;
    listFd.release(); // the listing closes it now
    const bool typesKnown = !faults().listingsWithoutTypes;
    std::vector<QByteArray> files;
    while (const dirent* de = ::readdir(dir.get())) {
        // A folder or a link named like a candidate is never one: the look below proves a regular file.
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0
            || (typesKnown && de->d_type != DT_REG && de->d_type != DT_UNKNOWN))
            continue;
        if (candidate(QByteArrayView(de->d_name)))
            files.emplace_back(de->d_name); // only candidates: a folder of 100,000 mails copies none of them
    }
    for (const QByteArray& n : files) {
        const QString name = QFile::decodeName(n);
        struct stat st = {};
        if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && doomed(name, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec))
            // A dead process's temporary file holds nothing of an entry: one left is swept next time.
            (void)::unlinkat(dirFd, n.constData(), 0);
    }
}

void FileIo::detail::sweepLitterBeforeWrite(int dirFd, std::optional<FileId> known)
{
    // A descriptor names the folder it was opened on for its whole life: its identity, as its holder
    // found it, needs no second look.
    if (!known) {
        struct stat st = {};
        if (::fstat(dirFd, &st) != 0)
            return; // the write that follows says what is wrong with the folder
        known = FileId{quint64(st.st_dev), quint64(st.st_ino)};
    }
    {
        Swept& s = swept();
        const std::lock_guard lock(s.guard);
        if (s.folders.contains(*known))
            return;
        s.folders.insert(*known);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    sweepFolderFiles(
        dirFd, [](QByteArrayView name) { return name.startsWith('.') && name.endsWith(".tmp"); },
        [now](const QString& name, qint64 mtimeNs) { return isWriterLitter(name, mtimeNs, now); });
}

void FileIo::forgetLitterSweeps()
{
    Swept& s = swept();
    const std::lock_guard lock(s.guard);
    s.folders.clear();
}
