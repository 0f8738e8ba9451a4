#include "dvhost/recordcaches.h"

#include "dvhost/entryindex.h"
#include "dvhost/fieldtable.h"
#include "dvhost/recordfile.h"
#include "dvhost/storekeys_p.h"
#include "platform/fs/folderanchors.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

FolderCache& RecordCaches::cacheFor(const QString& folder)
{
    // An entry's reads ask for one folder many times in a row: its path value is made once for them.
    if (folder != m_lastFolder || m_lastFolder.isNull()) {
        m_last = DvStoreKeys::pathOf(folder);
        m_lastFolder = folder;
    }
    return m_caches[m_last];
}

namespace {
/**
 * The file `name` of the folder open at folderFd (its text: folder), matched without regard to
 * case, with its signature; the folder's signature from the folder opened (dir), before the file.
 */
DvResult<UniqueFd> openInOpenedFolder(int folderFd, const struct stat& dir, qint64 dirTaken, const QString& folder,
                                      const QString& name, QString& path, FileSig& folderSig, FileSig& sig,
                                      std::optional<FileId>& from)
{
    struct stat st = {};
    from = FileId{quint64(dir.st_dev), quint64(dir.st_ino)};
    folderSig = FileSig::of(dir, dirTaken);
    QString found = name;
    const qint64 fileTaken = FileSig::clockNs();
    auto file = FileIo::TreeRoot::openFileInAnyCase(folderFd, folder, found, &st);
    path = joinPath(folder, found);
    sig = file && file->get() >= 0 ? FileSig::of(st, fileTaken) : FileSig();
    return file;
}

/** The folder opened beneath the root (folderFd) was found missing or could not be looked at. */
DvResult<UniqueFd> noRecordFile(const QString& folder, const QString& name, QString& path, FileSig& folderSig,
                                FileSig& sig)
{
    folderSig = FileSig();
    path = joinPath(folder, name);
    sig = FileSig();
    return UniqueFd();
}
} // namespace

FileSig RecordCaches::stat(const QString& path)
{
    if (m_seenUnderLock && m_seenUnderLock->first == path)
        return std::exchange(m_seenUnderLock, std::nullopt)->second;
    if (m_readDepth == 0)
        return m_batch.batchStat(FolderAnchors::nowhere(), path);
    auto it = m_readSigs.constFind(path);
    if (it != m_readSigs.constEnd())
        return *it;
    const FileSig sig = m_batch.batchStat(FolderAnchors::nowhere(), path);
    m_readSigs.insert(path, sig);
    return sig;
}

FileSig RecordCaches::statIn(const FolderAnchors::Frame& in, const QString& path)
{
    const auto look = [&] { return m_batch.batchStat(in, path); };
    if (m_seenUnderLock && m_seenUnderLock->first == path)
        return std::exchange(m_seenUnderLock, std::nullopt)->second;
    if (m_readDepth == 0)
        return look();
    // Asked once per read call as by path, but kept apart: the folder held may not be the one the
    // path names now.
    const std::pair<FileId, QString> key{in.id(), QFileInfo(path).fileName()};
    if (auto it = m_readSigsIn.constFind(key); it != m_readSigsIn.constEnd())
        return *it;
    const FileSig sig = look();
    m_readSigsIn.insert(key, sig);
    return sig;
}

