/*
 * Drives the information and broadcast windows through their menus, keys and signals against a
 * freshly built demo tree, with scripted answers in place of message and save boxes. The Show
 * calls are modal, so a test registers its checks with whenModal first and they run inside the
 * call that opens the window; an editor opened from the list nests the same way. Answers are
 * queued on the ScriptedUi before the action that asks for them. What the windows write is then
 * compared byte for byte with the files in the tree's broadcast folder.
 */
#include "common/appcontext.h"
#include "dvhost/demo/demobuilder.h"
#include "platform/fs/fileio.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "serverinfo/widgets/disprnd.h"
#include "serverinfo/widgets/listform.h"
#include "serverinfo/widgets/serverinfowindows.h"

#include "file_bytes.h"
#include "modal_helpers.h"
#include "qstring_print.h"
#include "screenshots.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture object for each test, so files overwritten or deleted by one
// test are back in the demo tree for the next.
class InfoWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DemoOptions o;
        o.root = m_tmp.path() + u"/TestDorvan"_s;
        o.adminLogin = u"admin"_s;
        auto t = DemoBuilder::build(o);
        // A fatal failure in SetUp keeps the test body from running, and it also guards the
        // dereference below.
        ASSERT_TRUE(t.has_value());
        tree = *t;
        // No program start runs here, so the API object and the administrator's session are put
        // into the context by hand before a window is built on it.
        ctx.session.DvApi.emplace();
        ctx.session.DvSession = tree.admin;
        // The tests hand this same object to ServerInfoWindows, so boxes raised through the
        // context and through the window class end up in one script.
        ctx.ui = &ui;
        // The trailing slash matters: file names are appended directly, and the expected window
        // title and box texts contain the folder in this form.
        folder = tree.root + u"/resources/broadcast/"_s;
    }

    /** The list's rows as (text, value) in view order. */
    static QList<QStringList> rowsOf(const ListForm* list)
    {
        QList<QStringList> out;
        // Taken from the view, so it is the model as displayed, sorting included. The result is a
        // copy and goes stale once the list is refilled.
        const auto* model = list->ListTable->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out.append({model->index(r, 0).data().toString(), model->index(r, 1).data().toString()});
        return out;
    }
    static QStringList headingsOf(const ListForm* list)
    {
        QStringList out;
        const auto* model = list->ListTable->model();
        for (int c = 0; c < model->columnCount(); ++c)
            out << model->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // Takes a row number as rowsOf counts it. The table selects by a position of its own, so the
    // index is converted with positionOf first.
    static void selectRow(ListForm* list, int viewRow)
    {
        list->ListTable->selectItem(list->ListTable->positionOf(list->ListTable->model()->index(viewRow, 0)));
    }

    // Declared first and so destroyed last: the directory is removed only after the context and
    // the script object are gone.
    QTemporaryDir m_tmp;
    DemoTree tree;
    AppContext ctx;
    ScriptedUi ui;
    QString folder;
};

} // namespace

