/*
 * Drives the wait window, the progress window, the tooltips and the open-with dialog through their
 * public calls, key presses and clicks, then reads the widgets back. The wait and progress tests
 * first hang an OperationWindows on ctx.opWindows, because ShowWait, InitMOXProgress and
 * UpdateProgress take no window argument. Counts go into ctx.op, and the next UpdateProgress
 * brings them to the labels. The open-with tests write desktop entries to disk before they build a
 * dialog, and catch program starts in a RecordingLauncher. Two of them replace environment
 * variables of the whole process and put the saved values back at their end.
 */
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/progress.h"
#include "common/widgets/operationwindowsui.h"
#include "common/widgets/progressbox.h"
#include "common/widgets/tooltips.h"
#include "common/widgets/wait.h"
#include "platform/shell/desktopapps.h"
#include "platform/shell/processlauncher.h"
#include "platform/ui/scriptedui.h"
#include "platform/ui/widgets/openwithdialog.h"
#include "platform/ui/widgets/twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "qstring_print.h"
#include "recording_mainwindow.h"
#include "screenshots.h"

// Follows one wait window from ShowWait(true) to its deletion, then opens a second one to try the
// Escape key. The flag in ctx.op, the window list and the screen are checked separately, since
// each could go stale on its own.
TEST(WaitWindow, ShowsItsTextAndGoesAway)
{
    AppContext ctx;
    OperationWindows windows(ctx.op);
    ctx.opWindows = &windows;
    ShowWait(true, QStringLiteral("Reportprofil wird generiert"));
    Wait* wait = windows.waitWindow();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_TRUE(ctx.op.WaitShown);
    EXPECT_EQ(wait->windowTitle(), "Bitte Warten");
    EXPECT_EQ(wait->L_Wait->text(), "Reportprofil wird generiert");
    // The label must be at least as wide as its size hint, or the end of the text would be cut
    // off.
    EXPECT_GE(wait->L_Wait->width(), wait->L_Wait->sizeHint().width());
    saveScreenshot(wait, "wait");
    // A QPointer turns null by itself when its object is destroyed, so it can be asked after the
    // window may already be gone. A plain pointer would dangle here.
    const QPointer<Wait> shown = wait;
    ShowWait(false, QString());
    EXPECT_FALSE(ctx.op.WaitShown);
    EXPECT_EQ(windows.waitWindow(), nullptr);
    EXPECT_TRUE(!shown || !shown->isVisible()) << "the window is gone from the screen, not only from the list";
    // Right after ShowWait(false) the window may still exist as long as it is hidden. The short
    // wait runs the event loop so that a deferred deletion can happen, and after it the object
    // must really be gone.
    QTest::qWait(10);
    EXPECT_TRUE(shown.isNull());
    // Esc does not close it.
    ShowWait(true, QStringLiteral("Reportprofil wird generiert"));
    QTest::keyClick(windows.waitWindow(), Qt::Key_Escape);
    EXPECT_TRUE(windows.waitWindow()->isVisible());
    ShowWait(false, QString());
}

// Feeds the archive line a path of 20910 characters: 17 to start with, 2000 times the 7 of "/Ebene
// ", and 6893 digits. The box may shorten it, but only by cutting the end.
TEST(ProgressWindow, APathThousandsOfLevelsDeepShowsItsStart)
{
    AppContext ctx;
    RecordingMainWindow main;
    ctx.mainWindow = &main;
    OperationWindows windows(ctx.op);
    ctx.opWindows = &windows;
    ctx.op.ReportProfile.Archives = 2000;
    InitMOXProgress(QStringLiteral("Bereinigen"), 0, true, true);
    ProgressBox* box = windows.progressBox();
    ASSERT_NE(box, nullptr);
    QString deep = QStringLiteral("Archive/Allgemein");
    for (int level = 1; level <= 2000; ++level)
        deep += QStringLiteral("/Ebene %1").arg(level);
    UpdateProgress(deep, true, 2000);
    const QString shown = box->ArcStr->text();
    // Being a prefix of the path rules out an ellipsis or a cut in the middle. The two size checks
    // below bound the cut: at least 200 characters stay, yet fewer than the whole path.
    EXPECT_TRUE(deep.startsWith(shown));
    EXPECT_GE(shown.size(), 200) << "more than the widest window shows";
    EXPECT_LT(shown.size(), deep.size());
    // A line edit scrolls to keep its cursor in view, so only a cursor at 0 makes the start of the
    // path the visible part.
    EXPECT_EQ(box->ArcStr->cursorPosition(), 0);
    EXPECT_EQ(box->L_AMax->text(), "2000");
    EXPECT_GE(box->L_AMax->width(), box->L_AMax->sizeHint().width()) << "the archive total is shown whole";
    EXPECT_LE(box->L_AMax->geometry().right(), box->width());
    saveScreenshot(box, "progressbox-deep");
}

