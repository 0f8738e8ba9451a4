#include "platform/core/chandles.h"
#include "platform/fs/fileio_p.h"
#include "platform/fs/filewrite.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace FileIo::detail;

namespace {
struct Level
{
    dev_t dev;
    ino_t ino;
    std::vector<QByteArray> folders; // still to enter, last first
};

/** Removes the doomed files of the folder open as dirFd and returns its folders to enter. */
std::vector<QByteArray> sweepLevel(int dirFd, const FileIo::SweepCandidate& candidate,
                                   const FileIo::SweepDoomed& doomed)
{
    std::vector<QByteArray> folders;
    UniqueFd listFd(::dup(dirFd));
    DirPtr dir(listFd.get() >= 0 ? ::fdopendir(listFd.get()) : nullptr);
    if (!dir)
        return folders;
    listFd.release(); // the listing closes it now
    const bool typesKnown = !faults().listingsWithoutTypes;
    std::vector<QByteArray> files;
    while (const dirent* de = ::readdir(dir.get())) {
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0)
            continue;
        bool folder = typesKnown && de->d_type == DT_DIR;
        bool file = typesKnown && de->d_type == DT_REG;
        struct stat st = {};
        // Some file systems give no type: a folder must be known as one before a name decides anything.
        if (!folder && !file && (!typesKnown || de->d_type == DT_UNKNOWN)
            && ::fstatat(dirFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            folder = S_ISDIR(st.st_mode);
            file = S_ISREG(st.st_mode);
        }
        if (folder)
            folders.emplace_back(de->d_name);
        else if (file && candidate(QByteArrayView(de->d_name)))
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
    std::reverse(folders.begin(), folders.end()); // entered in listing order
    return folders;
}
} // namespace

void FileIo::sweepFiles(const QString& folder, const SweepCandidate& candidate, const SweepDoomed& doomed)
{
    UniqueFd at(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st = {};
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0)
        return;
    const dev_t device = st.st_dev; // the tree's own file system: what is mounted in it is not ours
    FolderIds visited{{st.st_dev, st.st_ino}};
    std::vector<Level> path;
    path.push_back({st.st_dev, st.st_ino, sweepLevel(at.get(), candidate, doomed)});
    while (!path.empty()) {
        Level& here = path.back();
        if (here.folders.empty()) {
            path.pop_back();
            if (path.empty())
                break;
            // Back up through "..", which is the folder left only while nothing moved this one away.
            UniqueFd up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (up.get() < 0 || !isListed(up.get(), path.back().dev, path.back().ino))
                return; // the rest waits for the next sweep
            at = std::move(up);
            continue;
        }
        const QByteArray name = std::move(here.folders.back());
        here.folders.pop_back();
        UniqueFd sub(::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0 || ::fstat(sub.get(), &st) != 0 || st.st_dev != device
            || !visited.insert({st.st_dev, st.st_ino}).second)
            continue; // a link, gone, another file system mounted here, or a folder seen already
        std::vector<QByteArray> inner = sweepLevel(sub.get(), candidate, doomed);
        at = std::move(sub); // the parent's descriptor goes: one is held, however deep
        path.push_back({st.st_dev, st.st_ino, std::move(inner)});
    }
}
