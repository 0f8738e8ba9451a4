#include "common/mailarcdescriptors.h"

#include "common/pathtext.h"
#include "platform/core/chandles.h"
#include "platform/fs/attributes.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/cp1252.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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
    case MailArcFolder::Root: return u";MOX Desk Mail Rootarchive";
    case MailArcFolder::Sub: return u";MOX Desk Mail Subarchive";
    case MailArcFolder::Data: return u";MOX Desk Mail Dataarchive";
    case MailArcFolder::Address: return u";MOX Desk Address Archive";
    default: return {};
    }
}

/** Regular files only: a folder or link named like a descriptor is no descriptor. */
bool isFile(const QString& path)
{
    // One lstat: a link is no regular file to it, whatever it points to.
    struct stat st;
    return FolderAnchors::stat(path, st, false) && S_ISREG(st.st_mode);
}

/** The folder whose descriptors are looked at, by its path. */
struct PlaceByPath
{
    QString folder; ///< with a trailing "/"

    QString path(const QString& name) const { return folder + name; }
    bool isFile(const QString& name) const { return ::isFile(path(name)); }
    bool isFolder() const { return FolderAnchors::isFolder(RemoveBackslash(folder)); }
    std::optional<QStringList> names() const { return FolderAnchors::names(RemoveBackslash(folder)); }
    QStringList findEach(const QStringList& names) const
    {
        return FileSystem::findEachCaseInsensitive(RemoveBackslash(folder), names);
    }
    DvResult<std::optional<QByteArray>> readAll(const QString& name) const { return FileIo::readAll(path(name)); }
    DvResult<void> write(int kind, const QByteArray& text, const FileIo::AtomicWrite& how) const
    {
        return FileIo::writeAtomic(MailArcDescriptorPath(folder, kind), text, how);
    }
    DvResult<void> remove(const QString& name) const { return FileSystem::DeleteFile(path(name), true); }
};

/**
 * The folder whose descriptors are looked at, through the frame the caller holds: in a folder nested
 * deep, a look by its path costs the whole depth.
 */
struct PlaceHeld
{
    QString folder; ///< its path, with a trailing "/"
    const FolderAnchors::Frame& in;

    QString path(const QString& name) const { return folder + name; }
    bool isFile(const QString& name) const
    {
        struct stat st;
        return FolderAnchors::stat(in, name, st, false) && S_ISREG(st.st_mode);
    }
    bool isFolder() const { return FolderAnchors::isFolder(in, {}); }
    std::optional<QStringList> names() const { return FolderAnchors::names(in); }
    QStringList findEach(const QStringList& names) const { return FileSystem::findEachCaseInsensitive(in, names); }
    DvResult<std::optional<QByteArray>> readAll(const QString& name) const { return FileIo::readAll(in, name); }
    DvResult<void> write(int kind, const QByteArray& text, const FileIo::AtomicWrite& how) const
    {
        return FileIo::writeAtomic(in, fileOfKind(kind).toString(), text, how);
    }
    /** From the folder held, by the name its listing gave: never from another put under its path. */
    DvResult<void> remove(const QString& name) const { return FileIo::remove(in, name); }
};

PlaceByPath placeOf(const QString& folder) { return {AddBackslash(folder)}; }
PlaceHeld placeOf(const FolderAnchors::Frame& in) { return {AddBackslash(in.path()), in}; }

/** look(place) in the folder the frame holds; by its path where it found none. */
template <typename Look>
auto inFolder(const FolderAnchors::Frame& in, Look look)
{
    return in.ok() ? look(placeOf(in)) : look(placeOf(in.path()));
}

/** The descriptors' names in the folder, each matched without regard to case (archives written on
 *  Windows keep their spelling), with one listing of the folder at most; empty where there is none. */
template <typename Place>
QStringList existingEach(const Place& place, const QStringList& names)
{
    QStringList found = place.findEach(names);
    for (QString& n : found)
        if (!n.isEmpty() && !place.isFile(n))
            n.clear();
    return found;
}

/** The lines of bytes read, trimmed; empty when they could not be read. */
QStringList linesOf(const DvResult<std::optional<QByteArray>>& bytes)
{
    if (!bytes || !*bytes)
        return {};
    QString text = Cp1252::decode(**bytes);
    text.replace(u"\r\n"_s, u"\n"_s);
    QStringList lines = text.split(u'\n');
    for (QString& l : lines)
        l = l.trimmed();
    return lines;
}

