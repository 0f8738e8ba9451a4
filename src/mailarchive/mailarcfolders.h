#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace FolderAnchors {
class Frame;
}

/**
 * The name of the folder below parent that a writer takes when it wants one called name: the first
 * of name, name1, name2 … (numbered as entries are) that is neither there nor reserved, or that is a
 * folder (never a link) `takes` accepts, given its path and whether its name is reserved. Names are
 * told apart as the file systems a mail archive is read from tell them (FileNameKey): "eml" is the
 * folder "Eml". Makes nothing; the caller makes the folder and proves by its mark that it took it.
 */
QString ChooseMailArcFolderName(const QString& parent, const QString& name, const QStringList& reserved,
                                const std::function<bool(const QString& path, bool reserved)>& takes,
                                const FolderAnchors::Frame* at = nullptr);
