#pragma once

#include <QIcon>
#include <QString>

/** The small shell icon of a file or program (the callers pass flags 0x101); a null icon for a missing path. */
QIcon GetFileIconPicture(int flags, const QString& path);
