/*
 * Builds the main window's menus and toolbar from the tables in CommandTable and later shows or
 * hides their items. install creates the object and walks the menu table once, then fills the
 * toolbar if there is one. Each item is filed by name in shared hashes, which action, menu,
 * command and apply look up, so the table names are the keys that hold everything together. A
 * triggered item only passes its command id to the router.
 */
#include "mainwindow/mainactions.h"

#include "commands/commandrouter.h"
#include "commands/commandtable.h"
#include "commands/enabling.h"
#include "panes/widgets/pb.h"
#include "platform/ui/widgets/twips.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

using namespace Qt::StringLiterals;

MainActions::MainActions(QMainWindow& window, CommandRouter& router)
    : QObject(&window)
    , m_window(window)
    , m_router(router)
{
    setObjectName(u"MainActions"_s);
}

// Files the new action under its name and binds id and arg by value, so items with the same
// command can still differ in their argument.
QAction* MainActions::addItem(QMenu* parent, const QString& name, const QString& caption, CommandId id, int arg,
                              int flags)
{
    QAction* a = nullptr;
    if (parent)
        a = parent->addAction(caption);
    else
        a = m_window.menuBar()->addAction(caption);
    a->setObjectName(name);
    a->setCheckable((flags & CommandTable::Checkable) != 0);
    // Checkable items start out checked, the others unchecked.
    a->setChecked((flags & CommandTable::Checkable) != 0);
    a->setShortcutContext(Qt::WidgetShortcut);
    connect(a, &QAction::triggered, this, [this, id, arg] { m_router.trigger(id, arg); });
    m_actions.insert(name, a);
    m_commands.insert(name, id);
    return a;
}

MainActions* MainActions::install(QMainWindow& window, CommandRouter& router, QToolBar* toolbar)
{
    auto* self = new MainActions(window, router);
    QMenuBar* bar = window.menuBar();
    for (const CommandTable::MenuItem& item : CommandTable::MenuItems()) {
        const QString name = QString::fromUtf16(item.name);
        const QString caption = QString::fromUtf16(item.caption);
        const QString parentName = QString::fromUtf16(item.parent);
        // A submenu must stand in the table before its children: an unknown parent name yields
        // null here, and the item would land in the menu bar itself.
        QMenu* parent = parentName.isEmpty() ? nullptr : self->m_menus.value(parentName);
        self->m_names << name;
        if (item.flags & CommandTable::Submenu) {
            const bool popup = (item.flags & CommandTable::Popup) != 0;
            QMenu* m = nullptr;
            if (popup)
                m = new QMenu(caption, &window);
            else if (parent)
                m = parent->addMenu(caption);
            else
                m = bar->addMenu(caption);
            m->setObjectName(name);
            m->menuAction()->setObjectName(name);
            // The pop-ups never show in the bar; they open only as context menus.
            m->menuAction()->setVisible(!popup);
            self->m_menus.insert(name, m);
            // Filing the menu's own action lets apply hide a whole submenu by name, just like a
            // single item.
            self->m_actions.insert(name, m->menuAction());
            continue;
        }
        self->addItem(parent, name, caption, *item.command, item.arg, item.flags);
    }
    if (toolbar)
        self->InitMainToolbar(*toolbar);
    return self;
}

void MainActions::InitMainToolbar(QToolBar& toolbar)
{
    // The old entries leave the lookups first, so that no name still leads to a button the toolbar
    // no longer shows.
    for (QAction* a : toolbar.actions()) {
        m_actions.remove(a->objectName());
        m_commands.remove(a->objectName());
        m_names.removeAll(a->objectName());
    }
    toolbar.clear();
    PB& pb = PB::instance();
    if (pb.imlToolBarIcons.count() == 0)
        pb.InitImageLists();
    for (const CommandTable::ToolbarEntry& e : CommandTable::ToolbarEntries()) {
        const QString key = QString::fromUtf16(e.key);
        if (e.placeholderWidth > 0) {
            auto* gap = new QWidget(&toolbar);
            gap->setFixedWidth(Twips::toPx(e.placeholderWidth));
            QAction* a = toolbar.addWidget(gap);
            a->setObjectName(key);
            // A gap has no command and is not listed in names(), but a named one can still be
            // shown or hidden by apply.
            if (!key.isEmpty())
                m_actions.insert(key, a);
            continue;
        }
        QAction* a = toolbar.addAction(pb.imlToolBarIcons.icon(QString::fromUtf16(e.image)), QString());
        a->setObjectName(key);
        a->setToolTip(QString::fromUtf16(e.toolTip));
        a->setProperty("imageKey", QString::fromUtf16(e.image));
        const CommandId id = *e.command;
        connect(a, &QAction::triggered, this, [this, id] { m_router.trigger(id); });
        m_actions.insert(key, a);
        m_commands.insert(key, id);
        m_names << key;
    }
}

void MainActions::apply(const VisibilityPlan& plan)
{
    for (const QString& name : plan.names()) {
        const bool visible = plan.state(name) == VisibilityPlan::State::Shown;
        // Actions win over widgets: the window is searched for a child of that name only if no
        // action has it, and a name found nowhere is ignored.
        if (QAction* a = m_actions.value(name))
            a->setVisible(visible);
        else if (QWidget* w = m_window.findChild<QWidget*>(name))
            w->setVisible(visible);
    }
    // An empty linkPicture leaves the button's present icon alone.
    if (!plan.linkPicture.isEmpty())
        if (QAction* link = m_actions.value(u"tbrLink"_s)) {
            link->setIcon(PB::instance().imlToolBarIcons.icon(plan.linkPicture));
            link->setProperty("imageKey", plan.linkPicture);
        }
}
