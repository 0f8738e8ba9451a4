// The tree index (which archive.dir holds the record of a folder) and the walks over the tree:
// while a DvTreeWalk lives the index is checked once and each answer against its holder's records.
#include "dvhost/treeindex.h"

#include "dvhost/dvserver.h"
#include "dvhost/store.h"
#include "dvhost/storekeys_p.h"
#include "platform/fs/folderanchors.h"

#include <QSet>

#include <vector>

namespace {
/** The index entry of a folder record: where it leads, and which archive.dir holds it where. */
ArchiveRef recordRef(const QString& archiveId, const QString& folder, const QString& holder, int pos)
{
    ArchiveRef r;
    r.kind = ArchiveRef::Record;
    r.archiveId = archiveId;
    r.folder = folder;
    r.holder = holder;
    r.pos = pos;
    return r;
}
} // namespace

void TreeIndex::walkEnded()
{
    m_walkAnchors.reset();
    m_treeChecked = false;
    m_walkReindex.clear();
    m_walkSteps.clear();
    m_walkStepsBelow.clear();
    m_walkRecentPaths.clear();
    m_walkRecentOrder.clear();
    m_walkByPath.clear();
    m_walkByPathOrder.clear();
    m_walkListed.clear();
    // What the walk changed may have left the index short of a record: built anew when next asked.
    if (m_walkChanged) {
        m_treeSigs.clear();
        m_tree.clear();
    }
    m_walkChanged = false;
}

bool TreeIndex::treeValid() const
{
    if (m_treeSigs.isEmpty())
        return false;
    // Each folder is looked at as buildTree read it: from the frame of the folder whose record named
    // it, so a chain of folders nested deep costs the kernel no more at each level. A frame is let go
    // once the last folder its records named was looked at.
    const FolderAnchors::Scope held;
    const qsizetype n = m_treeSigs.size();
    std::vector<qsizetype> lastNamed(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i)
        if (const qsizetype h = m_treeSigs.at(i).holder; h >= 0)
            lastNamed[size_t(h)] = i;
    std::vector<std::unique_ptr<const FolderAnchors::Frame>> frames(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const TreeSig& e = m_treeSigs.at(i);
        if (lastNamed[size_t(i)] >= 0)
            frames[size_t(i)] = std::make_unique<const FolderAnchors::Frame>(e.folder);
        if (!e.sig.vouchesFor(m_store.batch().batchStat(e.path)))
            return false;
        if (e.holder >= 0 && lastNamed[size_t(e.holder)] == i)
            frames[size_t(e.holder)].reset();
    }
    return true;
}

bool TreeIndex::treeUsable()
{
    if (m_walkDepth > 0 && m_treeChecked)
        return true;
    const bool valid = treeValid();
    m_treeChecked = valid && m_walkDepth > 0;
    return valid;
}

void TreeIndex::buildTree()
{
    m_tree.clear();
    m_treeSigs.clear();
    m_walkReindex.clear();
    m_treeChecked = m_walkDepth > 0;
    // The index goes down every chain of the tree as a walk does: through the frames of the folders
    // it reads. It only reads; what it answers is checked against the holder's archive.dir, and
    // every step that acts in a folder proves the identity its listing saw.
    const FolderAnchors::Scope held;
    indexBelow({m_store.archiveRoot()}, true);
}

void TreeIndex::indexBelow(QStringList folders, bool whole)
{
    // Each folder still to read keeps the frame of the one whose record named it, so that its own
    // is opened from there: a chain of folders nested deep costs the kernel no more at each level.
    struct Next
    {
        QString folder;
        std::shared_ptr<const FolderAnchors::Frame> holder;
        qsizetype holderSig = -1; ///< the holder's entry in m_treeSigs
    };
    QList<Next> queue;
    for (const QString& f : std::as_const(folders))
        queue.append({f, nullptr, -1});
    QSet<TreePath> visited;
    while (!queue.isEmpty()) {
        const Next next = queue.takeFirst();
        const QString& folder = next.folder;
        const TreePath seen(folder);
        if (visited.contains(seen))
            continue;
        visited.insert(seen);
        auto frame = std::make_shared<const FolderAnchors::Frame>(folder);
        if (!frame->ok())
            frame.reset();
        const qsizetype sigAt = whole ? m_treeSigs.size() : -1;
        if (whole) {
            const QString path = StorePaths::fileIn(folder, QStringLiteral("archive.dir"));
            m_treeSigs.append({folder, path, FolderAnchors::sig(path), next.holderSig});
        }
        auto d = m_store.records().dir(folder);
        if (!d)
            continue;
        int pos = 0;
        for (const ArcRecord& rec : (*d)->records) {
            ++pos;
            const auto f = rec.text(ArcTag::Folder);
            if (rec.linkFlag() || !StorePaths::namesFolder(f))
                continue;
            const TreePath key(*f);
            // The whole index goes below every record; a walk's changes only below what they add.
            const bool added = !m_tree.contains(key);
            if (!added && !whole)
                continue;
            const QString target = m_store.paths().resolvePath(*f).value_or(QString());
            const QString named = target.isEmpty() ? key.text() : target;
            if (added)
                m_tree.insert(key, recordRef(*f, named, folder, pos));
            const QString below = whole ? target : named;
            if (!below.isEmpty())
                queue.append({below, frame, sigAt});
        }
    }
}

