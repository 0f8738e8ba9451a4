/*
 * Drives the archive picker, the archive tree window and the dialogs that create, link, export and
 * import archives, by simulated input against a demo store. The fixture fills one AppContext with
 * two pane archives and the user's rights; the dialogs take start values from it and write results
 * back, and the tests then look there. Message boxes go to a ScriptedUi, whose answers have to be
 * queued before the action that raises the box. A picker opened modally is handled by a whenModal
 * callback, which likewise has to be registered before the click or call that opens it.
 */
#include "common/appcontext.h"
#include "dvhost/recordfile.h"
#include "operations/archiverepair.h"
#include "operations/pathrepair.h"
#include "operations/widgets/archivedialogs.h"
#include "operations/widgets/archivetreewindows.h"
#include "operations/widgets/moxcopymovedialog.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/vbtreeview.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "screenshots.h"

#include "../dvhost/fixture.h"
#include "operations/maintenanceoptions.h"
#include "qstring_print.h"

namespace {

// The left pane starts on common and the right one on vertrieb, so the archive ID found in a pane
// afterwards tells whether a window changed it.
struct ArchiveWindows : DemoFixture
{
    // The base SetUp has to come first, because srv and the IDs in tree are used right after it.
    // The two full paths are kept because the loader's nodes are found by path, while tree holds
    // IDs.
    void SetUp() override
    {
        DemoFixture::SetUp();
        ctx.session.DvSession = srv;
        ctx.session.UserRights = 0x10 | 0x1000;
        ctx.session.RootArchive = srv.GetArchiveByType(0).value();
        ctx.session.LeftArchive = archive(common());
        ctx.session.RightArchive = archive(tree.vertrieb);
        ctx.ui = &ui;
        vertriebPath = archive(tree.vertrieb).FullPath().value();
        path2024 = archive(tree.vertrieb2024).FullPath().value();
    }
    // Goes from the selected node to its key and from the key to the path. It is static so that a
    // modal handler without captures can call it too.
    static QString selectedPath(const ArchiveTreeLoader& loader)
    {
        return ArchiveTreeLoader::pathOfKey(loader.node(loader.selectedNode()).key);
    }
    /** Clicks the node of path, as the user would. */
    static void clickNode(VbTreeView* tree, const ArchiveTreeLoader& loader, const QString& path)
    {
        // A linear search over the loader's nodes: the key gives the path to compare with and also
        // leads to the widget's item.
        for (const auto& n : loader.nodes())
            if (ArchiveTreeLoader::pathOfKey(n.key) == path) {
                QTreeWidgetItem* item = tree->node(n.key);
                // An item scrolled out of view has a rectangle outside the viewport, and the click
                // at its centre would miss it.
                tree->scrollToItem(item);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
                return;
            }
        // The failure does not end the test, so a modal handler still goes on to its button click
        // and closes the dialog.
        ADD_FAILURE() << "no node " << path.toStdString();
    }

