#include "platform/shell/launcherstart.h"

#include "platform/ui/uiport.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Launcher {

QString documentOf(const QStringList& arguments) { return arguments.join(u' ').trimmed(); }

void start(UiPort& ui, const QString& programPath, const QStringList& arguments,
           const ShellOpen::AssociationQuery& query)
{
    const QString document = documentOf(arguments);
    if (!document.isEmpty()) {
        ShellOpen::open(ui, document, query);
        return;
    }
    ui.msgBox(QFileInfo(programPath).completeBaseName() + u" <Dokument>"_s, VbMsg::OKOnly | VbMsg::Information,
              u"Kommandozeile"_s);
}

} // namespace Launcher
