#pragma once

#include "dvhost/dvitem.h"
#include "platform/fs/filesig.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

/**
 * @brief Ours: an entry as a move read it (EntryAsRead), its index record's bytes and the signature
 * of each of its files; DeleteEntryAsRead deletes the entry only while it still is that.
 */
struct DvEntryAsRead
{
    QByteArray record; ///< empty: the entry had no index record
    struct File
    {
        QString path;      ///< as the entry reads it
        QByteArray inLock; ///< its name when it lies in the entry's own folder: looked at through the lock
        FileSig sig;
    };
    QList<File> files; ///< data file, raw body, attachments
};

/**
 * What the handle read of the entry, taken before anything else of it is read where it is not read
 * yet: its record as the handle read it, the data file as it was loaded, the other files as they are
 * now. A change after that shows in DeleteEntryAsRead.
 */
[[nodiscard]] DvResult<DvEntryAsRead> EntryAsRead(const DvItem& item);

/**
 * DvItem::Delete, but only while the entry still is what asRead says, proved under the folder's lock
 * at the moment of the delete: a record or file changed since fails with ItemChanged and leaves the
 * entry whole.
 */
[[nodiscard]] DvResult<void> DeleteEntryAsRead(DvItem& item, const DvEntryAsRead& asRead);
