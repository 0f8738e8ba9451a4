/*
 * Reads the permissions of a folder and turns them into a flat string list and into text for
 * saving. ReadFolderACL finds the kind of file system from the mount table, then takes either the
 * POSIX reader or the NetWare client, and both fill the ACLList in the shared RightsState. An
 * entry takes three strings on the Windows side and two on the NetWare side, so code that sorts or
 * saves the list must use the matching width. The NetWare calls work on byte buffers of fixed
 * size, with StringToBytes and BytesToString converting at the border.
 */
#include "rights/folderacl.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/tablesort.h"
#include "platform/permissions/netwareclient.h"
#include "platform/permissions/posixaclreader.h"
#include "platform/volumes/volumes.h"
#include "rights/useradmin.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Used in two ways: a mask with all these bits reads "Vollzugriff", and an entry with none of them
// is left out of the list.
constexpr quint32 FileRights = 0x1F01FF;

struct RightText
{
    quint32 bit;
    const char16_t* text;
};
// The order here is the order of the lines in the text.
constexpr RightText AccessRights[]{
    {0x00001, u"Ordner auflisten /Daten lesen"},
    {0x00002, u"Dateien erstellen / Daten schreiben"},
    {0x00004, u"Ordner erstellen / Daten anhängen"},
    {0x00008, u"Erweiterte Attribute lesen"},
    {0x00010, u"Erweiterte Attribute schreiben"},
    {0x00020, u"Ordner durchsuchen / Datei ausführen"},
    {0x00040, u"Unterordner und Dateien löschen"},
    {0x00080, u"Attribute lesen"},
    {0x00100, u"Attribute schreiben"},
    {0x10000, u"Löschen"},
    {0x20000, u"Berechtigungen lesen"},
    {0x40000, u"Berechtigungen schreiben"},
    {0x80000, u"Besitzrechte übernehmen"},
};

struct TrusteeRight
{
    quint16 bit;
    char16_t letter;
    const char16_t* word;
};
// Table order, not bit order, decides the sequence of letters and words.
constexpr TrusteeRight TrusteeRights[]{
    {0x100, u'S', u"Supervisor"}, {0x01, u'R', u"Read"},   {0x02, u'W', u"Write"},    {0x08, u'C', u"Create"},
    {0x10, u'E', u"Delete"},      {0x80, u'M', u"Modify"}, {0x40, u'F', u"FileScan"}, {0x20, u'A', u"AccessCtrl"},
};

QByteArray blankBuffer(int size) { return QByteArray(size, ' '); }

} // namespace

QString AccessMaskToText(quint32 mask)
{
    // The full mask must be tested first, or it would come out as thirteen single lines. By
    // contrast 0x1200A9 lacks some of the bits and gives five lines, for 0x1, 0x8, 0x20, 0x80 and
    // 0x20000.
    if ((mask & FileRights) == FileRights)
        return u"Vollzugriff"_s;
    QStringList lines;
    for (const RightText& r : AccessRights)
        if ((mask & r.bit) == r.bit)
            lines << QString::fromUtf16(r.text);
    return lines.isEmpty() ? u"kein Zugriff"_s : lines.join(u"\r\n"_s);
}

QStringList SplitUncServer(const QString& path)
{
    QString server;
    if (path.startsWith(u"\\\\"_s)) {
        // The search starts behind the two leading backslashes: in "\\srv\share" it finds position
        // 5, and the three characters from 2 on are "srv". Without a further backslash the server
        // stays empty.
        const qsizetype end = path.indexOf(u'\\', 2);
        if (end >= 0)
            server = path.mid(2, end - 2);
    }
    return {path, server};
}

bool ReadWin32DirACL(const QString& path, QStringList& list)
{
    const auto entries = PosixAclReader::read(path);
    if (!entries)
        return false;
    // Makes room for every entry at three strings each; the rows that skipped entries leave unused
    // are cut off at the end.
    list = QStringList(entries->size() * 3);
    qsizetype k = 0;
    for (const PosixAclReader::Entry& e : *entries) {
        // k moves on only for stored entries, so skipping one leaves no gap in the list.
        if ((e.mask & FileRights) == 0)
            continue;
        // Every account has a group of its own name here: a group says so, or the two rows look alike.
        list[k] = e.group ? e.account + u" (Gruppe)"_s : e.account;
        list[k + 1] = u"0"_s; // a POSIX entry only ever allows
        list[k + 2] = AccessMaskToText(e.mask);
        k += 3;
    }
    if (k == 0)
        return false;
    list.resize(k);
    return true;
}

bool ReadWin32DirACL(RightsState& rights, const QString& path) { return ReadWin32DirACL(path, rights.ACLList); }