TEST_F(InfoWindows, SiteInformationListsFifteenRowsAndFollowsResizeWithTheValueColumnOnly)
{
    ServerInfoWindows info(ctx, ui, nullptr);
    // Set inside the lambda. Without it the test would also pass if the window never opened.
    bool checked = false;
    whenModal<ListForm>([&](ListForm* list) {
        checked = true;
        // Busy holds while the window is open and must be released once the Show call has
        // returned, which is checked after it.
        EXPECT_TRUE(ctx.op.Busy);
        EXPECT_EQ(list->windowTitle(), u"Site Information"_s);
        EXPECT_EQ(headingsOf(list), (QStringList{u"Eigenschaft"_s, u"Wert"_s}));
        const auto rows = rowsOf(list);
        // The assertion leaves only the lambda, not the test, but that is enough to keep rows[14]
        // from reading past the end.
        ASSERT_EQ(rows.size(), 15);
        EXPECT_EQ(rows[0], (QStringList{u"DvHost API"_s, u"DvHostAPI"_s}));
        EXPECT_EQ(rows[6], (QStringList{u"BackendType"_s, u"0 = Win32"_s}));
        EXPECT_EQ(rows[14][0], u"SiteReg"_s);
        // A menu's own isVisible tells whether it is popped up; whether it appears in the menu bar
        // is a property of its action.
        EXPECT_FALSE(list->MnBroadcast->menuAction()->isVisible());
        EXPECT_TRUE(list->MnClose->isVisible());
        // Columns count from 1 here, unlike the model's. A list 6100 twips wide would give (6100 -
        // 100) * 0.4 = 2400; the tolerance leaves room for rounding to pixels.
        EXPECT_NEAR(list->ListTable->columnWidthTwips(1), (Twips::fromPx(list->ListTable->width()) - 100) * 0.4, 15)
            << "first column 40 % of the list less 100 twips";
        saveScreenshot(list, "listform_site");

        // Below the minimum it snaps back and the list keeps its size.
        const int listWidth = list->ListTable->width();
        const int col1 = list->ListTable->columnWidthTwips(1);
        const int col2 = list->ListTable->columnWidthTwips(2);
        list->resize(Twips::size(8000, 5000));
        EXPECT_EQ(list->size(), Twips::size(ListForm::CreationWidth, ListForm::CreationHeight));
        EXPECT_EQ(list->ListTable->width(), listWidth);
        // 1500 twips wider: the list and the value column grow by as much, the label column stays.
        list->resize(Twips::size(ListForm::CreationWidth + 1500, ListForm::CreationHeight));
        EXPECT_EQ(list->ListTable->width(), listWidth + Twips::toPx(1500));
        EXPECT_EQ(list->ListTable->columnWidthTwips(1), col1);
        // Compared exactly, which needs a step that converts to whole pixels: at 96 dpi a pixel is
        // 15 twips, so 1500 twips are 100 pixels.
        EXPECT_EQ(list->ListTable->columnWidthTwips(2), col2 + 1500);
        // Minimised and restored: no layout runs, nothing moves.
        list->showMinimized();
        list->showNormal();
        EXPECT_EQ(list->ListTable->columnWidthTwips(2), col2 + 1500);
        // Double-click does nothing in information mode; Esc closes.
        QTest::mouseDClick(list->ListTable->viewport(), Qt::LeftButton, {},
                           list->ListTable->visualRect(list->ListTable->model()->index(0, 0)).center());
        // Closing the window is the lambda's job, since ShowSiteInformation returns only after
        // that.
        QTest::keyClick(list->ListTable, Qt::Key_Escape);
    });
    info.ShowSiteInformation();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(ctx.op.Busy);
    // Deferred deletes are carried out by an event loop, and none runs once the modal call is
    // over. Delivering them by hand destroys the closed window, so listForm() can be seen to go
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(info.listForm(), nullptr);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
}

TEST_F(InfoWindows, UserInformationOfTheAdministrator)
{
    ServerInfoWindows info(ctx, ui, nullptr);
    // Starts at 0, so the comparison after the call also fails if the window never opened.
    int rows = 0;
    whenModal<ListForm>([&](ListForm* list) {
        EXPECT_EQ(list->windowTitle(), u"Benutzer-Informationen"_s);
        rows = int(rowsOf(list).size());
        EXPECT_EQ(rowsOf(list)[1], (QStringList{u"ID"_s, u"0000001A"_s}));
        saveScreenshot(list, "listform_user");
        list->MnClose->trigger();
    });
    info.ShowUserInformation();
    EXPECT_EQ(rows, 67);
    EXPECT_FALSE(ctx.op.Busy);
}

