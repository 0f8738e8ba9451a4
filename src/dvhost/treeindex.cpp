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
#include "platform/fs/nulname.h"
#include "platform/fs/realpath.h"

#include <QFileInfo>
#include <QSet>

#include <functional>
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

std::optional<QString> TreeIndex::nameInHolder(const QString& holder, const QString& folder)
{
    const QString h = TreePath::withoutTrailingSlashes(holder);
    const QString f = TreePath::withoutTrailingSlashes(folder);
    if (h.isEmpty())
        return std::nullopt;
    if (f == h)
        return QString();
    const qsizetype from = h == u"/" ? 1 : h.size() + 1;
    if (f.size() <= from || !f.startsWith(h) || f.at(from - 1) != u'/')
        return std::nullopt;
    const QStringView name = QStringView(f).sliced(from);
    if (name.contains(u'/') || name == u"." || name == u"..")
        return std::nullopt;
    return name.toString();
}

const QString& TreeIndex::archiveRoot() const { return m_logon.archiveRoot; }

void TreeIndex::walkEnded(bool changed)
{
    // What the walk changed may have left the index short of a record: built anew when next asked.
    if (changed) {
        m_treeSigs.clear();
        m_tree.clear();
    }
}

std::shared_ptr<TreeWalkMemo> TreeIndex::joinWalk()
{
    if (auto running = m_walkShared.lock())
        return running;
    std::shared_ptr<TreeWalkMemo> memo(new TreeWalkMemo(*this));
    m_walk = memo.get();
    m_walkShared = memo;
    return memo;
}

TreeWalkMemo::~TreeWalkMemo()
{
    if (m_index.m_walk == this)
        m_index.m_walk = nullptr;
    m_index.walkEnded(m_changed);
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
    // A folder not opened (yet, or any more) is one that found none: looked at by its path.
    std::vector<FolderAnchors::SharedFrame> frames(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const TreeSig& e = m_treeSigs.at(i);
        // The top of the tree has no level above; every other's holder came before it, and stays
        // open until its last folder named was looked at.
        const bool below = e.holder >= 0;
        const FolderAnchors::Frame& holder = below ? *frames[size_t(e.holder)] : FolderAnchors::nowhere();
        // By the route the build took: its name in the holder's folder where the record named it
        // there, else its path (a link at its end followed from the holder where it leads there).
        // One no folder below needs is opened not at all: its archive.dir is looked at by its path.
        if (lastNamed[size_t(i)] >= 0)
            frames[size_t(i)] =
                below && e.nameInHolder
                    ? std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, holder, *e.nameInHolder)
                    : std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::followed, e.folder, holder);
        if (!e.sig.vouchesFor(m_batch.batchStat(*frames[size_t(i)], e.path)))
            return false;
        if (below && lastNamed[size_t(e.holder)] == i)
            frames[size_t(e.holder)] = {};
    }
    return true;
}

bool TreeIndex::treeUsable()
{
    if (m_walk && m_walk->m_treeChecked)
        return true;
    const bool valid = treeValid();
    if (m_walk)
        m_walk->m_treeChecked = valid;
    return valid;
}