    AppContext ctx;
    ScriptedUi ui;
    QString vertriebPath, path2024;
};

// ---- the picker

TEST_F(ArchiveWindows, PickerOpensAtItsStartPath)
{
    // An empty message means that the picker must open without a message box; a non-empty one is
    // the exact text of the single box expected.
    struct Row
    {
        const char* name;
        QString start;
        QString selected;
        QString message;
    };
    const Row rows[] = {
        {"empty", "", "Archive", ""},
        {"the top archive is the root node", "Archive", "Archive", ""},
        {"a sub-archive", path2024, path2024, ""},
        {"a missing second level", "Archive/Nirgends", "Archive", "Das Archiv Archive/Nirgends existiert nicht"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The box appears while the picker is being constructed, so its answer has to be waiting
        // by then.
        if (!row.message.isEmpty())
            ui.answerMsgBox(VbMsg::OK, row.message);
        SelUserArc picker(ctx, row.start);
        EXPECT_EQ(selectedPath(picker.loader()), row.selected);
        EXPECT_EQ(ui.messages().size(), row.message.isEmpty() ? 0 : 1);
        EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
        // Assigning a new value keeps the object's address, so ctx.ui stays valid while the next
        // row starts with no recorded messages. Without it the count of 0 or 1 above would include
        // earlier rows.
        ui = ScriptedUi();
        // The widget and the loader each hold a selection; both must name the same node, or the
        // user would see one archive and get another.
        EXPECT_EQ(picker.ArchiveTree->selectedKey(), picker.loader().node(picker.loader().selectedNode()).key);
        if (row.start == path2024) {
            picker.show();
            saveScreenshot(&picker, "SelUserArc");
            const ArchiveChoice chosen = picker.ReturnSelection();
            EXPECT_EQ(chosen.fullPath, path2024);
            EXPECT_EQ(chosen.displayName, archive(tree.vertrieb2024).DisplayName().value());
        }
    }
}

// The root and Cancel must stay distinguishable: choosing the root yields a result whose path and
// name are empty, while Cancel yields no result. A caller therefore has to test has_value() and
// not the path.
TEST_F(ArchiveWindows, PickerReturnsTheRootAsEmptyAndNothingOnCancel)
{
    whenModal<SelUserArc>([](SelUserArc* p) { p->OKButton->click(); });
    const auto root = PickArchive(ctx, "", nullptr);
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(root->fullPath.isEmpty());
    EXPECT_TRUE(root->displayName.isEmpty());

    // A node is clicked before Cancel, so the missing result shows that a selection already made
    // is dropped.
    whenModal<SelUserArc>([this](SelUserArc* p) {
        clickNode(p->ArchiveTree, p->loader(), vertriebPath);
        p->QuitButton->click();
    });
    EXPECT_FALSE(PickArchive(ctx, "", nullptr).has_value());
}

TEST_F(ArchiveWindows, CallersReceiveTheChosenArchive)
{
    // The link dialog takes path and name; the copy dialog its target; Cancel leaves the field.
    CreateArcShortCut link(ctx, {});
    link.show();
    EXPECT_FALSE(link.OkButton->isEnabled());
    // The link dialog starts with both fields empty and OK disabled. The one picker result fills
    // path and name together, which is what enables OK further down.
    whenModal<SelUserArc>([this](SelUserArc* p) {
        clickNode(p->ArchiveTree, p->loader(), vertriebPath);
        p->OKButton->click();
    });
    link.SrcArc->click();
    EXPECT_EQ(link.InpArc->text(), vertriebPath);
    EXPECT_EQ(link.InpShortCutName->text(), archive(tree.vertrieb).DisplayName().value());
    EXPECT_TRUE(link.OkButton->isEnabled());

    // The copy dialog refuses to open when the profile counts nothing as selected, so one archive
    // is entered here.
    ctx.op.ReportProfile.SelArchives = 1;
    CopyMoveRequest request;
    request.mode = 0;
    request.activeView = 0;
    request.selectedItemCount = 1;
    MOXCopyMoveDialogBox copy(ctx, request);
    // The proposed target is remembered, since both passes through the picker must leave it as it
    // is: the first by Cancel after a click, the second by OK without one.
    const QString before = copy.CMDst->text();
    whenModal<SelUserArc>([this](SelUserArc* p) {
        clickNode(p->ArchiveTree, p->loader(), vertriebPath);
        p->QuitButton->click();
    });
    copy.SrcArc->click();
    EXPECT_EQ(copy.CMDst->text(), before);
    whenModal<SelUserArc>([](SelUserArc* p) {
        // The picker must open on the path it was given and not on the node clicked before the
        // Cancel; OK then returns the unchanged target.
        EXPECT_EQ(selectedPath(p->loader()), p->SelArcPath);
        p->OKButton->click();
    });
    copy.SrcArc->click();
    EXPECT_EQ(copy.CMDst->text(), before);
}

// ---- the archive tree window

TEST_F(ArchiveWindows, TreeWindowMovesThePanes)
{
    // Collects the pane number of each update in order, 0 for the left pane and 1 for the right
    // one.
    QList<int> updates;
    int view = 0;
    ctx.settings.ViewMode = 0; // the right side shows the archive pane
    // Both hooks hold references to locals. These are declared before the windows and outlive
    // them, and changing view between the blocks changes the active pane that a window sees.
    ArchiveTree::Hooks hooks{[&view] { return view; }, [&updates](int pane) { updates << pane; }};
    const QString commonPath = archive(common()).FullPath().value();
    {
        SCOPED_TRACE("box off: clicks change nothing, OK opens the node");
        ctx.settings.RefreshArchiveSyncToTreeView = false;
        ArchiveTree window(ctx, hooks);
        window.show();
        EXPECT_EQ(selectedPath(window.loader()), commonPath); // the left pane's archive
        saveScreenshot(&window, "ArchiveTree");
        clickNode(window.Tree, window.loader(), vertriebPath);
        EXPECT_TRUE(updates.isEmpty());
        // Checking the box applies the node already selected, without another click: vertrieb goes
        // into the left pane and 0 is the first update.
        window.EnArcRefresh->setChecked(true); // follows at once
        EXPECT_EQ(updates, QList<int>{0});
        EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), tree.vertrieb);
        window.OKButton->click();
        EXPECT_TRUE(ctx.settings.RefreshArchiveSyncToTreeView);
    }
    {
        SCOPED_TRACE("box on, right pane active: it follows; Cancel keeps the option");
        updates.clear();
        // The right pane already holds vertrieb from SetUp, so the update list and not the archive
        // ID shows that the window acted.
        view = 1;
        ctx.settings.RefreshArchiveSyncToTreeView = true;
        ArchiveTree window(ctx, hooks);
        window.show();
        window.EnArcRefresh->setChecked(false);
        clickNode(window.Tree, window.loader(), vertriebPath);
        EXPECT_TRUE(updates.isEmpty());
        window.EnArcRefresh->setChecked(true);
        clickNode(window.Tree, window.loader(), "Archive"); // the root: archive kept, pane refreshed
        window.Tree->expandNode(window.Tree->node(window.loader().node(window.loader().selectedNode()).key));
        // Two entries: one for checking the box on vertrieb, one for clicking the root. Expanding
        // the node adds none, and the root is not put into the pane, so vertrieb remains there.
        EXPECT_EQ(updates, (QList<int>{1, 1}));
        EXPECT_EQ(ctx.session.RightArchive.ArchiveID().value(), tree.vertrieb);
        window.QuitButton->click();
        EXPECT_TRUE(ctx.settings.RefreshArchiveSyncToTreeView);
    }
    {
        SCOPED_TRACE("file pane active: the left pane follows");
        updates.clear();
        // Any update for view 2 has to arrive as pane 0. The option is still on from the block
        // before, so the click on path2024 reports once and OK reports again, which gives 0, 0.
        view = 2;
        ArchiveTree window(ctx, hooks);
        window.show();
        clickNode(window.Tree, window.loader(), path2024);
        window.OKButton->click();
        EXPECT_EQ(updates, (QList<int>{0, 0}));
        EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), tree.vertrieb2024);
    }
}

