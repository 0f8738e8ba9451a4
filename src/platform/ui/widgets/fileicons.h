#pragma once

#include <QIcon>
#include <QString>

/** @brief The small shell icon of a file type or program, as the panes and the tool button show it. */
namespace FileIcons {

/** The icon of a file by its type; ".ico" files show themselves; a program name its executable icon; null when missing. */
QIcon forPath(const QString& path);

/** The icon of a file type by a file name alone: nothing is read, the file need not exist. */
QIcon forName(const QString& fileName);

} // namespace FileIcons