TEST_F(InfoWindows, BroadcastListsOpenEditSaveNewAndDelete)
{
    // Read before a window touches the file, so the trailing blank in its description is known to
    // have been there from the start.
    const QByteArray kunden = readBytes(folder + u"kunden.rnd"_s);
    // The first line, marked by a semicolon, is the description and the rest are addresses. \xA0
    // is the no-break space in Latin-1; the escape ends there because y is no hex digit.
    writeBytes(folder + u"zentrale.rnd"_s, ";Alle Filialen\r\n+49 30 1\r\nx\xA0y\r\n");
    ServerInfoWindows info(ctx, ui, nullptr);
    QStringList proposed;
    whenModal<ListForm>([&](ListForm* list) {
        EXPECT_EQ(list->windowTitle(), u"Rundsendungen "_s + folder);
        EXPECT_TRUE(list->MnBroadcast->menuAction()->isVisible());
        EXPECT_EQ(headingsOf(list), (QStringList{u"Beschreibung"_s, u"Dateiname"_s}));
        // Sorted by description, whatever order the folder gives.
        EXPECT_EQ(rowsOf(list), (QList<QStringList>{{u""_s, u"partner.rnd"_s},
                                                    {u"Alle Filialen"_s, u"zentrale.rnd"_s},
                                                    {u"Kunden Köln "_s, u"kunden.rnd"_s}}));
        EXPECT_EQ(list->ListTable->selectedPosition(),
                  list->ListTable->positionOf(list->ListTable->model()->index(0, 0)));
        saveScreenshot(list, "listform_broadcast");

        // Open by double-click, save unchanged onto itself twice: byte-identical, list refilled.
        selectRow(list, 2);
        // Registered before the double-click signal, because the editor's modal call starts inside
        // that signal's handler.
        whenModal<DispRnd>([&](DispRnd* editor) {
            EXPECT_EQ(editor->windowTitle(), u"Kunden Köln "_s);
            EXPECT_EQ(editor->InpRndDescr->text(), u"Kunden Köln "_s);
            EXPECT_EQ(editor->addressText(), u"+49 221 1\r\n+49 221 2\r\n"_s);
            EXPECT_FALSE(editor->toolTips->tipText(editor->InpRndDescr).isEmpty());
            saveScreenshot(editor, "disprnd_kunden");
            // One save of an existing file uses up two answers, the path and then Yes to
            // overwriting. Both saves are scripted up front and consumed in order.
            ui.answerSaveFile(folder + u"kunden.rnd"_s).answerMsgBox(VbMsg::Yes, u"ist bereits vorhanden"_s);
            ui.answerSaveFile(folder + u"kunden.rnd"_s).answerMsgBox(VbMsg::Yes, u"ist bereits vorhanden"_s);
            editor->MnSave->trigger();
            editor->MnSave->trigger();
            EXPECT_EQ(editor->windowTitle(), u"Kunden Köln"_s);
            QTest::keyClick(editor->InpRndDescr, Qt::Key_Escape);
        });
        // The row is both selected and passed with the signal, so the result does not depend on
        // which of the two the handler goes by.
        Q_EMIT list->ListTable->doubleClicked(list->ListTable->model()->index(2, 0));
        EXPECT_EQ(headingsOf(list), (QStringList{u"Beschreibung"_s, u"Dateiname"_s}));
        EXPECT_EQ(rowsOf(list).size(), 3);
        // Saved as read, but the description trimmed.
        EXPECT_EQ(readBytes(folder + u"kunden.rnd"_s), QByteArray(";Kunden K\xF6ln\r\n+49 221 1\r\n+49 221 2\r\n"));

        // The no-break space survives the editor.
        selectRow(list, 1);
        whenModal<DispRnd>([&](DispRnd* editor) {
            ui.answerSaveFile(folder + u"zentrale.rnd"_s).answerMsgBox(VbMsg::Yes);
            editor->MnSave->trigger();
            editor->MnClose->trigger();
        });
        list->MnEditBrcst->trigger();
        // QPlainTextEdit::toPlainText turns a no-break space into a plain one, so this comparison
        // would fail if the addresses were saved from that text.
        EXPECT_EQ(readBytes(folder + u"zentrale.rnd"_s), QByteArray(";Alle Filialen\r\n+49 30 1\r\nx\xA0y\r\n"));

        // "&Neu" proposes the list opened last; an empty description names the window after the file.
        whenModal<DispRnd>([&](DispRnd* editor) {
            EXPECT_EQ(editor->windowTitle(), u"Neue Rundsendung"_s);
            EXPECT_TRUE(editor->InpRndDescr->text().isEmpty());
            EXPECT_TRUE(editor->addressText().isEmpty());
            editor->InpRndDescr->setText(u"  Vertrieb  "_s);
            // The editor's line breaks become CR LF in the file, and no break is added after the
            // last address, as the expected bytes show.
            editor->TextBox->setPlainText(u"+49 1\n+49 2"_s);
            ui.answerSaveFile(folder + u"vertrieb.rnd"_s);
            editor->MnSave->trigger();
            EXPECT_EQ(editor->windowTitle(), u"Vertrieb"_s);
            // With no description the file gets no semicolon line at all and starts with the first
            // address. No overwrite answer is queued for either save, as both names are new.
            editor->InpRndDescr->clear();
            ui.answerSaveFile(folder + u"ohne.rnd"_s);
            editor->MnSave->trigger();
            EXPECT_EQ(editor->windowTitle(), u"ohne.rnd"_s);
            editor->close();
        });
        list->MnNewBrcst->trigger();
        EXPECT_EQ(readBytes(folder + u"vertrieb.rnd"_s), QByteArray(";Vertrieb\r\n+49 1\r\n+49 2"));
        EXPECT_EQ(readBytes(folder + u"ohne.rnd"_s), QByteArray("+49 1\r\n+49 2"));
        EXPECT_EQ(rowsOf(list).size(), 5);
        // Five save boxes so far: kunden twice, zentrale once, then the two of the new list. So
        // proposed[3] belongs to the first save of the new list.
        for (const auto& call : ui.calls(ScriptedUi::Kind::SaveFile))
            proposed << call.text + u"|"_s + call.title;

        // Delete: "Nein" keeps the file, "Ja" removes it (read-only too) and refills.
        QFile::setPermissions(folder + u"ohne.rnd"_s, QFile::ReadOwner);
        // Looked up by file name, because partner.rnd has an empty description too and the
        // description alone does not fix the order of the two.
        int ohne = -1;
        for (int r = 0; r < rowsOf(list).size(); ++r)
            if (rowsOf(list)[r][1] == u"ohne.rnd"_s)
                ohne = r;
        ASSERT_GE(ohne, 0);
        selectRow(list, ohne);
        ui.answerMsgBox(VbMsg::No, u"Rundsendedatei "_s + folder + u"ohne.rnd löschen?"_s);
        list->MnDelBrcst->trigger();
        EXPECT_TRUE(QFile::exists(folder + u"ohne.rnd"_s));
        ui.answerMsgBox(VbMsg::Yes, u"ohne.rnd löschen?"_s);
        list->MnDelBrcst->trigger();
        EXPECT_FALSE(QFile::exists(folder + u"ohne.rnd"_s));
        EXPECT_EQ(rowsOf(list).size(), 4);

        // Deleting every list: the box, and the window stays open with its two empty columns.
        while (!rowsOf(list).isEmpty()) {
            selectRow(list, 0);
            ui.answerMsgBox(VbMsg::Yes, u"löschen?"_s);
            // Deleting the last file raises the second box within the same trigger, so its answer
            // has to be queued behind the Yes beforehand.
            if (rowsOf(list).size() == 1)
                ui.answerMsgBox(VbMsg::OK, u"Es sind keine Rundsendungen definiert"_s);
            list->MnDelBrcst->trigger();
        }
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(headingsOf(list), (QStringList{u"Beschreibung"_s, u"Dateiname"_s}));
        saveScreenshot(list, "listform_broadcast_empty");
        list->MnClose->trigger();
    });
    info.ShowBroadcastLists();
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    EXPECT_EQ(kunden, QByteArray(";Kunden K\xF6ln \r\n+49 221 1\r\n+49 221 2\r\n"));
    ASSERT_EQ(proposed.size(), 5);
    // Two blanks before "speichern": one ends the untrimmed description, the other belongs to the
    // title text.
    EXPECT_EQ(proposed[0], folder + u"kunden.rnd|Kunden Köln  speichern"_s);
    // The proposal is zentrale.rnd, the list opened last, although kunden.rnd comes last in the
    // sorted list.
    EXPECT_EQ(proposed[3], folder + u"zentrale.rnd|Neue Rundsendung speichern"_s);
    const auto boxes = ui.calls(ScriptedUi::Kind::MsgBox);
    EXPECT_EQ(boxes.last().title, u"Rundsendungen"_s);
    EXPECT_EQ(boxes.last().style, VbMsg::OKOnly | VbMsg::Exclamation);
}