void TreeIndex::buildTree()
{
    m_tree.clear();
    m_treeSigs.clear();
    if (m_walk) {
        m_walk->m_reindex.clear();
        m_walk->m_treeChecked = true;
    }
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
        FolderAnchors::SharedFrame holder;
        qsizetype holderSig = -1;            ///< the holder's entry in m_treeSigs
        std::optional<QString> nameInHolder; ///< its name in the holder's folder, where its record named it there
    };
    QList<Next> queue;
    for (const QString& f : std::as_const(folders))
        queue.append({f, {}, -1, std::nullopt});
    QSet<TreePath> visited;
    while (!queue.isEmpty()) {
        const Next next = queue.takeFirst();
        const QString& folder = next.folder;
        const TreePath seen(folder);
        if (visited.contains(seen))
            continue;
        visited.insert(seen);
        // A holder that found no folder names none by its name: the folder is opened by its path.
        const FolderAnchors::SharedFrame frame(
            next.nameInHolder
                ? std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, *next.holder,
                                                               *next.nameInHolder)
                : std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::followed, folder, *next.holder));
        const qsizetype sigAt = whole ? m_treeSigs.size() : -1;
        if (whole) {
            const QString path = StorePaths::fileIn(*frame, QStringLiteral("archive.dir"));
            m_treeSigs.append({folder, path, FolderAnchors::sig(*frame, QFileInfo(path).fileName()), next.holderSig,
                               next.nameInHolder});
        }
        auto d = m_records.dir(folder, *frame);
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
            const QString target = m_paths.resolvePath(*frame, *f).value_or(QString());
            const QString named = target.isEmpty() ? key.text() : target;
            if (added)
                m_tree.insert(key, recordRef(*f, named, folder, pos));
            const QString below = whole ? target : named;
            // Where the record's folder lies by its text, decided once, here where it is read: in
            // the folder whose records named it (by its name from that frame), or elsewhere.
            if (!below.isEmpty())
                queue.append({below, frame, sigAt, frame->ok() ? nameInHolder(folder, below) : std::nullopt});
        }
    }
}

namespace {
/** The non-link record naming folder in holder's archive.dir (its records d), as a reference. */
std::optional<ArchiveRef> namedIn(const DirCache& d, const QString& holder, const TreePath& folder)
{
    const int pos = d.byFolder.value(folder.key());
    if (pos <= 0)
        return std::nullopt;
    ArchiveRef r;
    r.kind = ArchiveRef::Record;
    r.archiveId = d.records.at(pos - 1).text(ArcTag::Folder).value_or(QString());
    r.folder = folder.text();
    r.holder = holder;
    r.pos = pos;
    return r;
}

/** The folder folder (a TreePath's text) lies in as text; empty for one in "/". */
QString parentText(const TreePath& folder)
{
    const qsizetype slash = folder.text().lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? folder.text().left(slash) : QString();
}
} // namespace

std::optional<ArchiveRef> TreeIndex::findHolder(const FolderAnchors::Frame& parent, const QString& folder)
{
    const TreePath clean(folder);
    if (auto r = heldByParent(parent, clean))
        return r;
    return indexedHolder(clean);
}

std::optional<ArchiveRef> TreeIndex::heldByParent(const FolderAnchors::Frame& parent, const TreePath& folder)
{
    const QString up = parentText(folder);
    if (up.isEmpty())
        return std::nullopt;
    auto d = m_records.dir(up, parent);
    return d ? namedIn(**d, up, folder) : std::nullopt;
}

std::optional<ArchiveRef> TreeIndex::indexedHolder(const TreePath& clean)
{
    if (TreeWalkMemo* w = m_walk) {
        // Each answer is checked against its holder's archive.dir as it is now, so the index need
        // not be checked as a whole: it is built anew at most once a walk, for a folder it lacks.
        // The walk came to most folders from their holders' listings: those answer first.
        if (const ArchiveRef* listed = w->listedHolder(clean))
            if (auto r = stillHeld(*listed, clean))
                return r;
        if (auto r = heldAsIndexed(clean))
            return r;
        if (!w->m_reindex.isEmpty()) {
            indexWalkChanges(*w);
            if (auto r = heldAsIndexed(clean))
                return r;
        }
        if (w->m_treeChecked)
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
    auto d = m_records.dir(known.holder, FolderAnchors::nowhere());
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

void TreeIndex::indexWalkChanges(TreeWalkMemo& w)
{
    // As buildTree does from the root, from the folders the walk changed: new records, and what
    // lies below the folders they name, enter the index where it has no entry yet.
    indexBelow(std::exchange(w.m_reindex, {}), false);
}

std::optional<QString> TreeIndex::walkPathOf(TreeWalkMemo& w, const QString& h)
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
        if (const auto it = w.m_recentPaths.constFind(key); it != w.m_recentPaths.constEnd()) {
            path = *it;
            break;
        }
        if (seen.contains(key))
            return std::nullopt;
        seen.insert(key);
        auto step = w.m_steps.constFind(key);
        if (step == w.m_steps.constEnd()) {
            auto hr = findHolder(FolderAnchors::nowhere(), cur);
            if (!hr)
                return std::nullopt; // the chain does not reach the root
            auto hn = displayName(FolderAnchors::nowhere(), *hr);
            if (!hn)
                return std::nullopt;
            step = w.m_steps.insert(key, {*hn, hr->holder});
            w.m_stepsBelow[DvStoreKeys::pathOf(hr->holder)].append(key);
        }
        names.append(step->name);
        cur = step->holder;
    }
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        path += QLatin1Char('/') + *it;
    // A walk asks for a child's path right after its parent's.
    constexpr qsizetype kRecent = 32;
    const TreePath key = DvStoreKeys::pathOf(h);
    if (!w.m_recentPaths.contains(key)) {
        if (w.m_recentOrder.size() >= kRecent)
            w.m_recentPaths.remove(w.m_recentOrder.takeFirst());
        w.m_recentOrder.append(key);
    }
    w.m_recentPaths.insert(key, path);
    return path;
}

