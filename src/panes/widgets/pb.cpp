/*
 * Turns picture names into icons and fills the four image lists of the panes. A lookup tries the
 * cache first, then the blank picture, the drawn tiles and the theme names, and falls back to a
 * tile with the first letter of the name; the result is cached whichever step made it. The list
 * fillers walk the key and picture pairs of PictureTable and send each picture name through that
 * lookup, so keys that name the same picture share one icon. Pixmaps are made on the way, so the
 * GUI application object must exist before the first lookup.
 */
#include "panes/widgets/pb.h"

#include "panes/picturetable.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace {

// Holds plain pointers to literals, which live as long as the program, so the whole table can be
// constexpr and needs no setup at start.
struct ThemePicture
{
    const char16_t* picture;
    const char16_t* themeName;
};

// Freedesktop names for the pictures that have a fitting one.
constexpr ThemePicture kThemePictures[] = {
    {u"IconSave", u"document-save"},
    {u"IconNew", u"document-new"},
    {u"IconBack", u"go-up"},
    {u"IconPrint", u"document-print"},
    {u"IconCopy", u"edit-copy"},
    {u"IconCut", u"edit-cut"},
    {u"IconPaste", u"edit-paste"},
    {u"IconHd", u"drive-harddisk"},
    {u"IconFd", u"media-floppy"},
    {u"IconCd", u"media-optical"},
    {u"IconRemDrv", u"drive-removable-media"},
    {u"IconNw", u"network-server"},
    {u"IconNwNBH", u"network-workgroup"},
    {u"IconRefresh", u"view-refresh"},
    {u"IconTools", u"preferences-system"},
    {u"IconProperties2", u"document-properties"},
    {u"IconProperties", u"document-properties"},
    {u"IconDelete", u"edit-delete"},
    {u"IconFile", u"text-x-generic"},
    {u"DspIndex", u"text-html"},
    {u"IconNewFolder", u"folder-new"},
    {u"IconIndexSmall", u"x-office-document"},
    {u"AArchive", u"package-x-generic"},
    {u"ILink", u"emblem-symbolic-link"},
    {u"AddrImport", u"x-office-address-book"},
    {u"AddrExport", u"contact-new"},
    {u"IconWarning", u"dialog-warning"},
    {u"NotePad", u"accessories-text-editor"},
    {u"IconGroup", u"system-users"},
    {u"IconStat", u"x-office-spreadsheet"},
    {u"IconDoc", u"x-office-document"},
    {u"IconFolderClosed", u"folder"},
    {u"IconFolderOpen", u"folder-open"},
    {u"IconArc", u"folder-documents"},
    {u"ACommon", u"folder-publicshare"},
    {u"AMyDorvan", u"user-home"},
    {u"AIn", u"mail-unread"},
    {u"AOut", u"mail-send"},
    {u"ADrafts", u"accessories-text-editor"},
    {u"ACal", u"x-office-calendar"},
    {u"ATrash", u"user-trash"},
    {u"AProject", u"folder-templates"},
    {u"ASpam", u"mail-mark-junk"},
    {u"IconArcRemAcc", u"folder-remote"},
    {u"IUnknown", u"dialog-question"},
    {u"IAddress", u"x-office-address-book"},
    {u"IMail", u"mail-read"},
    {u"IFax", u"printer"},
    {u"ISMS", u"phone"},
    {u"IVoiceMail", u"audio-x-generic"},
    {u"IDMail", u"mail-unread"},
    {u"ITermin", u"x-office-calendar"},
    {u"IVideo", u"video-x-generic"},
    {u"IAudio", u"audio-x-generic"},
    {u"ITVProg", u"video-display"},
    {u"ITask", u"emblem-default"},
    {u"IMailAtt", u"mail-attachment"},
    {u"IDocument", u"x-office-document"},
    {u"INote", u"text-x-generic"},
    {u"ISysMsg", u"dialog-information"},
    {u"ISysInfo", u"dialog-information"},
    {u"IModStart", u"media-playback-start"},
    {u"IModTerm", u"media-playback-stop"},
    {u"IDFML", u"text-html"},
    {u"IconDisabled", u"process-stop"},
    {u"IconForwarding", u"mail-forward"},
    {u"IconAutoReply", u"mail-reply-sender"},
    {u"IconNewMessage", u"mail-message-new"},
    {u"IconMisc", u"applications-other"},
    {u"IconGeneral", u"preferences-other"},
    {u"IStdExe", u"application-x-executable"},
    {u"ExtAppIcon", u"application-x-executable"},
    {u"SimpleFileIcon", u"text-x-generic"},
    {u"CurFileIcon", u"text-x-generic"},
    {u"Locked", u"changes-prevent"},
    {u"IconBrws", u"system-file-manager"},
};

// Our own small pictures: a coloured tile with a short mark.
struct DrawnPicture
{
    const char16_t* picture;
    // The tile colour as 0xAARRGGBB. 0 means no tile at all: only the mark is drawn, smaller and
    // in grey, as for the two sort arrows.
    QRgb colour;
    const char16_t* mark;
};

