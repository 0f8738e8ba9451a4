/*
 * Builds the text line for a selected pane entry and picks the program out of a command line,
 * working from the arguments alone.
 */
#include "panes/selectioninfo.h"

#include "panes/entrytable.h"

using namespace Qt::StringLiterals;
using namespace PaneEntry;

namespace SelectionInfo {

std::optional<QString> ArchiveText(int entryType, bool administrator, bool mayEditRules, const QString& itemText,
                                   const QString& itemTag, const QString& shownArchiveId,
                                   const std::function<QString()>& messageFilePath)
{
    if (entryType < ControlEntry || entryType > RoutingEntry)
        return std::nullopt;
    if (!administrator)
        return itemText;
    switch (entryType) {
    case ControlEntry: return shownArchiveId;
    case ArchiveEntry: return itemTag;
    // The callback runs only for a message selected by an administrator; an empty callback gives
    // an empty text.
    case MessageEntry: return messageFilePath ? messageFilePath() : QString();
    default: return mayEditRules ? u"Routing: "_s + itemText : itemText;
    }
}

QString GetExtAppProgram(const QString& externalApplication)
{
    // "C:/a b/x.exe" /q gives C:/a b/x.exe, and x.exe /q gives x.exe.
    if (externalApplication.startsWith(u'"'))
        return externalApplication.section(u'"', 1, 1);
    return externalApplication.section(u' ', 0, 0);
}

} // namespace SelectionInfo
