#include "common/mailarcdescriptors.h"

#include "common/pathtext.h"
#include "platform/fs/attributes.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/text/cp1252.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

struct DescriptorName
{
    QStringView file;
    int kind;
};

// The order of the kind test; the names without extension are older forms, read but never written.
constexpr DescriptorName kKindOrder[] = {
    {u"MoxDeskRootArc.qvr", 1}, {u"MoxDeskSubArc.qvr", 2}, {u"MoxDeskDataArc.qvr", 3}, {u"MoxDeskAddrArc.qvr", 4},
    {u"MoxDeskRootArc", 1},     {u"MoxDeskSubArc", 2},     {u"MoxDeskDataArc", 3},
};

QStringView fileOfKind(int kind)
{
    for (const DescriptorName& d : kKindOrder)
        if (d.kind == kind)
            return d.file;
    return {};
}

QStringView firstLineOfKind(int kind)
{
    switch (kind) {
    case 1: return u";MOX Desk Mail Rootarchive";
    case 2: return u";MOX Desk Mail Subarchive";
    case 3: return u";MOX Desk Mail Dataarchive";
    case 4: return u";MOX Desk Address Archive";
    default: return {};
    }
}

/** Regular files only: a folder or link named like a descriptor is no descriptor. */
bool isFile(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && !fi.isSymLink();
}

/** The descriptor's path in the folder, its name matched without regard to case (archives written on
 *  Windows keep their spelling); empty when there is none. */
QString existing(const QString& folder, QStringView name)
{
    const auto found = FileSystem::findCaseInsensitive(RemoveBackslash(folder), name.toString());
    if (!found)
        return {};
    const QString path = AddBackslash(folder) + *found;
    return isFile(path) ? path : QString();
}

/** existing() for each of names, with one listing of the folder at most. */
QStringList existingEach(const QString& folder, const QStringList& names)
{
    QStringList paths = FileSystem::findEachCaseInsensitive(RemoveBackslash(folder), names);
    for (QString& p : paths)
        if (!p.isEmpty()) {
            p = AddBackslash(folder) + p;
            if (!isFile(p))
                p.clear();
        }
    return paths;
}

/** The file's lines, trimmed; empty when it cannot be read. */
QStringList readLines(const QString& path)
{
    auto bytes = FileIo::readAll(path);
    if (!bytes || !*bytes)
        return {};
    QString text = Cp1252::decode(**bytes);
    text.replace(u"\r\n"_s, u"\n"_s);
    QStringList lines = text.split(u'\n');
    for (QString& l : lines)
        l = l.trimmed();
    return lines;
}

/** Key before the first "=", value after it trimmed; false for a line without "=". */
bool splitLine(const QString& line, QString& key, QString& value)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    key = line.left(eq);
    value = line.mid(eq + 1).trimmed();
    return true;
}

QString oneLine(const QString& value)
{
    QString v = value;
    for (QChar& c : v)
        if (c.unicode() < 32 || c.unicode() == 127 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return v;
}

} // namespace

MailArcKind GetMailArcKind(const QString& folderPath)
{
    MailArcKind k;
    if (folderPath.isEmpty())
        return k;
    const QString folder = AddBackslash(NormalizeUncPath(folderPath));
    QStringList names;
    for (const DescriptorName& d : kKindOrder)
        names << d.file.toString();
    const QStringList paths = existingEach(folder, names);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths.at(i);
        const DescriptorName& d = kKindOrder[i];
        if (!path.isEmpty()) {
            k.kind = d.kind;
            k.IsMailArc = true;
            k.IsMailArcFolder = d.kind == 1 || d.kind == 2;
            k.MailArcDescriptorFile = QFileInfo(path).fileName();
            break;
        }
    }
    return k;
}

bool IsMailArcOwnFile(const QString& fileName)
{
    const QString n = fileName.toLower();
    for (QStringView own :
         {u"index2.html", u"index3.html", u"moxdeskrootarc", u"moxdesksubarc", u"moxdeskdataarc", u"petrel.exe"})
        if (n == own)
            return true;
    const qsizetype dot = n.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView ext = QStringView(n).mid(dot);
    return ext == u".add" || ext == u".smtp" || ext == u".qvr";
}

void DeleteMailArcDescriptors(const QString& folder)
{
    for (const DescriptorName& d : kKindOrder)
        for (QString path = existing(folder, d.file); !path.isEmpty(); path = existing(folder, d.file))
            if (!FileSystem::DeleteFile(path, true))
                break;
}

QByteArray MailArcDescriptorText(int kind, const MailArcDescriptorValues& v)
{
    const QStringView first = firstLineOfKind(kind);
    if (first.isEmpty())
        return {};
    QString text = first.toString() + u"\r\n"_s;
    if (kind != 3) {
        const qsizetype cut = std::max(v.dirName.lastIndexOf(u'\\'), v.dirName.lastIndexOf(u'/'));
        const QString dir = v.dirName.mid(cut + 1);
        text += u"ArchiveDisplayName="_s + oneLine(v.displayName) + u"\r\n"_s;
        text += u"ArchiveFullPath="_s + oneLine(v.fullPath) + u"\r\n"_s;
        text += u"ArchiveDirName="_s + oneLine(dir) + u"\r\n"_s;
        text += u"ArchiveComment="_s + oneLine(v.commentHtml) + u"\r\n"_s;
        text += u"ArchiveCopyRight="_s + oneLine(v.copyrightHtml) + u"\r\n"_s;
    }
    text += u"\r\n"_s;
    return Cp1252::encode(text);
}

