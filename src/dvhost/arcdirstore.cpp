// archive.dir maintenance below the object API, shared by the record patchers.
#include "dvhost/dvserver.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/realpath.h"
#include "platform/text/cp1252.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
QString folderOf(const QString& path, bool ownFolder)
{
    return QFileInfo(RecordFile::arcDirPath(path, ownFolder)).path();
}

/** The folder whose archive.dir is meant, resolved on disk; the session must be allowed to write it. */
std::optional<QString> writableFolder(DvServer& server, const QString& path, bool ownFolder)
{
    auto store = server.store();
    if (!store)
        return std::nullopt;
    auto folder = store->paths().resolvePath(FolderAnchors::nowhere(), folderOf(path, ownFolder));
    if (!folder || !store->rights().mayChangeStructure(*folder))
        return std::nullopt;
    return folder;
}

/** Copies archive.dir to archivedir.bak; a missing archive.dir has no backup and no record to change. */
bool backup(DvStore& store, const FolderLock& lock)
{
    const QString dir = StorePaths::fileIn(lock.frame(), u"archive.dir"_s);
    auto bytes = store.records().entryRoot()->readAll(lock.frame(), dir);
    if (!bytes || !*bytes)
        return false;
    return StorePaths::writeFile(lock, u"archivedir.bak"_s, **bytes, store.paths().realDorvanRoot()).has_value();
}
} // namespace

bool RecordFile::FindArcDirRecord(DvServer& server, const QString& path, int& recordNumber, ArcRecord& record,
                                  bool ownFolder, const QString& entryFolder, const std::optional<QString>& displayName,
                                  bool outside)
{
    const int start = recordNumber == 0 ? 1 : recordNumber;
    recordNumber = -1;
    if (!server.GetArchive(path))
        return false;
    auto store = server.store();
    auto folder = store->paths().resolvePath(FolderAnchors::nowhere(), folderOf(path, ownFolder));
    if (!folder)
        return false;
    // Through the folder opened once, and only where it lies in the tree.
    const FolderAnchors::Frame held(*folder);
    if (!store->paths().inArchiveTree(held))
        return false;
    auto recs = readAll(held, u"archive.dir"_s);
    if (!recs)
        return false;
    for (int n = start; n >= 1 && n <= recs->size(); ++n) {
        const ArcRecord& rec = (*recs)[n - 1];
        const auto entry = rec.text(ArcTag::Folder);
        if (!entry)
            return false; // a record without a folder entry ends the search
        bool match;
        if (outside)
            match = !RealPath::isBelow(*entry, path); // "x/../y" and links lie where they lead
        else if (ownFolder)
            match = StorePaths::samePath(*entry, path);
        else
            match = StorePaths::samePath(*entry, entryFolder);
        if (match && displayName) {
            const auto name = rec.text(ArcTag::Name);
            if (!name)
                return false;
            match = *name == *displayName;
        }
        if (match) {
            recordNumber = n;
            record = rec;
            return true;
        }
    }
    return false;
}

ArcDirWrite RecordFile::WriteArcDirRecord(DvServer& server, const QString& path, int recordNumber,
                                          const ArcRecord& record, bool ownFolder, bool alsoArchiveAdd,
                                          bool setLinkFlag)
{
    using enum ArcDirWrite;
    ArcRecord work = record;
    if (!server.GetArchive(path))
        return NoArchive;
    if (recordNumber <= 0)
        return BadRecordNumber;
    const auto folder = writableFolder(server, path, ownFolder);
    if (!folder)
        return NoArchive;
    auto lock = FolderLock::acquire(*folder);
    if (!lock)
        return DirNotWritable;
    const auto store = server.store();
    if (!backup(*store, **lock))
        return BackupFailed;
    const QString file = StorePaths::fileIn((*lock)->frame(), u"archive.dir"_s);
    auto recs = readAll((*lock)->frame(), u"archive.dir"_s);
    if (!recs)
        return DirNotWritable;
    if (recordNumber > recs->size() + 1)
        return NoArchive;
    if (setLinkFlag)
        work.setLinkFlag(true);
    if (recordNumber == recs->size() + 1)
        recs->append(work);
    else
        (*recs)[recordNumber - 1] = work;
    const bool written =
        replace(**lock, QFileInfo(file).fileName(), *recs, store->paths().realDorvanRoot()).has_value();
    server.Invalidate(*folder);
    if (!written)
        return DirNotWritable;
    if (alsoArchiveAdd) {
        // The buffer becomes record 1; records behind it stay.
        auto own = store->paths().resolvePath(FolderAnchors::nowhere(), path);
        if (!own || !store->rights().mayChangeStructure(*own))
            return AddNotWritable;
        // The archive's own folder lock guards its high-water mark against a save there. Taken after
        // the parent's is let go: a save of the archive's properties locks the two the other way round.
        std::unique_ptr<FolderLock> ownLock;
        // Its own folder is the one locked only by identity: two folders may differ in case alone.
        if (const std::optional<FileId> ownId = FileId::of(*own); !ownId || *ownId != (*lock)->id()) {
            lock->reset();
            auto locked = FolderLock::acquire(*own);
            if (!locked)
                return AddNotWritable;
            ownLock = std::move(*locked);
        }
        const FolderLock& ownHeld = ownLock ? *ownLock : **lock;
        const QString addFile = StorePaths::fileIn(ownHeld.frame(), u"archive.add"_s);
        auto add = readAll(ownHeld.frame(), u"archive.add"_s);
        if (!add)
            return AddNotWritable;
        // The record-number high-water mark lives in archive.add only: a copied record never lowers it.
        ArcRecord first = work;
        if (add->isEmpty()) {
            add->append(first);
        } else {
            first.setHighWater(qMax(first.highWater(), add->first().highWater()));
            add->first() = first;
        }
        if (!replace(ownHeld, QFileInfo(addFile).fileName(), *add, store->paths().realDorvanRoot()))
            return AddNotWritable;
        server.Invalidate(*own);
    }
    return Written;
}