DvResult<UniqueFd> RecordCaches::openRecordFile(const FolderAnchors::Frame& in, const QString& folder,
                                                const QString& name, QString& path, FileSig& folderSig, FileSig& sig,
                                                std::optional<FileId>& from)
{
    struct stat st = {};
    struct stat dir = {};
    if (in.ok()) {
        // Past the budget no longer there as it was got: none of what its name holds now is its
        // archive's, and an archive that reads nothing is not taken for an empty one.
        const FolderAnchors::FrameFolder held(in);
        if (!held)
            return std::unexpected(FileIo::replacedError(folder));
        const int dirFd = held.fd();
        // Through the frame: a file found there was found in the folder held. Only a file that is
        // missing needs the folder's signature (a missing file stays missing while the folder is
        // unchanged), taken before the look that finds it missing; and only then is the frame asked
        // whether its folder was removed, when it answers for nothing.
        from = in.id();
        const qint64 taken = FileSig::clockNs();
        path = joinPath(folder, name);
        auto file = FileIo::TreeRoot::openFileIn(dirFd, name, path, &st);
        if (!file || file->get() >= 0) {
            folderSig = FileSig();
            sig = file ? FileSig::of(st, taken) : FileSig();
            return file;
        }
        const qint64 dirTaken = FileSig::clockNs();
        if (::fstat(dirFd, &dir) == 0 && (dir.st_nlink > 0 || in.ofLock())) {
            folderSig = FileSig::of(dir, dirTaken);
            QString found = name;
            const qint64 fileTaken = FileSig::clockNs();
            file = FileIo::TreeRoot::openFileInAnyCase(dirFd, folder, found, &st);
            path = joinPath(folder, found);
            sig = file && file->get() >= 0 ? FileSig::of(st, fileTaken) : FileSig();
            return file;
        }
        from.reset();
    }
    // No folder found, or removed since it was got: by its path, as the kernel finds it now.
    const qint64 taken = FileSig::clockNs();
    auto folderFd = entryRoot()->openFolderAnywhere(FrameOrText(in, folder)->path());
    if (!folderFd)
        return std::unexpected(folderFd.error());
    if (folderFd->get() < 0 || ::fstat(folderFd->get(), &dir) != 0)
        return noRecordFile(folder, name, path, folderSig, sig);
    // The folder's signature from the folder opened, before the file: a change during the read
    // makes the cache stale, never wrongly fresh.
    return openInOpenedFolder(folderFd->get(), dir, taken, folder, name, path, folderSig, sig, from);
}

/**
 * The bytes of a file opened for a cache, as many as its signature says it holds: a file that grew
 * since no longer matches the signature, and is read again at the next look.
 */
DvResult<void> readAsSigned(int fd, qint64 size, const QString& path, QByteArray& buf)
{
    if (size < 0 || size > (qint64(1) << 30))
        return FileIo::readOpened(fd, size, path, buf); // refused there, as every whole read
    buf.resize(0);
    buf.resize(qsizetype(size));
    qsizetype done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + done, size_t(buf.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Read again from the start as every whole read: it reports the failure its way.
            (void)::lseek(fd, 0, SEEK_SET);
            return FileIo::readOpened(fd, size, path, buf);
        }
        if (n == 0)
            break;
        done += n;
    }
    buf.truncate(done);
    return {};
}

void RecordCaches::invalidate(const QString& folder, const std::optional<QString>& resolved)
{
    m_caches.remove(TreePath(folder));
    if (resolved)
        m_caches.remove(TreePath(*resolved));
}

namespace {
DvResult<void> loadDir(DirCache& c, int fd)
{
    QByteArray bytes;
    if (fd >= 0)
        if (auto r = readAsSigned(fd, c.sig.size, c.path, bytes); !r)
            return r;
    c.records = RecordFile::parse(bytes);
    if (c.sig.size % ArcRecord::Size != 0)
        ++c.damagedRecords;
    c.folders.reserve(c.records.size());
    for (int i = 0; i < c.records.size(); ++i) {
        const ArcRecord& rec = c.records.at(i);
        const auto f = rec.text(ArcTag::Folder);
        c.folders.append(std::nullopt);
        if (!f) {
            if (!rec.isAllZero())
                ++c.damagedRecords;
            continue;
        }
        const DirCache::FolderEntry& entry = c.folders.last().emplace(*f, DvStoreKeys::pathOf(*f));
        if (!rec.linkFlag()) // the first one wins, as in a scan
            if (const QString k = entry.key.key(); !c.byFolder.contains(k))
                c.byFolder.insert(k, i + 1);
        if (StorePaths::namesFolder(f))
            c.byName[rec.text(ArcTag::Name).value_or(QString()).toCaseFolded()].append(i + 1);
    }
    return {};
}

DvResult<void> loadAdd(AddCache& c, int fd)
{
    c.record = RecordFile::readAt(fd, 1);
    return {};
}

const QString kDir = QStringLiteral("archive.dir");
const QString kAdd = QStringLiteral("archive.add");
const QString kDat = QStringLiteral("archive.dat");
} // namespace

