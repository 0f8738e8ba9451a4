#include "dvhost/recordcaches.h"

#include "dvhost/store.h"
#include "dvhost/storekeys_p.h"

#include <algorithm>
#include <mutex>

FolderCache& RecordCaches::of(const QString& folder)
{
    // An entry's reads ask for one folder many times in a row: its path value is made once for them.
    if (folder != m_lastFolder || m_lastFolder.isNull()) {
        m_last = DvStoreKeys::pathOf(folder);
        m_lastFolder = folder;
    }
    return m_caches[m_last];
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
