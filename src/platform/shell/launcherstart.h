#pragma once

#include "platform/shell/shellopen.h"

#include <QString>
#include <QStringList>

#include <functional>

class UiPort;

/** The start of the launcher program, which opens one document and ends. */
namespace Launcher {

/** What the launcher can reach besides the desktop: whether a display shows its boxes, and stderr. */
struct Console
{
    bool display = true;
    std::function<void(const QString& line)> error;
};

/** Exit statuses of the launcher. */
enum Status : int
{
    Done = 0,
    NotOpened = 1, ///< the document is missing, or nothing could open it
    Usage = 2,     ///< no document on the command line
};

/** The document of a command line: the arguments joined by one blank, trimmed; quotes stay. */
QString documentOf(const QStringList& arguments);

/**
 * Opens the document the arguments name with the desktop's application (or the Open-With
 * chooser); without one shows how the program is called, under the name it was started by.
 * Every failure is one line on the console's error output. Without a display no box or chooser
 * is shown, since nobody could answer it.
 */
Status start(UiPort& ui, const QString& programPath, const QStringList& arguments,
             const ShellOpen::AssociationQuery& query, const Console& console);

} // namespace Launcher
