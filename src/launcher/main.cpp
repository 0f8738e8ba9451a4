#include "platform/shell/launcherstart.h"
#include "platform/ui/widgets/openwithdialog.h"
#include "platform/ui/widgets/widgetui.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Petrel"));

    // Qt's own dialogs (file sizes and dates in the file picker) speak German whatever the machine's
    // locale, as the program's texts do.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTranslator qtGerman;
    if (qtGerman.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtGerman);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    WidgetUi ui;
    installOpenWithDialog(ui);
    // The name the program was started by, so that a renamed copy names itself in its usage box.
    Launcher::start(ui, QString::fromLocal8Bit(argv[0]), arguments, ShellOpen::xdgDefaultApplication);
    return 0;
}
