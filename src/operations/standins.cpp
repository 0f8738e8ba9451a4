#include "operations/standins.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/standins.h"
#include "dvhost/arcrecord.h"
#include "dvhost/dvserver.h"
#include "dvhost/recordfile.h"
#include "platform/core/errorlogport.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

QString recordMissing(const QString& folder) { return u"Record für "_s + folder + u" in archive.dir nicht gefunden"_s; }

/** The record naming `folder` in holder's archive.dir, preferring one with the display name. */
bool findRecord(DvServer& server, const QString& holder, const QString& folder, const QString& name, int& number,
                ArcRecord& record)
{
    number = 0;
    if (RecordFile::FindArcDirRecord(server, holder, number, record, false, folder, name))
        return true;
    number = 0;
    return RecordFile::FindArcDirRecord(server, holder, number, record, false, folder);
}

} // namespace

namespace standin {

void CreateArchiveLink(DvServer& server, const QString& linkId, const QString& receiverId, const QString& parentId,
                       const QString& displayName)
{
    int linkNumber = 0;
    ArcRecord linkRecord;
    const bool linkFound = findRecord(server, parentId, linkId, displayName, linkNumber, linkRecord);
    auto receiver = server.GetArchive(receiverId);
    if (!receiver)
        return;
    auto temp = receiver->CreateSubArchive(u"$$MOXDESK$$"_s);
    if (!temp)
        return;
    const QString tempFolder = temp->ArchiveID().value_or(QString());
    int tempNumber = 0;
    ArcRecord tempRecord;
    const bool tempFound = findRecord(server, receiverId, tempFolder, u"$$MOXDESK$$"_s, tempNumber, tempRecord);
    if (!linkFound || !tempFound) {
        WriteErrorLog(recordMissing(linkFound ? tempFolder : linkId), 0, u"MoxDesk Error"_s, 0);
        (void)temp->Delete();
        return;
    }
    ArcRecord copy = linkRecord;
    // A name too long for the record makes no link rather than one under the source's name.
    if (!RecordFile::SetArcDirRecordName(copy, displayName)
        || RecordFile::WriteArcDirRecord(server, receiverId, tempNumber, copy, false, false, true)
               != ArcDirWrite::Written) {
        (void)temp->Delete();
        return;
    }
    // The temporary folder is ours and lies directly below the receiver; nothing else names it now.
    if (IsBelowPath(tempFolder, receiverId, false, false))
        QDir(tempFolder).removeRecursively();
    server.Invalidate(receiverId);
    AppContext::current().op.OpArchiveCount++;
}

void CopyArcDirRecord(DvServer& server, const QString& sourceId, const QString& copyId)
{
    auto source = server.GetArchive(sourceId);
    auto copy = server.GetArchive(copyId);
    if (!source || !copy)
        return;
    auto sourceParent = source->Parent();
    auto copyParent = copy->Parent();
    if (!sourceParent || !copyParent)
        return;
    const QString sourceHolder = sourceParent->ArchiveID().value_or(QString());
    const QString copyHolder = copyParent->ArchiveID().value_or(QString());
    int sourceNumber = 0, copyNumber = 0;
    ArcRecord sourceRecord, copyRecord;
    if (!RecordFile::FindArcDirRecord(server, sourceHolder, sourceNumber, sourceRecord, false, sourceId)) {
        WriteErrorLog(recordMissing(sourceId), 0, u"MoxDesk Error"_s, 0);
        return;
    }
    if (!RecordFile::FindArcDirRecord(server, copyHolder, copyNumber, copyRecord, false, copyId))
        return;
    RecordFile::CopyArcDirRecordData(sourceRecord, copyRecord);
    (void)RecordFile::WriteArcDirRecord(server, copyHolder, copyNumber, copyRecord, false, false, false);
}

void DeleteArchiveLink(DvServer& server, const QString& linkId, const QString& holderId, const QString& displayName)
{
    int number = 0;
    ArcRecord record;
    // Only a link record: the archive's own record under the same folder must never go here.
    if (!findRecord(server, holderId, linkId, displayName, number, record) || !record.linkFlag()) {
        WriteErrorLog(recordMissing(linkId), 0, u"MoxDesk Error"_s, 0);
        return;
    }
    if (const ArcDirDelete r = RecordFile::DeleteArcDirRecords(server, holderId, number, false);
        r != ArcDirDelete::Removed)
        WriteErrorLog(QString(u"Fehler beim Löschen der Verknüpfung \""_s + displayName + u'"'), int(r),
                      u"MoxDesk Error"_s, 0);
    server.Invalidate(holderId);
}

void RefreshActiveView() { record().calls << u"RefreshActiveView()"_s; }
void UpdateLeftPane() { record().calls << u"UpdateLeftPane()"_s; }
void UpdateRightPane() { record().calls << u"UpdateRightPane()"_s; }

} // namespace standin