// Runs both counts from 1 to 3000 and requires that the labels grow evenly to both sides of their
// designed place, with no drift adding up from one update to the next.
TEST(ProgressWindow, CountsKeepTheirCentreOverThousandsOfUpdates)
{
    AppContext ctx;
    RecordingMainWindow main;
    ctx.mainWindow = &main;
    OperationWindows windows(ctx.op);
    ctx.opWindows = &windows;
    ctx.op.ReportProfile.Messages = 3000;
    ctx.op.ReportProfile.Archives = 3000;
    InitMOXProgress(QStringLiteral("Archive/Messages kopieren"), 0, true, true);
    ProgressBox* box = windows.progressBox();
    ASSERT_NE(box, nullptr);
    struct Count
    {
        QLabel* label;
        QRect design;
        // Largest distance between the label's centre and the design's centre seen in any round,
        // so a single bad step fails the test even if later ones are right again.
        double worst = 0;
    };
    Count counts[] = {{box->L_PCur, Twips::rect(2520, 360, 135, 195)}, {box->L_ACur, Twips::rect(2520, 1080, 90, 195)}};
    // Divides by 2.0 to keep half pixels: a label at x 168 with width 9 has its centre at 172.5,
    // which integer division would turn into 172.
    auto centre = [](const QRect& r) { return r.x() + r.width() / 2.0; };
    for (int done = 1; done <= 3000; ++done) {
        ctx.op.ProgressMessagesDone = done;
        ctx.op.ProgressArchivesDone = done;
        // Only message updates are sent, yet the archive count must read 3000 at the end as well:
        // an update of either kind refreshes both counts.
        UpdateProgress(QStringLiteral("Nachricht %1").arg(done), false, 0);
        for (Count& c : counts)
            c.worst = std::max(c.worst, std::abs(centre(c.label->geometry()) - centre(c.design)));
    }
    for (const Count& c : counts) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        EXPECT_EQ(c.label->text(), "3000  (100%)");
        // One pixel of play is needed because the width changes between odd and even as digits are
        // added, which alone moves the centre of a whole-pixel rectangle by half a pixel.
        EXPECT_LE(c.worst, 1.0) << "now at x " << c.label->geometry().x() << "-" << c.label->geometry().right();
        EXPECT_GT(c.label->geometry().left(), box->L_PMin->geometry().right()) << "clear of the scale's 0";
    }
    saveScreenshot(box, "progressbox-3000");
}

