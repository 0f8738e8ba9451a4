#include "dvhost/store.h"

#include "dvhost/dvserver.h"
#include "dvhost/fieldtable.h"
#include "dvhost/storekeys_p.h"
#include "platform/core/chandles.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"
#include "platform/fs/treepath.h"
#include "platform/text/cp1252.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// In a walk from the frame of the folder (FolderAnchors): the same cost at any depth.
bool isDir(const QString& p) { return FolderAnchors::isFolder(p); }

bool exists(const QString& p) { return FolderAnchors::exists(p); }

} // namespace

QString DvStoreText::archiveNotFound(const QString& key)
{
    return QStringLiteral("Archiv nicht gefunden: %1").arg(key);
}
QString DvStoreText::noAccess(const QString& key) { return QStringLiteral("Kein Zugriff auf das Archiv: %1").arg(key); }

// --- lookup

bool DvStore::hasRecordFiles(const QString& folder) const
{
    for (const char* n : {"archive.add", "archive.dat", "archive.dir"})
        if (exists(StorePaths::fileIn(folder, QLatin1String(n))))
            return true;
    return false;
}

std::optional<ArchiveRef> DvStore::rootRef()
{
    if (!isDir(archiveRoot()))
        return std::nullopt;
    ArchiveRef r;
    r.kind = ArchiveRef::Root;
    r.folder = archiveRoot();
    r.archiveId = archiveRoot();
    return r;
}

