#pragma once

#include "dvhost/dvarchive.h"
#include "platform/shell/shellopen.h"

#include <QString>
#include <functional>
#include <optional>

class UiPort;

/** @brief Opening a message of an archive pane in the desktop's mail program. */
namespace PaneOpen {

/** Puts a file in place of another in one step; FileSystem::ReplaceFile, replaced in tests. */
using ReplaceFn = std::function<DvResult<void>(const QString& source, const QString& destination)>;

/** The record number in a message entry's tag ("R" and the number); nothing for another tag. */
std::optional<qint64> RecordOfTag(const QString& itemTag);

/**
 * Writes the entry as EML and puts it in place of "tmp.eml" in the work folder in one rename;
 * when the replace fails the new file stays where it was written. The path of the file that
 * holds the entry, or the conversion's failure (then "tmp.eml" is as it was).
 */
[[nodiscard]] DvResult<QString> WriteTmpEml(const DvItem& item, const QString& tempFolder,
                                            const ReplaceFn& replace = {});

/**
 * Writes the entry as EML and opens it. The new file replaces "tmp.eml" in the work folder in
 * one rename, so the viewer never gets the previous message; when the replace fails the new
 * file is opened where it was written. An entry that cannot be fetched or converted opens
 * nothing and leaves "tmp.eml" as it is. Returns the path handed to the desktop, or why nothing
 * was opened (an empty text where the entry has no mail form, which is no failure).
 */
DvResult<QString> OpenMessage(const DvArchive& archive, const QString& itemTag, const QString& tempFolder, UiPort& ui,
                              const ReplaceFn& replace = {}, const ShellOpen::AssociationQuery& association = {});

} // namespace PaneOpen
