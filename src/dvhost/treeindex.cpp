// The tree index (which archive.dir holds the record of a folder) and the walks over the tree:
// while a DvTreeWalk lives the index is checked once and each answer against its holder's records.
#include "dvhost/treeindex.h"

#include "dvhost/recordcaches.h"
#include "dvhost/storebatch.h"
#include "dvhost/storekeys_p.h"
#include "dvhost/storelogon.h"
#include "dvhost/storepaths.h"
#include "dvhost/storerights.h"
#include "dvhost/storetext.h"
#include "platform/fs/folderanchors.h"

#include <QFileInfo>
#include <QSet>

#include <vector>

namespace {
bool isDir(const QString& p) { return FolderAnchors::isFolder(p); }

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

const QString& TreeIndex::archiveRoot() const { return m_logon.archiveRoot; }

void TreeIndex::walkEnded()
{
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
    const qsizetype n = m_treeSigs.size();
    std::vector<qsizetype> lastNamed(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i)
        if (const qsizetype h = m_treeSigs.at(i).holder; h >= 0)
            lastNamed[size_t(h)] = i;
    std::vector<std::unique_ptr<const FolderAnchors::Frame>> frames(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const TreeSig& e = m_treeSigs.at(i);
        const FolderAnchors::Frame* holder = e.holder >= 0 ? frames[size_t(e.holder)].get() : nullptr;
        if (lastNamed[size_t(i)] >= 0)
            frames[size_t(i)] = holder ? std::make_unique<const FolderAnchors::Frame>(*holder, e.folder)
                                       : std::make_unique<const FolderAnchors::Frame>(e.folder);
        const FolderAnchors::Frame* own = frames[size_t(i)].get();
        if (!e.sig.vouchesFor(own ? m_batch.batchStat(*own, e.path) : m_batch.batchStat(e.path)))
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
    indexBelow({archiveRoot()}, true);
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
        auto frame = next.holder ? std::make_shared<const FolderAnchors::Frame>(*next.holder, folder)
                                 : std::make_shared<const FolderAnchors::Frame>(folder);
        if (!frame->ok())
            frame.reset();
        const FolderAnchors::Frame* at = frame.get();
        const qsizetype sigAt = whole ? m_treeSigs.size() : -1;
        if (whole) {
            const QString path = StorePaths::fileIn(folder, QStringLiteral("archive.dir"), at);
            m_treeSigs.append({folder, path,
                               at ? FolderAnchors::sig(*at, QFileInfo(path).fileName()) : FolderAnchors::sig(path),
                               next.holderSig});
        }
        auto d = m_records.dir(folder, at);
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
            FileSig unused;
            const QString target =
                (frame ? m_paths.resolvePath(*frame, *f, unused) : m_paths.resolvePath(*f, unused)).value_or(QString());
            const QString named = target.isEmpty() ? key.text() : target;
            if (added)
                m_tree.insert(key, recordRef(*f, named, folder, pos));
            const QString below = whole ? target : named;
            if (!below.isEmpty())
                queue.append({below, frame, sigAt});
        }
    }
}