/** The file's lines, trimmed; empty when it cannot be read. */
QStringList readLines(const QString& path) { return linesOf(FileIo::readAll(path)); }
QStringList readLines(const FolderAnchors::Frame& in, const QString& name)
{
    return linesOf(FileIo::readAll(in, name));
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
    // A value without control characters, the usual one, is handed back shared, not copied.
    if (std::ranges::none_of(value, DescriptorBlanks))
        return value;
    QString v = value;
    for (QChar& c : v)
        if (DescriptorBlanks(c))
            c = u' ';
    return v;
}

struct Reference
{
    char32_t codePoint;
    qsizetype length;
};

/** The reference "&#N;" at text[i] when the reader decodes it: "&" itself, or a character Windows-1252 lacks. */
std::optional<Reference> decodedReference(QStringView text, qsizetype i)
{
    if (i + 3 >= text.size() || text[i] != u'&' || text[i + 1] != u'#')
        return std::nullopt;
    qsizetype j = i + 2;
    quint32 n = 0;
    while (j < text.size() && j - (i + 2) < 8 && text[j] >= u'0' && text[j] <= u'9')
        n = n * 10 + quint32(text[j++].unicode() - u'0');
    const qsizetype digits = j - (i + 2);
    if (digits == 0 || digits > 7 || j >= text.size() || text[j] != u';')
        return std::nullopt;
    const char32_t cp = n;
    if (cp != u'&' && (cp > 0x10FFFF || QChar::isSurrogate(cp) || Cp1252::representable(cp)))
        return std::nullopt;
    return Reference{cp, j - i + 1};
}

/** The archive folder as a descriptor records it: its last component. */
QString recordedDirName(const QString& dirName)
{
    const qsizetype cut = std::max(dirName.lastIndexOf(u'\\'), dirName.lastIndexOf(u'/'));
    return dirName.mid(cut + 1);
}

} // namespace

bool DescriptorBlanks(QChar c)
{
    const char16_t u = c.unicode();
    return u < 32 || (u >= 0x7F && u <= 0x9F) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString EncodeDescriptorValue(const QString& value)
{
    const QString v = oneLine(value);
    QString out;
    out.reserve(v.size());
    // Runs of characters stored as they are are copied whole: values hold full archive paths,
    // thousands of characters deep in a tree.
    qsizetype run = 0;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c.unicode() < 0x80 && c != u'&')
            continue;
        const qsizetype at = i;
        QString replaced;
        if (c == u'&') {
            if (!decodedReference(v, i))
                continue;
            replaced = u"&#38;"_s;
        } else {
            const char32_t cp = Cp1252::codePointAt(v, i);
            if (Cp1252::representable(cp))
                continue;
            replaced = QChar::isSurrogate(cp) ? u"?"_s // half a pair is no character
                                              : u"&#"_s + QString::number(quint32(cp)) + u';';
        }
        out.append(QStringView(v).sliced(run, at - run)).append(replaced);
        run = i + 1;
    }
    out.append(QStringView(v).sliced(run));
    return out;
}

QString DescriptorReadBack(const QString& value)
{
    // The reader trims the stored text, before its references are decoded.
    return DecodeDescriptorValue(EncodeDescriptorValue(value).trimmed());
}

QString DecodeDescriptorValue(const QString& stored)
{
    if (!stored.contains(u"&#"_s))
        return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size();) {
        if (const auto r = decodedReference(stored, i)) {
            // Appended by hand: QString::fromUcs4 takes a lone U+FEFF for a byte-order mark and drops it.
            if (QChar::requiresSurrogates(r->codePoint)) {
                out += QChar(QChar::highSurrogate(r->codePoint));
                out += QChar(QChar::lowSurrogate(r->codePoint));
            } else {
                out += QChar(char16_t(r->codePoint));
            }
            i += r->length;
        } else {
            out += stored.at(i++);
        }
    }
    return out;
}