void TreeWalkMemo::dropPaths(const QString& folder)
{
    // The names of the folder's children, and so the paths of everything below, may have changed.
    QList<TreePath> below = m_stepsBelow.take(DvStoreKeys::pathOf(folder));
    while (!below.isEmpty()) {
        const TreePath key = below.takeLast();
        m_steps.remove(key);
        below += m_stepsBelow.take(key);
    }
    m_recentPaths.clear();
    m_recentOrder.clear();
}

void TreeWalkMemo::folderChanged(const QString& folder, const std::optional<QString>& resolved)
{
    m_changed = true;
    m_byPath.clear();
    m_byPathOrder.clear();
    m_reindex.append(folder);
    dropPaths(folder);
    if (resolved)
        dropPaths(*resolved);
}

bool TreeIndex::indexes(const TreePath& folder)
{
    if (!treeUsable())
        buildTree();
    return m_tree.contains(folder);
}

void TreeIndex::folderChanged(const QString& folder, const std::optional<QString>& resolved)
{
    if (m_walk) {
        // A walk keeps its index: every answer is checked against its holder's archive.dir, so
        // only what this folder's records may now add needs looking at, and only on a miss.
        m_walk->folderChanged(folder, resolved);
        return;
    }
    m_treeSigs.clear();
    m_tree.clear();
}

const ArchiveRef* TreeWalkMemo::listedHolder(const TreePath& folder) const
{
    const auto it = m_listed.constFind(folder);
    return it == m_listed.constEnd() ? nullptr : &*it;
}

void TreeWalkMemo::noteListed(const TreePath& folder, const ArchiveRef& ref)
{
    if (!m_listed.contains(folder))
        m_listed.insert(folder, ref);
}

const std::pair<ArchiveRef, QString>* TreeWalkMemo::pathFound(const QString& pathKey) const
{
    const auto it = m_byPath.constFind(pathKey);
    return it == m_byPath.constEnd() ? nullptr : &*it;
}

void TreeWalkMemo::rememberPath(const QString& pathKey, const ArchiveRef& ref, const QString& fullPath)
{
    // The last few paths only: one a level, each as long as the level is deep.
    constexpr qsizetype kRecent = 32;
    if (!m_byPath.contains(pathKey)) {
        if (m_byPathOrder.size() >= kRecent)
            m_byPath.remove(m_byPathOrder.takeFirst());
        m_byPathOrder.append(pathKey);
    }
    m_byPath.insert(pathKey, {ref, fullPath});
}

// --- look-up of archives by key, folder or path

namespace {
const char* const kRecordFiles[] = {"archive.add", "archive.dat", "archive.dir"};
} // namespace

bool TreeIndex::hasRecordFiles(const FolderAnchors::Frame& in) const
{
    for (const char* n : kRecordFiles)
        if (FolderAnchors::exists(in, QFileInfo(StorePaths::fileIn(in, QLatin1String(n))).fileName()))
            return true;
    return false;
}

