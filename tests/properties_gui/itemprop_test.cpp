/*
 * Drives the property window and its text window through their real menu actions, on entries saved
 * to a demo server. FillItemPropertyList opens or closes the window, while ScriptedUi answers the
 * message boxes and file dialogs from a queue. Answers and whenModal callbacks must be set up
 * before an action is triggered, because the action runs its dialogs before it returns. Results
 * are then read from ctx, the files on disk and the calls ScriptedUi recorded. The last test needs
 * none of this and checks the row model in a bare view.
 */
#include "common/busystate.h"
#include "common/widgets/disptext.h"
#include "platform/mime/mimebridge.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/twips.h"
#include "platform/ui/widgets/vblistview.h"
#include "properties/widgets/itemprop.h"
#include "properties/widgets/propertyrowsmodel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include "../properties/props_fixture.h"
#include "modal_helpers.h"
#include "screenshots.h"

namespace {

using S = QString;

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison with the
// expected bytes fails visibly.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Adds scripted dialogs and a work folder to the server fixture. The window is held by a QPointer,
// which turns null when the window is destroyed, so tests can check that it is gone and TearDown
// cannot delete it twice.
struct ItemPropWindow : PropsFixture
{
    void SetUp() override
    {
        PropsFixture::SetUp();
        ctx.ui = &ui;
        // The trailing slash is needed because tmpEml() appends the file name directly.
        ctx.session.TempFolder = m_tmp.path() + S("/work/");
        QDir().mkpath(ctx.session.TempFolder);
        ctx.options.properties.SaveTextFolder = m_tmp.path();
        ctx.options.properties.TextFileFolder = m_tmp.path();
    }
    void TearDown() override
    {
        // Deleted here, while ctx, ui and the temporary folder still exist.
        if (window)
            delete window.data();
    }

    /** Opens the window for a message of the box; the main window is then busy. */
    ItemProp* open(const DvItem& item, const QString& caption = S("Betreff"))
    {
        // The leading number goes with the kind of row: here 3 for an entry keyed "R" plus its
        // record number, further down 2 for an archive, 4 for a rule and 1 for "[..]". The call
        // sets window, which is then returned.
        FillItemPropertyList(ctx, ui, window, {3, caption, S("R%1").arg(item.RecordNumber()), false}, box, sendStatus,
                             nullptr);
        return window;
    }
    QString tmpEml() const { return ctx.session.TempFolder + S("tmp.eml"); }

    ScriptedUi ui;
    QPointer<ItemProp> window;
};

TEST_F(ItemPropWindow, SpecialMenuFollowsTheFieldsAndTheKind)
{
    // Text, comment and subject are set but no HTML or SMTP header, so just the latter two menu
    // items are disabled. The original message depends on the kind instead: enabled for this mail,
    // disabled for the fax below.
    const DvItem mail = save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("Hallo"))},
                                             {DvFld::FldTextContent, DvValue::fromText(S("Text"))},
                                             {DvFld::FldComment, DvValue::fromText(S("Notiz"))}});
    ItemProp* w = open(mail, S("Hallo"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(ctx.op.Busy);
    EXPECT_EQ(w->windowTitle(), S("Eigenschaften von \"Hallo\""));
    EXPECT_TRUE(w->MnSpecial->menuAction()->isVisible());
    EXPECT_TRUE(w->MnContent->isEnabled());
    EXPECT_TRUE(w->MnComment->isEnabled());
    EXPECT_FALSE(w->MnHTML->isEnabled());
    EXPECT_FALSE(w->MnSMTPHeader->isEnabled());
    EXPECT_TRUE(w->MnOrgMessage->isEnabled());
    EXPECT_EQ(w->ItemPropView->selectedPosition(), 1);
    // A twip is 1/1440 inch, so at 96 dpi this is 806 by 584 pixels.
    EXPECT_EQ(w->minimumSize(), Twips::size(12090, 8760));
    saveScreenshot(w, "itemprop-message");

    // A content item shows its field as plain text, headed by its title and the subject.
    QString heading, text;
    // Starts as true so that the check below also fails if the callback never runs.
    bool ready = true;
    whenModal<DispText>([&](DispText* t) {
        heading = t->DispTextTitle;
        text = t->TextBox->toPlainText();
        ready = !ctx.op.Busy;
        EXPECT_EQ(t->minimumSize(), Twips::size(10590, 9150));
        saveScreenshot(t, "disptext-comment");
        // Escape closes the text window; until then the trigger() below does not return.
        QTest::keyClick(t->TextBox, Qt::Key_Escape);
    });
    w->MnComment->trigger();
    EXPECT_EQ(heading, S("Kommentar Hallo"));
    EXPECT_EQ(text, S("Notiz"));
    EXPECT_FALSE(ready);
    EXPECT_TRUE(ctx.op.Busy); // the text window leaves the main window busy; closing this one ends it
    w->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ctx.op.Busy);

    const DvItem fax = save(DvKind::Fax, {{DvFld::FldComment, DvValue::fromText(S("Fax"))}});
    w = open(fax);
    EXPECT_FALSE(w->MnOrgMessage->isEnabled());
    EXPECT_TRUE(w->MnComment->isEnabled());
}

