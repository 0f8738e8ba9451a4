#pragma once

#include <QString>
#include <functional>
#include <optional>

/** @brief The line below the panes that describes the selected entry. */
namespace SelectionInfo {

/**
 * The text for the selected entry of an archive pane: for an administrator where it lives
 * (the shown archive's folder for "[..]", the archive's folder, the message's file, "Routing: "
 * and the rule when rules may be edited), for anyone else its caption. Nothing for no selection.
 */
std::optional<QString> ArchiveText(int entryType, bool administrator, bool mayEditRules, const QString& itemText,
                                   const QString& itemTag, const QString& shownArchiveId,
                                   const std::function<QString()>& messageFilePath);

/** The program of the external application's command line: the quoted part, else the first word. */
QString GetExtAppProgram(const QString& externalApplication);

} // namespace SelectionInfo