QString NwRightsToText(quint16 rights, bool letters)
{
    // The rights 0x03 give "RW" as letters and "Read,Write" as words; the comma behind the last
    // word is cut off below.
    QString out;
    for (const TrusteeRight& r : TrusteeRights) {
        if (!(rights & r.bit))
            continue;
        if (letters)
            out += QChar(r.letter);
        else
            out += QString::fromUtf16(r.word) + u',';
    }
    if (!letters && out.endsWith(u','))
        out.chop(1);
    return out;
}

void StringToBytes(const QString& text, QByteArray& buffer)
{
    // Stops at the shorter of the two and keeps the low byte of each character. Callers that need
    // a terminated text pass a zero-filled buffer longer than the text.
    for (qsizetype i = 0; i < text.size() && i < buffer.size(); ++i)
        buffer[i] = char(text[i].unicode() & 0xFF);
}

QString BytesToString(const QByteArray& buffer)
{
    const qsizetype end = buffer.indexOf('\0');
    return QString::fromLatin1(end < 0 ? buffer : buffer.left(end));
}

QStringList ParseNwPath(NetWareClient& client, const QString& path)
{
    QByteArray server = blankBuffer(48), volume = blankBuffer(32), dir = blankBuffer(255);
    quint32 connection = 0;
    // One byte more than the path, so a zero byte remains behind it after the copy.
    QByteArray zPath(path.size() + 1, '\0');
    StringToBytes(path, zPath);
    // Four empty strings rather than an empty list keep the positions valid for callers that pick
    // an element.
    if (client.NWParsePath(zPath, server, connection, volume, dir) != 0 || BytesToString(server).isEmpty())
        return {QString(), QString(), QString(), QString()};
    const QString s = BytesToString(server), v = BytesToString(volume);
    QString d = BytesToString(dir);
    // The separator is added when the parts are joined, so a leading one would be doubled: "\docs"
    // on volume "vol" of "srv" becomes "\\srv\vol\docs".
    if (d.startsWith(u'\\'))
        d.remove(0, 1);
    return {u"\\\\"_s + s + u'\\' + v + u'\\' + d, s, v, d};
}

bool ReadNwDirTrustees(NetWareClient& client, const QString& path, bool letters, QStringList& list)
{
    bool result = false;
    list = QStringList{QString()};
    QByteArray server = blankBuffer(48), volume = blankBuffer(32), dir = blankBuffer(255);
    quint32 connection = 0;
    QByteArray zPath(path.size() + 1, '\0');
    StringToBytes(path, zPath);
    if (client.NWParsePath(zPath, server, connection, volume, dir) != 0)
        return false;
    // The scan gets volume and folder as one text, for example "vol:docs". BytesToString has cut
    // off the zero byte, so it is added again.
    const QByteArray searchPath = BytesToString(volume).toLatin1() + ':' + BytesToString(dir).toLatin1() + '\0';
    quint32 context = 0;
    if (client.NWDSCreateContextHandle(context) != 0)
        return false;
    QByteArray root(512, '\0');
    StringToBytes(u"[Root]"_s, root);
    // From here on the context handle is held. A failure skips the scan but still reaches the
    // release below, so do not return from inside this block.
    if (client.NWDSSetContext(context, 3, root) == 0) {
        quint32 sequence = 0;
        bool more = true;
        // Records come in blocks. The loop ends when a scan returns nonzero or when a block holds
        // a record with object id 0, which marks the end of the trustees.
        while (more) {
            NwTrusteeRecords records{};
            if (client.NWScanDirectoryForTrustees2(connection, 0, searchPath, sequence, records) != 0)
                break;
            for (const NwTrusteeRecord& r : records) {
                if (r.objectId == 0) {
                    more = false;
                    break;
                }
                QByteArray name(512, '\0');
                // A trustee whose id has no name is left out; the list grows only after this
                // check, so no empty pair remains.
                if (client.NWDSMapIDToName(context, connection, r.objectId, name) != 0)
                    continue;
                // The list starts as one empty string: the first trustee takes it and one more.
                if (result)
                    list << QString() << QString();
                else
                    list << QString();
                // The list has 2, 4, 6 and so on strings at this point, and the last two belong to
                // the current trustee.
                list[list.size() - 2] = BytesToString(name);
                list[list.size() - 1] = NwRightsToText(r.rights, letters);
                result = true;
            }
        }
    }
    client.NWDSFreeContext(context);
    return result;
}

namespace {

NetWareClient& netWareOf(const RightsState& rights)
{
    // Static, so the returned reference stays valid after the call when rights has no client.
    static NoNetWareClient none;
    return rights.netWare ? *rights.netWare : none;
}

} // namespace

bool ReadNwDirTrustees(const RightsState& rights, const QString& path, bool letters, QStringList& list)
{
    return ReadNwDirTrustees(netWareOf(rights), path, letters, list);
}

bool ReadNwDirTrustees(RightsState& rights, const QString& path, bool letters)
{
    return ReadNwDirTrustees(netWareOf(rights), path, letters, rights.ACLList);
}

