#include "common/appcontext.h"
#include "common/widgets/operationwindowsui.h"
#include "dvhost/dvhost.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

// Until the main window exists this shows only whether the logon to the default server works.
static QString logonText(AppContext& context)
{
    auto& session = context.session;
    session.DvApi.emplace(context.settings.DvServerDirectory);
    auto server = session.DvApi->Logon();
    if (!server)
        return QStringLiteral("Anmeldung fehlgeschlagen: ") + server.error().text;
    session.DvSession = *server;
    const auto user = server->CurrentUser();
    const auto root = server->DorvanRoot();
    return QStringLiteral("Angemeldet als %1 an %2")
        .arg(user ? user->Name().value_or(QString()) : QString(), root.value_or(QString()));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MoxDesk"));
    AppContext context;
    OperationWindows operationWindows(context.op);
    context.opWindows = &operationWindows;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("MOX Desk"));
    auto* label = new QLabel(logonText(context), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(900, 600);
    window.show();
    return app.exec();
}
