#pragma once
// A record file named by its full path, as a test names it: read through a frame that found no
// folder, the store's own way for a text from outside.
#include "dvhost/recordfile.h"

#include <QFileInfo>

inline DvResult<QList<ArcRecord>> RecordsAt(const QString& path)
{
    const QFileInfo file(path);
    return RecordFile::readAll(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, file.path()), file.fileName());
}
