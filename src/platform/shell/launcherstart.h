#pragma once

#include "platform/shell/shellopen.h"

#include <QString>
#include <QStringList>

class UiPort;

/** The start of the launcher program, which opens one document and ends. */
namespace Launcher {

/** The document of a command line: the arguments joined by one blank, trimmed; quotes stay. */
QString documentOf(const QStringList& arguments);

/**
 * Opens the document the arguments name with the desktop's application (or the Open-With
 * chooser); without one shows how the program is called, under the name it was started by.
 */
void start(UiPort& ui, const QString& programPath, const QStringList& arguments,
           const ShellOpen::AssociationQuery& query);

} // namespace Launcher