std::optional<ArchiveRef> TreeIndex::findHolder(const QString& folder, const FolderAnchors::Frame* parentAt)
{
    const TreePath clean(folder);
    const qsizetype slash = clean.text().lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString parent = clean.text().left(slash);
        if (auto d = m_records.dir(parent, parentAt)) {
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
    auto d = m_records.dir(known.holder);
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
        if (StorePaths::samePath(cur, archiveRoot())) {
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
            auto hn = displayName(*hr);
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

void TreeIndex::walkStarted() { ++m_walkDepth; }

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

// --- look-up of archives by key, folder or path

bool TreeIndex::hasRecordFiles(const QString& folder, const FolderAnchors::Frame* at) const
{
    for (const char* n : {"archive.add", "archive.dat", "archive.dir"})
        if (const QString f = StorePaths::fileIn(folder, QLatin1String(n), at);
            at ? FolderAnchors::exists(*at, QFileInfo(f).fileName()) : FolderAnchors::exists(f))
            return true;
    return false;
}

std::optional<ArchiveRef> TreeIndex::rootRef()
{
    if (!isDir(archiveRoot()))
        return std::nullopt;
    ArchiveRef r;
    r.kind = ArchiveRef::Root;
    r.folder = archiveRoot();
    r.archiveId = archiveRoot();
    return r;
}

DvResult<ArchiveRef> TreeIndex::byFolderKey(const QString& key, const FolderAnchors::Frame* own,
                                            const FolderAnchors::Frame* holderAt)
{
    const QString clean = TreePath(key).text();
    if (!clean.startsWith(QLatin1Char('/')))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    FileSig unused;
    return byResolvedFolder(
        key, clean, (holderAt ? m_paths.resolvePath(*holderAt, clean, unused) : m_paths.resolvePath(clean, unused)),
        own, holderAt);
}

DvResult<ArchiveRef> TreeIndex::byResolvedFolder(const QString& key, const QString& clean,
                                                 const std::optional<QString>& folder, const FolderAnchors::Frame* own,
                                                 const FolderAnchors::Frame* holderAt)
{
    if (!folder) {
        // A record may name a folder that is gone: the archive exists, but is not accessible.
        if (auto h = findHolder(clean)) {
            if (m_rights.classify(h->archiveId) == AccessClass::None)
                return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
            return *h;
        }
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    }
    if (StorePaths::samePath(*folder, archiveRoot())) {
        if (m_rights.classify(archiveRoot()) == AccessClass::None)
            return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
        return *rootRef();
    }
    if (!(own ? FolderAnchors::isFolder(*own, {}) : FolderAnchors::isFolder(*folder)))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    std::optional<ArchiveRef> ref = findHolder(*folder, holderAt);
    if (!ref) {
        if (m_paths.realRelToRoot(*folder) && hasRecordFiles(*folder, own)) {
            ArchiveRef o;
            o.kind = ArchiveRef::Orphan;
            o.folder = *folder;
            o.archiveId = *folder;
            ref = o;
        } else {
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
        }
    }
    if (m_rights.classify(ref->folder) == AccessClass::None)
        return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    // Asked for by the folder a walk's listing named, the steps in it prove it is the one listed;
    // any other is held as it is found now, when its folder is opened (frameOf), or here through
    // the frame handed down.
    if (ref->kind != ArchiveRef::Link && !ref->listed) {
        // Whatever its text names now: a link swapped in resolves elsewhere, and must fail the steps.
        if (const ArchiveRef* holder = listedHolder(TreePath(ref->archiveId)))
            ref->listed = holder->listed;
        else if (const FileSig id = own ? FolderAnchors::sig(*own, {}) : FileSig(); id.exists)
            ref->listed = FileId{id.dev, id.ino};
    }
    return *ref;
}

ArchiveRef TreeIndex::childRef(const ArchiveRef& parent, const ArcRecord& rec, int pos,
                               const std::shared_ptr<const ReachedPath>& parentFullPath) const
{
    FileSig unused;
    return childRef(parent, rec, pos, parentFullPath, unused);
}

ArchiveRef TreeIndex::childRef(const ArchiveRef& parent, const ArcRecord& rec, int pos,
                               const std::shared_ptr<const ReachedPath>& parentFullPath, FileSig& seen,
                               const FolderAnchors::Frame* holder) const
{
    const QString f = rec.text(ArcTag::Folder).value_or(QString());
    ArchiveRef r;
    r.kind = rec.linkFlag() ? ArchiveRef::Link : ArchiveRef::Record;
    r.archiveId = f;
    r.folder =
        (holder ? m_paths.resolvePath(*holder, f, seen) : m_paths.resolvePath(f, seen)).value_or(TreePath(f).text());
    r.holder = parent.folder;
    r.pos = pos;
    r.linkName = rec.text(ArcTag::Name).value_or(QString());
    r.parentPath = parentFullPath;
    return r;
}

std::shared_ptr<const FolderAnchors::Frame> TreeIndex::frameOf(ArchiveRef& ref, const FolderAnchors::Frame* holder)
{
    if (ref.folder.isEmpty())
        return nullptr;
    auto frame = holder ? std::make_shared<const FolderAnchors::Frame>(*holder, ref.folder, ref.listed)
                        : std::make_shared<const FolderAnchors::Frame>(ref.folder, ref.listed);
    if (!frame->ok())
        return nullptr;
    // Got now: the steps in the folder from here on prove it is this one.
    if (!ref.listed && ref.kind != ArchiveRef::Link)
        ref.listed = frame->id();
    return frame;
}

QList<ArchiveRef> TreeIndex::children(const ArchiveRef& parent,
                                      const std::shared_ptr<const ReachedPath>& parentFullPath,
                                      const FolderAnchors::Frame* holder)
{
    QList<ArchiveRef> out;
    auto d = m_records.dir(parent.folder, holder);
    if (!d)
        return out;
    int pos = 0;
    for (const ArcRecord& rec : (*d)->records) {
        ++pos;
        if (!StorePaths::namesFolder(rec.text(ArcTag::Folder)))
            continue;
        FileSig seen;
        out.append(childRef(parent, rec, pos, parentFullPath, seen, holder));
        // What the listing finds there now is what the steps in the folder must find later, walk
        // or not: seen as the record's text was resolved, where it names the folder as spelled.
        if (const FileSig id = seen.exists ? seen : FolderAnchors::sig(out.last().folder); id.exists)
            out.last().listed = FileId{id.dev, id.ino};
        // The walk will ask for the archive by its folder next: its holder is this one.
        if (walking() && out.last().kind == ArchiveRef::Record) {
            noteListed(TreePath(out.last().archiveId), out.last());
        }
    }
    return out;
}

DvResult<ArchiveRef> TreeIndex::byPathKey(const QString& key)
{
    QString k = TreePath::normalText(key);
    if (k.startsWith(QLatin1Char('/')))
        k = k.mid(1);
    auto root = rootRef();
    if (!root)
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    ArchiveRef cur = *root;
    QString curPath = QStringLiteral("Archive");
    if (!k.isEmpty()) {
        // The segments below the root: a first one "Archive", in any case, is the root itself.
        const qsizetype first = k.indexOf(QLatin1Char('/'));
        const bool rootNamed =
            QStringView(k).first(first < 0 ? k.size() : first).compare(u"archive", Qt::CaseInsensitive) == 0;
        const QString below = rootNamed ? (first < 0 ? QString() : k.mid(first + 1)) : k;
        bool anySegment = !rootNamed || first >= 0;
        QStringList segs;
        // A walk asks for ever longer paths, each one segment longer than one it asked just before:
        // found from there without taking the whole path apart again.
        const bool remember = walking() && anySegment;
        if (remember) {
            const qsizetype last = below.lastIndexOf(QLatin1Char('/'));
            if (const auto* found = pathFound(below)) {
                std::tie(cur, curPath) = *found;
                anySegment = false;
            } else if (const auto* up = last < 0 ? nullptr : pathFound(below.left(last))) {
                std::tie(cur, curPath) = *up;
                segs = {below.mid(last + 1)};
            }
        }
        if (anySegment && segs.isEmpty())
            segs = below.split(QLatin1Char('/'));
        for (const QString& seg : std::as_const(segs)) {
            const QString want = seg.trimmed().isEmpty() ? QString() : seg;
            auto d = m_records.dir(cur.folder);
            if (!d)
                return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
            // The record's name as listed: the first exact match, else the first one in another case.
            const QList<int> candidates = (*d)->byName.value(want.toCaseFolded());
            if (candidates.isEmpty())
                return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
            int hit = candidates.first();
            for (int pos : candidates)
                if ((*d)->records.at(pos - 1).text(ArcTag::Name).value_or(QString()) == want) {
                    hit = pos;
                    break;
                }
            ArchiveRef next =
                childRef(cur, (*d)->records.at(hit - 1), hit, std::make_shared<const ReachedPath>(curPath));
            auto name = displayName(next);
            curPath = curPath + QLatin1Char('/') + name.value_or(QString());
            cur = next;
        }
        if (remember)
            rememberPath(below, cur, curPath);
    }
    if (cur.kind == ArchiveRef::Link) {
        if (m_rights.classify(cur.folder) == AccessClass::None)
            return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    } else if (m_rights.classify(cur.folder) == AccessClass::None) {
        return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    }
    return cur;
}

DvResult<ArchiveRef> TreeIndex::byKey(const QString& key)
{
    // A path of names ("Archive/...") is walked name by name: its whole text is never folded, which
    // for the paths a walk asks about, longer at each level, would cost as much as the depth.
    if (!TreePath::isAbsolute(key))
        return byPathKey(key);
    const TreePath k(key);
    if (!k.isRoot()) {
        // Resolved once, here where the text comes in.
        if (auto folder = m_paths.resolvePath(k.text()))
            return byResolvedFolder(k.text(), k.text(), folder, nullptr, nullptr);
        if (indexes(k))
            return byFolderKey(k.text());
    }
    return byPathKey(k.text());
}

DvResult<std::optional<ArcRecord>> TreeIndex::currentRecord(ArchiveRef& ref, const FolderAnchors::Frame* holderAt,
                                                            const FolderAnchors::Frame* ownAt)
{
    switch (ref.kind) {
    case ArchiveRef::Root:
        if (!isDir(ref.folder))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
        return std::optional<ArcRecord>{};
    case ArchiveRef::Orphan:
        if (!(ownAt ? FolderAnchors::isFolder(*ownAt, {}) : FolderAnchors::isFolder(ref.folder))
            || !hasRecordFiles(ref.folder, ownAt))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
        return std::optional<ArcRecord>{};
    case ArchiveRef::Record:
    case ArchiveRef::Link: break;
    }
    auto d = m_records.dir(ref.holder, holderAt);
    if (!d)
        return std::unexpected(d.error());
    const auto& recs = (*d)->records;
    const bool link = ref.kind == ArchiveRef::Link;
    auto matches = [&](const ArcRecord& r, bool checkName) {
        if (r.linkFlag() != link)
            return false;
        auto f = r.text(ArcTag::Folder);
        if (!f || !StorePaths::samePath(*f, ref.archiveId))
            return false;
        return !checkName || r.text(ArcTag::Name).value_or(QString()) == ref.linkName;
    };
    if (ref.pos >= 1 && ref.pos <= recs.size() && matches(recs[ref.pos - 1], false))
        return std::optional<ArcRecord>(recs[ref.pos - 1]);
    for (int pass = 0; pass < (link ? 2 : 1); ++pass)
        for (int i = 0; i < recs.size(); ++i)
            if (matches(recs[i], link && pass == 0)) {
                ref.pos = i + 1;
                return std::optional<ArcRecord>(recs[i]);
            }
    return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
}

DvResult<QString> TreeIndex::displayName(ArchiveRef& ref, const FolderAnchors::Frame* holderAt,
                                         const FolderAnchors::Frame* ownAt)
{
    auto rec = currentRecord(ref, holderAt, ownAt);
    if (!rec)
        return std::unexpected(rec.error());
    if (ref.kind == ArchiveRef::Root)
        return QStringLiteral("Archive");
    if (!*rec)
        return QString();
    return (*rec)->text(ArcTag::Name).value_or(QString());
}

namespace {
/**
 * The archive's own node below its holder's path: one for its full path and its listing's, so a
 * walk that shows both puts the text together once. Made again when the name changed.
 */
const std::shared_ptr<const ReachedPath>& ownReached(ArchiveRef& ref, const QString& name)
{
    if (!ref.reached || ref.reached->above() != ref.parentPath || ref.reached->name() != name)
        ref.reached = std::make_shared<const ReachedPath>(ref.parentPath, name);
    return ref.reached;
}
} // namespace

DvResult<std::shared_ptr<const ReachedPath>>
TreeIndex::reachedPath(ArchiveRef& ref, const FolderAnchors::Frame* holderAt, const FolderAnchors::Frame* ownAt)
{
    if (ref.parentPath && ref.kind != ArchiveRef::Root && ref.kind != ArchiveRef::Orphan) {
        auto name = displayName(ref, holderAt, ownAt);
        if (!name)
            return std::unexpected(name.error());
        return ownReached(ref, *name);
    }
    auto path = fullPath(ref, holderAt, ownAt);
    if (!path)
        return std::unexpected(path.error());
    return std::make_shared<const ReachedPath>(*path);
}

DvResult<QString> TreeIndex::fullPath(ArchiveRef& ref, const FolderAnchors::Frame* holderAt,
                                      const FolderAnchors::Frame* ownAt)
{
    auto name = displayName(ref, holderAt, ownAt);
    if (!name)
        return name;
    if (ref.kind == ArchiveRef::Root)
        return QStringLiteral("Archive");
    if (ref.kind == ArchiveRef::Orphan)
        return ref.archiveId;
    if (ref.parentPath)
        return ownReached(ref, *name)->text();
    if (walking()) {
        // A walk asks for the paths of ever deeper archives: each holder's is worked out once.
        const auto holderPath = walkPathOf(ref.holder);
        return holderPath ? *holderPath + QLatin1Char('/') + *name : ref.archiveId;
    }
    QStringList names{*name};
    QString h = ref.holder;
    QSet<TreePath> seen;
    while (!StorePaths::samePath(h, archiveRoot())) {
        const TreePath at(h);
        if (seen.contains(at))
            return ref.archiveId;
        seen.insert(at);
        auto hr = findHolder(h);
        if (!hr)
            return ref.archiveId; // the chain does not reach the root
        auto hn = displayName(*hr);
        if (!hn)
            return ref.archiveId;
        names.prepend(*hn);
        h = hr->holder;
    }
    return QStringLiteral("Archive/") + names.join(QLatin1Char('/'));
}
