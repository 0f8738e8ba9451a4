#pragma once

#include "dvhost/dvarchive.h"

#include <QString>
#include <functional>

// The original mail of an archive entry in MIME form, written to the work folder's "tmp.eml".

namespace OriginalMail {

/** A message whose files together are larger asks before it is shown. */
inline constexpr qint64 SizeLimit = 1024 * 1024;

/** The total size of the entry's "<base>.$*" files beside its data file; 0 when it has no file path. */
qint64 EntryFileSize(const DvItem& item);

/** "Die Nachricht ist 1,00 MB groß. Soll sie trotzdem angezeigt werden?" */
QString SizeQuestion(qint64 size);

inline constexpr QStringView SizeTitle = u"Dateigröße";
inline constexpr QStringView FailedText = u"Dir Nachricht kann nicht im MIME-Format angezeigt werden.";
inline constexpr QStringView FailedTitle = u"Hinweis";
inline constexpr QStringView WindowTitle = u"Original Mail (MIME-Format)";

using ReplaceFn = std::function<DvResult<void>(const QString& source, const QString& destination)>;

/** What the text window shows: the file that holds the mail and the subject for its heading. */
struct Written
{
    QString path;
    QString subject;
};

/**
 * Loads the entry in full, converts it and puts it in place of "tmp.eml" in one rename (the new
 * file is shown where it was written when that fails). A failed conversion leaves "tmp.eml" alone.
 */
[[nodiscard]] DvResult<Written> Write(const DvArchive& archive, qint64 recordNumber, const QString& tempFolder,
                                      const ReplaceFn& replace = {});

} // namespace OriginalMail