DvResult<const DirCache*> RecordCaches::dir(const QString& folder, const FolderAnchors::Frame& in)
{
    return cached(cacheFor(folder).dir, folder, kDir, loadDir, in);
}

std::optional<FileSig> RecordCaches::dirMissingSince(const QString& folder)
{
    const std::optional<DirCache>& c = cacheFor(folder).dir;
    if (!c || c->sig.exists || !c->folderSig.exists || !c->folderSig.settled)
        return std::nullopt;
    return c->folderSig;
}

void RecordCaches::assumeDirMissing(const QString& folder, const FileSig& folderSig)
{
    std::optional<DirCache>& slot = cacheFor(folder).dir;
    if (slot || !folderSig.exists || !folderSig.settled)
        return;
    DirCache c;
    c.folderSig = folderSig;
    c.from = FileId{folderSig.dev, folderSig.ino};
    c.path = joinPath(folder, kDir); // as a look that found none names it
    slot = std::move(c);
}

DvResult<const AddCache*> RecordCaches::add(const QString& folder, const FolderAnchors::Frame& in)
{
    return cached(cacheFor(folder).add, folder, kAdd, loadAdd, in);
}

DvResult<DatCache*> RecordCaches::dat(const QString& folder, const FolderAnchors::Frame& in)
{
    return loadDat(folder,
                   [&](std::optional<DatCache>& slot, auto&& load) { return cached(slot, folder, kDat, load, in); });
}

template <typename Cached>
DvResult<DatCache*> RecordCaches::loadDat(const QString& folder, Cached&& cachedBy)
{
    std::optional<DatCache>& slot = cacheFor(folder).dat;
    // Records rebuilt before, and the records on disk they stand for (a read again keeps them).
    QHash<int, QPair<QByteArray, QByteArray>> rebuilt;
    if (slot)
        for (auto it = slot->dirty.cbegin(); it != slot->dirty.cend(); ++it)
            if (it.key() <= slot->entries.size())
                rebuilt.insert(it.key(), {it.value(), slot->record(slot->entries[it.key() - 1]).bytes()});
    return cachedBy(slot, [&](DatCache& d, int fd) -> DvResult<void> {
        d.raw = DatCache::spareBuffer(d.sig.size);
        if (fd < 0)
            d.raw.resize(0);
        else if (auto r = readAsSigned(fd, d.sig.size, d.path, d.raw); !r)
            return r;
        const int n = int(d.raw.size() / ArcRecord::Size);
        d.raw.truncate(qsizetype(n) * ArcRecord::Size);
        d.entries.reserve(n);
        char* base = d.raw.data();
        std::shared_ptr<const FileIo::TreeRoot> root; // asked for once a record needs its data file
        const auto rootNow = [&]() -> const FileIo::TreeRoot& {
            if (!root)
                root = entryRoot();
            return *root;
        };
        for (int i = 0; i < n; ++i) {
            char* r = base + qsizetype(i) * ArcRecord::Size;
            if (const auto it = rebuilt.constFind(i + 1);
                it != rebuilt.cend() && QByteArrayView(r, ArcRecord::Size) == QByteArrayView(it->first)) {
                d.dirty.insert(i + 1, it->first);
                std::memcpy(r, it->second.constData(), ArcRecord::Size);
            }
            const IndexView x(r);
            if (x.isLive() && !x.listIntact()) {
                // A record write cut short: the data file still knows everything.
                const ArcRecord old(QByteArrayView(r, ArcRecord::Size));
                if (auto fixed = DvInternal::rebuildIndex(folder, old, rootNow())) {
                    std::memcpy(r, fixed->bytes().constData(), ArcRecord::Size);
                    d.dirty.insert(i + 1, old.bytes());
                }
            }
            d.appendEntry(x.hasIndex() ? DatCache::indexEntry(x, i + 1) : foreignEntry(r, i + 1, rootNow()));
        }
        return {};
    });
}