TEST_F(ArchiveWindows, TreeWindowKeepsItsMinimumSizeAndGrowsTheTree)
{
    ArchiveTree window(ctx, {});
    window.show();
    // Pending layout events have to be handled before sizes are read, here and after each resize.
    QApplication::processEvents();
    // 200 by 200 is below the minimum, so the window must stop at MinWidthPx by MinHeightPx. The
    // positions taken next are the base for the growth check.
    window.resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(ArchiveTree::MinWidthPx, ArchiveTree::MinHeightPx));
    const QRect treeRect = window.Tree->geometry();
    const QPoint ok = window.OKButton->pos(), box = window.EnArcRefresh->pos();
    window.resize(window.width() + 20, window.height() + 20);
    QApplication::processEvents();
    // The 20 extra pixels in both directions go to the tree, whose top left corner stays put. The
    // check box below it moves down by 20 but not sideways.
    EXPECT_EQ(window.Tree->geometry().size(), treeRect.size() + QSize(20, 20));
    EXPECT_EQ(window.Tree->pos(), treeRect.topLeft());
    EXPECT_EQ(window.OKButton->pos(), ok + QPoint(20, 20)); // right-aligned buttons move right as well
    EXPECT_EQ(window.EnArcRefresh->pos(), box + QPoint(0, 20));
}

