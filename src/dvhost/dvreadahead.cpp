// Reading the data files of a listing's entries ahead of the thread that uses them.
#include "dvhost/dvreadahead.h"
#include "dvhost/dvitementry.h"
#include "platform/core/chandles.h"
#include "platform/core/forkgate.h"
#include "platform/core/workerthreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Read
{
    QString path; ///< where the reader looked
    FileSig sig;
    std::optional<EntryData> data;
    qint64 bytes = 0; ///< of the file read
};

/**
 * The file at path, name in the open folder, and the signature it was read under, opened as the
 * store opens an entry's files; nothing when it is not a plain file (a link among them), or changes
 * size while read: the entry then reads it itself and reports what it finds.
 */
std::optional<std::pair<FileSig, QByteArray>> readWhole(int folder, const QString& name, const QString& path)
{
    // Data files are small; a big one is read by the entry itself rather than held in the window.
    constexpr qint64 kMaxAhead = 16 * 1024 * 1024;
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    const auto opened = FileIo::TreeRoot::openFileIn(folder, name, path, &st);
    if (!opened || opened->get() < 0)
        return std::nullopt;
    const int fd = opened->get();
    std::optional<std::pair<FileSig, QByteArray>> out;
    if (st.st_size <= kMaxAhead) {
        // One byte more than the size asks the end in the same call.
        QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
        qsizetype done = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
            if (done == bytes.size())
                break;
        }
        if (done == qsizetype(st.st_size)) {
            bytes.truncate(done);
            out.emplace(FileSig::of(st, taken), std::move(bytes));
        }
    }
    return out;
}
} // namespace

/**
 * One thread reading ahead of the consumer, at most kWindow entries and kMaxHeld bytes of their files
 * (one entry always: the one the consumer waits for). Reading a data file costs a few
 * system calls, less than waking a sleeping thread on this path: handing over goes without a lock,
 * and either side wakes the other only when it sleeps, the reader once per half window.
 */
struct DvReadAhead::Ahead
{
    static constexpr qsizetype kWindow = 256;
    static constexpr qint64 kMaxHeld = 64 * 1024 * 1024;

    QString folder;
    UniqueFd folderFd; ///< the folder opened within the archive tree, as the store opens it
    QList<quint32> numbers;
    QList<int> kinds; ///< -1: an entry without index, which reads its record's own data file itself
    std::vector<Read> results;
    std::atomic<qsizetype> ready{0};   ///< results[0 … ready-1] are written
    std::atomic<qsizetype> taken{0};   ///< the consumer is past results[0 … taken-1]
    std::atomic<qsizetype> wakeAt{-1}; ///< the reader sleeps until taken reaches it; -1: awake
    std::atomic<bool> consumerWaits{false};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable readerCv, consumerCv;
    std::thread reader;
    std::vector<qint64> readUpTo; ///< bytes read for results[0 … i-1] (reader's own)
    qsizetype next = 0;           ///< the first element not taken yet (consumer's own)
    /** The process the reader runs in: a child made by fork has no reader, and reads its entries itself. */
    const ForkGate::Mark owner = ForkGate::mark();

    /**
     * The element the consumer must have reached before element i is read; -1: read it now. Past the
     * window it waits for half of it to be taken, past the bytes for half of those.
     */
    qsizetype resumeAt(qsizetype i) const
    {
        const qsizetype t = taken.load();
        qsizetype w = i >= t + kWindow ? i - kWindow / 2 : -1;
        if (i > t && readUpTo[size_t(i)] - readUpTo[size_t(t)] > kMaxHeld) {
            qsizetype u = t;
            while (u < i && readUpTo[size_t(i)] - readUpTo[size_t(u)] > kMaxHeld / 2)
                ++u;
            w = std::max(w, u);
        }
        return w;
    }

