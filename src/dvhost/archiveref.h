#pragma once

#include "platform/fs/realpath.h"

#include <QString>

#include <optional>

/** How an archive object was reached. */
struct ArchiveRef
{
    enum Kind
    {
        Root,
        Record,
        Link,
        Orphan
    };
    Kind kind = Record;
    QString folder;                    // on-disk folder (the target's for links)
    QString archiveId;                 // tag-3 text of its record
    QString holder;                    // folder whose archive.dir holds the record
    int pos = 0;                       // record position hint in the holder
    QString linkName;                  // the record's display name when reached (re-finds link records)
    std::optional<QString> parentPath; // FullPath of the holder as reached
    /**
     * The folder's identity when a walk's listing named it. Every later step in it (lock, reads,
     * removals, deferred ones too) proves the folder is still that one, or fails naming it.
     */
    std::optional<FileId> listed;
};