// ---- creating archives

TEST_F(ArchiveWindows, NewArchiveDialogCancelsOnEnterUntilTheNameIsEdited)
{
    QString shownId;
    ArchivePaneHooks hooks;
    // Pane 0 shows common, which makes common the parent of the new archive, as the path looked up
    // at the end confirms.
    hooks.activeView = [] { return 0; };
    hooks.showCreated = [&shownId](int, const QString& id) { shownId = id; };
    CreateArcDialog dialog(ctx, hooks, nullptr);
    dialog.show();
    saveScreenshot(&dialog, "CreateArcDialog");
    EXPECT_EQ(dialog.windowTitle(), "Neues Archiv anlegen");
    EXPECT_EQ(dialog.InpNewArc->text(), "Neues Archiv");
    // The proposed name is selected as a whole, so typing replaces it; otherwise the result would
    // not be named just Projekt.
    EXPECT_EQ(dialog.InpNewArc->selectedText(), "Neues Archiv");
    EXPECT_TRUE(dialog.InpArcDir->text().isEmpty());
    EXPECT_FALSE(dialog.EnRepArcFiles->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.CancelButton->isDefault());
    dialog.InpNewArc->setFocus();
    // The first edit moves the default from Cancel to OK. Return in the line edit presses the
    // default button, so the same key that would have cancelled now creates the archive.
    QTest::keyClicks(dialog.InpNewArc, "Projekt");
    EXPECT_TRUE(dialog.OkButton->isDefault());
    EXPECT_FALSE(dialog.CancelButton->isDefault());
    QTest::keyClick(dialog.InpNewArc, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The hook must receive the ID of the archive that really exists under common, not its path or
    // name.
    EXPECT_EQ(shownId, archive(archive(common()).FullPath().value() + "/Projekt").ArchiveID().value());
}

TEST_F(ArchiveWindows, OrphanIntegrationChangesNothingBeforeOk)
{
    // An archive folder without its record: an orphan below common.
    const QString orphan = archive(common()).CreateSubArchive("Waise{WAISE}").value().ArchiveID().value();
    ASSERT_TRUE(DeleteArchiveEntryRecord(srv, common(), orphan, "Waise"));
    // The left pane is moved away from common, so that its later return there can be credited to
    // OK and its staying on vertrieb to Cancel.
    ctx.session.LeftArchive = archive(tree.vertrieb);
    OrphanRequest request;
    request.parent = archive(common());
    request.name = "WAISE";
    request.folder = "WAISE";
    {
        // Passing a request turns the dialog into its orphan form: other title, folder field
        // locked, repair box shown. The request lives outside the block because the second dialog
        // uses it again.
        CreateArcDialog dialog(ctx, {}, &request);
        dialog.show();
        saveScreenshot(&dialog, "CreateArcDialogOrphan");
        EXPECT_EQ(dialog.windowTitle(), "Verwaistes Archiv in MOX aufnehmen");
        EXPECT_TRUE(dialog.InpArcDir->isReadOnly());
        EXPECT_TRUE(dialog.EnRepArcFiles->isVisibleTo(&dialog));
        dialog.CancelButton->click();
        EXPECT_FALSE(dialog.integrated());
    }
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), tree.vertrieb);
    CreateArcDialog dialog(ctx, {}, &request);
    dialog.InpNewArc->clear(); // the folder name stands in
    dialog.OkButton->click();
    EXPECT_TRUE(dialog.integrated());
    // Integration switches the left pane to the orphan's parent, and with the name left empty the
    // archive is found under its folder name WAISE.
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value(), common());
    EXPECT_TRUE(srv.GetArchive(archive(common()).FullPath().value() + "/WAISE").has_value());
}