TEST_F(InfoWindows, NoListsUnreadableListAndFailingSave)
{
    ServerInfoWindows info(ctx, ui, nullptr);
    // Nothing proposed before any list was opened.
    whenModal<ListForm>([&](ListForm* list) {
        whenModal<DispRnd>([&](DispRnd* editor) {
            // nullopt stands for a cancelled save dialog, so no overwrite question and no file
            // follow.
            ui.answerSaveFile(std::nullopt);
            editor->MnSave->trigger();
            editor->close();
        });
        list->MnNewBrcst->trigger();
        ASSERT_EQ(ui.calls(ScriptedUi::Kind::SaveFile).size(), 1);
        // With no list opened yet the proposal is the bare folder, without a file name.
        EXPECT_EQ(ui.calls(ScriptedUi::Kind::SaveFile)[0].text, folder);
        EXPECT_EQ(ui.calls(ScriptedUi::Kind::SaveFile)[0].extra, ServerInfoWindows::BroadcastFilter);

        // A list that vanished since the fill: the box, no editor.
        selectRow(list, 0);
        // The demo folder holds two lists and partner.rnd sorts first with its empty description,
        // so this is partner.rnd and row 1 is kunden.rnd.
        const QString name = rowsOf(list)[0][1];
        QFile::remove(folder + name);
        ui.answerMsgBox(VbMsg::OK, u"Fehler beim Öffnen von "_s + folder + name);
        list->MnEditBrcst->trigger();
        EXPECT_EQ(info.editor(), nullptr);

        // A save that fails half-way: the box, the old file unchanged.
        selectRow(list, 1);
        const QByteArray old = readBytes(folder + u"kunden.rnd"_s);
        whenModal<DispRnd>([&](DispRnd* editor) {
            editor->TextBox->setPlainText(QString(4000, u'x'));
            ui.answerSaveFile(folder + u"kunden.rnd"_s).answerMsgBox(VbMsg::Yes, u"Überschreiben ?"_s);
            // The failure shows up only after the overwrite question was answered, so this answer
            // is queued second.
            ui.answerMsgBox(VbMsg::OK, u"Fehler beim Anlegen von "_s + folder + u"kunden.rnd"_s);
            {
                // The inner braces limit the injected fault to this one save; closing the editor
                // and the later steps run with normal file access.
                const FileIo::FaultScope faults({.atomicWriteFailsAfter = 0});
                editor->MnSave->trigger();
            }
            editor->close();
        });
        list->MnEditBrcst->trigger();
        EXPECT_EQ(readBytes(folder + u"kunden.rnd"_s), old);
        list->close();
    });
    info.ShowBroadcastLists();
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    const auto boxes = ui.calls(ScriptedUi::Kind::MsgBox);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last().title, u"Fehler"_s);

    // An empty broadcast folder: the box, no window shown, the main window ready again.
    for (const QString& f : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + f);
    // Drops the calls recorded so far, so that done() below speaks only for the empty folder.
    ui.clear();
    ui.answerMsgBox(VbMsg::OK, u"Es sind keine Rundsendungen definiert"_s);
    // No whenModal is registered for this call, since only the box is expected and no window.
    info.ShowBroadcastLists();
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();

    // The site information after that: plain columns, unsorted, no "&Bearbeiten".
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The same ServerInfoWindows object showed broadcast lists before, so this checks that
    // headings, sorting and menu do not carry over. Sorted by name, BackendType would stand ahead
    // of "DvHost API".
    whenModal<ListForm>([&](ListForm* list) {
        EXPECT_EQ(headingsOf(list), (QStringList{u"Eigenschaft"_s, u"Wert"_s}));
        EXPECT_EQ(rowsOf(list)[0][0], u"DvHost API"_s);
        EXPECT_FALSE(list->MnBroadcast->menuAction()->isVisible());
        list->close();
    });
    info.ShowSiteInformation();
}