FileSystemKind FileSystemKindOf(const QString& name)
{
    // The comparison is case-sensitive, so names must come in upper case, as FileSystemNameOf
    // returns them; "ext4" would count as unsupported.
    static const QStringList windows{u"NTFS"_s,  u"HGFS"_s,  u"EXT2"_s, u"EXT3"_s, u"EXT4"_s, u"XFS"_s,
                                     u"BTRFS"_s, u"TMPFS"_s, u"F2FS"_s, u"JFS"_s,  u"ZFS"_s,  u"OVERLAY"_s};
    if (name == u"NWFS")
        return FsNetWare;
    return windows.contains(name) ? FsWindows : FsUnsupported;
}

QString FileSystemNameOf(const QString& path, const std::vector<Mount>& mounts)
{
    const Mount* best = nullptr;
    for (const Mount& m : mounts) {
        const QString point = m.mountPoint;
        // The added slash keeps "/data" from claiming "/database/x". The root is tested by itself,
        // because "//" would match no ordinary path.
        const bool holds = point == u"/" || path == point || path.startsWith(point + u'/');
        // With equal mount points the later entry in the table wins, hence >= and not >.
        if (holds && (!best || point.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best ? best->fsType.toUpper() : QString();
}

FileSystemKind GetFileSystemKind(const QString& path, QString* fileSystemName)
{
    QString name;
    if (!path.isEmpty()) {
        // Mount points are matched as text from the root, so a relative path must be made absolute
        // first. An empty path skips this and ends as unsupported.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        name = FileSystemNameOf(absolute, MountTable::read());
    }
    if (fileSystemName)
        *fileSystemName = name;
    return FileSystemKindOf(name);
}

void SortACLList(QStringList& list, int width)
{
    // Protects the division by width below; fewer than two whole entries need no sorting.
    if (width <= 0 || list.size() < 2 * width)
        return;
    FlatTable table;
    table.reserve(list.size());
    for (const QString& s : list)
        table.append(s);
    // The last row is given as an index: nine strings of width 3 make rows 0 to 2.
    SortFlatTableRows(table, 0, qint32(list.size() / width) - 1, true, width, 0, SortKeyKind::Text);
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i] = table[i].toString();
}

QStringList ACLSaveLines(const QStringList& list, FileSystemKind kind, const QString& path)
{
    const bool netWare = kind == FsNetWare;
    const int width = netWare ? 2 : 3;
    const QString heading = netWare ? u"Trustee"_s : u"Benutzer"_s;
    qsizetype longest = heading.size();
    for (qsizetype i = 0; i + width - 1 < list.size(); i += width)
        longest = std::max(longest, list[i].size());
    // Counts tab stops of eight columns. If the longest name has 17 characters, t is 3: that name
    // gets one tab and a name of 5 gets three, and both end at column 24. Each name gets at least
    // one tab.
    const qsizetype t = longest / 8 + 1;
    const auto pad = [t](const QString& s) { return QString(t - s.size() / 8, u'\t'); };

    QStringList lines{netWare ? u"Netware Zugriffsrechte"_s : u"Win32 Verzeichnis-Berechtigungen"_s, path, QString()};
    if (netWare) {
        lines << heading + pad(heading) + u"Rechte"_s;
        for (qsizetype i = 0; i + 1 < list.size(); i += 2)
            lines << list[i] + pad(list[i]) + list[i + 1];
    } else {
        lines << heading + pad(heading) + u"Zugriff\t\tBerechtigungen"_s;
        // Further rights go under the first one: t tabs pass the name column, two more pass
        // "Zulassen" or "Verweigern". One element of the result can therefore hold several text
        // lines.
        const QString indent = u"\r\n"_s + QString(t + 2, u'\t');
        for (qsizetype i = 0; i + 2 < list.size(); i += 3) {
            QString rights = list[i + 2];
            rights.replace(u"\r\n"_s, indent);
            lines << list[i] + pad(list[i]) + (list[i + 1] == u"0" ? u"Zulassen"_s : u"Verweigern"_s) + u'\t' + rights;
        }
    }
    return lines;
}

QString ResolveACLFolder(const RightsState& rights, const QString& path)
{
    switch (GetFileSystemKind(path)) {
    case FsWindows: return path; // mounted shares are read where they are mounted
    case FsNetWare: return ParseNwPath(netWareOf(rights), path).value(0);
    default: return {};
    }
}

bool ReadFolderACL(RightsState& rights, const QString& adminGroup, const QString& path, bool letters)
{
    const QString p = RemoveBackslash(NormalizeUncPath(path));
    switch (GetFileSystemKind(p)) {
    case FsWindows:
        // Asked before reading, so a refusal leaves the ACLList as it was. The server is empty for
        // a path that does not start with two backslashes.
        if (!IsUserAdmin(adminGroup, SplitUncServer(p).value(1), QString()))
            return false;
        return ReadWin32DirACL(rights, p);
    case FsNetWare: return ReadNwDirTrustees(rights, p, letters);
    default: return false;
    }
}