std::optional<ArchiveRef> TreeIndex::rootRef()
{
    if (!isDir(archiveRoot()))
        return std::nullopt;
    return rootRefAsIs();
}

ArchiveRef TreeIndex::rootRefAsIs() const
{
    ArchiveRef r;
    r.kind = ArchiveRef::Root;
    r.folder = archiveRoot();
    r.archiveId = archiveRoot();
    return r;
}

bool TreeIndex::isArchiveRoot(const FolderAnchors::Frame& opened) const
{
    // Known from the logon, where the entry root was opened; else looked at now.
    std::optional<FileId> root = m_paths.entryRootId();
    if (!root)
        if (const FileSig s = FolderAnchors::sig(archiveRoot()); s.exists)
            root = FileId{s.dev, s.ino};
    return root && opened.id() == *root;
}

DvResult<TreeIndex::HeldRef> TreeIndex::byFolderKey(const FolderAnchors::Frame& own, const FolderAnchors::Frame& holder,
                                                    const QString& key)
{
    const auto byHolder = [](DvResult<ArchiveRef> ref) -> DvResult<HeldRef> {
        if (!ref)
            return std::unexpected(ref.error());
        return HeldRef{std::move(*ref), false};
    };
    // The kernel would read the key only up to its U+0000: it names no archive.
    if (FileIo::holdsNul(key))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    const QString clean = TreePath(key).text();
    if (!clean.startsWith(QLatin1Char('/')))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    // No folder held: the key's folder as the kernel finds it now.
    if (!own.ok())
        return byHolder(byResolvedFolder(key, clean, m_paths.resolvePath(holder, clean)));
    const auto folder = m_paths.resolvePath(holder, clean);
    if (!holder.ok()) {
        // No level above handed down: the records of the folder it lies in, by their path.
        if (auto early = goneOrRoot(key, clean, folder))
            return byHolder(std::move(*early));
        if (!FolderAnchors::isFolder(own, {}))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
        auto ref = findHolder(holder, *folder);
        const bool records = !ref && hasRecordFiles(own);
        return byHolder(settled(key, *folder, std::move(ref), records, FolderAnchors::sig(own, {})));
    }
    if (auto early = goneOrRoot(key, clean, folder)) {
        if (!*early)
            return std::unexpected(early->error());
        return HeldRef{std::move(**early), false};
    }
    if (!FolderAnchors::isFolder(own, {}))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    // The holder's records answer through its frame only for a folder that lies in it, as the
    // kernel keeps the two: a link's target may lie anywhere.
    const TreePath at(*folder);
    std::optional<ArchiveRef> ref = FolderAnchors::isChildOf(own, holder) ? heldByParent(holder, at) : std::nullopt;
    const bool namedByHolder = ref.has_value();
    if (!ref)
        ref = indexedHolder(at);
    const bool records = !ref && hasRecordFiles(own);
    auto got = settled(key, *folder, std::move(ref), records, FolderAnchors::sig(own, {}));
    if (!got)
        return std::unexpected(got.error());
    return HeldRef{std::move(*got), namedByHolder};
}

std::optional<DvResult<ArchiveRef>> TreeIndex::goneOrRoot(const QString& key, const QString& clean,
                                                          const std::optional<QString>& folder)
{
    if (!folder) {
        // A record may name a folder that is gone: the archive exists, but is not accessible.
        if (auto h = findHolder(FolderAnchors::nowhere(), clean)) {
            if (m_rights.classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, h->archiveId))
                == AccessClass::None)
                return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
            return *h;
        }
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    }
    if (StorePaths::samePath(*folder, archiveRoot())) {
        if (m_rights.classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, archiveRoot())) == AccessClass::None)
            return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
        return *rootRef();
    }
    return std::nullopt;
}

DvResult<ArchiveRef> TreeIndex::byResolvedFolder(const QString& key, const QString& clean,
                                                 const std::optional<QString>& folder)
{
    if (auto early = goneOrRoot(key, clean, folder))
        return std::move(*early);
    if (!FolderAnchors::isFolder(*folder))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    auto ref = findHolder(FolderAnchors::nowhere(), *folder);
    const bool records = !ref && hasRecordFiles(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, *folder));
    return settled(key, *folder, std::move(ref), records, FileSig());
}

