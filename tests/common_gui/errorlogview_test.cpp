#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/widgets/errorlogview.h"
#include "platform/ui/scriptedui.h"
#include "properties/widgets/disptext.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

TEST(ErrorLogView, NoLogSaysSoAndDisablesTheButton)
{
    AppContext ctx;
    DeleteErrorLog();
    ScriptedUi ui;
    ui.answerMsgBox(VbMsg::OK, QStringLiteral("Es ist kein Fehlerprotokoll vorhanden."));
    QAction button;
    ShowErrorLog(ui, &button);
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
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<DispText*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Fehlerprotokoll"));
        shown = window->TextBox->toPlainText();
        saveVisible = window->MnSave->isVisible();
        window->MnDelErrLog->trigger();
    });
    ShowErrorLog(ui, &button);

    EXPECT_TRUE(shown.contains(QStringLiteral(" Fehler: 70 - Zugriff verweigert -> Archiv Ä")));
    EXPECT_FALSE(saveVisible);
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
    EXPECT_FALSE(button.isEnabled());
}

TEST(DispText, SavesAnsiWithCrLf)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("text.txt"));
    ScriptedUi ui;
    ui.answerSaveFile(target);
    DispText window(ui);
    window.TextBox->setPlainText(QStringLiteral("Zeile ä\nzwei €"));
    window.MnSave->trigger();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Zeile \xE4\r\nzwei \x80"));
    EXPECT_TRUE(ui.done());
}