namespace {
template <typename Place>
MailArcKind kindIn(const Place& place)
{
    MailArcKind k;
    QStringList names;
    for (const DescriptorName& d : kKindOrder)
        names << d.file.toString();
    const QStringList found = existingEach(place, names);
    for (qsizetype i = 0; i < found.size(); ++i) {
        const DescriptorName& d = kKindOrder[i];
        if (!found.at(i).isEmpty()) {
            k.kind = d.kind;
            k.IsMailArc = true;
            k.IsMailArcFolder = MailArcFolder::isArchive(d.kind);
            k.MailArcDescriptorFile = found.at(i);
            break;
        }
    }
    return k;
}

template <typename Place>
void deleteIn(const Place& place)
{
    // Every spelling of each descriptor's name goes, found in one listing of the folder: in a folder
    // nested deep each look by path walks the whole depth. Within a walk the listing comes from the
    // folder it holds.
    const auto names = place.names();
    if (!names)
        return;
    for (const DescriptorName& d : kKindOrder) {
        QStringList spellings;
        for (const QString& n : *names)
            if (n.compare(d.file, Qt::CaseInsensitive) == 0)
                spellings << n;
        spellings.sort();
        for (const QString& n : std::as_const(spellings))
            if (place.isFile(n) && !place.remove(n))
                break;
    }
}

template <typename Place>
std::array<QVariant, 5> readIn(const Place& place)
{
    std::array<QVariant, 5> values{QVariant(false), QString(), QString(), QString(), QString()};
    QString chosen;
    for (const QString& name : existingEach(place, {u"MoxDeskSubArc.qvr"_s, u"MoxDeskRootArc.qvr"_s,
                                                    u"MoxDeskAddrArc.qvr"_s, u"MoxDeskSubArc"_s, u"MoxDeskRootArc"_s}))
        if (!name.isEmpty())
            chosen = name;
    if (chosen.isEmpty())
        return values;
    QString key, value;
    for (const QString& line : linesOf(place.readAll(chosen))) {
        if (!splitLine(line, key, value))
            continue;
        if (key == u"ArchiveDisplayName")
            values[0] = DecodeDescriptorValue(value);
        else if (key == u"ArchiveFullPath")
            values[1] = DecodeDescriptorValue(value);
        else if (key == u"ArchiveComment")
            values[2] = value;
        else if (key == u"ArchiveCopyRight")
            values[3] = value;
        else if (key == u"ArchiveDirName")
            values[4] = DecodeDescriptorValue(value);
    }
    return values;
}

template <typename Place>
DvResult<void> writeIn(const Place& place, int kind, const MailArcDescriptorValues& values, bool replace, bool durable)
{
    if (kind == MailArcFolder::None || replace) {
        deleteIn(place);
        if (kind == MailArcFolder::None)
            return {};
    }
    if (!replace && kindIn(place).kind != MailArcFolder::None)
        return {};
    const QByteArray text = MailArcDescriptorText(kind, values);
    if (text.isEmpty())
        return {};
    if (!place.isFolder())
        return std::unexpected(DvError{FileIo::WriteFailed, u"Schreibfehler: "_s + RemoveBackslash(place.folder)
                                                                + u" ("_s + FileIo::osText(ENOENT) + u')'});
    FileIo::AtomicWrite how;
    how.durable = durable;
    // Without replace, a mark another writer put there since the look above stays: the name is
    // taken without replacing, and each caller reads back whose mark it is.
    how.noReplace = !replace;
    auto written = place.write(kind, text, how);
    if (!written && !replace && kindIn(place).kind != MailArcFolder::None)
        return {};
    return written;
}

template <typename Place>
bool isOfIn(const Place& place, int kind, const MailArcDescriptorValues& values)
{
    if (kind < MailArcFolder::Root || kind > MailArcFolder::Address || kindIn(place).kind != kind)
        return false;
    if (kind == MailArcFolder::Data)
        return true;
    const auto read = readIn(place);
    if (read[0].typeId() == QMetaType::Bool)
        return false;
    return read[1].toString() == DescriptorReadBack(values.fullPath)
           && read[4].toString().compare(DescriptorReadBack(recordedDirName(values.dirName)), Qt::CaseInsensitive) == 0;
}
} // namespace