EntryIdx RecordCaches::foreignEntry(const char* record, int pos, const FileIo::TreeRoot& root)
{
    // Written by other software: no index; the data file named by tag 3 has everything.
    EntryIdx e;
    e.pos = pos;
    e.indexed = false;
    e.number = EntryIdx::ForeignNumberBase + quint32(pos);
    const ArcRecord rec(QByteArrayView(record, ArcRecord::Size));
    if (auto p = rec.text(ArcTag::Folder); p && !p->isEmpty()) {
        if (auto bytes = root.readAll(*p); bytes && *bytes)
            if (auto ed = EntryData::parse(**bytes, *p)) {
                e.kind = ed->kind;
                e.status = ed->fields.value(DvFld::FldStatus).toInt();
                e.sendStatus = ed->fields.value(DvFld::FldSendStatus).toInt();
                e.attachCount = int(ed->attachments.size());
            }
    }
    return e;
}

void RecordCaches::datRebuilt(const QString& folder, int pos, const ArcRecord& rec)
{
    FolderCache& c = cacheFor(folder);
    if (!c.dat || pos > c.dat->entries.size())
        return;
    if (!c.dat->dirty.contains(pos))
        c.dat->dirty.insert(pos, c.dat->record(c.dat->entries[pos - 1]).bytes());
    applyRecord(*c.dat, pos, rec);
}

void RecordCaches::datWritten(const QString& folder, int pos, const ArcRecord& rec, const FolderAnchors::Frame& in)
{
    FolderCache& c = cacheFor(folder);
    if (!c.dat)
        return;
    DatCache& d = *c.dat;
    applyRecord(d, pos, rec);
    d.dirty.remove(pos);
    // The name the cache found is the one written: asked again only when there was none.
    if (d.path.isEmpty())
        d.path = StorePaths::fileIn(in, kDat);
    d.sig = FolderAnchors::sig(in, QFileInfo(d.path).fileName());
    d.folderSig = FolderAnchors::sig(in, {});
}

DvResult<int> RecordCaches::writeIndexLocked(const QString& folder, int pos, const ArcRecord& rec,
                                             const FolderLock& lock)
{
    FolderCache& c = cacheFor(folder);
    // In a batch the file stays open from one record to the next, as long as the name still leads
    // to it: the signature the caller's check just took under the lock tells (another process's
    // rewrite puts a new file there). It never creates the file: the first record goes the usual way.
    FileIo::HeldFile* held = nullptr;
    BatchState::Folder* inBatch = nullptr;
    if (BatchState* batch = m_batch.runningBatch(); batch && c.dat && c.dat->sig.exists && !c.dat->path.isEmpty())
        inBatch = &batch->folder(folder);
    // Only in a folder the descriptor budget gave room to keep what it opens (lockFolder).
    if (inBatch && inBatch->share) {
        const DatCache& d = *c.dat;
        auto& slot = inBatch->index;
        if (!slot || slot->dev() != d.sig.dev || slot->ino() != d.sig.ino || slot->path() != d.path) {
            // The file must be the one the cache was just checked against.
            if (openHeldIndex(*inBatch, d.path, lock) && (slot->dev() != d.sig.dev || slot->ino() != d.sig.ino))
                slot.reset();
        }
        held = slot.get();
    }
    if (!held) {
        const QString path = c.dat && !c.dat->path.isEmpty()
                                 ? c.dat->path
                                 : StorePaths::fileIn(lock.frame(), QStringLiteral("archive.dat"));
        if (pos == 0) {
            auto n = RecordFile::append(lock, QFileInfo(path).fileName(), rec, m_paths.realDorvanRoot());
            if (!n)
                return n;
            pos = *n;
        } else if (auto w = RecordFile::write(lock, QFileInfo(path).fileName(), pos, rec, m_paths.realDorvanRoot());
                   !w) {
            return std::unexpected(w.error());
        }
        datWritten(folder, pos, rec, lock.frame());
        return pos;
    }
    DatCache& d = *c.dat;
    // The cache matches the file (checked just now): its size says where a new record goes, and a
    // torn partial record at the end is overwritten, as RecordFile::append does.
    if (pos == 0)
        pos = int(d.sig.size / ArcRecord::Size) + 1;
    if (auto w = RecordFile::write(*held, pos, rec); !w)
        return std::unexpected(w.error());
    applyRecord(d, pos, rec);
    d.dirty.remove(pos);
    // What we wrote is known; its time stamps are not: one look at the open file. The folder is
    // unchanged (no name came or went).
    d.sig = held->sig();
    inBatch->datAfter = d.sig;
    inBatch->datAfterAt.start();
    return pos;
}

