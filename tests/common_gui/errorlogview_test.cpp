#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/widgets/errorlogview.h"
#include "platform/ui/uiport.h"
#include "properties/widgets/disptext.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct RecordingUi : UiPort
{
    QStringList boxes;
    int answer = VbMsg::OK;
    int msgBox(const QString& text, int, const QString& title) override
    {
        boxes << title + QStringLiteral(": ") + text;
        return answer;
    }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openDocument(const QString&) override { return false; }
    void openWith(const QString&) override {}
};

} // namespace

TEST(ErrorLogView, NoLogSaysSoAndDisablesTheButton)
{
    AppContext ctx;
    DeleteErrorLog();
    RecordingUi ui;
    QAction button;
    ShowErrorLog(ui, &button);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0], QStringLiteral("Fehlerprotokoll: Es ist kein Fehlerprotokoll vorhanden."));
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

    RecordingUi ui;
    ui.answer = VbMsg::Yes;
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
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0], QStringLiteral("Protokoll löschen: Fehlerprotokoll wirklich löschen ?"));
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
    EXPECT_FALSE(button.isEnabled());
}