DvResult<ArchiveRef> DvStore::byFolderKey(const QString& key)
{
    const QString clean = TreePath(key).text();
    if (!clean.startsWith(QLatin1Char('/')))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    std::optional<QString> folder = m_paths.resolvePath(clean);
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
    if (!isDir(*folder))
        return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(key));
    std::optional<ArchiveRef> ref = findHolder(*folder);
    if (!ref) {
        if (m_paths.realRelToRoot(*folder) && hasRecordFiles(*folder)) {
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
    // Asked for by the folder its listing named, the walk's steps in it prove it is the one listed;
    // one the walk did not list (where it starts) is held as the walk finds it now.
    if (m_index.walking() && ref->kind != ArchiveRef::Link && !ref->listed) {
        // Whatever its text names now: a link swapped in resolves elsewhere, and must fail the steps.
        if (const ArchiveRef* holder = m_index.listedHolder(TreePath(ref->archiveId)))
            ref->listed = holder->listed;
        else if (const FileSig id = FolderAnchors::sig(ref->folder); id.exists)
            ref->listed = FileId{id.dev, id.ino};
    }
    return *ref;
}

ArchiveRef DvStore::childRef(const ArchiveRef& parent, const ArcRecord& rec, int pos,
                             const std::shared_ptr<const ReachedPath>& parentFullPath) const
{
    FileSig unused;
    return childRef(parent, rec, pos, parentFullPath, unused);
}

ArchiveRef DvStore::childRef(const ArchiveRef& parent, const ArcRecord& rec, int pos,
                             const std::shared_ptr<const ReachedPath>& parentFullPath, FileSig& seen) const
{
    const QString f = rec.text(ArcTag::Folder).value_or(QString());
    ArchiveRef r;
    r.kind = rec.linkFlag() ? ArchiveRef::Link : ArchiveRef::Record;
    r.archiveId = f;
    r.folder = m_paths.resolvePath(f, seen).value_or(TreePath(f).text());
    r.holder = parent.folder;
    r.pos = pos;
    r.linkName = rec.text(ArcTag::Name).value_or(QString());
    r.parentPath = parentFullPath;
    return r;
}

std::shared_ptr<const FolderAnchors::Frame> DvStore::frameOf(const ArchiveRef& ref)
{
    if (!m_index.walking() || ref.folder.isEmpty())
        return nullptr;
    auto frame = std::make_shared<const FolderAnchors::Frame>(ref.folder, ref.listed);
    return frame->ok() ? frame : nullptr;
}

QList<ArchiveRef> DvStore::children(const ArchiveRef& parent, const std::shared_ptr<const ReachedPath>& parentFullPath)
{
    QList<ArchiveRef> out;
    auto d = m_records.dir(parent.folder);
    if (!d)
        return out;
    int pos = 0;
    for (const ArcRecord& rec : (*d)->records) {
        ++pos;
        if (!StorePaths::namesFolder(rec.text(ArcTag::Folder)))
            continue;
        FileSig seen;
        out.append(childRef(parent, rec, pos, parentFullPath, seen));
        if (m_index.walking()) {
            // What the walk finds there now is what its steps in the folder must find later: seen
            // as the record's text was resolved, where it names the folder as it is spelled.
            if (const FileSig id = seen.exists ? seen : FolderAnchors::sig(out.last().folder); id.exists)
                out.last().listed = FileId{id.dev, id.ino};
        }
        // The walk will ask for the archive by its folder next: its holder is this one.
        if (m_index.walking() && out.last().kind == ArchiveRef::Record) {
            m_index.noteListed(TreePath(out.last().archiveId), out.last());
        }
    }
    return out;
}

DvResult<ArchiveRef> DvStore::byPathKey(const QString& key)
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
        const bool remember = m_index.walking() && anySegment;
        if (remember) {
            const qsizetype last = below.lastIndexOf(QLatin1Char('/'));
            if (const auto* found = m_index.pathFound(below)) {
                std::tie(cur, curPath) = *found;
                anySegment = false;
            } else if (const auto* up = last < 0 ? nullptr : m_index.pathFound(below.left(last))) {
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
            m_index.rememberPath(below, cur, curPath);
    }
    if (cur.kind == ArchiveRef::Link) {
        if (m_rights.classify(cur.folder) == AccessClass::None)
            return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    } else if (m_rights.classify(cur.folder) == AccessClass::None) {
        return fail(DvErr::NoAccess, DvStoreText::noAccess(key));
    }
    return cur;
}

DvResult<ArchiveRef> DvStore::byKey(const QString& key)
{
    // A path of names ("Archive/...") is walked name by name: its whole text is never folded, which
    // for the paths a walk asks about, longer at each level, would cost as much as the depth.
    if (!TreePath::isAbsolute(key))
        return byPathKey(key);
    const TreePath k(key);
    if (!k.isRoot()) {
        if (m_paths.resolvePath(k.text()))
            return byFolderKey(k.text());
        if (m_index.indexes(k))
            return byFolderKey(k.text());
    }
    return byPathKey(k.text());
}

DvResult<std::optional<ArcRecord>> DvStore::currentRecord(ArchiveRef& ref)
{
    switch (ref.kind) {
    case ArchiveRef::Root:
        if (!isDir(ref.folder))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
        return std::optional<ArcRecord>{};
    case ArchiveRef::Orphan:
        if (!isDir(ref.folder) || !hasRecordFiles(ref.folder))
            return fail(DvErr::ArchiveNotFound, DvStoreText::archiveNotFound(ref.archiveId));
        return std::optional<ArcRecord>{};
    case ArchiveRef::Record:
    case ArchiveRef::Link: break;
    }
    auto d = m_records.dir(ref.holder);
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

DvResult<QString> DvStore::displayName(ArchiveRef& ref)
{
    auto rec = currentRecord(ref);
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

DvResult<std::shared_ptr<const ReachedPath>> DvStore::reachedPath(ArchiveRef& ref)
{
    if (ref.parentPath && ref.kind != ArchiveRef::Root && ref.kind != ArchiveRef::Orphan) {
        auto name = displayName(ref);
        if (!name)
            return std::unexpected(name.error());
        return ownReached(ref, *name);
    }
    auto path = fullPath(ref);
    if (!path)
        return std::unexpected(path.error());
    return std::make_shared<const ReachedPath>(*path);
}

DvResult<QString> DvStore::fullPath(ArchiveRef& ref)
{
    auto name = displayName(ref);
    if (!name)
        return name;
    if (ref.kind == ArchiveRef::Root)
        return QStringLiteral("Archive");
    if (ref.kind == ArchiveRef::Orphan)
        return ref.archiveId;
    if (ref.parentPath)
        return ownReached(ref, *name)->text();
    if (m_index.walking()) {
        // A walk asks for the paths of ever deeper archives: each holder's is worked out once.
        const auto holderPath = m_index.walkPathOf(ref.holder);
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
