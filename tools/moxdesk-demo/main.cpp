// Builds a demo server below a folder and registers it as the default server.
#include "dvhost/demo/demobuilder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("moxdesk-demo"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Legt einen Demo-Server an (Archive, Benutzer, Nachrichten, Regeln)."));
    p.addHelpOption();
    QCommandLineOption messages(QStringList{QStringLiteral("messages")},
                                QStringLiteral("Anzahl E-Mails im Archiv \"Massendaten\"."), QStringLiteral("N"),
                                QStringLiteral("0"));
    QCommandLineOption server(QStringList{QStringLiteral("server")}, QStringLiteral("Servername."),
                              QStringLiteral("NAME"), QStringLiteral("DEMO"));
    p.addOption(messages);
    p.addOption(server);
    p.addPositionalArgument(QStringLiteral("ROOT"), QStringLiteral("Dorvan-Ordner des Demo-Servers."));
    p.process(app);
    QTextStream err(stderr);
    if (p.positionalArguments().size() != 1) {
        err << p.helpText();
        return 2;
    }
    bool ok = false;
    DemoOptions o;
    o.root = p.positionalArguments().first();
    o.serverName = p.value(server).trimmed().toUpper();
    o.messages = p.value(messages).toInt(&ok);
    o.registerServer = true;
    if (!ok || o.messages < 0 || o.serverName.isEmpty()) {
        err << p.helpText();
        return 2;
    }
    if (!o.root.contains(QLatin1String("dorvan"), Qt::CaseInsensitive))
        err << "moxdesk-demo: Hinweis: der Ordnername sollte \"Dorvan\" enthalten\n";
    auto tree = DemoBuilder::build(o);
    if (!tree) {
        err << "moxdesk-demo: " << tree.error().number << " " << tree.error().text << "\n";
        return 1;
    }
    QTextStream(stdout) << "Demo-Server " << o.serverName << " angelegt: " << tree->root << "\n";
    return 0;
}
