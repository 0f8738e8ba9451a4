#include "platform/fs/keptnames_p.h"

#include "platform/core/chandles.h"
#include "platform/core/forkgate.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/realpath.h"

#include <QByteArray>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileIo::detail {
namespace {

// A move or removal of the folder itself; what happens inside it does not change its name.
constexpr uint32_t kMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
// Past this many kept names all are let go of, and their watches with them.
constexpr qsizetype kMaxKept = 16384;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

struct Kept
{
    QByteArray name;
    quint64 epoch = 0;
};

/** The kept names and the watches they rest on, one set for the process. */
struct Names
{
    std::mutex m;
    UniqueFd fd;          ///< inotify's queue
    bool noQueue = false; ///< none could be had
    /** A child made by fork shares the queue: it neither reads nor trusts it. */
    ForkGate::Mark madeIn;
    /** Counts what was read from the watches: a name kept in an earlier count holds no longer. */
    quint64 epoch = 0;
    QHash<FileId, Kept> kept;

    bool ready()
    {
        if (fd.get() < 0 && !noQueue) {
            fd = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            noQueue = fd.get() < 0;
            madeIn = ForkGate::mark();
        }
        return fd.get() >= 0 && !ForkGate::forkedSince(madeIn);
    }

    /** Reads what the kernel queued: any event at all, or a failed read, and nothing kept holds. */
    void drain()
    {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n > 0) {
                ++epoch;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                ++epoch;
            return;
        }
    }

    /** Lets go of every watch and name: the next proof asks the kernel again. */
    void reset()
    {
        fd = UniqueFd();
        noQueue = false;
        kept.clear();
        ++epoch;
    }

    bool watch(int dirFd) const
    {
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", dirFd);
        return ::inotify_add_watch(fd.get(), path, kMask) >= 0;
    }

    const Kept* valid(const FileId& id) const
    {
        const auto it = kept.constFind(id);
        return it != kept.cend() && it->epoch == epoch ? &*it : nullptr;
    }
};

Names& names()
{
    static Names n;
    return n;
}

/** The identity of the folder open as fd; nullopt when it cannot be had or the folder was removed. */
std::optional<FileId> idOf(int fd)
{
    struct stat st = {};
    // A removed folder still held tells no one until the last hold goes: its count says so at once.
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

/**
 * From the folder above: when its name is kept, the folder is named by it and the entry it holds
 * now under the last name, by identity. Watched before it is looked at, so a move after the look is
 * an event the next one reads. nullopt where that cannot tell.
 */
std::optional<bool> fromAbove(Names& n, int fd, const FileId& id, QByteArrayView name)
{
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0 || slash + 1 == name.size())
        return std::nullopt;
    const QByteArrayView up = slash == 0 ? QByteArrayView("/") : name.first(slash);
    const QByteArray last = name.sliced(slash + 1).toByteArray();
    const UniqueFd parent(::openat(fd, "..", kFolderFlags));
    const auto parentId = parent.get() >= 0 ? idOf(parent.get()) : std::nullopt;
    const Kept* above = parentId ? n.valid(*parentId) : nullptr;
    if (!above || *parentId == id)
        return std::nullopt;
    // The folder's own ".." is named otherwise: so is the folder.
    if (above->name != up)
        return false;
    if (!n.watch(fd))
        return std::nullopt;
    struct stat st = {};
    if (::fstatat(parent.get(), last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || FileId{quint64(st.st_dev), quint64(st.st_ino)} != id)
        return false;
    const quint64 before = n.epoch;
    n.drain();
    if (n.epoch != before)
        return std::nullopt;
    if (n.kept.size() >= kMaxKept)
        n.reset();
    else
        n.kept.insert(id, {name.toByteArray(), n.epoch});
    return true;
}

/**
 * The kernel asked; where it names the folder so, the folder and each one above it up to "/" are
 * watched and asked again, and their names kept: a move before the watches shows in the second
 * answer, one after as an event.
 */
bool fromKernel(Names& n, int fd, const FileId& id, QByteArrayView name)
{
    if (pathBytesOfFd(fd) != name)
        return false;
    const qsizetype above = name.count('/');
    if (n.kept.size() + above >= kMaxKept)
        n.reset();
    if (name == "/" || !n.ready() || !n.watch(fd))
        return true;
    QList<FileId> ids{id};
    UniqueFd cur;
    int at = fd;
    for (;;) {
        UniqueFd up(::openat(at, "..", kFolderFlags));
        const auto upId = up.get() >= 0 ? idOf(up.get()) : std::nullopt;
        if (!upId)
            return true;
        if (*upId == ids.last())
            break; // "/": its ".." is itself
        if (ids.size() > above || !n.watch(up.get()))
            return true;
        ids.append(*upId);
        cur = std::move(up);
        at = cur.get();
    }
    // As many folders above as the name has: no mount or odd name makes the two ways disagree.
    if (ids.size() != above + 1)
        return true;
    const quint64 before = n.epoch;
    const bool again = pathBytesOfFd(fd) == name;
    n.drain();
    if (!again || n.epoch != before)
        return again;
    QByteArrayView named = name;
    for (const FileId& each : ids) {
        n.kept.insert(each, {named.toByteArray(), n.epoch});
        const qsizetype slash = named.lastIndexOf('/');
        named = slash <= 0 ? QByteArrayView("/") : named.first(slash);
    }
    return true;
}

} // namespace

namespace {
bool kernelNamesAs(int fd, const std::optional<FileId>& id, QByteArrayView name)
{
    // On a share inotify hears nothing of another machine's rename, and the kernel may keep a moved
    // folder's old name: nothing there is named on their word.
    if (id ? onShare(fd, id->dev) : onShare(fd))
        return false;
    Names& n = names();
    const std::lock_guard lock(n.m);
    if (!n.ready())
        return pathBytesOfFd(fd) == name;
    n.drain();
    if (!id) // fails for a removed folder too: the kernel marks its name so
        return pathBytesOfFd(fd) == name;
    if (const Kept* k = n.valid(*id))
        return k->name == name;
    if (const auto derived = fromAbove(n, fd, *id, name))
        return *derived;
    return fromKernel(n, fd, *id, name);
}
} // namespace

bool kernelNames(int fd, QByteArrayView name) { return kernelNamesAs(fd, idOf(fd), name); }

bool kernelNames(int fd, const struct stat& st, QByteArrayView name)
{
    return kernelNamesAs(
        fd, st.st_nlink == 0 ? std::nullopt : std::optional(FileId{quint64(st.st_dev), quint64(st.st_ino)}), name);
}

} // namespace FileIo::detail