MailArcKind GetMailArcKind(const FolderAnchors::Frame& folder)
{
    if (folder.ok())
        return kindIn(placeOf(folder));
    if (folder.path().isEmpty())
        return {};
    return kindIn(placeOf(NormalizeUncPath(folder.path())));
}

bool IsMailArcOwnFile(const QString& fileName)
{
    const QString n = fileName.toLower();
    if (n != u"index.html" && IsMailArcIndexPage(n))
        return true;
    for (QStringView own : {u"index2.html", u"index3.html", u"moxdeskrootarc", u"moxdesksubarc", u"moxdeskdataarc",
                            u"petrel.exe", u"suchindex.js"})
        if (n == own)
            return true;
    const qsizetype dot = n.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView ext = QStringView(n).mid(dot);
    return ext == u".add" || ext == u".smtp" || ext == u".qvr";
}

void DeleteMailArcDescriptors(const FolderAnchors::Frame& folder)
{
    inFolder(folder, [](const auto& place) { deleteIn(place); });
}

QByteArray MailArcDescriptorText(int kind, const MailArcDescriptorValues& v)
{
    const QStringView first = firstLineOfKind(kind);
    if (first.isEmpty())
        return {};
    QString text = first.toString() + u"\r\n"_s;
    if (kind != MailArcFolder::Data) {
        const QString dir = recordedDirName(v.dirName);
        text += u"ArchiveDisplayName="_s + EncodeDescriptorValue(v.displayName) + u"\r\n"_s;
        text += u"ArchiveFullPath="_s + EncodeDescriptorValue(v.fullPath) + u"\r\n"_s;
        text += u"ArchiveDirName="_s + EncodeDescriptorValue(dir) + u"\r\n"_s;
        text += u"ArchiveComment="_s + oneLine(v.commentHtml) + u"\r\n"_s;
        text += u"ArchiveCopyRight="_s + oneLine(v.copyrightHtml) + u"\r\n"_s;
    }
    text += u"\r\n"_s;
    return Cp1252::encode(text);
}

DvResult<void> WriteMailArcDescriptorFile(const FolderAnchors::Frame& folder, int kind,
                                          const MailArcDescriptorValues& values, bool replace, bool durable)
{
    return inFolder(folder, [&](const auto& place) { return writeIn(place, kind, values, replace, durable); });
}

bool MailArcDescriptorIsOf(const FolderAnchors::Frame& folder, int kind, const MailArcDescriptorValues& values)
{
    return inFolder(folder, [&](const auto& place) { return isOfIn(place, kind, values); });
}

QString MailArcDescriptorPath(const QString& folder, int kind)
{
    return AddBackslash(folder) + fileOfKind(kind).toString();
}

