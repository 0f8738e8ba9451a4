/*
 * Turns a message row's tag into a record number, writes that entry to disk as EML and hands the
 * file to the desktop; a failing step returns its error before anything is opened.
 */
#include "panes/openentry.h"

#include "common/pathtext.h"
#include "dvhost/dvmime.h"
#include "platform/fs/filesystem.h"

using namespace Qt::StringLiterals;

namespace PaneOpen {

// "R17" gives 17, while "R" alone or digits too large for 64 bits give nothing.
std::optional<qint64> RecordOfTag(const QString& itemTag)
{
    if (!itemTag.startsWith(u'R'))
        return std::nullopt;
    bool ok = false;
    const qint64 n = itemTag.mid(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

DvResult<QString> WriteTmpEml(const DvItem& item, const QString& tempFolder, const ReplaceFn& replace)
{
    const auto written = EmlFromMailItem(item);
    if (!written)
        return std::unexpected(written.error());
    // A conversion that succeeds without a file becomes an error with an empty text, which callers
    // can tell from a real failure.
    if (written->isEmpty())
        return std::unexpected(DvError{1022, {}});
    const QString target = AddBackslash(tempFolder) + u"tmp.eml"_s;
    const auto replaced = replace ? replace(*written, target) : FileSystem::ReplaceFile(*written, target);
    return replaced ? target : *written;
}

DvResult<QString> OpenMessage(const DvArchive& archive, const QString& itemTag, const QString& tempFolder, UiPort& ui,
                              const ReplaceFn& replace, const ShellOpen::AssociationQuery& association)
{
    const auto record = RecordOfTag(itemTag);
    if (!record)
        return fail(DvErr::ItemNotFound, u"Eintrag nicht gefunden: "_s + itemTag);
    const auto item = archive.GetItemObject(*record, 34);
    if (!item)
        return std::unexpected(item.error());
    const auto written = WriteTmpEml(*item, tempFolder, replace);
    if (!written)
        return std::unexpected(written.error());
    const QString opened = *written;
    // An empty association is not passed on, so ShellOpen::open uses its own default.
    if (association)
        ShellOpen::open(ui, opened, association);
    else
        ShellOpen::open(ui, opened);
    return opened;
}

} // namespace PaneOpen
