/*
 * Checks the menus and the toolbar that `MainActions::install` builds on a bare `QMainWindow`, and
 * the commands their items send. An observer on the router records what arrives in `routed`, so no
 * command procedures have to be connected. The tests look up items by name, trigger them and
 * compare the record; the menu test takes its expectations from the command table, the others from
 * lists written out here.
 */
#include "commands/commandrouter.h"
#include "commands/commandtable.h"
#include "common/appcontext.h"
#include "mainwindow/mainactions.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>
#include <gtest/gtest.h>

#include "qstring_print.h"

namespace {

using C = CommandId;

// One recorded call. The defaulted comparison lets whole vectors be compared, so an extra or a
// missing call fails as well as a wrong one.
struct Routed
{
    C id;
    int arg;
    bool operator==(const Routed&) const = default;
};

// Builds a fresh window, router and set of actions for each test, so check marks toggled by one
// test don't reach another.
class MainActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before any item can be triggered. It captures `this`, so the record lands in
        // the fixture's own vector.
        router.setObserver([this](C id, int arg) { routed.push_back({id, arg}); });
        toolbar = window.addToolBar(QStringLiteral("MainToolbar"));
        // The toolbar has to exist first, because `install` receives it and fills it.
        actions = MainActions::install(window, router, toolbar);
    }

    /** Triggers an item and gives what reached the router. */
    std::vector<Routed> trigger(const QString& name)
    {
        // Cleared first, so the returned list holds just the calls of this trigger.
        routed.clear();
        QAction* a = actions->action(name);
        // `EXPECT` is used because gtest's fatal assertions work only in functions returning void.
        // An unknown name therefore reports a failure and gives an empty list instead of
        // dereferencing null.
        EXPECT_NE(a, nullptr) << name.toStdString();
        if (a)
            a->trigger();
        return routed;
    }

    // Not passed to the router or to `MainActions`, yet setting `Busy` on it stops the routing.
    // Declared first, it is destroyed last, after the router and the window that depend on its
    // state.
    AppContext ctx;
    QMainWindow window;
    CommandRouter router;
    QToolBar* toolbar = nullptr;
    MainActions* actions = nullptr;
    std::vector<Routed> routed;
};

// Compares the installed menus with the command table, entry by entry, then checks selected
// captions and the nesting of the submenus.
TEST_F(MainActionsTest, MenuTreeWithCaptionsAndStates)
{
    // The bar: nine entries in order; the three pop-ups are not in it.
    QStringList bar;
    // Hidden entries are skipped, so a pop-up that became visible in the bar would show up here as
    // an extra name.
    for (QAction* a : window.menuBar()->actions())
        if (a->isVisible())
            bar << a->text();
    EXPECT_EQ(bar, (QStringList{"Datei", "Bearbeiten", "Dokumentation", "Statistik", "Extras", "Filter",
                                "Einstellungen", "Ansicht", "?"}));
    for (const char* popup : {"MnCxMOXItem", "MnCxFSItem", "MnCxTab"})
        EXPECT_FALSE(actions->menu(popup)->menuAction()->isVisible()) << popup;

    int items = 0;
    for (const CommandTable::MenuItem& item : CommandTable::MenuItems()) {
        const QString name = QString::fromUtf16(item.name);
        SCOPED_TRACE(name.toStdString());
        QAction* a = actions->action(name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->objectName(), name);
        // A submenu row has a title but sends no command. It is left out before the count and
        // before `item.command` is dereferenced further down.
        if (item.flags & CommandTable::Submenu) {
            EXPECT_EQ(actions->menu(name)->title(), QString::fromUtf16(item.caption));
            continue;
        }
        ++items;
        EXPECT_EQ(a->text(), QString::fromUtf16(item.caption));
        EXPECT_TRUE(a->shortcut().isEmpty());
        // Read before the item is triggered, since triggering a checkable action toggles its check
        // mark. Just these two items start out checked.
        EXPECT_EQ(a->isChecked(), name == "MnEnTabs" || name == "MnCxDispMode");
        // Routing completeness: the item reaches its command with its argument.
        EXPECT_EQ(trigger(name), (std::vector<Routed>{{*item.command, item.arg}}));
    }
    EXPECT_EQ(items, 103); // 3 + 25 + 7 + 2 + 16 + 2 + 3 + 4 in the bar, 23 + 12 + 6 in the pop-ups
    // Captions with their trailing blank, the parents of nested items.
    EXPECT_EQ(actions->action("MnShowIndex")->text(), "Inhalts&verzeichnis anzeigen ");
    EXPECT_EQ(actions->action("MnCxReminder")->text(), "&Notifier ");
    EXPECT_TRUE(actions->menu("MnCOntMngmt")->actions().contains(actions->action("MnMakeFolderIndex")));
    // A submenu is found in its parent through its own action, so this and the line before trace
    // `MnMakeFolderIndex` through `MnCOntMngmt` into `MnMailArcOp`.
    EXPECT_TRUE(actions->menu("MnMailArcOp")->actions().contains(actions->action("MnCOntMngmt")));
    EXPECT_TRUE(actions->menu("MnExtras")->actions().contains(actions->action("MnChangeServer")));
    EXPECT_EQ(actions->menu("MnCxTab")->actions().size(), 6);
}