namespace {
/** A folder with record files that no record names: an archive keyed by its own folder. */
ArchiveRef orphanRef(const QString& folder)
{
    ArchiveRef o;
    o.kind = ArchiveRef::Orphan;
    o.folder = folder;
    o.archiveId = folder;
    return o;
}
} // namespace

DvResult<ArchiveRef> TreeIndex::settled(const QString& key, const QString& folder, std::optional<ArchiveRef> ref,
                                        bool hasRecords, const FileSig& ownNow)
{
    if (!ref) {
        if (!hasRecords || !m_paths.realRelToRoot(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
        ref = orphanRef(folder);
    }
    if (m_rights.classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, ref->folder)) == AccessClass::None)
        return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    // Asked for by the folder a walk's listing named, the steps in it prove it is the one listed;
    // any other is held as it is found now, when its folder is opened (frameOf), or here through
    // the frame the walk holds.
    if (ref->kind != ArchiveRef::Link && !ref->listed) {
        // Whatever its text names now: a link swapped in resolves elsewhere, and must fail the steps.
        if (const ArchiveRef* holder = m_walk ? m_walk->listedHolder(TreePath(ref->archiveId)) : nullptr)
            ref->listed = holder->listed;
        else if (ownNow.exists)
            ref->listed = FileId{ownNow.dev, ownNow.ino};
    }
    return *ref;
}

namespace {
/**
 * The reference to the child whose record rec stands at pos in parent's archive.dir, its folder f
 * (the record's text, key its key) as resolved.
 */
ArchiveRef childOf(const ArchiveRef& parent, const ArcRecord& rec, int pos,
                   const std::shared_ptr<const ReachedPath>& parentFullPath, const QString& f, const TreePath& key,
                   const std::optional<QString>& resolved)
{
    ArchiveRef r;
    r.kind = rec.linkFlag() ? ArchiveRef::Link : ArchiveRef::Record;
    r.archiveId = f;
    r.folder = resolved ? *resolved : key.text();
    r.holder = parent.folder;
    r.pos = pos;
    r.linkName = rec.text(ArcTag::Name).value_or(QString());
    r.parentPath = parentFullPath;
    return r;
}
} // namespace

ArchiveRef TreeIndex::childRef(const FolderAnchors::Frame& in, const ArchiveRef& parent, const ArcRecord& rec, int pos,
                               const std::shared_ptr<const ReachedPath>& parentFullPath, FileSig& seen) const
{
    const QString f = rec.text(ArcTag::Folder).value_or(QString());
    const TreePath key(f);
    return childOf(parent, rec, pos, parentFullPath, f, key, m_paths.resolvePath(in, key, &seen));
}

namespace {
/** The frame opened for ref, when it opened (else one that found none); the identity it was got with kept from then on. */
FolderAnchors::SharedFrame keptFrame(std::shared_ptr<const FolderAnchors::Frame> frame, ArchiveRef& ref)
{
    if (!frame->ok())
        return FolderAnchors::SharedFrame::byPath(ref.folder);
    // Got now: the steps in the folder from here on prove it is this one.
    if (!ref.listed && ref.kind != ArchiveRef::Link)
        ref.listed = frame->id();
    return frame;
}
} // namespace

FolderAnchors::SharedFrame TreeIndex::frameOf(const FolderAnchors::Frame& holder, ArchiveRef& ref)
{
    if (ref.folder.isEmpty())
        return FolderAnchors::SharedFrame::byPath(ref.folder);
    // No level above held: by its path.
    if (!holder.ok())
        return keptFrame(std::make_shared<const FolderAnchors::Frame>(ref.folder, ref.listed), ref);
    // The record's folder as its holder's listing resolved it: by its name in the holder's folder
    // where it lies there, else by its path (a link at its end followed from the holder).
    if (const auto name = nameInHolder(ref.holder, ref.folder))
        return keptFrame(
            std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, holder, *name, ref.listed), ref);
    return keptFrame(
        std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::followed, ref.folder, holder, ref.listed),
        ref);
}