// Searched before the theme names, so a picture listed in both tables would be drawn and not taken
// from the theme.
constexpr DrawnPicture kDrawn[] = {
    {u"IconFilter", 0xff3465a4, u"Y"},  {u"ALinks", 0xff75507b, u"\u2197"},
    {u"ANews", 0xfff57900, u"N"},       {u"ARemind", 0xffc4a000, u"!"},
    {u"ATasks", 0xff4e9a06, u"\u2713"}, {u"IconEnabled", 0xff4e9a06, u"\u2713"},
    {u"IconXMedia", 0xff5c3566, u"X"},  {u"IconNewStreamTag", 0xff204a87, u"#"},
    {u"IMoxArcRoot", 0xff204a87, u"R"}, {u"IMOXArcSub", 0xff3465a4, u"S"},
    {u"IMOXArcData", 0xff729fcf, u"D"}, {u"IMOXArcAddr", 0xff4e9a06, u"A"},
    {u"IMOXArcOff", 0xff888a85, u"M"},  {u"ArrowUp", 0, u"\u25b2"},
    {u"ArrowDown", 0, u"\u25bc"},
};

// Paints the mark centred on a 16 by 16 pixmap. With a colour, the mark is white at 11 pixels on a
// rounded tile; with colour 0 it is grey at 8 pixels on a transparent ground.
QIcon drawn(QRgb colour, const QString& mark)
{
    QPixmap pm(16, 16);
    // A new QPixmap has undefined content, so it is cleared before painting; otherwise the corners
    // outside the rounded tile could show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPixelSize(colour ? 11 : 8);
    f.setBold(true);
    p.setFont(f);
    if (colour) {
        p.setBrush(QColor::fromRgba(colour));
        p.setPen(QColor::fromRgba(colour).darker(130));
        // The half-pixel inset keeps the outline whole: a pen one pixel wide centred on 0.5 covers
        // 0 to 1, and on the far side, centred on 15.5, it covers 15 to 16.
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        p.setPen(Qt::white);
    } else {
        p.setPen(QColor(0x55, 0x57, 0x53));
    }
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, mark);
    // Painting ends before the icon takes its copy, as a pixmap should not be copied while a
    // painter is active on it.
    p.end();
    return QIcon(pm);
}

// The icon is transparent but not null, so the lookup accepts it as a hit and does not go on to
// the letter tile.
QIcon blank()
{
    QPixmap pm(1, 16);
    pm.fill(Qt::transparent);
    return QIcon(pm);
}

// Setting the theme name acts on the whole application, not just on this lookup. The result is
// null when the theme has neither the plain name nor its symbolic variant, and the caller must
// handle that.
QIcon themed(const QString& name)
{
    // Without a desktop theme (offscreen, a bare X server) Qt knows none; Adwaita is installed.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor"_s)
        QIcon::setThemeName(u"Adwaita"_s);
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QIcon::fromTheme(name + u"-symbolic"_s);
    return icon;
}

} // namespace

PB& PB::instance()
{
    // Built once, on the first call; callers share its cache and its image lists.
    static PB pb;
    return pb;
}

PB::PB() = default;

// Each step runs only while the icon is still null, so the order of the steps is their priority.
QIcon PB::picture(const QString& name)
{
    auto it = m_pictures.constFind(name);
    if (it != m_pictures.constEnd())
        return *it;
    QIcon icon;
    if (name == u"ArrowNo"_s)
        icon = blank();
    // The loop has no break; the null test keeps later entries from replacing a hit.
    for (const DrawnPicture& d : kDrawn)
        if (icon.isNull() && name == QStringView(d.picture))
            icon = drawn(d.colour, QString::fromUtf16(d.mark));
    for (const ThemePicture& t : kThemePictures)
        if (icon.isNull() && name == QStringView(t.picture))
            icon = themed(QString::fromUtf16(t.themeName));
    // For example, "IconOpenFile" stands in neither table and becomes a tile marked "I". An empty
    // name gives a tile without a mark.
    if (icon.isNull())
        icon = drawn(0xff555753, name.left(1)); // a picture the theme lacks
    // The letter tile is cached too, so a name that missed once keeps its tile even if the theme
    // changes later.
    m_pictures.insert(name, icon);
    return icon;
}

void PB::InitImageLists()
{
    for (const PictureEntry& e : PictureTable::ToolBarIcons())
        imlToolBarIcons.add(QString::fromUtf16(e.key), picture(QString::fromUtf16(e.picture)));
    // Emptied first, so that entries of an earlier call do not stay in the list.
    MOXSmallArchiveIcons.clear();
    for (const PictureEntry& e : PictureTable::MOXSmallArchiveIcons())
        MOXSmallArchiveIcons.add(QString::fromUtf16(e.key), picture(QString::fromUtf16(e.picture)));
    InitFSImages();
    InitSortArrowImages();
}

void PB::InitFSImages()
{
    FSSmallIcons.clear();
    for (const PictureEntry& e : PictureTable::FSSmallIcons())
        FSSmallIcons.add(QString::fromUtf16(e.key), picture(QString::fromUtf16(e.picture)));
}

void PB::InitSortArrowImages()
{
    for (const PictureEntry& e : PictureTable::ColIcons())
        ColIcons.add(QString::fromUtf16(e.key), picture(QString::fromUtf16(e.picture)));
}