std::optional<ArchiveRef> TreeIndex::findHolder(const QString& folder)
{
    const TreePath clean(folder);
    const qsizetype slash = clean.text().lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString parent = clean.text().left(slash);
        if (auto d = m_store.records().dir(parent)) {
            if (const int pos = (*d)->byFolder.value(clean.key()); pos > 0) {
                ArchiveRef r;
                r.kind = ArchiveRef::Record;
                r.archiveId = (*d)->records.at(pos - 1).text(ArcTag::Folder).value_or(QString());
                r.folder = clean.text();
                r.holder = parent;
                r.pos = pos;
                return r;
            }
        }
    }
    if (m_walkDepth > 0) {
        // Each answer is checked against its holder's archive.dir as it is now, so the index need
        // not be checked as a whole: it is built anew at most once a walk, for a folder it lacks.
        // The walk came to most folders from their holders' listings: those answer first.
        if (const auto it = m_walkListed.constFind(clean); it != m_walkListed.constEnd())
            if (auto r = stillHeld(*it, clean))
                return r;
        if (auto r = heldAsIndexed(clean))
            return r;
        if (!m_walkReindex.isEmpty()) {
            indexWalkChanges();
            if (auto r = heldAsIndexed(clean))
                return r;
        }
        if (m_treeChecked)
            return std::nullopt;
        if (!treeUsable())
            buildTree();
        return heldAsIndexed(clean);
    }
    if (!treeValid())
        buildTree();
    if (auto it = m_tree.find(clean); it != m_tree.end()) {
        ArchiveRef r = *it;
        r.folder = clean.text();
        return r;
    }
    return std::nullopt;
}

std::optional<ArchiveRef> TreeIndex::heldAsIndexed(const TreePath& folder)
{
    const auto it = m_tree.constFind(folder);
    return it == m_tree.constEnd() ? std::nullopt : stillHeld(*it, folder);
}

std::optional<ArchiveRef> TreeIndex::stillHeld(const ArchiveRef& known, const TreePath& folder)
{
    auto d = m_store.records().dir(known.holder);
    if (!d)
        return std::nullopt;
    const int pos = (*d)->byFolder.value(DvStoreKeys::pathOf(known.archiveId).key());
    if (pos <= 0)
        return std::nullopt;
    ArchiveRef r = known;
    r.kind = ArchiveRef::Record;
    r.archiveId = (*d)->records.at(pos - 1).text(ArcTag::Folder).value_or(r.archiveId);
    r.folder = folder.text();
    r.pos = pos;
    r.linkName.clear();
    r.parentPath.reset();
    r.reached.reset();
    return r;
}

void TreeIndex::indexWalkChanges()
{
    // As buildTree does from the root, from the folders the walk changed: new records, and what
    // lies below the folders they name, enter the index where it has no entry yet.
    indexBelow(std::exchange(m_walkReindex, {}), false);
}

