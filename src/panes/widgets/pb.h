#pragma once

#include "platform/ui/widgets/imagelist.h"

#include <QHash>
#include <QIcon>
#include <QString>

/**
 * @brief The named pictures of the program and the four image lists of the panes.
 *
 * Pictures come from the installed Adwaita theme by their freedesktop names where one fits and
 * are drawn here otherwise. Created on first use, lives as long as the program.
 */
class PB
{
public:
    static PB& instance();

    /** A named picture ("IconFolderClosed", "AArchive" …); never null. */
    QIcon picture(const QString& name);

    ImageList imlToolBarIcons;
    ImageList MOXSmallArchiveIcons;
    ImageList FSSmallIcons;
    ImageList ColIcons;

    /** Fills imlToolBarIcons and MOXSmallArchiveIcons in their fixed order, then the other two. */
    void InitImageLists();
    void InitFSImages();
    void InitSortArrowImages();

private:
    PB();
    QHash<QString, QIcon> m_pictures;
};