TEST_F(ArchiveWindows, LinkDialogNeedsBothFieldsAndAResolvablePath)
{
    int refreshed = 0;
    ArchivePaneHooks hooks;
    hooks.activeView = [] { return 1; };
    hooks.refreshView = [&refreshed] { ++refreshed; };
    CreateArcShortCut dialog(ctx, hooks);
    dialog.show();
    saveScreenshot(&dialog, "CreateArcShortCut");
    EXPECT_TRUE(dialog.CancelButton->isDefault());
    // OK depends on both fields being filled, not on the path existing: Archive/x enables it
    // although it cannot be opened. The last row stays in the fields and is what the click below
    // submits.
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"", "", false}, {"Archive/x", "", false}, {"", "Name", false}, {"Archive/x", "Name", true}};
    for (const auto& [path, name, enabled] : rows) {
        dialog.InpArc->setText(path);
        dialog.InpShortCutName->setText(name);
        EXPECT_EQ(dialog.OkButton->isEnabled(), enabled) << path << "|" << name;
    }
    ui.answerMsgBox(VbMsg::OK, "Fehler beim Zugriff auf Archive/x.");
    dialog.OkButton->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(refreshed, 0);
    // The failed attempt left the dialog open with the name still in place, so correcting the path
    // is enough for the second OK, and the view is refreshed once.
    dialog.InpArc->setText(archive(common()).FullPath().value());
    dialog.OkButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(ui.done());
}

// ---- archive-structure export and import

TEST_F(ArchiveWindows, ExportDialogOffersTheWholeTreeToAdministratorsOnly)
{
    const QString file = m_tmp.path() + "/baum.csv";
    ctx.settings.LastExpFile = file;
    // The stored value -1 stands for the whole tree here. Without the right bit 0x10 the box stays
    // hidden and unchecked in spite of it; with that bit it opens checked.
    ctx.options.maintenance->ArcTreeExpRoot = -1;
    {
        ctx.session.UserRights = 0x1000;
        ExpArcTreeDialog dialog(ctx, {});
        EXPECT_FALSE(dialog.InpArcRoot->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.InpArcRoot->isChecked());
    }
    ctx.session.UserRights = 0x10;
    ExpArcTreeDialog dialog(ctx, [] { return ArcTreeExportSource{}; });
    dialog.show();
    saveScreenshot(&dialog, "ExpArcTreeDialog");
    EXPECT_TRUE(dialog.InpArcRoot->isChecked());
    EXPECT_EQ(dialog.InpTreeDepth->text(), "-1");
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    dialog.InpExpFile->clear();
    EXPECT_FALSE(dialog.OKButton->isEnabled());
    dialog.InpExpFile->setText(file);
    dialog.InpTreeDepth->setText("x"); // keeps the depth
    dialog.InpRelPath->setChecked(false);
    ui.answerMsgBox(VbMsg::OK, "Archivstruktur nach " + file + " exportiert");
    dialog.OKButton->click();
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    // The text x is no number, so the depth keeps its former -1, while the unchecked path box is
    // stored as 0.
    EXPECT_EQ(ctx.options.reports.TreeDepth, -1);
    EXPECT_EQ(ctx.options.maintenance->ArcTreeExpRelPath, 0);
    // The carriage return is part of the expected bytes; a row ended by a line feed alone would
    // fail.
    EXPECT_TRUE(readBytes(file).contains(";\"A\"\r\n"));
}

TEST_F(ArchiveWindows, ImportDialogNeedsAFileName)
{
    ctx.settings.LastImpFile = "";
    ImpArcTreeDialog dialog(ctx, {});
    dialog.show();
    EXPECT_FALSE(dialog.OKButton->isEnabled());
    EXPECT_TRUE(dialog.EnSaveOrgDir->isChecked());
    // The answer to the file dialog is queued before the button is clicked. The chosen path fills
    // the field and thereby enables OK.
    ui.answerOpenFile(QString("/tmp/gewaehlt.csv"));
    dialog.SrcDocFile->click();
    EXPECT_EQ(dialog.InpImpFile->text(), "/tmp/gewaehlt.csv");
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    saveScreenshot(&dialog, "ImpArcTreeDialog");
    dialog.CancelButton->click();
    // The chosen path was in the field, yet Cancel must not carry it over into the settings.
    EXPECT_EQ(ctx.settings.LastImpFile, "");
}

} // namespace