std::optional<QString> TreeIndex::walkPathOf(const QString& h)
{
    // Up the holders, as fullPath climbs, to the root or to a folder whose path was put together
    // lately. Each step is looked up once a walk and kept as a name and a holder, not as a path:
    // a chain thousands deep would otherwise keep thousands of ever longer paths.
    QStringList names;
    QSet<TreePath> seen;
    QString cur = h, path;
    for (;;) {
        if (StorePaths::samePath(cur, m_store.archiveRoot())) {
            path = QStringLiteral("Archive");
            break;
        }
        const TreePath key = DvStoreKeys::pathOf(cur);
        if (const auto it = m_walkRecentPaths.constFind(key); it != m_walkRecentPaths.constEnd()) {
            path = *it;
            break;
        }
        if (seen.contains(key))
            return std::nullopt;
        seen.insert(key);
        auto step = m_walkSteps.constFind(key);
        if (step == m_walkSteps.constEnd()) {
            auto hr = findHolder(cur);
            if (!hr)
                return std::nullopt; // the chain does not reach the root
            auto hn = m_store.displayName(*hr);
            if (!hn)
                return std::nullopt;
            step = m_walkSteps.insert(key, {*hn, hr->holder});
            m_walkStepsBelow[DvStoreKeys::pathOf(hr->holder)].append(key);
        }
        names.append(step->name);
        cur = step->holder;
    }
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        path += QLatin1Char('/') + *it;
    // A walk asks for a child's path right after its parent's.
    constexpr qsizetype kRecent = 32;
    const TreePath key = DvStoreKeys::pathOf(h);
    if (!m_walkRecentPaths.contains(key)) {
        if (m_walkRecentOrder.size() >= kRecent)
            m_walkRecentPaths.remove(m_walkRecentOrder.takeFirst());
        m_walkRecentOrder.append(key);
    }
    m_walkRecentPaths.insert(key, path);
    return path;
}

void TreeIndex::dropWalkPaths(const QString& folder)
{
    // The names of the folder's children, and so the paths of everything below, may have changed.
    QList<TreePath> below = m_walkStepsBelow.take(DvStoreKeys::pathOf(folder));
    while (!below.isEmpty()) {
        const TreePath key = below.takeLast();
        m_walkSteps.remove(key);
        below += m_walkStepsBelow.take(key);
    }
    m_walkRecentPaths.clear();
    m_walkRecentOrder.clear();
}

void TreeIndex::walkStarted()
{
    // The frames of the archives a walk holds serve its look-ups and reads; the lock, writes and
    // removals in a listed folder prove the identity the listing saw (ArchiveRef::listed), and no
    // frame is used under a lock.
    if (m_walkDepth++ == 0)
        m_walkAnchors = std::make_unique<FolderAnchors::Scope>();
}

void TreeIndex::walkFinished()
{
    if (--m_walkDepth == 0)
        walkEnded();
}

bool TreeIndex::indexes(const TreePath& folder)
{
    if (!treeUsable())
        buildTree();
    return m_tree.contains(folder);
}

void TreeIndex::folderChanged(const QString& folder, const std::optional<QString>& resolved)
{
    if (m_walkDepth > 0) {
        // A walk keeps its index: every answer is checked against its holder's archive.dir, so
        // only what this folder's records may now add needs looking at, and only on a miss.
        m_walkChanged = true;
        m_walkByPath.clear();
        m_walkByPathOrder.clear();
        m_walkReindex.append(folder);
        dropWalkPaths(folder);
        if (resolved)
            dropWalkPaths(*resolved);
        return;
    }
    m_treeSigs.clear();
    m_tree.clear();
}

const ArchiveRef* TreeIndex::listedHolder(const TreePath& folder) const
{
    const auto it = m_walkListed.constFind(folder);
    return it == m_walkListed.constEnd() ? nullptr : &*it;
}

void TreeIndex::noteListed(const TreePath& folder, const ArchiveRef& ref)
{
    if (!m_walkListed.contains(folder))
        m_walkListed.insert(folder, ref);
}

const std::pair<ArchiveRef, QString>* TreeIndex::pathFound(const QString& pathKey) const
{
    const auto it = m_walkByPath.constFind(pathKey);
    return it == m_walkByPath.constEnd() ? nullptr : &*it;
}

void TreeIndex::rememberPath(const QString& pathKey, const ArchiveRef& ref, const QString& fullPath)
{
    // The last few paths only: one a level, each as long as the level is deep.
    constexpr qsizetype kRecent = 32;
    if (!m_walkByPath.contains(pathKey)) {
        if (m_walkByPathOrder.size() >= kRecent)
            m_walkByPath.remove(m_walkByPathOrder.takeFirst());
        m_walkByPathOrder.append(pathKey);
    }
    m_walkByPath.insert(pathKey, {ref, fullPath});
}

DvTreeWalk::DvTreeWalk(const DvServer& server)
    : m_store(server.store())
{
    if (m_store)
        m_store->treeIndex().walkStarted();
}

DvTreeWalk::~DvTreeWalk()
{
    if (m_store)
        m_store->treeIndex().walkFinished();
}
