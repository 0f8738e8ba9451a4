/*
 * Sorts a document into address, missing file, or local file with or without an application, and
 * hands it to the UiPort accordingly. probe decides and open acts on that decision, both with the
 * association query passed in.
 */
#include "platform/shell/shellopen.h"

#include "platform/ui/uiport.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>

namespace ShellOpen {

bool isAddress(const QString& text)
{
    // Two characters or more must stand before the colon, so "C:\x" is a path while "mailto:x" is
    // an address.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return !text.startsWith(u'/') && scheme.match(text).hasMatch();
}

QString xdgDefaultApplication(const QString& mimeType)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // Also false when xdg-mime could not be started, so a missing tool reads like a type without
    // an application.
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

Outcome open(UiPort& ui, const QString& document) { return open(ui, document, xdgDefaultApplication); }

Outcome probe(const QString& document, const AssociationQuery& query)
{
    if (document.isEmpty())
        return Outcome::Missing;
    if (isAddress(document))
        return Outcome::Opened;
    const QFileInfo info(document);
    if (!info.exists())
        return Outcome::Missing;
    const QString type = QMimeDatabase().mimeTypeForFile(info).name();
    return query(type).isEmpty() ? Outcome::OfferedOpenWith : Outcome::Opened;
}

Outcome open(UiPort& ui, const QString& document, const AssociationQuery& query)
{
    const Outcome where = probe(document, query);
    switch (where) {
    case Outcome::Opened:
        if (isAddress(document))
            return ui.openDocument(document) ? Outcome::Opened : Outcome::Refused;
        // A relative path is resolved against this process's working directory before it is handed
        // over.
        return ui.openDocument(QFileInfo(document).absoluteFilePath()) ? Outcome::Opened : Outcome::Refused;
    case Outcome::OfferedOpenWith: ui.openWith(QFileInfo(document).absoluteFilePath()); break;
    default: break;
    }
    return where;
}

} // namespace ShellOpen
