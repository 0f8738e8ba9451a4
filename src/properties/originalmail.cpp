/*
 * Sizes an archive entry's files, words the question asked before a large mail is shown, and
 * writes the mail as MIME text to the work folder, handing back its path and subject or the first
 * error met.
 */
#include "properties/originalmail.h"

#include "common/foldersizes.h"
#include "dvhost/fieldtable.h"
#include "panes/openentry.h"
#include "platform/text/vbformat.h"

using namespace Qt::StringLiterals;

namespace OriginalMail {

qint64 EntryFileSize(const DvItem& item)
{
    const auto path = item.Field(DvFld::FldFilePath);
    if (!path)
        return 0;
    const QString file = path->toText();
    const qsizetype slash = std::max(file.lastIndexOf(u'/'), file.lastIndexOf(u'\\'));
    // Without a separator no folder can be split off, so the size is 0. "D:\arc\0001" searches
    // "D:\arc\" for "0001.$*".
    if (file.isEmpty() || slash < 0)
        return 0;
    return SumFolderFileSizes(file.left(slash + 1), file.mid(slash + 1) + u".$*"_s);
}

QString SizeQuestion(qint64 size)
{
    return u"Die Nachricht ist "_s + Vb::Format(double(size) / 1024 / 1024, u"0.00")
           + u" MB groß. Soll sie trotzdem angezeigt werden?"_s;
}

DvResult<Written> Write(const DvArchive& archive, qint64 recordNumber, const QString& tempFolder,
                        const ReplaceFn& replace)
{
    const auto mail = archive.LoadItem(recordNumber, 34);
    if (!mail)
        return std::unexpected(mail.error());
    const auto path = PaneOpen::WriteTmpEml(*mail, tempFolder, replace);
    if (!path)
        return std::unexpected(path.error());
    return Written{*path, mail->Subject().value_or(QString())};
}

} // namespace OriginalMail