void RecordCaches::applyRecord(DatCache& d, int pos, const ArcRecord& rec)
{
    const qsizetype off = qsizetype(pos - 1) * ArcRecord::Size;
    if (off + ArcRecord::Size > d.raw.size())
        d.raw.resize(off + ArcRecord::Size);
    std::memcpy(d.raw.data() + off, rec.bytes().constData(), ArcRecord::Size);
    const EntryIdx e = DatCache::indexEntry(IndexView(rec), pos);
    const int idx = pos - 1;
    if (idx < d.entries.size() && d.entries[idx].pos == pos)
        d.replaceEntry(idx, e);
    else
        d.appendEntry(e);
    d.memo.clear();
}

bool RecordCaches::openHeldIndex(BatchState::Folder& f, const QString& path, const FolderLock& lock)
{
    // What our last record left vouches for the file only while it stayed open since.
    f.index.reset();
    f.datAfter = FileSig();
    // Through the lock's own descriptor where the lock proved the folder beneath the root.
    const QString within = m_paths.realDorvanRoot();
    auto opened = lock.beneath() == within ? FileIo::HeldFile::openIn(lock, path.mid(path.lastIndexOf(u'/') + 1), path)
                                           : FileIo::HeldFile::open(lock.frame(), path, within, lock.id());
    if (!opened)
        return false;
    f.index = std::move(*opened);
    return true;
}

DvResult<DatCache*> RecordCaches::datFor(const QString& folder, quint32 number, const FolderLock& lock)
{
    // In a batch a folder's first record written opens archive.dat to keep it open (writeIndexLocked):
    // opened now, under the lock, by the name the cache has, that open is the look at the file that
    // tells whether the cache is still what is on disk, in place of a stat of its own.
    if (BatchState* batch = m_batch.runningBatch()) {
        const FolderCache& c = cacheFor(folder);
        if (c.dat && c.dat->sig.exists && !c.dat->path.isEmpty()) {
            BatchState::Folder& f = batch->folder(folder);
            if (f.share && (!f.index || f.index->path() != c.dat->path) && openHeldIndex(f, c.dat->path, lock))
                m_seenUnderLock = {c.dat->path, f.index->sigAtOpen()};
        }
    }
    auto d = dat(folder, lock.frame());
    m_seenUnderLock.reset();
    if (!d || !(*d)->byOwnWrite)
        return d;
    const EntryIdx* e = (*d)->find(number);
    if (!e || (*d)->dirty.contains(e->pos))
        return d;
    auto onDisk = RecordFile::read(*entryRoot(), (*d)->path, e->pos);
    if (onDisk && *onDisk && (*onDisk)->bytes() == (*d)->record(*e).bytes())
        return d;
    cacheFor(folder).dat.reset();
    return dat(folder, lock.frame());
}