ArcDirDelete RecordFile::DeleteArcDirRecords(DvServer& server, const QString& path, int recordNumber, bool ownFolder)
{
    return DeleteArcDirRecordSet(server, path, {recordNumber}, ownFolder);
}

ArcDirDelete RecordFile::DeleteArcDirRecordSet(DvServer& server, const QString& path, QList<int> recordNumbers,
                                               bool ownFolder)
{
    using enum ArcDirDelete;
    if (!server.GetArchive(path))
        return NoArchive;
    if (recordNumbers.isEmpty())
        return BadRecordNumber;
    std::sort(recordNumbers.begin(), recordNumbers.end());
    recordNumbers.erase(std::unique(recordNumbers.begin(), recordNumbers.end()), recordNumbers.end());
    if (recordNumbers.first() <= 0)
        return BadRecordNumber;
    const auto folder = writableFolder(server, path, ownFolder);
    if (!folder)
        return NoArchive;
    auto lock = FolderLock::acquire(*folder);
    if (!lock)
        return BackupFailed;
    const auto store = server.store();
    if (!backup(*store, **lock))
        return BackupFailed;
    const QString file = StorePaths::fileIn((*lock)->frame(), u"archive.dir"_s);
    // The new content goes to archive.qvw and replaces archive.dir in one rename; on failure the
    // old file stays. The writer makes archive.qvw afresh (whatever had that name goes first, a
    // link is never written through) and never leaves it behind.
    const QString qvw = *folder + u"/archive.qvw"_s;
    if (QFileInfo qi(qvw); qi.isDir() && !qi.isSymLink())
        return BackupFailed; // no temporary file can be made there
    auto recs = readAll((*lock)->frame(), u"archive.dir"_s);
    if (!recs)
        return BackupUnreadable;
    if (recordNumbers.last() > recs->size())
        return BadRecordNumber; // no such record: nothing to remove
    // From the highest number down, so the lower numbers stay valid.
    for (auto n = recordNumbers.crbegin(); n != recordNumbers.crend(); ++n)
        recs->removeAt(*n - 1);
    const bool ok =
        replace(**lock, QFileInfo(file).fileName(), *recs, store->paths().realDorvanRoot(), u"archive.qvw"_s)
            .has_value();
    server.Invalidate(*folder);
    return ok ? Removed : RewriteFailed;
}

bool RecordFile::SetArcDirRecordName(ArcRecord& record, const QString& name)
{
    auto list = record.entries();
    if (!list)
        return false;
    for (ArcRecord::Entry& e : *list)
        if (e.tag == ArcTag::Name) {
            e.text = Cp1252::encode(name);
            return record.setEntries(*list);
        }
    return false;
}

void RecordFile::CopyArcDirRecordData(const ArcRecord& source, ArcRecord& target)
{
    std::memcpy(target.bytes().data(), source.bytes().constData(), ArcRecord::StringStart);
    int endS = source.listEnd(), endT = target.listEnd();
    if (endS < 0)
        endS = ArcRecord::StringEnd;
    if (endT < 0)
        endT = ArcRecord::StringEnd;
    const int from = qMax(endS, endT);
    std::memcpy(target.bytes().data() + from, source.bytes().constData() + from, size_t(ArcRecord::Size - from));
}

bool RecordFile::UpdateArcDirRecord(DvServer& server, const QString& parentFolder, const QString& entryFolder,
                                    const QString& oldName, const QString& newName)
{
    int n = 0;
    ArcRecord rec;
    if (!FindArcDirRecord(server, parentFolder, n, rec, false, entryFolder, oldName, false)) {
        WriteErrorLog(QString(u"Record für "_s + parentFolder + u" in archive.dir nicht gefunden"_s), 0,
                      u"MoxDesk Error"_s);
        return false;
    }
    if (!SetArcDirRecordName(rec, newName))
        return false;
    return WriteArcDirRecord(server, parentFolder, n, rec, false, false, false) == ArcDirWrite::Written;
}