// Checks the count texts first, then the three ways a user can ask for a stop: Escape, Enter and
// the close box. Each only sets CancelRequested and leaves the window open; CloseProgress is what
// removes it.
TEST(ProgressWindow, CountsShowAndEscOrEnterCancelWithoutClosing)
{
    AppContext ctx;
    RecordingMainWindow main;
    ctx.mainWindow = &main;
    OperationWindows windows(ctx.op);
    ctx.opWindows = &windows;
    ctx.op.ReportProfile.Messages = 50;
    ctx.op.ReportProfile.Archives = 3;
    InitMOXProgress(QStringLiteral("Archive/Messages kopieren"), 0, true, true);
    ProgressBox* box = windows.progressBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(ctx.op.ProgressShown);
    EXPECT_EQ(box->windowTitle(), "Archive/Messages kopieren");
    ctx.op.ProgressMessagesDone = 17;
    ctx.op.ProgressArchivesDone = 1;
    // The first call passes false and fills the message line, the second passes true and fills the
    // archive line. With 17 of 50 and 1 of 3 done, the labels must read 34% and 33%, the latter
    // rounded from 33.3.
    UpdateProgress(QStringLiteral("Angebot für Müller & Söhne"), false, 0);
    UpdateProgress(QStringLiteral("Archive/Vertrieb"), true, 3);
    EXPECT_EQ(box->L_PCur->text(), "17  (34%)");
    EXPECT_EQ(box->L_ACur->text(), "1  (33%)");
    EXPECT_EQ(box->L_PMax->text(), "50");
    EXPECT_EQ(box->ProgStr->text(), "Angebot für Müller & Söhne");
    EXPECT_EQ(box->ArcStr->text(), "Archive/Vertrieb");
    EXPECT_EQ(box->ProgBar->value(), 17);
    EXPECT_EQ(box->ProgBar->maximum(), 50);
    EXPECT_GE(box->L_PCur->width(), box->L_PCur->sizeHint().width());
    saveScreenshot(box, "progressbox");

    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        SCOPED_TRACE(key);
        // Flag and panel text are cleared for each key, otherwise the result of Escape would let
        // Enter pass without doing anything.
        ctx.op.CancelRequested = false;
        main.panels[1].text.clear();
        QTest::keyClick(box, Qt::Key(key));
        EXPECT_TRUE(ctx.op.CancelRequested);
        EXPECT_EQ(main.panels[1].text, "Abbruch");
        EXPECT_TRUE(box->isVisible());
    }
    // The close box asks the operation to stop; the operation closes the window.
    ctx.op.CancelRequested = false;
    box->close();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(ctx.op.CancelRequested);
    // The operation closing its window at the end is no cancel: the next one must not stop at once.
    ctx.op.CancelRequested = false;
    // The flag was reset just above because box->close() had set it; without that the check after
    // this call would see the old request.
    CloseProgress();
    EXPECT_FALSE(ctx.op.CancelRequested);
    EXPECT_FALSE(ctx.op.ProgressShown);
    EXPECT_EQ(windows.progressBox(), nullptr);
    // Lets pending events, such as a deferred deletion of the box, run while ctx, main and windows
    // still exist.
    QTest::qWait(10);
}

TEST(ToolTips, StandardSettingsAndClamping)
{
    AppContext ctx;
    QWidget form;
    // The button is a child on the stack and must be declared after its parent: it is then
    // destroyed first and leaves the form's child list, so the form does not try to delete it.
    QPushButton button(&form);
    std::unique_ptr<clsToolTipDeluxe> tips;
    InitToolTips(&form, tips, false); // never created: nothing happens
    EXPECT_FALSE(tips);

    struct Row
    {
        bool setting;
        std::optional<bool> balloonArgument;
        bool balloon;
    };
    // An explicit balloon argument wins over the setting, and nullopt falls back to it. The last
    // row shows this: the setting is true, the argument false, and the tip is no balloon.
    const Row rows[] = {{false, std::nullopt, false}, {true, std::nullopt, true}, {true, false, false}};
    for (const Row& r : rows) {
        ctx.settings.EnableBalloonTips = r.setting;
        InitToolTips(&form, tips, ctx.settings, std::nullopt, r.balloonArgument);
        ASSERT_TRUE(tips);
        EXPECT_EQ(tips->isBalloon(), r.balloon);
    }
    EXPECT_EQ(tips->MaxWidth(), 200);
    EXPECT_EQ(tips->DelayTime(), 200);
    EXPECT_EQ(tips->VisibleTime(), 10000);
    EXPECT_EQ(tips->ToolTipTextColor(), QColor(0, 0, 192));
    // Out-of-range times are pulled to the nearest limit and not refused: 40000 becomes 32767, and
    // -5 becomes 0.
    tips->setVisibleTime(40000);
    tips->setDelayTime(-5);
    EXPECT_EQ(tips->VisibleTime(), 32767);
    EXPECT_EQ(tips->DelayTime(), 0);

    // A null control is skipped without an error, so the count below is 1 and not 2.
    tips->AddControl(nullptr, QStringLiteral("ohne Fenster"));
    tips->AddControl(&button, QStringLiteral("Knopf"));
    EXPECT_EQ(tips->toolCount(), 1);
    EXPECT_EQ(tips->tipText(&button), "Knopf");
    // The 0 is a colour here, black, and differs from the nullopt passed above, which gave the
    // default dark blue.
    InitToolTips(&form, tips, ctx.settings, 0); // a new object replaces the old one and its tips
    EXPECT_EQ(tips->toolCount(), 0);
    EXPECT_EQ(tips->ToolTipTextColor(), QColor(Qt::black));
    // With an object already present, false takes its tip down but keeps the object, so tips can
    // still be dereferenced on the next line.
    InitToolTips(&form, tips, false);
    EXPECT_FALSE(tips->isCreated());
}