std::optional<QList<ArchiveRef>> TreeIndex::children(const FolderAnchors::Frame& in, const ArchiveRef& parent,
                                                     const std::shared_ptr<const ReachedPath>& parentFullPath)
{
    QList<ArchiveRef> out;
    // The records read through the folder held, and checked to be the ones of the folder listed.
    const auto records = m_records.dir(parent.folder, in);
    if (!records)
        return out;
    if (!fromListed((*records)->from, parent))
        return std::nullopt;
    listChildren(**records, out,
                 [&](const ArcRecord& rec, int pos, const QString& folder, const TreePath& key, FileSig& seen) {
                     return childOf(parent, rec, pos, parentFullPath, folder, key, m_paths.resolvePath(in, key, &seen));
                 });
    return out;
}

void TreeIndex::listChildren(
    const DirCache& d, QList<ArchiveRef>& out,
    const std::function<ArchiveRef(const ArcRecord&, int, const QString&, const TreePath&, FileSig&)>& child)
{
    int pos = 0;
    for (const ArcRecord& rec : d.records) {
        ++pos;
        const auto& folder = d.folders.at(pos - 1);
        if (!folder || !StorePaths::namesFolder(folder->text))
            continue;
        // The folder's key as the records were read: for its resolve and for the walk's note below.
        const TreePath& key = folder->key;
        FileSig seen;
        out.append(child(rec, pos, folder->text, key, seen));
        // What the listing finds there now is what the steps in the folder must find later, walk
        // or not: seen as the record's text was resolved, where it names the folder as spelled.
        if (const FileSig id = seen.exists ? seen : FolderAnchors::sig(out.last().folder); id.exists)
            out.last().listed = FileId{id.dev, id.ino};
        // The walk will ask for the archive by its folder next: its holder is this one.
        if (m_walk && out.last().kind == ArchiveRef::Record)
            m_walk->noteListed(key, out.last());
    }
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
        TreeWalkMemo* const remember = anySegment ? m_walk : nullptr;
        if (remember) {
            const qsizetype last = below.lastIndexOf(QLatin1Char('/'));
            if (const auto* found = remember->pathFound(below)) {
                std::tie(cur, curPath) = *found;
                anySegment = false;
            } else if (const auto* up = last < 0 ? nullptr : remember->pathFound(below.left(last))) {
                std::tie(cur, curPath) = *up;
                segs = {below.mid(last + 1)};
            }
        }
        if (anySegment && segs.isEmpty())
            segs = below.split(QLatin1Char('/'));
        for (const QString& seg : std::as_const(segs)) {
            const QString want = seg.trimmed().isEmpty() ? QString() : seg;
            auto d = m_records.dir(cur.folder, FolderAnchors::nowhere());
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
            FileSig unused;
            ArchiveRef next = childRef(FolderAnchors::nowhere(), cur, (*d)->records.at(hit - 1), hit,
                                       std::make_shared<const ReachedPath>(curPath), unused);
            auto name = displayName(FolderAnchors::nowhere(), next);
            curPath = curPath + QLatin1Char('/') + name.value_or(QString());
            cur = next;
        }
        if (remember)
            remember->rememberPath(below, cur, curPath);
    }
    if (cur.kind == ArchiveRef::Link) {
        if (m_rights.classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, cur.folder)) == AccessClass::None)
            return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    } else if (m_rights.classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, cur.folder))
               == AccessClass::None) {
        return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    }
    return cur;
}

