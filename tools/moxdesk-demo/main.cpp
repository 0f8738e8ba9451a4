// Builds a demo server below a folder and registers it as the default server.
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {
/** Appends count demo mails to the bulk archive of the server below o.root, numbered on from those there. */
int addMails(const DemoOptions& o, int count, QTextStream& err)
{
    auto srv = DvHostAPI::OpenRoot(o.root, o.serverName);
    if (!srv) {
        err << "moxdesk-demo: " << srv.error().text << "\n";
        return 1;
    }
    // Made absolute because ROOT may be given relative to the current folder.
    auto bulk = srv->GetArchive(QDir(o.root).absolutePath() + QStringLiteral("/archive/common/Massendaten"));
    if (!bulk) {
        err << "moxdesk-demo: " << bulk.error().text << "\n";
        return 1;
    }
    auto items = bulk->Items();
    // Numbering goes on from this count, so 50 mails there make 50 the offset. If the items cannot
    // be read, it starts from 0.
    const int there = items ? items->Count() : 0;
    // Opened before the mails are added and finished after them. A failed finish is reported as an
    // error of its own, even when adding went well.
    DvBatch batch(*srv);
    if (auto r = DemoBuilder::addMails(*bulk, count, there); !r) {
        err << "moxdesk-demo: " << r.error().text << "\n";
        return 1;
    }
    if (!batch.finish()) {
        err << "moxdesk-demo: Schreiben nicht abgeschlossen\n";
        return 1;
    }
    return 0;
}
} // namespace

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
    QCommandLineOption add(QStringList{QStringLiteral("add-mails")},
                           QStringLiteral("Fügt einem schon angelegten Demo-Server N E-Mails im Archiv "
                                          "\"Massendaten\" hinzu (nach den vorhandenen)."),
                           QStringLiteral("N"));
    p.addOption(messages);
    p.addOption(add);
    p.addOption(server);
    p.addPositionalArgument(QStringLiteral("ROOT"), QStringLiteral("Dorvan-Ordner des Demo-Servers."));
    // Handles --help and unknown options itself and ends the program in those cases.
    p.process(app);
    QTextStream err(stderr);
    if (p.positionalArguments().size() != 1) {
        err << p.helpText();
        return 2;
    }
    bool ok = false;
    DemoOptions o;
    o.root = p.positionalArguments().first();
    // " demo " becomes DEMO; a name of blanks becomes empty and is refused below.
    o.serverName = p.value(server).trimmed().toUpper();
    // toInt gives 0 for text that is no number, so ok is what tells "abc" from a real 0. Without
    // the option the default "0" passes.
    o.messages = p.value(messages).toInt(&ok);
    o.registerServer = true;
    if (!ok || o.messages < 0 || o.serverName.isEmpty()) {
        err << p.helpText();
        return 2;
    }
    // Leaves before the build, so an existing server gets mails and is not set up again. A bad
    // --messages value has already been refused by then, although its number is not used here.
    if (p.isSet(add)) {
        const int more = p.value(add).toInt(&ok);
        if (!ok || more < 0) {
            err << p.helpText();
            return 2;
        }
        return addMails(o, more, err);
    }
    // Just a hint: the build goes ahead with any folder name.
    if (!o.root.contains(QLatin1String("dorvan"), Qt::CaseInsensitive))
        err << "moxdesk-demo: Hinweis: der Ordnername sollte \"Dorvan\" enthalten\n";
    auto tree = DemoBuilder::build(o);
    if (!tree) {
        err << "moxdesk-demo: " << tree.error().number << " " << tree.error().text << "\n";
        return 1;
    }
    // The temporary stream writes out its buffer when it is destroyed at the end of the statement.
    QTextStream(stdout) << "Demo-Server " << o.serverName << " angelegt: " << tree->root << "\n";
    return 0;
}
