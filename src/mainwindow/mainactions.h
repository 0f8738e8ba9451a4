#pragma once

#include "commands/commandid.h"

#include <QHash>
#include <QObject>
#include <QString>

class CommandRouter;
class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class VisibilityPlan;

/**
 * @brief The main window's commands as actions: the menu bar, the three pop-up menus and the
 * main toolbar, each action created once and named as the program names the item.
 *
 * Every action triggers its command through the router; items of one procedure share its
 * command id. No action has a shortcut: keys are decoded in the pane lists.
 */
class MainActions : public QObject
{
    Q_OBJECT
public:
    /**
     * Builds the menu tree into @p window's menu bar and, when @p toolbar is given, fills it with
     * the 29 toolbar entries. The actions live as long as @p window.
     */
    static MainActions* install(QMainWindow& window, CommandRouter& router, QToolBar* toolbar = nullptr);

    /** A menu item, a submenu's entry or a toolbar button by name ("MnCopy", "MnMailArcOp", "tbrCopy"). */
    QAction* action(const QString& name) const { return m_actions.value(name); }
    /** A submenu or pop-up by name ("MnFile", "MnCxMOXItem"). */
    QMenu* menu(const QString& name) const { return m_menus.value(name); }
    /** The command an item triggers. */
    CommandId command(const QString& name) const { return m_commands.value(name, CommandId::Count_); }
    const QStringList& names() const { return m_names; }

    /** Shows and hides the items a plan names; buttons of the window by object name; the link picture. */
    void apply(const VisibilityPlan& plan);

    /** Rebuilds the toolbar entries (InitMainToolbar). */
    void InitMainToolbar(QToolBar& toolbar);

private:
    MainActions(QMainWindow& window, CommandRouter& router);
    QAction* addItem(QMenu* parent, const QString& name, const QString& caption, CommandId id, int arg, int flags);

    QMainWindow& m_window;
    CommandRouter& m_router;
    QHash<QString, QAction*> m_actions;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, CommandId> m_commands;
    QStringList m_names;
};
