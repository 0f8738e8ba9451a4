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
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "modal_helpers.h"

TEST(ErrorLogView, NoLogSaysSoAndDisablesTheButton)
{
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
    WriteErrorLog(QStringLiteral("Archiv Ä"), 70, QStringLiteral("Zugriff verweigert"), 0);
    ASSERT_TRUE(QFile::exists(ErrorLogPath()));
    QAction button;
    UpdateErrLogButton(&button);
    EXPECT_TRUE(button.isEnabled());

    ScriptedUi ui;
    ui.answerMsgBox(VbMsg::Yes, QStringLiteral("Fehlerprotokoll wirklich löschen ?"));
    QString shown;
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

TEST(DispText, SavesHeadingAndTextAnsiWithCrLf)
{
    AppContext ctx;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("text.txt"));
    ScriptedUi ui;
    ui.answerSaveFile(target);
    DispText window(ui, ctx.options.properties);
    window.setWindowTitle(QStringLiteral("Betreff"));
    ctx.options.properties.TextFileFolder = dir.path();
    window.TextBox->setPlainText(QStringLiteral("Zeile ä\nzwei €"));
    window.MnSave->trigger();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An empty heading still gives its line and the empty line; no line end after the text.
    EXPECT_EQ(f.readAll(), QByteArray("\r\n\r\nZeile \xE4\r\nzwei \x80"));
    f.close();
    EXPECT_EQ(ctx.options.properties.SaveTextFolder, target);
    ASSERT_EQ(ui.calls(ScriptedUi::Kind::SaveFile).size(), 1);
    EXPECT_EQ(ui.calls(ScriptedUi::Kind::SaveFile)[0].title, QStringLiteral("Betreff speichern"));
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();

    // An existing file is replaced only after "Ja"; "Nein" keeps it and the last path.
    window.DispTextTitle = QStringLiteral("Kopf");
    const QString other = dir.filePath(QStringLiteral("other.txt"));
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
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Speichern"));
    EXPECT_EQ(boxes[0].style, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2);
    // Every save starts in the same folder, not in the one saved to last.
    for (const auto& call : ui.calls(ScriptedUi::Kind::SaveFile))
        EXPECT_EQ(call.text, dir.path());
}