TEST(ToolTips, ShowAfterTheDelayInTheirColour)
{
    AppContext ctx;
    QWidget form;
    auto* button = new QPushButton(QStringLiteral("Knopf"), &form);
    form.show();
    std::unique_ptr<clsToolTipDeluxe> tips;
    InitToolTips(&form, tips, ctx.settings);
    tips->AddControl(button, QStringLiteral("Trennzeichen \";\" & <mehr>"));
    // The enter event is sent by hand, so the test does not depend on where the real mouse pointer
    // is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::qWait(100);
    EXPECT_FALSE(QToolTip::isVisible()) << "not before the delay";
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    // Tip texts are shown as rich text, so quotes, ampersands and angle brackets must arrive
    // escaped; otherwise "<mehr>" would be taken for a tag and vanish. The colour checked next,
    // #0000c0, is the default (0, 0, 192).
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&quot;;&quot; &amp; &lt;mehr&gt;")));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("#0000c0")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST(OpenWith, ListsTheProgramsOfTheTypeAndStartsTheChoice)
{
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications";
    QDir().mkpath(apps);
    // ASSERT_TRUE returns from the enclosing function, here just the lambda, and therefore needs
    // it to return void.
    auto write = [&](const char* name, const QByteArray& content) {
        QFile f(apps + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // This entry combines a quoted program path containing a blank, a German name that must win
    // over the plain one, and a fixed argument before the file.
    write("mox-test-editor.desktop", "[Desktop Entry]\nType=Application\nName=Test Editor\nName[de]=Testeditor\n"
                                     "Exec=\"/opt/test editor/edit\" --neu %F\nMimeType=text/plain;text/x-log;\n");
    write("mox-test-hidden.desktop", "[Desktop Entry]\nType=Application\nName=Versteckt\nExec=x %f\nNoDisplay=true\n"
                                     "MimeType=text/plain;\n");
    write("mox-test-image.desktop",
          "[Desktop Entry]\nType=Application\nName=Bild\nExec=bild %u\nMimeType=image/png;\n");

    // %f is replaced inside its word, %i and %c drop out, %% becomes a single percent sign, and %U
    // becomes the path. The blank in the path does not split it into two arguments.
    EXPECT_EQ(DesktopApps::command("app --a=%f %i %c %% %U", "/x y/z.txt"),
              (QStringList{"app", "--a=/x y/z.txt", "%", "/x y/z.txt"}));

    QTemporaryDir tmp;
    const QString file = tmp.path() + "/Notiz mit Blank.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ScriptedUi ui;
    RecordingLauncher launcher;
    // While this scope lives, program starts land in launcher.starts and no process runs. The
    // launcher is declared first so that it outlives the scope.
    ProcessLauncher::Scope scope(launcher);
    OpenWithDialog dialog(ui, file);
    EXPECT_EQ(dialog.windowTitle(), "Öffnen mit");
    QStringList names;
    for (int i = 0; i < dialog.AppList->count(); ++i)
        names << dialog.AppList->item(i)->text();
    EXPECT_TRUE(names.contains("Testeditor"));
    EXPECT_FALSE(names.contains("Versteckt"));
    EXPECT_FALSE(names.contains("Bild"));
    dialog.show();
    saveScreenshot(&dialog, "openwith");
    // The row is looked up by name because the machine's own applications may be listed too, which
    // makes its position unpredictable.
    dialog.AppList->setCurrentRow(int(names.indexOf("Testeditor")));
    dialog.OKButton->click();
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, "/opt/test editor/edit");
    EXPECT_EQ(launcher.starts[0].arguments, (QStringList{"--neu", file}));

    // "Anderes Programm…" picks an executable; Cancel there starts nothing.
    OpenWithDialog other(ui, file);
    // The answers are used up in order: the first click meets the cancel and the second gets the
    // program. The total of two starts, one of them from the first dialog, proves that the cancel
    // started nothing.
    ui.answerOpenFile(std::nullopt);
    ui.answerOpenFile(QStringLiteral("/usr/bin/mein-programm"));
    other.OtherButton->click();
    other.OtherButton->click();
    ASSERT_EQ(launcher.starts.size(), 2);
    EXPECT_EQ(launcher.starts[1].program, "/usr/bin/mein-programm");
    EXPECT_EQ(launcher.starts[1].arguments, QStringList{file});
    EXPECT_TRUE(ui.done()) << ui.errors().join(u'\n').toStdString();
}

TEST(OpenWith, AlwaysOffersAWayToOpenTheFile)
{
    // The machine's applications stay out: only the entries of this test's folders count. The types
    // stay the machine's.
    QTemporaryDir system, user;
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS"), savedHome = qgetenv("XDG_DATA_HOME");
    // Must run before the variables change, as standardLocations then no longer names the
    // machine's folders. The first folder with a MIME cache is linked, and the existing link makes
    // the loop pass over the rest.
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (QFile::exists(dir + "/mime/mime.cache") && !QFile::exists(system.path() + "/mime"))
            QFile::link(dir + "/mime", system.path() + "/mime");
    qputenv("XDG_DATA_DIRS", system.path().toUtf8());
    qputenv("XDG_DATA_HOME", user.path().toUtf8());
    const QString apps = system.path() + "/applications";
    QDir().mkpath(apps);
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(apps + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    write("mox-bild.desktop", "[Desktop Entry]\nType=Application\nName=Bildbetrachter\nExec=bild %u\n"
                              "MimeType=image/png;\n");
    // Takes no file in its Exec line and names no type, so it must not appear in any case below.
    write("mox-einstellungen.desktop", "[Desktop Entry]\nType=Application\nName=Einstellungen\nExec=einstellungen\n");
    write("mox-versteckt.desktop", "[Desktop Entry]\nType=Application\nName=Versteckt\nExec=x %f\nNoDisplay=true\n");
    // Started without a terminal, it would run unseen.
    write("mox-konsole.desktop", "[Desktop Entry]\nType=Application\nName=Konsoleneditor\nExec=ked %F\nTerminal=true\n"
                                 "MimeType=text/plain;\n");

    QTemporaryDir tmp;
    const QString mail = tmp.path() + "/Nachricht.eml";
    QFile f(mail);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("From: a@example.org\r\nSubject: Test\r\n\r\nText\r\n");
    f.close();
    const QStringList editor{"/opt/edit/edit", "--neu"};

    struct Case
    {
        const char* what;
        QByteArray textEntry; ///< an application for plain text, or none
        QStringList editor;
        QStringList names;
    };
    const Case cases[] = {
        // Nothing declares e-mail: the editor first, then every application that takes a file.
        {"no program for the type", {}, editor, {"Texteditor (edit)", "Bildbetrachter"}},
        // Without an editor the file is shown as text in a window of the program's own.
        {"no program and no editor", {}, {}, {"Als Text anzeigen", "Bildbetrachter"}},
        {"xdg-open is no editor", {}, {"xdg-open"}, {"Als Text anzeigen", "Bildbetrachter"}},
        // An e-mail is text: a program for text is offered for it, the editor after it.
        {"a program for text",
         "[Desktop Entry]\nType=Application\nName=Notizblock\nExec=notiz %F\nMimeType=text/plain;\n",
         editor,
         {"Notizblock", "Texteditor (edit)"}},
    };
    ScriptedUi ui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the entry a previous case may have written, so that each case sees only its own
        // textEntry.
        QFile::remove(apps + "/mox-notiz.desktop");
        if (!c.textEntry.isEmpty())
            write("mox-notiz.desktop", c.textEntry);
        RecordingLauncher launcher;
        ProcessLauncher::Scope scope(launcher);
        OpenWithDialog dialog(ui, mail, c.editor);
        QStringList names;
        for (int i = 0; i < dialog.AppList->count(); ++i)
            names << dialog.AppList->item(i)->text();
        EXPECT_EQ(names, c.names);
        // The first row is already chosen, so the click on OK below starts whatever stands first
        // in c.names.
        EXPECT_EQ(dialog.AppList->currentRow(), 0);
        QString shown;
        // The handler has to be in place before the click, because the click returns only after
        // the modal text view is closed. It copies the text out first, as the view may not outlive
        // the click.
        if (names.first() == "Als Text anzeigen")
            whenModal<QDialog>([&](QDialog* view) {
                if (auto* box = view->findChild<QPlainTextEdit*>("TextBox"))
                    shown = box->toPlainText();
                view->close();
            });
        dialog.OKButton->click();
        if (names.first() == "Als Text anzeigen") {
            EXPECT_TRUE(launcher.starts.isEmpty());
            // The file holds CRLF line ends, but the text widget hands back plain newlines.
            EXPECT_TRUE(shown.startsWith("From: a@example.org\nSubject: Test")) << shown.toStdString();
            continue;
        }
        ASSERT_EQ(launcher.starts.size(), 1);
        if (names.first().startsWith("Texteditor")) {
            EXPECT_EQ(launcher.starts[0].program, "/opt/edit/edit");
            EXPECT_EQ(launcher.starts[0].arguments, (QStringList{"--neu", mail}));
        } else {
            EXPECT_EQ(launcher.starts[0].arguments, QStringList{mail});
        }
    }
    qputenv("XDG_DATA_HOME", savedHome);
    qputenv("XDG_DATA_DIRS", savedDirs);
    // qgetenv gives an empty array for a variable that was not set, so an empty saved value means
    // removing the variable again.
    if (savedDirs.isEmpty())
        qunsetenv("XDG_DATA_DIRS");
}

// Starts with an empty program folder and adds one editor at a time. The terminal editor stays
// installed when the second arrives, so the last check also proves that it is passed over and not
// just missing.
TEST(OpenWith, FindsTheDesktopTextEditor)
{
    QTemporaryDir system;
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray savedPath = qgetenv("PATH");
    // No known editor on the PATH: the category of a desktop entry tells.
    QDir().mkpath(system.path() + "/bin");
    QDir().mkpath(system.path() + "/applications");
    qputenv("PATH", QByteArray(system.path().toUtf8() + "/bin"));
    qputenv("XDG_DATA_DIRS", system.path().toUtf8());
    const auto install = [&](const QString& name, const QByteArray& entry) {
        QFile exe(system.path() + "/bin/" + name);
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        exe.write("#!/bin/sh\n");
        exe.close();
        // Without the execute permission a search of the PATH would not count the file as a
        // program.
        exe.setPermissions(exe.permissions() | QFile::ExeOwner);
        QFile file(system.path() + "/applications/" + name + ".desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry);
    };
    EXPECT_EQ(DesktopApps::textEditorCommand(), QStringList{});
    // An editor for the terminal would start unseen.
    install("konsole-ed", "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole-ed %F\nTerminal=true\n"
                          "Categories=Utility;TextEditor;\n");
    EXPECT_EQ(DesktopApps::textEditorCommand(), QStringList{});
    install("schreiber", "[Desktop Entry]\nType=Application\nName=Schreiber\nExec=schreiber --neu %U\n"
                         "Categories=Utility;TextEditor;\n");
    // The %U is dropped, since no file is known yet. The command has the same form as the editor
    // list given to OpenWithDialog, which puts the file after the last argument.
    EXPECT_EQ(DesktopApps::textEditorCommand(), (QStringList{"schreiber", "--neu"}));
    qputenv("PATH", savedPath);
    qputenv("XDG_DATA_DIRS", savedDirs);
    if (savedDirs.isEmpty())
        qunsetenv("XDG_DATA_DIRS");
}