std::array<QVariant, 5> ReadMailArcDescriptor(const FolderAnchors::Frame& folder)
{
    return inFolder(folder, [](const auto& place) { return readIn(place); });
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

QDateTime ParseMailArcDate(const QString& text)
{
    // The form the export writes is read by hand: the general parser is slow, and an index reads
    // the date of every entry. Anything else, and a time the clock change skips, goes through it.
    const QChar* t = text.constData();
    if (text.size() == 19 && t[2] == u'.' && t[5] == u'.' && t[10] == u' ' && t[13] == u':' && t[16] == u':') {
        bool digits = true;
        auto num = [&](int at, int len) {
            int v = 0;
            for (int i = at; i < at + len; ++i) {
                const char16_t c = t[i].unicode();
                digits = digits && c >= u'0' && c <= u'9';
                v = v * 10 + int(c - u'0');
            }
            return v;
        };
        const QDate date(num(6, 4), num(3, 2), num(0, 2));
        const QTime time(num(11, 2), num(14, 2), num(17, 2));
        if (digits && date.isValid() && time.isValid()) {
            const QDateTime dt(date, time);
            if (dt.isValid() && dt.date() == date && dt.time() == time)
                return dt;
        }
    }
    return QDateTime::fromString(text, u"dd.MM.yyyy HH:mm:ss"_s);
}

QByteArray EntryDescriptorText(const EntryDescriptor& d)
{
    QString text;
    auto line = [&text](QStringView key, const QString& value) {
        text += key;
        text += u'=';
        text += EncodeDescriptorValue(value);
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
    if (!d.fromName.isEmpty())
        line(u"FromName", d.fromName);
    if (!d.source.isEmpty())
        line(u"Source", d.source);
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
    case EntryDescriptor::Voice:
        line(u"VOICE", d.voice);
        // The comment file a voice mail's export writes, so that its import reads it back.
        line(u"COMMENT", d.comment);
        break;
    }
    // After the lines every reader knows; older descriptors simply lack them.
    if (!d.messageId.isEmpty())
        line(u"MessageID", d.messageId);
    if (!d.inReplyTo.isEmpty())
        line(u"InReplyTo", d.inReplyTo);
    if (!d.references.isEmpty())
        line(u"References", d.references);
    return Cp1252::encode(text);
}

namespace {

/** rawDate, when given, takes the date's text instead of its parse (which is slow). */
std::array<QVariant, 7> entryHeaderOf(const QStringList& lines, QString* rawDate = nullptr,
                                      EntryDescriptorExtras* extras = nullptr)
{
    std::array<QVariant, 7> v{QVariant(false)};
    QString key, value;
    for (const QString& line : lines) {
        if (!splitLine(line, key, value))
            continue;
        value = DecodeDescriptorValue(value);
        if (key == u"Subject")
            v[0] = value;
        else if (key == u"Sortaddr")
            v[1] = value;
        else if (key == u"Date") {
            if (rawDate) {
                *rawDate = value;
                continue;
            }
            const QDateTime dt = ParseMailArcDate(value);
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
        else if (extras && key == u"FromName")
            extras->fromName = value;
        else if (extras && key == u"Source")
            extras->source = value;
    }
    return v;
}

std::array<QVariant, 8> entryComponentsOf(const QStringList& lines)
{
    std::array<QVariant, 8> v{QVariant(false)};
    QString key, value;
    for (const QString& line : lines) {
        if (!splitLine(line, key, value))
            continue;
        value = DecodeDescriptorValue(value);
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

EntryIndexValues indexValuesOf(const QStringList& lines)
{
    EntryIndexValues v;
    v.header = entryHeaderOf(lines, nullptr, &v.extras);
    QString key, value;
    for (const QString& line : lines) {
        if (!splitLine(line, key, value))
            continue;
        if (key == u"MessageID")
            v.messageId = DecodeDescriptorValue(value);
        else if (key == u"InReplyTo")
            v.inReplyTo = DecodeDescriptorValue(value);
        else if (key == u"References")
            v.references = DecodeDescriptorValue(value);
    }
    return v;
}

} // namespace

std::array<QVariant, 7> ReadMailArcEntryHeader(const QString& pagePath)
{
    return entryHeaderOf(readLines(EntryDescriptorPath(pagePath)));
}

EntryIndexValues ReadMailArcEntryIndexValues(const QString& pagePath)
{
    return indexValuesOf(readLines(EntryDescriptorPath(pagePath)));
}

EntryIndexValues ReadMailArcEntryIndexValues(const FolderAnchors::Frame& in, const QString& pageName)
{
    return indexValuesOf(readLines(in, EntryDescriptorPath(pageName)));
}

std::array<QVariant, 7> ReadMailArcEntryHeader(const FolderAnchors::Frame& in, const QString& pageName)
{
    return entryHeaderOf(readLines(in, EntryDescriptorPath(pageName)));
}

EntryIndexValues MailArcEntryIndexValuesOf(const QByteArray& descriptor)
{
    return indexValuesOf(linesOf(std::optional<QByteArray>(descriptor)));
}

std::array<QVariant, 7> MailArcEntryHeaderOf(const QByteArray& descriptor, EntryDescriptorExtras& extras)
{
    extras = {};
    return entryHeaderOf(linesOf(std::optional<QByteArray>(descriptor)), nullptr, &extras);
}

std::array<QVariant, 8> MailArcEntryComponentsOf(const QByteArray& descriptor)
{
    return entryComponentsOf(linesOf(std::optional<QByteArray>(descriptor)));
}

std::array<QVariant, 7> ReadMailArcEntryHeader(const FolderAnchors::Frame& in, const QString& pageName,
                                               EntryDescriptorExtras& extras)
{
    extras = {};
    return entryHeaderOf(readLines(in, EntryDescriptorPath(pageName)), nullptr, &extras);
}

QString EntrySourceKey(const QString& archiveFolder, qint64 recordNumber)
{
    QString folder = archiveFolder;
    while (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        folder.chop(1);
    folder = folder.mid(std::max(folder.lastIndexOf(u'/'), folder.lastIndexOf(u'\\')) + 1);
    return folder.toLower() + u'#' + QString::number(recordNumber);
}

bool IsMailArcIndexPage(const QString& fileName)
{
    static thread_local const QRegularExpression page(u"^index[2-4]?(_[1-9][0-9]*)?\\.html$"_s,
                                                      QRegularExpression::CaseInsensitiveOption);
    return page.match(fileName).hasMatch();
}

QString MailArcIndexPageName(const QString& firstPage, int page)
{
    if (page <= 1)
        return firstPage;
    const qsizetype dot = firstPage.lastIndexOf(u'.');
    return firstPage.left(dot) + u'_' + QString::number(page) + firstPage.mid(dot);
}

std::array<QVariant, 8> ReadMailArcEntryComponents(const QString& pagePath)
{
    return entryComponentsOf(readLines(EntryDescriptorPath(pagePath)));
}

std::array<QVariant, 8> ReadMailArcEntryComponents(const FolderAnchors::Frame& in, const QString& pageName)
{
    return entryComponentsOf(readLines(in, EntryDescriptorPath(pageName)));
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

QByteArray EntryFileDigest(QByteArrayView bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

namespace {
/** The digest of what fd holds from its start, fd a regular file as st says; empty when it cannot be read. */
QByteArray digestOpened(int fd, const struct stat& st)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool ok = S_ISREG(st.st_mode);
    char buf[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        hash.addData(QByteArrayView(buf, n));
    }
    return ok ? hash.result() : QByteArray();
}

} // namespace

QByteArray EntryFileDigestOf(const FolderAnchors::Frame& in, const QString& name)
{
    const UniqueFd held(FolderAnchors::open(in, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (held.get() < 0 || ::fstat(held.get(), &st) != 0)
        return {};
    return digestOpened(held.get(), st);
}

QByteArray WithoutNavPlaces(QByteArray page)
{
    for (qsizetype at = page.indexOf("<!--ARCMOX_"); at >= 0; at = page.indexOf("<!--ARCMOX_", at)) {
        const qsizetype nameEnd = page.indexOf("-->", at);
        if (nameEnd < 0)
            break;
        const QByteArray close = "<!--/" + page.mid(at + 4, nameEnd - at - 4) + "-->";
        const qsizetype start = nameEnd + 3;
        const qsizetype end = page.indexOf(close, start);
        if (end < 0) {
            at = start;
            continue;
        }
        page.remove(start, end - start);
        at = start + close.size();
    }
    return page;
}

namespace {
constexpr int kPageFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;

/** The entry page open as held; path names it. */
std::optional<QByteArray> entryPageOf(const UniqueFd& held, const QString& path, FileSig& as)
{
    if (held.get() < 0)
        return std::nullopt;
    struct stat st = {};
    const qint64 taken = FileSig::clockNs();
    if (::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > qint64(1) << 30)
        return std::nullopt;
    as = FileSig::of(st, taken);
    QByteArray bytes;
    if (!FileIo::readOpened(held.get(), st.st_size, path, bytes))
        return std::nullopt;
    return bytes;
}
} // namespace

std::optional<QByteArray> ReadEntryPage(const QString& path, FileSig& as)
{
    return entryPageOf(UniqueFd(FolderAnchors::open(path, kPageFlags)), path, as);
}

std::optional<QByteArray> ReadEntryPage(const FolderAnchors::Frame& in, const QString& name, FileSig& as)
{
    return entryPageOf(UniqueFd(FolderAnchors::open(in, name, kPageFlags)), in.path() + u'/' + name, as);
}

QByteArray EntryPageDigestOf(const FolderAnchors::Frame& in, const QString& name)
{
    FileSig as;
    const auto bytes = ReadEntryPage(in, name, as);
    return bytes ? EntryFileDigest(WithoutNavPlaces(*bytes)) : QByteArray();
}

QString EntryDescriptorMismatch(const QString& pagePath, const EntryDescriptor& written, const EntryDigests& digests,
                                FileSig* pageAs)
{
    // No folder held: every look goes by the path, the kernel's way.
    const QFileInfo page(pagePath);
    return EntryDescriptorMismatch(
        FolderAnchors::Frame(FolderAnchors::Frame::noFolder, QDir::cleanPath(page.absolutePath())), page.fileName(),
        written, digests, pageAs);
}

QString EntryDescriptorMismatch(const FolderAnchors::Frame& in, const QString& pageName, const EntryDescriptor& written,
                                const EntryDigests& digests, FileSig* pageAs)
{
    // One read of the descriptor, parsed as the import parses it.
    const QStringList lines = readLines(in, EntryDescriptorPath(pageName));
    QString rawDate;
    const auto header = entryHeaderOf(lines, &rawDate);
    const auto parts = entryComponentsOf(lines);
    if (header[0].typeId() == QMetaType::Bool || parts[0].typeId() == QMetaType::Bool)
        return u"MailArcAdd="_s + written.descriptorName;
    auto text = [](const QVariant& v) { return v.typeId() == QMetaType::Bool ? QString() : v.toString(); };

    const QString main = written.kind == EntryDescriptor::Fax     ? written.fax
                         : written.kind == EntryDescriptor::Voice ? written.voice
                                                                  : written.html;
    QStringList quoted;
    for (const QString& a : written.attachments)
        quoted << u'"' + a + u'"';
    // The text as written reads back as the same date; only another text needs the import's parse.
    const QString writtenDate = written.date.isValid() ? MailArcDateText(written.date) : QString();
    if (rawDate != writtenDate) {
        const QDateTime read = ParseMailArcDate(rawDate);
        if ((read.isValid() ? MailArcDateText(read) : QString()) != writtenDate)
            return u"Date="_s + writtenDate;
    }
    // Header values may lose what a line cannot hold; a file name must come back as the file is called.
    const std::pair<QStringView, std::pair<QString, QString>> values[] = {
        {u"Subject", {text(header[0]), DescriptorReadBack(written.subject)}},
        {u"Sortaddr", {text(header[1]), DescriptorReadBack(written.sortAddress)}},
        {u"From", {text(header[3]), DescriptorReadBack(written.from)}},
        {u"To", {text(header[4]), DescriptorReadBack(written.to)}},
        {u"Flags", {text(parts[4]), QString::number(written.flags)}},
        {u"MailArcEntry", {text(parts[5]), written.pageName}},
        {u"MailArcAdd", {text(parts[6]), written.descriptorName}},
        {written.kind == EntryDescriptor::Fax     ? u"FAX"
         : written.kind == EntryDescriptor::Voice ? u"VOICE"
                                                  : u"HTML",
         {text(parts[0]), main}},
        {u"EML", {text(parts[1]), written.eml}},
        {u"SMTP", {text(parts[2]), written.smtp}},
        {u"COMMENT", {text(parts[7]), written.comment}},
        {u"Attachments", {text(parts[3]), quoted.join(u',')}},
    };
    for (const auto& [key, pair] : values)
        if (pair.first != pair.second)
            return key.toString() + u'=' + pair.second;

    // Every file the descriptor names, as a reader finds it, must hold what was written for this entry.
    QStringList named{text(parts[5]), text(parts[0]), text(parts[1]), text(parts[2]), text(parts[7])};
    named += SplitAttachmentList(text(parts[3]));
    for (const QString& name : std::as_const(named)) {
        if (name.isEmpty())
            continue;
        const QString rel = QDir::cleanPath(QString(name).replace(u'\\', u'/'));
        if (rel == u".." || rel.startsWith(u"../") || QDir::isAbsolutePath(rel))
            return name; // it leads out of the entry's folder
        // One open answers both what the file is and what it holds.
        struct stat st;
        const qint64 taken = FileSig::clockNs();
        const UniqueFd held(FolderAnchors::open(in, rel, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (held.get() < 0 || ::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return name;
        // The page as this look found it: what is kept of it holds while it still has this signature.
        if (pageAs && &name == &named.front())
            *pageAs = FileSig::of(st, taken);
        if (const auto it = digests.constFind(name); it != digests.constEnd() && digestOpened(held.get(), st) != *it)
            return name;
    }
    return {};
}