TEST_F(ItemPropWindow, ArchivesAndRefusedRulesAndTheParentEntry)
{
    FillItemPropertyList(ctx, ui, window, {2, S("Props"), box.ArchiveID().value(), false}, box, sendStatus, nullptr);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->MnSpecial->menuAction()->isVisible());
    EXPECT_EQ(window->ItemPropView->listModel()->item(1)->text, S("AccessRights"));
    saveScreenshot(window, "itemprop-archive");

    // "[..]" closes the window and makes the main window ready, nothing else.
    FillItemPropertyList(ctx, ui, window, {1, S("[..]"), S(""), false}, box, sendStatus, nullptr);
    // Deferred deletes wait for control to return to the event loop, which does not happen inside
    // a test, so they are sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_FALSE(ctx.op.Busy);

    auto rule = box.Rules()->Add(S("R"));
    ASSERT_OK(rule->Save());
    // A refused rule opens no window, so Busy must not stay set: there would be no window left
    // whose closing ends it.
    ctx.session.UserRights = DvUserRight::NoDistributionRules;
    FillItemPropertyList(ctx, ui, window, {4, S("R"), S("R0"), false}, box, sendStatus, nullptr);
    EXPECT_FALSE(window);
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_TRUE(IsIdle());
}

TEST_F(ItemPropWindow, FailedSavesSayAndKeepTheLastFolder)
{
    const DvItem mail = save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("Ärger €"))}});
    ItemProp* w = open(mail, S("Ärger"));
    const QString good = m_tmp.filePath(S("liste.txt"));
    const QString missing = m_tmp.filePath(S("fehlt/liste.txt"));
    ui.answerSaveFile(good);
    w->MnSave->trigger();
    // The list is written in a single-byte encoding, where "Ä" is the byte C4, with CRLF line ends
    // and an empty line after the title.
    EXPECT_TRUE(readAll(good).startsWith("Eigenschaften von \"\xC4rger\"\r\n\r\n"));
    // The full path of the chosen file is remembered, not just its folder.
    EXPECT_EQ(ctx.options.properties.SaveTextFolder, good);
    ASSERT_EQ(ui.calls(ScriptedUi::Kind::SaveFile).last().text, m_tmp.path());

    // On Linux this device can be opened, but writing to it fails as if the disk were full. That
    // covers an error after a successful open; where it is absent, the step is left out.
    const bool full = QFileInfo::exists(S("/dev/full"));
    // Answers are used up in the order queued: the first trigger takes the missing folder and its
    // error, the second the device, the overwrite question and the write error.
    ui.answerSaveFile(missing).answerMsgBox(VbMsg::OK, S("Fehler beim Anlegen von ") + missing);
    if (full)
        ui.answerSaveFile(S("/dev/full"))
            .answerMsgBox(VbMsg::Yes, S("Überschreiben ?"))
            .answerMsgBox(VbMsg::OK, S("/dev/full"));
    w->MnSave->trigger();
    if (full)
        w->MnSave->trigger();

    // The text window is built without the property window but on the same options, so it could
    // overwrite the remembered list path checked at the end.
    DispText text(ui, ctx.options.properties);
    text.setWindowTitle(S("Kommentar"));
    text.TextBox->setPlainText(S("x"));
    ui.answerSaveFile(missing).answerMsgBox(VbMsg::OK, S("Fehler beim Anlegen von "));
    text.MnSave->trigger();
    if (full) {
        ui.answerSaveFile(S("/dev/full")).answerMsgBox(VbMsg::Yes).answerMsgBox(VbMsg::OK, S("/dev/full"));
        text.MnSave->trigger();
    }
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    for (const auto& call : ui.calls(ScriptedUi::Kind::MsgBox))
        if (call.text.startsWith(S("Fehler beim Anlegen von "))) {
            EXPECT_EQ(call.title, S("Fehler"));
            EXPECT_EQ(call.style, VbMsg::Critical);
        }
    EXPECT_EQ(ctx.options.properties.SaveTextFolder, good);
    // The text window starts in its own folder, not where the list was saved.
    EXPECT_EQ(ui.calls(ScriptedUi::Kind::SaveFile).last().text, m_tmp.path());
}

