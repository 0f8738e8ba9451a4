#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace FolderAnchors {
class Frame;
}

/** How well a listed folder suits the writer that wants a name (ChooseMailArcFolderName). */
enum class FolderFit
{
    Refused, ///< another's, or reserved
    Free,    ///< unmarked: the writer may mark it
    Own,     ///< marked as the writer's own
};

/**
 * The name of the folder below parent that a writer takes when it wants one called name: the first
 * of name, name1, name2 … (numbered as entries are) that is neither there nor reserved, or that is a
 * folder (never a link) `takes` does not refuse, given its path and whether its name is reserved.
 * Names are told apart as the file systems a mail archive is read from tell them (FileNameKey): "eml"
 * is the folder "Eml". Where several listed folders share a key (other letter case, composed and
 * decomposed forms, on a target that keeps them apart) each is weighed, and the writer's own wins
 * over a free one. Makes nothing; the caller makes the folder and proves by its mark that it took it.
 */
QString ChooseMailArcFolderName(const QString& parent, const QString& name, const QStringList& reserved,
                                const std::function<FolderFit(const QString& path, bool reserved)>& takes);
/** ChooseMailArcFolderName below the folder of a frame the caller holds, listed and looked at from it. */
QString ChooseMailArcFolderName(const FolderAnchors::Frame& parent, const QString& name, const QStringList& reserved,
                                const std::function<FolderFit(const QString& path, bool reserved)>& takes);
