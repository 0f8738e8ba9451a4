#include "platform/fs/filesig.h"

#include "platform/fs/fileio_p.h"

#include <ctime>

namespace {
// How far before the moment a signature is taken its stamps must lie for a later change to show: a
// tick of the kernel's coarse clock, which stamps may lag the real one by, and where stamps come in
// whole seconds (no nanoseconds; hundredths taken for the same), two of them, as FAT keeps them.
constexpr qint64 kTickNs = 20'000'000;
constexpr qint64 kCoarseNs = 2'000'000'000;

bool coarseStamp(qint64 ns) { return ns % 10'000'000 == 0; }

qint64 wholeSecond(qint64 ns) { return ns - ((ns % 1'000'000'000) + 1'000'000'000) % 1'000'000'000; }
} // namespace

qint64 FileSig::clockNs()
{
    timespec ts = {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

FileSig FileSig::of(const struct stat& st, qint64 takenNs)
{
    FileSig s;
    s.exists = true;
    s.dev = quint64(st.st_dev);
    s.ino = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    if (FileIo::detail::faults().wholeSecondStamps) {
        s.mtimeNs = wholeSecond(s.mtimeNs);
        s.ctimeNs = wholeSecond(s.ctimeNs);
    }
    // The change time moves with every change, however the modification time was set.
    const qint64 margin = kTickNs + (coarseStamp(s.mtimeNs) || coarseStamp(s.ctimeNs) ? kCoarseNs : 0);
    s.settled = qMax(s.mtimeNs, s.ctimeNs) + margin < takenNs;
    return s;
}

FileSig FileSig::of(const QString& path)
{
    struct stat st = {};
    const qint64 taken = clockNs();
    return ::stat(FileIo::detail::nativePath(path).constData(), &st) == 0 ? of(st, taken) : FileSig();
}
