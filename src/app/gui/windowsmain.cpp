// The windowed start of the program, loaded by main() only when the line asks for no batch run: a
// batch run loads none of the window toolkit's libraries.
#include "app/gui/windowsmain.h"

#include "common/appcontext.h"
#include "common/tools.h"
#include "common/widgets/operationwindowsui.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/programhost.h"
#include "platform/instance/activationchannel.h"
#include "platform/instance/instancelock.h"
#include "platform/settings/settingsstore.h"
#include "platform/ui/germanqt.h"
#include "platform/ui/widgets/openwithdialog.h"
#include "platform/ui/widgets/sessiondisplay.h"
#include "platform/ui/widgets/widgetui.h"
#include "startup/startup.h"

#include <QApplication>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

extern "C" int moxdeskWindowsMain(int* argc, char** argv, const QString* commandLine)
{
    const QString& line = *commandLine;
    // Otherwise Qt would end with SIGABRT and its own English lines on a display that is named but not
    // there (a stale DISPLAY in ssh or cron, a WAYLAND_DISPLAY without a compositor), and without any
    // display the program would hold the instance with no window, blocking every batch run: one line of
    // ours instead.
    SessionDisplay::Choice display = SessionDisplay::choose();
    if (!display.found()) {
        const QByteArray text = (u"moxdesk: "_s + display.missing + u'\n').toLocal8Bit();
        std::fputs(text.constData(), stderr);
        return 1;
    }
    std::optional<SessionDisplay::PlatformScope> platform(std::in_place, display.platform);
    QApplication app(*argc, argv);
    platform.reset();
    display.held.reset();
    QApplication::setApplicationName(QStringLiteral("MoxDesk"));
    // Restarts unload every window before the new main window opens; only the program ends itself.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs and texts speak German whatever the machine's locale, as the program's texts do.
    const GermanQt german;

    AppContext context;
    OperationWindows operationWindows(context.op);
    WidgetUi ui;
    context.opWindows = &operationWindows;
    installOpenWithDialog(ui, [&context] { return TextEditorCommand(context.settings); });
    context.ui = &ui;
    SettingsStore store;
    InstanceLock instance;
    ProgramHost host;
    Startup startup(context, store, host, line, &instance);
    host.setStartup(&startup);

    ActivationChannel activation(instance.folder());
    QObject::connect(&activation, &ActivationChannel::activationRequested, &app,
                     [&host](const QString& caption) { host.raiseMainWindow(caption); });

    startup.Main();
    if (startup.ended())
        return startup.exitCode();
    activation.listen();
    ui.setParent(host.mainWindow());
    const int code = QApplication::exec();
    return startup.ended() ? startup.exitCode() : code;
}