void WriteMailArcDescriptorFile(const QString& folder, int kind, const MailArcDescriptorValues& values, bool replace)
{
    if (kind == 0 || replace) {
        DeleteMailArcDescriptors(folder);
        if (kind == 0)
            return;
    }
    if (!replace && GetMailArcKind(folder).kind != 0)
        return;
    const QByteArray text = MailArcDescriptorText(kind, values);
    if (text.isEmpty() || !FileSystem::FolderExists(folder))
        return;
    DeleteMailArcDescriptors(folder);
    (void)FileIo::writeAtomic(AddBackslash(folder) + fileOfKind(kind).toString(), text);
}

std::array<QVariant, 5> ReadMailArcDescriptor(const QString& folder)
{
    std::array<QVariant, 5> values{QVariant(false), QString(), QString(), QString(), QString()};
    QString chosen;
    for (const QString& path : existingEach(folder, {u"MoxDeskSubArc.qvr"_s, u"MoxDeskRootArc.qvr"_s,
                                                     u"MoxDeskAddrArc.qvr"_s, u"MoxDeskSubArc"_s, u"MoxDeskRootArc"_s}))
        if (!path.isEmpty())
            chosen = path;
    if (chosen.isEmpty())
        return values;
    QString key, value;
    for (const QString& line : readLines(chosen)) {
        if (!splitLine(line, key, value))
            continue;
        if (key == u"ArchiveDisplayName")
            values[0] = value;
        else if (key == u"ArchiveFullPath")
            values[1] = value;
        else if (key == u"ArchiveComment")
            values[2] = value;
        else if (key == u"ArchiveCopyRight")
            values[3] = value;
        else if (key == u"ArchiveDirName")
            values[4] = value;
    }
    return values;
}

QString EntryDescriptorPath(const QString& pagePath)
{
    // Only the file name counts: a folder such as "alt.htm-Kopie" must not cut the path.
    const qsizetype slash = pagePath.lastIndexOf(u'/');
    const qsizetype at = pagePath.lastIndexOf(u".htm");
    if (at > slash)
        return pagePath.left(at) + u".add"_s;
    return pagePath + u".add"_s;
}

QString MailArcDateText(const QDateTime& date) { return date.toString(u"dd.MM.yyyy HH:mm:ss"_s); }

QByteArray EntryDescriptorText(const EntryDescriptor& d)
{
    QString text;
    auto line = [&text](QStringView key, const QString& value) {
        text += key;
        text += u'=';
        text += oneLine(value);
        text += u"\r\n"_s;
    };
    line(u"Sortaddr", d.sortAddress);
    line(u"Subject", d.subject);
    line(u"Date", MailArcDateText(d.date));
    line(u"From", d.from);
    line(u"To", d.to);
    line(u"Flags", QString::number(d.flags));
    line(u"MailArcEntry", d.pageName);
    line(u"MailArcAdd", d.descriptorName);
    switch (d.kind) {
    case EntryDescriptor::Mail: {
        line(u"HTML", d.html);
        line(u"EML", d.eml);
        line(u"SMTP", d.smtp);
        line(u"COMMENT", d.comment);
        if (!d.attachments.isEmpty()) {
            QStringList quoted;
            for (const QString& a : d.attachments)
                quoted << u'"' + a + u'"';
            line(u"Attachments", quoted.join(u','));
        }
        break;
    }
    case EntryDescriptor::Fax:
        line(u"FAX", d.fax);
        line(u"COMMENT", d.comment);
        break;
    case EntryDescriptor::Voice: line(u"VOICE", d.voice); break;
    }
    return Cp1252::encode(text);
}

std::array<QVariant, 7> ReadMailArcEntryHeader(const QString& pagePath)
{
    std::array<QVariant, 7> v{QVariant(false)};
    QString key, value;
    for (const QString& line : readLines(EntryDescriptorPath(pagePath))) {
        if (!splitLine(line, key, value))
            continue;
        if (key == u"Subject")
            v[0] = value;
        else if (key == u"Sortaddr")
            v[1] = value;
        else if (key == u"Date") {
            const QDateTime dt = QDateTime::fromString(value, u"dd.MM.yyyy HH:mm:ss"_s);
            if (dt.isValid())
                v[2] = dt;
        } else if (key == u"From")
            v[3] = value;
        else if (key == u"To")
            v[4] = value;
        else if (key == u"Flags")
            v[5] = value;
        else if (key == u"COMMENT")
            v[6] = value;
    }
    return v;
}

std::array<QVariant, 8> ReadMailArcEntryComponents(const QString& pagePath)
{
    std::array<QVariant, 8> v{QVariant(false)};
    QString key, value;
    for (const QString& line : readLines(EntryDescriptorPath(pagePath))) {
        if (!splitLine(line, key, value))
            continue;
        if (key == u"HTML" || key == u"FAX" || key == u"VOICE")
            v[0] = value;
        else if (key == u"EML")
            v[1] = value;
        else if (key == u"SMTP")
            v[2] = value;
        else if (key == u"Attachments")
            v[3] = value;
        else if (key == u"Flags")
            v[4] = value;
        else if (key == u"MailArcEntry")
            v[5] = value;
        else if (key == u"MailArcAdd")
            v[6] = value;
        else if (key == u"COMMENT")
            v[7] = value;
    }
    return v;
}

QStringList SplitAttachmentList(const QString& value)
{
    QStringList names;
    for (QString part : value.split(u"\",\""_s)) {
        if (part.startsWith(u'"'))
            part.remove(0, 1);
        if (part.endsWith(u'"'))
            part.chop(1);
        if (!part.isEmpty())
            names << part;
    }
    return names;
}