EntryIdx DatCache::indexEntry(const IndexView& x, int pos)
{
    EntryIdx e;
    e.pos = pos;
    e.number = x.number();
    e.kind = x.kind();
    e.status = x.status();
    e.sendStatus = x.sendStatus();
    e.msgFlags = x.msgFlags();
    e.docType = x.docType();
    e.extDocType = x.extDocType();
    e.attachCount = x.attachCount();
    e.deleted = x.isTombstone();
    return e;
}

const EntryIdx* DatCache::find(quint32 number) const
{
    if (m_ascending) {
        const auto it = std::lower_bound(entries.cbegin(), entries.cend(), number,
                                         [](const EntryIdx& e, quint32 n) { return e.number < n; });
        return it != entries.cend() && it->number == number && !it->deleted ? &*it : nullptr;
    }
    if (!m_tableBuilt) {
        m_byNumber.clear();
        m_byNumber.reserve(live);
        for (int i = 0; i < entries.size(); ++i)
            if (!entries[i].deleted && !m_byNumber.contains(entries[i].number))
                m_byNumber.insert(entries[i].number, i);
        m_tableBuilt = true;
    }
    const auto it = m_byNumber.constFind(number);
    return it == m_byNumber.cend() ? nullptr : &entries[*it];
}

void DatCache::noteOrder(int idx)
{
    if (!m_ascending)
        return;
    const quint32 n = entries[idx].number;
    if ((idx > 0 && entries[idx - 1].number >= n) || (idx + 1 < entries.size() && entries[idx + 1].number <= n)) {
        m_ascending = false;
        m_tableBuilt = false;
    }
}

void DatCache::appendEntry(const EntryIdx& e)
{
    entries.append(e);
    const int idx = int(entries.size() - 1);
    if (e.indexed)
        maxNumber = qMax(maxNumber, e.number);
    if (e.deleted) {
        ++tombstones;
    } else {
        ++live;
        if (m_tableBuilt && !m_byNumber.contains(e.number))
            m_byNumber.insert(e.number, idx);
    }
    noteOrder(idx);
}

void DatCache::replaceEntry(int idx, const EntryIdx& e)
{
    EntryIdx& old = entries[idx];
    maxNumber = qMax(maxNumber, e.number);
    if (old.deleted != e.deleted) {
        live += e.deleted ? -1 : 1;
        tombstones += e.deleted ? 1 : -1;
    }
    if (m_tableBuilt) {
        if (!old.deleted && m_byNumber.value(old.number, -1) == idx)
            m_byNumber.remove(old.number);
        if (!e.deleted && !m_byNumber.contains(e.number))
            m_byNumber.insert(e.number, idx);
    }
    old = e;
    noteOrder(idx);
}

namespace {
// Buffers of dropped caches, kept for later loads. One still shared by a listing snapshot is taken
// only once the snapshot let go of it; bigger ones go back to the system.
constexpr qsizetype kSpareMin = qsizetype(1) << 20;
constexpr qsizetype kSpareMax = qsizetype(64) << 20;
constexpr int kSpareCount = 2;
struct Spare
{
    std::mutex mutex;
    QList<QByteArray> buffers; // oldest first
};
// Never destroyed: caches of static objects may still be dropped at exit.
Spare& spare()
{
    static Spare* s = new Spare;
    return *s;
}
} // namespace

DatCache::~DatCache()
{
    if (raw.capacity() < kSpareMin || raw.capacity() > kSpareMax)
        return;
    Spare& s = spare();
    const std::lock_guard lock(s.mutex);
    if (s.buffers.size() >= kSpareCount)
        s.buffers.removeFirst();
    s.buffers.append(std::move(raw));
}

QByteArray DatCache::spareBuffer(qint64 size)
{
    Spare& s = spare();
    const std::lock_guard lock(s.mutex);
    for (qsizetype i = s.buffers.size() - 1; i >= 0; --i)
        if (s.buffers[i].isDetached() && s.buffers[i].capacity() >= size)
            return s.buffers.takeAt(i);
    return {};
}
