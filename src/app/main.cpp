#include "app/gui/windowsmain.h"
#include "batch/batchrunner.h"
#include "common/appcontext.h"
#include "platform/core/programmodule.h"
#include "platform/fs/folderanchors.h"
#include "platform/instance/instancelock.h"
#include "platform/settings/settingsstore.h"
#include "platform/ui/germanqt.h"
#include "platform/ui/silentui.h"
#include "startup/startup.h"
#include "startup/startuphost.h"

#include <QCoreApplication>

#include <cstdio>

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

void sayLine(const QString& text)
{
    const QByteArray bytes = (u"moxdesk: "_s + text + u'\n').toLocal8Bit();
    std::fputs(bytes.constData(), stderr);
}

/** A batch run has no windows: the start-up ends the program itself, or fails to start. */
class BatchHost final : public StartupHost
{
public:
    void ShowMainWindow() override {}
    void UnloadAllWindows() override {}
    void ShowChDvServer() override {}
    void ShowMigrationDialog() override {}
    void StartInterchangeTimer() override {}
    void ActivateRunningInstance(const QString&) override {}
    void EndProgram(int) override {}
    void ReleaseWindows() override {}
};

/**
 * An unattended run with what it uses only: no window toolkit, no display, no fonts. Settings,
 * logon and the control file run as at any start.
 */
int runBatch(int& argc, char** argv, const QString& line)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("MoxDesk"));
    // Qt's own texts (file errors in the reports) in German, as at a windowed start.
    const GermanQt german;

    AppContext context;
    SilentUi silent;
    context.ui = &silent;
    SettingsStore store;
    InstanceLock instance;
    BatchHost host;
    Startup startup(context, store, host, line, &instance);
    startup.Main();
    if (startup.ended())
        return startup.exitCode();
    // A batch line that did not run its control file would leave a program without a window.
    sayLine(u"Die Steuerdatei wurde nicht ausgeführt"_s);
    return BatchExit::NoStart;
}

int runWindows(int& argc, char** argv, const QString& line)
{
    const auto found = ProgramModule::entry(u"moxdesk-windows.so"_s, kWindowsMainSymbol);
    if (!found) {
        sayLine(u"Die Fensteroberfläche kann nicht geladen werden: "_s + found.error());
        return 1;
    }
    auto* entry = reinterpret_cast<decltype(&moxdeskWindowsMain)>(*found);
    // The module stays loaded to the end: its objects' destructors run at exit.
    return entry(&argc, argv, &line);
}

} // namespace

int main(int argc, char** argv)
{
    const QString line = commandLine(argc, argv);
    // Without TZ the C library checks /etc/localtime again for every local-time conversion,
    // which dominates listing dates and file times; the named file gives the same zone.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // A walk holds each level it stands in open: 2,000 levels nested need more than 1,024.
    FolderAnchors::raiseDescriptorLimit();
    // A batch run shows nothing and needs no display, whatever the session offers.
    if (Startup::isBatchLine(line))
        return runBatch(argc, argv, line);
    return runWindows(argc, argv, line);
}
