#include "common/appcontext.h"
#include "common/tools.h"
#include "common/widgets/operationwindowsui.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/programhost.h"
#include "platform/fs/folderanchors.h"
#include "platform/instance/activationchannel.h"
#include "platform/instance/instancelock.h"
#include "platform/settings/settingsstore.h"
#include "platform/ui/silentui.h"
#include "platform/ui/widgets/germanqt.h"
#include "platform/ui/widgets/openwithdialog.h"
#include "platform/ui/widgets/sessiondisplay.h"
#include "platform/ui/widgets/widgetui.h"
#include "startup/startup.h"

#include <QApplication>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

/** The arguments after the program name, joined by one blank. */
QString commandLine(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args.join(QLatin1Char(' ')).trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    const QString line = commandLine(argc, argv);
    // A batch run shows nothing and needs no display, whatever the session offers. Otherwise Qt would
    // end with SIGABRT and its own English lines on a display that is named but not there (a stale
    // DISPLAY in ssh or cron, a WAYLAND_DISPLAY without a compositor), and without any display the
    // program would hold the instance with no window, blocking every batch run: one line of ours instead.
    const bool batch = Startup::isBatchLine(line);
    const SessionDisplay::Choice display =
        batch ? SessionDisplay::Choice{QByteArrayLiteral("offscreen"), {}} : SessionDisplay::choose();
    if (!display.found()) {
        const QByteArray text = (u"moxdesk: "_s + display.missing + u'\n').toLocal8Bit();
        std::fputs(text.constData(), stderr);
        return 1;
    }
    // Without TZ the C library checks /etc/localtime again for every local-time conversion,
    // which dominates listing dates and file times; the named file gives the same zone.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // A walk holds each level it stands in open: 2,000 levels nested need more than 1,024.
    FolderAnchors::raiseDescriptorLimit();
    std::optional<SessionDisplay::PlatformScope> platform(std::in_place, display.platform);
    QApplication app(argc, argv);
    platform.reset();
    QApplication::setApplicationName(QStringLiteral("MoxDesk"));
    // Restarts unload every window before the new main window opens; only the program ends itself.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs and texts speak German whatever the machine's locale, as the program's texts do.
    const GermanQt german;

    AppContext context;
    OperationWindows operationWindows(context.op);
    WidgetUi ui;
    SilentUi silent;
    if (batch) {
        context.ui = &silent;
    } else {
        context.opWindows = &operationWindows;
        installOpenWithDialog(ui, [&context] { return TextEditorCommand(context.settings); });
        context.ui = &ui;
    }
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