// Fixes which menu, pop-up and toolbar items lead to the same command, and that a busy window
// blocks them.
TEST_F(MainActionsTest, ItemsOfOneProcedureShareItsCommand)
{
    // Similar names don't imply the same command: `MnChgItemProp` and `MnCxChgItemProp` differ, as
    // do `MnRefresh` and `tbrRefresh`. `SaveViewToTab` is shared by three items, but two of them
    // pass 1 as argument.
    const struct
    {
        const char* item;
        Routed expected;
    } rows[] = {
        {"MnCopy", {C::CopySelection, 0}},
        {"MnCxCopy", {C::CopySelection, 0}},
        {"tbrCopy", {C::CopySelection, 0}},
        {"MnNewArc", {C::CreateNewArchiveOrDir, 0}},
        {"MnNewDir", {C::CreateNewArchiveOrDir, 0}},
        {"tbrCreate", {C::CreateNewArchiveOrDir, 0}},
        {"MnProperties", {C::ReadItemProperties, 0}},
        {"MnCxProp", {C::ReadItemProperties, 0}},
        {"tbrProperties", {C::ReadItemProperties, 0}},
        {"MnChgItemProp", {C::ShowChangeItemProps, 0}},
        {"MnCxChgItemProp", {C::CxChangeItemProps, 0}},
        {"MnCxSaveViewToTab", {C::SaveViewToTab, 0}},
        {"MnMOXCxAddTab", {C::SaveViewToTab, 1}},
        {"MnCxFSAddTab", {C::SaveViewToTab, 1}},
        {"MnCxFsAddMailArcToMOX", {C::MailArcToMOXCopyDialog, 0}},
        {"MnCxFSArcMailInMOX", {C::MailArcToMOXCopyDialog, 0}},
        {"MnMailArcToMox", {C::MailArcToMOXCopyDialog, 0}},
        {"MnCxFsRename", {C::FSLabelEdit, 0}},
        {"MnOptions", {C::ShowOptions, 0}},
        {"tbrOptions", {C::ShowOptions, 0}},
        {"MnRefresh", {C::RefreshWindow, 0}},
        {"tbrRefresh", {C::RefreshFromToolbar, 0}},
        {"MnArcTree", {C::CxArcTreeDialog, 0}},
        {"MnCxArcTree", {C::CxArcTreeDialog, 0}},
        {"MnMakeAna", {C::MakeSystemDoc, 0}},
        {"MnDocCurObj", {C::MakeMarkedDoc, 0}},
        {"tbrNotePad", {C::CreateNewTextFile, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.item);
        EXPECT_EQ(trigger(QString::fromLatin1(r.item)), std::vector<Routed>{r.expected});
    }
    // Nothing reaches the router while the window is busy.
    ctx.op.Busy = true;
    // `trigger()` also checks that the item exists, so an empty result here means the command was
    // held back, not that the name was unknown.
    EXPECT_TRUE(trigger("MnCopy").empty());
    EXPECT_TRUE(trigger("tbrDelete").empty());
}

// Compares the toolbar with a fixed list by position, covering names, pictures, tooltips and the
// width of the gaps.
TEST_F(MainActionsTest, ToolbarEntriesInOrder)
{
    struct Entry
    {
        const char* key;
        const char* image;
        const char* tip;
    };
    const Entry expected[] = {
        {"", "", ""},
        {"tbrSave", "Save", "Einstellungen speichern"},
        {"", "", ""},
        {"tbrCreate", "NewFolder", "Neues Archiv oder Verzeichnis anlegen [F7]"},
        {"tbrCopy", "Copy", "Kopieren [F5]"},
        {"tbrMove", "Cut", "Verschieben [F6]"},
        {"tbrDelete", "Delete", "Löschen [F8]"},
        {"", "", ""},
        {"tbrLink", "Link", "Links anlegen"},
        {"tbrAddrExp", "AddrExp", "Adressen exportieren"},
        {"tbrAddrImp", "AddrImp", "Adressen importieren"},
        {"tph1", "", ""},
        {"tbrIndex", "Index", "Inhaltsverzeichnis Verzeichnisbaum erstellen"},
        {"tbrFolderIndex", "FolderIndex", "Inhaltsverzeichnis aktuelles Verzeichnis erstellen"},
        {"tbrDspIndex", "DspIndex", "Inhaltsverzeichnis anzeigen [F9]"},
        {"", "", ""},
        {"tbrShowArchiveTree", "ArchiveTree", "Archive-Struktur"},
        {"tbrProperties", "Properties", "Objekt-Eigenschaften [F11]"},
        {"tbrStatCurObj", "ObjStat", "Objekt-Statistik"},
        {"tbrDocCurObj", "ObjDoc", "Objekt-Dokumentation"},
        {"tbrUserHome", "UserHome", "Schnellzugriff auf Benutzerarchive [F12]"},
        {"", "", ""},
        {"tbrRefresh", "Refresh", "Anzeige aktualisieren [Ctrl+R]"},
        {"", "", ""},
        {"tbrErrLog", "Warning", "Fehlerprotokoll anzeigen"},
        {"tbrFilter", "Filter", "Filter"},
        {"tbrOptions", "Options", "Einstellungen"},
        {"", "", ""},
        {"tbrNotePad", "NotePad", "Notepad"},
    };
    const QList<QAction*> bar = toolbar->actions();
    // Asserted because the loop indexes both lists up to 29; a shorter toolbar would otherwise be
    // read past its end.
    ASSERT_EQ(bar.size(), 29);
    for (int i = 0; i < 29; ++i) {
        const Entry& e = expected[i];
        SCOPED_TRACE(i + 1);
        QAction* a = bar[i];
        EXPECT_EQ(a->objectName(), e.key);
        // Decided by the missing picture, not by the missing key: `tph1` has a name but is still a
        // gap, and is checked for its width like the unnamed ones.
        const bool gap = QString::fromLatin1(e.image).isEmpty();
        if (gap) {
            QWidget* w = toolbar->widgetForAction(a);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->width(), i == 0 ? 5 : 10); // 75 and 150 twips at 96 dpi
            continue;
        }
        EXPECT_EQ(a->property("imageKey").toString(), e.image);
        EXPECT_FALSE(a->icon().isNull());
        EXPECT_EQ(a->toolTip(), e.tip);
        // The action is triggered directly, without the helper, so the record is cleared by hand.
        // Just the number of calls is checked; the commands of several buttons are compared in the
        // test above.
        routed.clear();
        a->trigger();
        EXPECT_EQ(routed.size(), 1u);
    }
}

} // namespace
