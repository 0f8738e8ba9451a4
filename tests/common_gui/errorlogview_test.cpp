/*
 * Checks how the error log is shown, wrapped and deleted, and how the text window saves its
 * content. A scripted user interface is given its answers before the call that asks for them, and
 * done() at the end of a test tells whether the script was followed. The log is one file at
 * ErrorLogPath() that outlives a test, so the log tests delete it before they start. Work inside a
 * modal window happens in a callback set up beforehand, which copies what it sees into locals for
 * checking once ShowErrorLog has returned.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/widgets/disptext.h"
#include "common/widgets/errorlogview.h"
#include "platform/ui/scriptedui.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

#include "modal_helpers.h"

using namespace Qt::StringLiterals;

TEST(ErrorLogView, NoLogSaysSoAndDisablesTheButton)
{
    // A new QAction starts enabled, so the disabled state checked at the end has to come from the
    // calls under test.
    AppContext ctx;
    DeleteErrorLog();
    ScriptedUi ui;
    ui.answerMsgBox(VbMsg::OK, QStringLiteral("Es ist kein Fehlerprotokoll vorhanden."));
    QAction button;
    ShowErrorLog(ui, ctx.options.properties, &button);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    UpdateErrLogButton(&button);
    EXPECT_FALSE(button.isEnabled());
}

TEST(ErrorLogView, ShowsTheLogAndDeletesItOnYes)
{
    AppContext ctx;
    DeleteErrorLog();
    // Number, text and place come out in another order than they go in: " Fehler: 70 - Zugriff
    // verweigert -> Archiv Ä".
    WriteErrorLog(QStringLiteral("Archiv Ä"), 70, QStringLiteral("Zugriff verweigert"), 0);
    ASSERT_TRUE(QFile::exists(ErrorLogPath()));
    QAction button;
    UpdateErrLogButton(&button);
    EXPECT_TRUE(button.isEnabled());

    ScriptedUi ui;
    ui.answerMsgBox(VbMsg::Yes, QStringLiteral("Fehlerprotokoll wirklich löschen ?"));
    QString shown;
    // Starts as true so that the check for false fails if the callback never runs.
    bool saveVisible = true;
    whenModal<DispText>([&](DispText* window) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Fehlerprotokoll"));
        shown = window->TextBox->toPlainText();
        saveVisible = window->MnSave->isVisible();
        window->MnDelErrLog->trigger();
    });
    ShowErrorLog(ui, ctx.options.properties, &button);

    EXPECT_TRUE(shown.contains(QStringLiteral(" Fehler: 70 - Zugriff verweigert -> Archiv Ä")));
    EXPECT_FALSE(saveVisible);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
    EXPECT_FALSE(button.isEnabled());
}

// An entry is one line of some 300 characters; the window wraps it so all of it is seen without
// scrolling sideways, and the file keeps its bytes.
TEST(ErrorLogView, WrapsLongEntriesAndLeavesTheFile)
{
    AppContext ctx;
    DeleteErrorLog();
    // The path has 20 + 240 + 9 = 269 characters and the text before it 36, so the entry exceeds
    // 280 even without its time stamp. The run of x has no space, so wrapping has to break inside
    // a word.
    const QString path = u"/srv/dorvan/archive/"_s + QString(240, u'x') + u"/Vertrieb"_s;
    WriteErrorLog(path, 70, u"Zugriff verweigert"_s, 0);
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray before = log.readAll();
    // The same QFile is opened again after the window has closed, and opening an open file fails.
    log.close();
    ASSERT_GT(before.size(), 280);

    ScriptedUi ui;
    // Each start value differs from the expected one, so a callback that never ran cannot pass.
    QPlainTextEdit::LineWrapMode mode = QPlainTextEdit::NoWrap;
    int lines = 0;
    int sideways = -1;
    QString shown;
    whenModal<DispText>([&](DispText* window) {
        QPlainTextEdit* box = window->TextBox;
        mode = box->lineWrapMode();
        shown = box->toPlainText();
        // The first line is the log's "Start Logfile" stamp.
        for (QTextBlock block = box->document()->firstBlock(); block.isValid(); block = block.next())
            if (block.text().contains(u"Fehler: 70"_s) && block.layout())
                lines = block.layout()->lineCount();
        // A maximum of 0 means the scroll bar has no way to go: no text lies beyond the right
        // edge.
        sideways = box->horizontalScrollBar()->maximum();
        window->MnClose->trigger();
    });
    QAction button;
    ShowErrorLog(ui, ctx.options.properties, &button);

    EXPECT_EQ(mode, QPlainTextEdit::WidgetWidth);
    EXPECT_GT(lines, 1);
    EXPECT_EQ(sideways, 0);
    // Wrapping is the window's: the text keeps its one line per entry.
    EXPECT_TRUE(shown.contains(u" Fehler: 70 - Zugriff verweigert -> "_s + path)) << shown.toStdString();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), before);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
}

TEST(DispText, SavesHeadingAndTextAnsiWithCrLf)
{
    AppContext ctx;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("text.txt"));
    ScriptedUi ui;
    ui.answerSaveFile(target);
    DispText window(ui, ctx.options.properties);
    window.setWindowTitle(QStringLiteral("Betreff"));
    // Set after the window is built: the save has to read the folder when it runs, not when the
    // window is constructed.
    ctx.options.properties.TextFileFolder = dir.path();
    // The euro sign tells Windows-1252, where it is byte 80, from Latin-1, which has no code for
    // it.
    window.TextBox->setPlainText(QStringLiteral("Zeile ä\nzwei €"));
    window.MnSave->trigger();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An empty heading still gives its line and the empty line; no line end after the text.
    EXPECT_EQ(f.readAll(), QByteArray("\r\n\r\nZeile \xE4\r\nzwei \x80"));
    f.close();
    // Despite its name the field holds the full path of the saved file.
    EXPECT_EQ(ctx.options.properties.SaveTextFolder, target);
    ASSERT_EQ(ui.calls(ScriptedUi::Kind::SaveFile).size(), 1);
    EXPECT_EQ(ui.calls(ScriptedUi::Kind::SaveFile)[0].title, QStringLiteral("Betreff speichern"));
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();

    // An existing file is replaced only after "Ja"; "Nein" keeps it and the last path.
    window.DispTextTitle = QStringLiteral("Kopf");
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    // Three further saves are scripted in order: "other" refused, "target" refused, "target"
    // accepted.
    ui.answerSaveFile(other).answerMsgBox(VbMsg::No, QStringLiteral("ist bereits vorhanden. Überschreiben ?"));
    ui.answerSaveFile(target).answerMsgBox(VbMsg::No, QStringLiteral("Die Datei ") + target);
    ui.answerSaveFile(target).answerMsgBox(VbMsg::Yes, QStringLiteral("Überschreiben ?"));
    QFile(other).open(QIODevice::WriteOnly); // exists, empty
    window.MnSave->trigger();
    EXPECT_EQ(QFileInfo(other).size(), 0);
    EXPECT_EQ(ctx.options.properties.SaveTextFolder, target);
    window.MnSave->trigger();
    window.MnSave->trigger();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Kopf\r\n\r\nZeile \xE4\r\nzwei \x80"));
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    const auto boxes = ui.calls(ScriptedUi::Kind::MsgBox);
    // Four saves but three questions, because the target did not exist at the first one.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Speichern"));
    // The second button, "Nein", is the default, so a hasty Enter does not overwrite.
    EXPECT_EQ(boxes[0].style, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2);
    // Every save starts in the same folder, not in the one saved to last.
    for (const auto& call : ui.calls(ScriptedUi::Kind::SaveFile))
        EXPECT_EQ(call.text, dir.path());
}