TEST_F(ItemPropWindow, OriginalMailAsksAboveOneMegabyteAndReplacesTmpEml)
{
    // The old content serves as a marker: as long as "alt" is read back, nothing has replaced the
    // file.
    QFile old(tmpEml());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("alt");
    old.close();

    // The two mails sit on either side of the limit. The subject does not count towards the size,
    // or this one would ask too.
    const DvItem exact = save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("Genau"))}},
                              {{S("a.bin"), OriginalMail::SizeLimit}});
    const DvItem larger = save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("Groß"))}},
                               {{S("b.bin"), OriginalMail::SizeLimit + 1}});

    // One byte more asks; "Nein" shows nothing and leaves the earlier file.
    ItemProp* w = open(larger);
    // One byte over the limit still reads "1,00 MB", as two decimals hide the difference.
    ui.answerMsgBox(VbMsg::No, S("Die Nachricht ist 1,00 MB groß. Soll sie trotzdem angezeigt werden?"));
    w->MnOrgMessage->trigger();
    EXPECT_EQ(readAll(tmpEml()), QByteArray("alt"));
    EXPECT_EQ(ui.calls(ScriptedUi::Kind::MsgBox).last().title, S("Dateigröße"));

    // A failed conversion says so and leaves it too.
    ItemProp* fax = open(save(DvKind::Fax, {}));
    ui.answerMsgBox(VbMsg::OK, S("Dir Nachricht kann nicht im MIME-Format angezeigt werden."));
    fax->ShowOriginalMime(); // disabled in the menu, still refused when reached
    EXPECT_EQ(readAll(tmpEml()), QByteArray("alt"));

    // Exactly the limit asks nothing; two mails leave the second in "tmp.eml".
    QString heading;
    // The larger mail must come last, since the checks below expect its subject and attachment in
    // the file. For the exact one no answer is queued, so a question would show up as an error in
    // ui.
    for (const DvItem& item : {exact, larger}) {
        ItemProp* m = open(item);
        if (item.RecordNumber() == larger.RecordNumber())
            ui.answerMsgBox(VbMsg::Yes, S("1,00 MB"));
        whenModal<DispText>([&](DispText* t) {
            heading = t->DispTextTitle;
            EXPECT_TRUE(t->TextBox->toPlainText().contains(S("Subject:")));
            t->close();
        });
        m->MnOrgMessage->trigger();
    }
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    EXPECT_EQ(heading, S("Original Mail (MIME-Format) Groß"));
    // Parsing the file back shows that it is a complete mail and not a mix of old and new content.
    const auto eml = MimeBridge::readEmlFile(tmpEml());
    ASSERT_OK(eml);
    EXPECT_EQ(eml->subject, S("Groß"));
    EXPECT_EQ(eml->attachments.size(), 1);
}

TEST_F(ItemPropWindow, ReplaceFailureShowsTheNewFileNotThePreviousMail)
{
    QFile old(tmpEml());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("alt");
    old.close();
    ItemProp* w = open(save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("Neu"))}}));
    // Replaces the step that puts the new file in place of "tmp.eml" with one that fails. The
    // window must then show the newly written mail, while the old file stays as it was.
    w->replaceFile = [](const QString&, const QString&) -> DvResult<void> { return std::unexpected(DvError{70, {}}); };
    QString text;
    whenModal<DispText>([&](DispText* t) {
        text = t->TextBox->toPlainText();
        t->close();
    });
    w->MnOrgMessage->trigger();
    EXPECT_TRUE(text.contains(S("Subject: Neu")));
    EXPECT_EQ(readAll(tmpEml()), QByteArray("alt"));
}

TEST(PropertyRowsView, BoldColourAndToolTipsReachTheView)
{
    VbListView view;
    view.setListModel(new PropertyRowsModel);
    for (int i = 0; i < 4; ++i)
        view.listModel()->addColumn();
    auto* model = qobject_cast<PropertyRowsModel*>(view.listModel());
    ASSERT_TRUE(model);
    PropertyRow typ = HeaderRow(S("Typ"), S("DvArchive"));
    typ.toolTip = S("Doppelclick zeigt detaillierte Eigenschaften an");
    model->setRows({typ, DataRow(S("Anzeigename"), S("Kunden"))});
    // Reads from the model the view displays, so the roles are checked as the view gets them.
    const QAbstractItemModel* shown = view.model();
    EXPECT_TRUE(shown->data(shown->index(0, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(shown->data(shown->index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    EXPECT_EQ(shown->data(shown->index(0, 2), Qt::ToolTipRole).toString(), typ.toolTip);
    EXPECT_FALSE(shown->data(shown->index(1, 0), Qt::FontRole).value<QFont>().bold());
    // A row without a tool tip must give an invalid value here, not an empty text.
    EXPECT_FALSE(shown->data(shown->index(1, 0), Qt::ToolTipRole).isValid());
    EXPECT_EQ(shown->data(shown->index(1, 1), Qt::DisplayRole).toString(), S("Kunden"));
}

} // namespace
