#pragma once

#include <QTreeView>

/** Draws grid lines between the cells of a report list; a styled item needs its selection colours spelled out. */
inline void ShowGridLines(QTreeView* view)
{
    view->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid "
                                       "#d0d0d0; } QTreeView::item:selected { background: palette(highlight); color: "
                                       "palette(highlighted-text); }"));
}
