/*
 * Turns a command line into one document, opens it through ShellOpen and maps the outcome to an
 * exit status. start answers an empty document with the usage text, probes first when there is no
 * display, and only then opens. Probe and open share one remembering query.
 */
#include "platform/shell/launcherstart.h"

#include "platform/ui/uiport.h"

#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace Launcher {

QString documentOf(const QStringList& arguments) { return arguments.join(u' ').trimmed(); }

Status start(UiPort& ui, const QString& programPath, const QStringList& arguments,
             const ShellOpen::AssociationQuery& query, const Console& console)
{
    const auto error = [&console](const QString& line) {
        if (console.error)
            console.error(line);
    };
    const QString document = documentOf(arguments);
    if (document.isEmpty()) {
        const QString usage = QFileInfo(programPath).completeBaseName() + u" <Dokument>"_s;
        error(u"Aufruf: "_s + usage);
        if (console.display)
            ui.msgBox(usage, VbMsg::OKOnly | VbMsg::Information, u"Kommandozeile"_s);
        return Usage;
    }
    // The association is asked once, however often it is needed.
    QHash<QString, QString> known;
    // Captures known and query by reference, so it must not outlive this call. An empty answer is
    // remembered too.
    const ShellOpen::AssociationQuery once = [&known, &query](const QString& type) {
        auto it = known.constFind(type);
        return it != known.constEnd() ? *it : *known.insert(type, query(type));
    };
    // open would offer the chooser here, so this outcome has to be caught before it. Missing
    // passes through and is reported by the switch below.
    if (!console.display && ShellOpen::probe(document, once) == ShellOpen::Outcome::OfferedOpenWith) {
        error(u"Keine Anwendung für dieses Dokument, und ohne Anzeige keine Auswahl: "_s + document);
        return NotOpened;
    }
    switch (ShellOpen::open(ui, document, once)) {
    case ShellOpen::Outcome::Missing: error(u"Dokument nicht gefunden: "_s + document); return NotOpened;
    case ShellOpen::Outcome::Refused: error(u"Dokument konnte nicht geöffnet werden: "_s + document); return NotOpened;
    default: return Done;
    }
}

} // namespace Launcher
