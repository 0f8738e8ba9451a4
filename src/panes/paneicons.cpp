/*
 * Works out the position of a row's picture from its kind, and prepares the extension, key and
 * file name used for documents and attachments.
 */
#include "panes/paneicons.h"

#include "panes/picturetable.h"

using namespace Qt::StringLiterals;

namespace PaneIcons {

int GetArchiveIcon(const SystemArchiveTable& table, const QString& archiveId, bool isLink,
                   const std::function<bool()>& hasAccessIni)
{
    if (isLink)
        return PictureTable::LinkArchiveIcon;
    int p = table.classify(archiveId, false);
    // The callback runs only for class 1, which spares the other archives the folder lookup.
    if (p == 1 && hasAccessIni && hasAccessIni())
        p = 30;
    return PictureTable::ArchiveIconBase + p;
}

int ItemIconSelector(int itemType, bool hasAttachmentList, bool displayFileIcons)
{
    switch (itemType) {
    case 2: return hasAttachmentList ? 1 : 0;
    case Document: return 2;
    case ExternalDocument: return displayFileIcons ? 0 : 2;
    case Note: return 3;
    case SystemMessage: return 4;
    case SystemInfo: return 5;
    case ModStart: return 6;
    case ModTerm: return 7;
    case Dfml: return 8;
    default: return 0;
    }
}

// Selectors 1 to 8 land on base + 13 to base + 20, right behind the plain types 0 to 12.
int GetItemIcon(int itemType, int selector)
{
    if (selector > 0)
        return PictureTable::ItemIconBase + 12 + selector;
    // Kinds the server does not know show "IUnknown".
    return PictureTable::ItemIconBase + (itemType >= 0 && itemType <= 12 ? itemType : 0);
}

int GetRoutingIcon(int mode) { return PictureTable::RuleModeIconBase + mode; }

int RoutingStateIcon(bool active) { return active ? PictureTable::RuleEnabledIcon : PictureTable::RuleDisabledIcon; }

bool UsesFileTypeImage(int itemType, bool displayFileIcons) { return itemType == ExternalDocument && displayFileIcons; }

QString DocumentExtension(const QString& attachmentNames)
{
    // For several names the last one decides: "a.pdf;b.doc" gives "doc".
    const qsizetype dot = attachmentNames.lastIndexOf(u'.');
    return dot < 0 ? attachmentNames : attachmentNames.mid(dot + 1);
}

QString FileTypeImageKey(const QString& extension) { return u"ED"_s + extension.toUpper(); }

bool ShowsOwnPicture(const QString& extension) { return extension.compare(u"ICO"_s, Qt::CaseInsensitive) == 0; }

QString SafeAttachmentFileName(const QString& name)
{
    // Both separators count: "a/b\c.txt" is cut to "c.txt".
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString last = name.mid(cut + 1).trimmed();
    // NUL characters go before the test, so a name of two dots with a NUL between them is caught
    // as "..".
    last.remove(QChar(0));
    if (last.isEmpty() || last == u"."_s || last == u".."_s)
        return u"attachment"_s;
    return last;
}

} // namespace PaneIcons