    void read()
    {
        readUpTo.assign(size_t(numbers.size()) + 1, 0);
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            if (const qsizetype w = resumeAt(i); w >= 0 && taken.load() < w) {
                std::unique_lock lock(mutex);
                wakeAt.store(w);
                readerCv.wait(lock, [&] { return stop.load() || taken.load() >= w; });
                wakeAt.store(-1);
            }
            if (stop.load())
                return;
            // Where an entry's file lies as a rule; one whose index says otherwise reads its own.
            // at(): both threads read the lists, and operator[] could detach them under the other.
            // A fork waits for the read and parse in hand: the child gets no lock of theirs held.
            // One the consumer went past is not read: nobody would take it.
            if (i >= taken.load()) {
                const ForkGate::Pass pass;
                results[size_t(i)] =
                    readOne(folderFd.get(),
                            kinds.at(i) < 0 ? QString() : DvEntry::entryContainer(folder, numbers.at(i), kinds.at(i)));
            }
            readUpTo[size_t(i) + 1] = readUpTo[size_t(i)] + results[size_t(i)].bytes;
            ready.store(i + 1);
            if (consumerWaits.load()) {
                const std::lock_guard lock(mutex);
                consumerCv.notify_one();
            }
        }
    }

    static Read readOne(int folder, const QString& path)
    {
        Read r;
        r.path = path;
        if (path.isEmpty())
            return r;
        auto read = readWhole(folder, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), path);
        if (!read)
            return r;
        r.sig = read->first;
        r.bytes = read->second.size();
        if (auto parsed = EntryData::parse(read->second, path))
            r.data = std::move(*parsed);
        return r;
    }

    Read take(qsizetype i)
    {
        taken.store(i);
        if (const qsizetype w = wakeAt.load(); w >= 0 && i >= w) {
            const std::lock_guard lock(mutex);
            readerCv.notify_one();
        }
        if (ready.load() <= i) {
            std::unique_lock lock(mutex);
            consumerWaits.store(true);
            consumerCv.wait(lock, [&] { return ready.load() > i; });
            consumerWaits.store(false);
        }
        return std::move(results[size_t(i)]);
    }

    ~Ahead()
    {
        if (!reader.joinable())
            return;
        {
            const std::lock_guard lock(mutex);
            stop.store(true);
        }
        readerCv.notify_one();
        reader.join();
    }
};

namespace {
QList<int> listed(int count)
{
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    return order;
}
} // namespace

DvReadAhead::DvReadAhead(const DvItems& items)
    : DvReadAhead(items, listed(items.Count()))
{}

DvReadAhead::DvReadAhead(const DvItems& items, const QList<int>& order)
    : m_ahead(std::make_unique<Ahead>())
{
    Ahead& a = *m_ahead;
    // On a single core the reader would only take turns with the consumer.
    if (!items.m_archive || defaultWorkerThreads() <= 0 || order.size() < 2)
        return;
    a.folder = items.m_archive->ref.folder;
    // Opened here, as each entry's own read opens it: a folder the tree does not hold reads nothing ahead.
    const auto& root = items.m_archive->store->records().entryRoot();
    const FolderAnchors::Frame& held = *items.m_archive->frame;
    auto folder = root->openFolder(held, items.m_archive->ref.listed);
    if (!folder || folder->get() < 0)
        return;
    a.folderFd = std::move(*folder);
    const QList<quint32>& numbers = items.numbers();
    a.numbers.reserve(order.size());
    for (int i : order)
        if (i >= 0 && i < numbers.size())
            a.numbers.append(numbers.at(i));
        else
            a.numbers.append(0); // no element: nothing is read for it, and no entry takes it
    a.kinds.reserve(a.numbers.size());
    auto dat = items.m_archive->store->records().dat(a.folder, held);
    for (quint32 number : std::as_const(a.numbers)) {
        const EntryIdx* e = dat ? (*dat)->find(number) : nullptr;
        a.kinds.append(number != 0 && e && e->indexed ? e->kind : -1);
    }
    a.results.resize(size_t(a.numbers.size()));
    a.reader = std::thread([&a] {
        // Named, so that a profile or a look at the process tells it from the writers.
        ::pthread_setname_np(::pthread_self(), "moxreadahead");
        a.read();
    });
}

DvReadAhead::~DvReadAhead()
{
    // A child made by fork has no reader to stop or wait for, and its lock and wakers may be caught
    // mid-use: let be, not waited for. Only files read, never written: letting them be loses nothing.
    if (m_ahead && ForkGate::forkedSince(m_ahead->owner))
        (void)m_ahead.release();
}

void DvReadAhead::prime(int i, const DvItem& item)
{
    Ahead& a = *m_ahead;
    if (!a.reader.joinable() || i < a.next || i >= a.numbers.size() || ForkGate::forkedSince(a.owner))
        return;
    Read r = a.take(i);
    // What was read for the elements passed over is let go: the window holds only what is still to come.
    for (qsizetype j = a.next; j < i; ++j)
        a.results[size_t(j)] = Read();
    a.next = i + 1;
    ItemImpl* d = item.impl().get();
    if (!r.data || !d || d->number != a.numbers.at(i) || d->detached || d->readOnly || d->data || d->dataError)
        return;
    // The path as the entry works it out now: a record rewritten since points elsewhere.
    const QString path = DvEntry::containerPath(*d);
    if (path != r.path)
        return;
    // Trusted as any file read before: the entry's own look at it must find the signature it was
    // read under, settled by then (FileSig::vouchesFor), else it reads the file again.
    DvEntry::adoptData(*d, path, r.sig, std::move(*r.data));
}
