#include "platform/shell/launcherstart.h"
#include "platform/ui/germanqt.h"
#include "platform/ui/widgets/openwithdialog.h"
#include "platform/ui/widgets/sessiondisplay.h"
#include "platform/ui/widgets/widgetui.h"

#include <QApplication>

#include <cstdio>
#include <optional>

namespace {

QtMessageHandler g_qtDefault = nullptr;

// Each failure is one German line of ours on stderr; Qt's own remarks (a platform plugin that cannot
// open documents, a missing runtime folder) would only confuse there. A fatal one still speaks, and
// whoever sets QT_LOGGING_RULES is debugging and sees them all.
void quietQt(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && g_qtDefault)
        g_qtDefault(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        g_qtDefault = qInstallMessageHandler(quietQt);
    // A display named but not there (a stale DISPLAY in ssh or cron, a WAYLAND_DISPLAY without a
    // compositor) counts as none: Qt would abort on it.
    SessionDisplay::Choice choice = SessionDisplay::choose();
    const bool display = choice.found();
    std::optional<SessionDisplay::PlatformScope> platform(std::in_place,
                                                          display ? choice.platform : QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    platform.reset();
    choice.held.reset();
    QApplication::setApplicationName(QStringLiteral("Petrel"));

    // Qt's own dialogs and texts speak German whatever the machine's locale, as the program's texts do.
    const GermanQt german;

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    WidgetUi ui;
    installOpenWithDialog(ui);
    Launcher::Console console;
    // Without a display a box would wait for an answer nobody can give.
    console.display = display && QApplication::platformName() != QStringLiteral("offscreen");
    console.error = [](const QString& line) {
        const QByteArray text = line.toLocal8Bit() + '\n';
        std::fputs(text.constData(), stderr);
        std::fflush(stderr);
    };
    // The name the program was started by, so that a renamed copy names itself in its usage box.
    return Launcher::start(ui, QString::fromLocal8Bit(argv[0]), arguments, ShellOpen::xdgDefaultApplication, console);
}
