#include "platform/shell/shellopen.h"

#include "platform/ui/uiport.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>

namespace ShellOpen {

bool isAddress(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return !text.startsWith(u'/') && scheme.match(text).hasMatch();
}

QString xdgDefaultApplication(const QString& mimeType)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void open(UiPort& ui, const QString& document) { open(ui, document, xdgDefaultApplication); }

void open(UiPort& ui, const QString& document, const AssociationQuery& query)
{
    if (document.isEmpty())
        return;
    if (isAddress(document)) {
        ui.openDocument(document);
        return;
    }
    const QFileInfo info(document);
    if (!info.exists())
        return;
    const QString type = QMimeDatabase().mimeTypeForFile(info).name();
    if (!query(type).isEmpty())
        ui.openDocument(info.absoluteFilePath());
    else
        ui.openWith(info.absoluteFilePath());
}

} // namespace ShellOpen