DvResult<TreeIndex::Got> TreeIndex::byKey(const QString& key)
{
    // The kernel would read the key only up to its U+0000: it names no archive.
    if (FileIo::holdsNul(key))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    // Got as any archive is: held from now on, by the folder there now.
    const auto got = [this](DvResult<ArchiveRef> ref) -> DvResult<Got> {
        if (!ref)
            return std::unexpected(ref.error());
        Got g{std::move(*ref), {}, {}};
        g.frame = frameOf(FolderAnchors::nowhere(), g.ref);
        return g;
    };
    // A path of names ("Archive/...") is walked name by name: its whole text is never folded, which
    // for the paths a walk asks about, longer at each level, would cost as much as the depth.
    if (!TreePath::isAbsolute(key))
        return got(byPathKey(key));
    const TreePath k(key);
    if (!k.isRoot()) {
        // Resolved once, here where the text comes in: by opening what it names, in the usual case.
        if (auto opened = byOpenedFolder(k.text()))
            return std::move(*opened);
        if (auto folder = m_paths.resolvePath(FolderAnchors::nowhere(), k.text()))
            return got(byResolvedFolder(k.text(), k.text(), folder));
        if (indexes(k))
            return got(mapValue(byFolderKey(FolderAnchors::nowhere(), FolderAnchors::nowhere(), k.text()),
                                [](HeldRef held) { return std::move(held.ref); }));
    }
    return got(byPathKey(k.text()));
}

std::optional<DvResult<TreeIndex::Got>> TreeIndex::byOpenedFolder(const QString& key)
{
    // "." and ".." taken out as text, as every resolve does: the folder checked is the one opened.
    const auto parts = RealPath::lexicalParts(key);
    if (!parts || parts->size() < 2)
        return std::nullopt;
    const QString folder = u'/' + parts->join(u'/');
    const TreePath clean(folder);
    // The folder it lies in by the text, links followed as the kernel follows them; the folder
    // itself by its name from there. Each folder on the way is reached once, and whatever comes
    // after goes through these two.
    auto parent = std::make_shared<const FolderAnchors::Frame>(parentText(clean));
    if (!parent->ok())
        return std::nullopt;
    auto own = std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, *parent, parts->last());
    if (!own->ok())
        return std::nullopt;
    // The root is the folder opened, whatever text led to it: held from here as the root.
    if (isArchiveRoot(*own)) {
        if (m_rights.classify(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, archiveRoot())) == AccessClass::None)
            return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
        Got got{rootRefAsIs(), std::move(own), {}};
        got.ref.listed = got.frame->id();
        return got;
    }
    Got got;
    std::optional<ArchiveRef> ref = heldByParent(*parent, clean);
    if (ref)
        got.holder = parent; // the record's archive.dir is the parent's: read through its frame
    else
        ref = indexedHolder(clean);
    if (!ref) {
        if (!m_paths.realRelToRootAsFound(*own) || !hasRecordFiles(*own))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
        ref = orphanRef(folder);
    }
    // The rights by where the kernel found the folder as it opened it just now.
    if (m_rights.classifyAsFound(*own) == AccessClass::None)
        return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    // A walk's listing named it: the steps in it prove it is the one listed. Else it is the one
    // opened here, from now on.
    if (ref->kind != ArchiveRef::Link && !ref->listed) {
        if (const ArchiveRef* listed = m_walk ? m_walk->listedHolder(TreePath(ref->archiveId)) : nullptr)
            ref->listed = listed->listed;
        else
            ref->listed = own->id();
    }
    // Another folder than the one listed is not its: looked at by its path.
    got.frame = !ref->listed || *ref->listed == own->id() ? FolderAnchors::SharedFrame(std::move(own))
                                                          : FolderAnchors::SharedFrame::byPath(ref->folder);
    got.ref = std::move(*ref);
    return got;
}

namespace {
/** The record of ref (a record or a link) in its holder's archive.dir, as the records d are now. */
DvResult<std::optional<ArcRecord>> recordIn(const DirCache& d, ArchiveRef& ref)
{
    const auto& recs = d.records;
    const bool link = ref.kind == ArchiveRef::Link;
    auto matches = [&](int i, bool checkName) {
        const ArcRecord& r = recs[i];
        if (r.linkFlag() != link)
            return false;
        const auto& f = d.folders.at(i);
        if (!f || !StorePaths::samePath(f->text, ref.archiveId))
            return false;
        return !checkName || r.text(ArcTag::Name).value_or(QString()) == ref.linkName;
    };
    if (ref.pos >= 1 && ref.pos <= recs.size() && matches(ref.pos - 1, false))
        return std::optional<ArcRecord>(recs[ref.pos - 1]);
    for (int pass = 0; pass < (link ? 2 : 1); ++pass)
        for (int i = 0; i < recs.size(); ++i)
            if (matches(i, link && pass == 0)) {
                ref.pos = i + 1;
                return std::optional<ArcRecord>(recs[i]);
            }
    return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
}

/** The name an archive shows, from its current record. */
DvResult<QString> nameFrom(const ArchiveRef& ref, const DvResult<std::optional<ArcRecord>>& rec)
{
    if (!rec)
        return std::unexpected(rec.error());
    if (ref.kind == ArchiveRef::Root)
        return QStringLiteral("Archive");
    if (!*rec)
        return QString();
    return (*rec)->text(ArcTag::Name).value_or(QString());
}
} // namespace

