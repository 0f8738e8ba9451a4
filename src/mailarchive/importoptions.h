#pragma once

#include <QString>
#include <QtGlobal>

// The dialog variables of the imports into archives, held by the context (AppContext::options);
// InitDefaultOptions gives them their start values.

/** Import into archives. */
struct ImportOptions
{
    bool FSCopyOnlyDirs = false;
    bool FSOrgDirNames = true;
    bool FSOverwriteFiles = false;
    bool ExtFileList = false;
    bool ExtOrgDate = true;
    bool ExtDocPath = false;
    bool ExtMarkRead = true;
    qint32 ExtCopyMode = 0; ///< 0 copy, 1 move
    QString LinkPrefix;     ///< the link-name pattern
    QString LinkRoot;       ///< replaces the folder part of link targets when not empty
};
