#pragma once
// Entries NewItem does not make, written into an archive the way the server or other software
// stores them: kinds outside 1–12, records without index.
#include "dvhost/arcrecord.h"
#include "dvhost/datafile.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvserver.h"
#include "dvhost/indexrecord.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "platform/text/cp1252.h"
#include "record_files.h"

#include <QFile>
#include <QMap>

/**
 * Edits the live index record of the entry in place, as another process patching archive.dat does:
 * no server's caches are told. False when there is no such record or it cannot be written.
 */
template <typename Edit>
inline bool PatchStoredRecord(const DvArchive& archive, qint64 recordNumber, Edit edit)
{
    const QString dat = StorePaths::fileIn(
        FolderAnchors::Frame(FolderAnchors::Frame::noFolder, archive.ArchiveID().value_or(QString())),
        QStringLiteral("archive.dat"));
    auto records = RecordsAt(dat);
    if (!records)
        return false;
    for (int i = 0; i < records->size(); ++i) {
        ArcRecord& r = (*records)[i];
        if (!IndexView(r).isLive() || IndexView(r).number() != quint32(recordNumber))
            continue;
        edit(r);
        return RecordFile::write(dat, i + 1, r).has_value();
    }
    return false;
}

/** Sets the kind byte of the entry's index record (0 and 13 … 255 are kinds NewItem refuses). */
inline bool SetStoredKind(const DvServer& server, const DvArchive& archive, qint64 recordNumber, quint8 kind)
{
    const bool written = PatchStoredRecord(archive, recordNumber, [&](ArcRecord& r) { IndexEditor(r).setKind(kind); });
    server.InvalidateAll();
    return written;
}

/**
 * Appends a record without index, as software other than this store writes them, naming the data
 * file fileName in the archive's folder; that file is written with the kind (16 bits there) and
 * the fields. Returns the entry's record number, 0 when something could not be written.
 */
inline qint64 AddRecordWithoutIndex(const DvServer& server, const DvArchive& archive, quint16 kind,
                                    const QMap<quint32, DvValue>& fields, const QString& fileName)
{
    const QString folder = archive.ArchiveID().value_or(QString());
    EntryData data;
    data.kind = kind;
    data.generation = 1;
    data.fields = fields;
    const QString path = folder + QLatin1Char('/') + fileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data.serialize()) < 0)
        return 0;
    file.close();
    ArcRecord record;
    if (!record.setEntries({{ArcTag::Folder, Cp1252::encode(path)}}))
        return 0;
    auto pos = RecordFile::append(
        StorePaths::fileIn(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), QStringLiteral("archive.dat")),
        record);
    server.InvalidateAll();
    return pos ? qint64(EntryIdx::ForeignNumberBase) + *pos : 0;
}

/** Sets status bits in the entry's index record in place, as another process patching archive.dat does. */
inline bool SetStoredStatusBits(const DvArchive& archive, qint64 recordNumber, qint32 bits)
{
    return PatchStoredRecord(archive, recordNumber,
                             [&](ArcRecord& r) { IndexEditor(r).setStatus(IndexView(r).status() | bits); });
}