DvResult<std::optional<ArcRecord>> TreeIndex::currentRecord(const FolderAnchors::Frame& in, ArchiveRef& ref)
{
    switch (ref.kind) {
    case ArchiveRef::Root:
        // The root by its name: the tree is where the logon names it.
        if (!isDir(ref.folder))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
        return std::optional<ArcRecord>{};
    case ArchiveRef::Orphan: {
        // Its own folder; where none was found, the one ref names as the kernel finds it now.
        const FrameOrText own(in, ref.folder);
        if (!FolderAnchors::isFolder(*own, {}) || !hasRecordFiles(*own))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
        return std::optional<ArcRecord>{};
    }
    case ArchiveRef::Record:
    case ArchiveRef::Link: break;
    }
    auto d = m_records.dir(ref.holder, in);
    if (!d)
        return std::unexpected(d.error());
    return recordIn(**d, ref);
}

DvResult<QString> TreeIndex::displayName(const FolderAnchors::Frame& in, ArchiveRef& ref)
{
    return nameFrom(ref, currentRecord(in, ref));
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

/** True when ref's path is its listing's and its name: no climb up its holders. */
bool reachedByListing(const ArchiveRef& ref)
{
    return ref.parentPath && ref.kind != ArchiveRef::Root && ref.kind != ArchiveRef::Orphan;
}

DvResult<std::shared_ptr<const ReachedPath>> reachedFrom(ArchiveRef& ref, const DvResult<QString>& name)
{
    if (!name)
        return std::unexpected(name.error());
    return ownReached(ref, *name);
}

DvResult<std::shared_ptr<const ReachedPath>> reachedAsText(const DvResult<QString>& path)
{
    if (!path)
        return std::unexpected(path.error());
    return std::make_shared<const ReachedPath>(*path);
}
} // namespace

DvResult<std::shared_ptr<const ReachedPath>> TreeIndex::reachedPath(const FolderAnchors::Frame& in, ArchiveRef& ref)
{
    if (reachedByListing(ref))
        return reachedFrom(ref, displayName(in, ref));
    return reachedAsText(fullPath(in, ref));
}

DvResult<QString> TreeIndex::fullPath(const FolderAnchors::Frame& in, ArchiveRef& ref)
{
    return fullPathNamed(ref, displayName(in, ref));
}

DvResult<QString> TreeIndex::fullPathNamed(ArchiveRef& ref, const DvResult<QString>& name)
{
    if (!name)
        return name;
    if (ref.kind == ArchiveRef::Root)
        return QStringLiteral("Archive");
    if (ref.kind == ArchiveRef::Orphan)
        return ref.archiveId;
    if (ref.parentPath)
        return ownReached(ref, *name)->text();
    if (m_walk) {
        // A walk asks for the paths of ever deeper archives: each holder's is worked out once.
        const auto holderPath = walkPathOf(*m_walk, ref.holder);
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
        auto hr = findHolder(FolderAnchors::nowhere(), h);
        if (!hr)
            return ref.archiveId; // the chain does not reach the root
        auto hn = displayName(FolderAnchors::nowhere(), *hr);
        if (!hn)
            return ref.archiveId;
        names.prepend(*hn);
        h = hr->holder;
    }
    return QStringLiteral("Archive/") + names.join(QLatin1Char('/'));
}
