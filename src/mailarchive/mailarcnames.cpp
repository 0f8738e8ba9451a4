#include "mailarchive/mailarcnames.h"

#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "platform/fs/filetimes.h"
#include "platform/text/cp1252.h"
#include "reports/htmlescape.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

QString BlankControlChars(const QString& text)
{
    QString t = text;
    for (QChar& c : t)
        if (DescriptorBlanks(c))
            c = u' ';
    return t;
}

QString MakeValidFileName(const QString& text, bool replaceHash)
{
    // A Mac writes an accent as a character of its own after its letter: composed first, "Ü" is
    // one character the rules below know, and the name is the one its composed form gets.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString t;
    t.reserve(composed.size() + 8);
    for (const QChar c : composed) {
        switch (c.unicode()) {
        case u'/':
        case u'\\':
        case u':':
        case u'~':
        case u'|': t += u'-'; break;
        case u'"': t += u'\''; break;
        case u'?': t += u' '; break;
        case u'*': t += u'+'; break;
        case u'#': t += replaceHash ? u'_' : u'#'; break;
        case u'.': t += u'_'; break;
        case u'<': t += u'('; break;
        case u'>': t += u')'; break;
        case u'ä': t += u"ae"_s; break;
        case u'Ä': t += u"AE"_s; break;
        case u'ö': t += u"oe"_s; break;
        case u'Ö': t += u"OE"_s; break;
        case u'ü': t += u"ue"_s; break;
        case u'Ü': t += u"UE"_s; break;
        case u'ß': t += u"ss"_s; break;
        // The blanks a descriptor line makes, so that a name reads back from it as the file is called.
        default: t += DescriptorBlanks(c) ? QChar(u' ') : c;
        }
    }
    // An accent after an umlaut now follows the "e" or "s" of its expansion: composed again, the name
    // is NFC and a second pass leaves it as it is (no rule applies to a letter so composed).
    return t.normalized(QString::NormalizationForm_C);
}

QString GetUniqueFileName(const QString& folder, const QString& fileName)
{
    qint64 from = 1;
    return GetUniqueFileName(folder, fileName, from);
}

QString GetUniqueFileName(const QString& folder, const QString& fileName, qint64& from)
{
    const QString f = AddBackslash(folder);
    auto taken = [&f](const QString& name) {
        const QFileInfo fi(f + name);
        return fi.exists() && !fi.isDir();
    };
    if (!taken(fileName))
        return fileName;
    const qsizetype dot = fileName.indexOf(u'.');
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : fileName.mid(dot);
    for (qint64 n = std::max<qint64>(from, 1);; ++n) {
        const QString candidate = base + QString::number(n) + ext;
        if (!taken(candidate)) {
            from = n;
            return candidate;
        }
    }
}

QString FileNameKey(const QString& name)
{
    QString key = name;
    while (key.endsWith(u'.') || key.endsWith(u' '))
        key.chop(1);
    // Most names are ASCII: the folds below give them in lower case, which is all they need.
    if (std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (QChar& c : key) {
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + (u'a' - u'A'));
        }
        return key;
    }
    // Qt folds one character to one; its upper case maps in full ("ß" to "SS"), folded once more
    // ("ẞ" first becomes "ß"). Decomposed first, so that an accent folds with its letter.
    key = key.normalized(QString::NormalizationForm_D).toCaseFolded().toUpper().toCaseFolded();
    return key.normalized(QString::NormalizationForm_C);
}

bool SetFileDateTime(const QString& path, const QDateTime& localTime)
{
    return FileTimes::setFileDateTime(path, localTime);
}

QByteArray HtmlEncodeHighChars(const QString& text)
{
    // The umlauts as every page names them, then every other character beyond ASCII by its number.
    return Cp1252::encodeHtml(EscapeUmlautsOf(text));
}

QString BackslashToSlash(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

QString HrefPath(const QString& relativePath)
{
    QStringList segments = BackslashToSlash(relativePath).split(u'/');
    for (QString& s : segments)
        s = PercentEncodeHrefSegment(s);
    return EscapeHtmlData(segments.join(u'/'));
}

QString CutBaseName(const QString& name) { return name.size() > 59 ? name.left(59) : name; }

namespace {

/** The name with each character Windows-1252 lacks (a surrogate pair counting as one) as "_"; nullopt when none. */
std::optional<QString> ansiReplaced(const QString& name)
{
    QString out;
    bool replaced = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (Cp1252::representable(Cp1252::codePointAt(name, i))) {
            out += c;
        } else {
            out += u'_';
            replaced = true;
        }
    }
    if (!replaced)
        return std::nullopt;
    return out;
}

/** "_" and eight hex digits of FNV-1a over the name's UTF-8: the same on every run and machine. */
QString nameMark(const QString& name)
{
    quint32 h = 2166136261u;
    for (const char b : name.toUtf8()) {
        h ^= quint8(b);
        h *= 16777619u;
    }
    return u'_' + u"%1"_s.arg(h, 8, 16, QLatin1Char('0'));
}

} // namespace

QString AnsiFileName(const QString& name)
{
    const auto replaced = ansiReplaced(name);
    return replaced ? *replaced + nameMark(name) : name;
}

QString EntryBaseName(const QString& subject)
{
    QString valid = MakeValidFileName(subject, true);
    // A descriptor value is read trimmed: a name that began with a blank would not be found.
    for (QChar& c : valid) {
        if (!c.isSpace())
            break;
        c = u'_';
    }
    const auto replaced = ansiReplaced(valid);
    if (!replaced)
        return CutBaseName(valid);
    // The mark stays whole within the 59 characters: it is what keeps such names apart.
    const QString mark = nameMark(valid);
    return replaced->left(59 - mark.size()) + mark;
}

QString AttachmentFileName(const QString& name, int index, bool clean)
{
    QString n = BlankControlChars(name);
    const qsizetype cut = std::max(n.lastIndexOf(u'/'), n.lastIndexOf(u'\\'));
    n = n.mid(cut + 1);
    if (n.trimmed().isEmpty() || n == u"." || n == u"..")
        n = u"Anhang"_s + QString::number(index + 1);
    if (!clean)
        return n;
    const qsizetype dot = n.lastIndexOf(u'.');
    if (dot < 0)
        return AnsiFileName(MakeValidFileName(n, true));
    const QString base = MakeValidFileName(n.left(dot), true);
    const QString extension = MakeValidFileName(n.mid(dot + 1), true);
    const auto baseReplaced = ansiReplaced(base);
    const auto extensionReplaced = ansiReplaced(extension);
    if (!baseReplaced && !extensionReplaced)
        return base + u'.' + extension;
    // The mark goes before the extension, which then still tells the file's type.
    return baseReplaced.value_or(base) + nameMark(base + u'.' + extension) + u'.'
           + extensionReplaced.value_or(extension);
}

namespace {
constexpr QByteArrayView kMarkOpen = "<!--moxdesk-entry:";
constexpr QByteArrayView kMarkClose = "-->";
} // namespace

QString EntryPageMark(const QString& source)
{
    // Percent-encoded, "-" too: no "--" or ">" can end the comment early.
    return QString::fromLatin1(kMarkOpen.toByteArray() + source.toUtf8().toPercentEncoding({}, "-")
                               + kMarkClose.toByteArray())
           + u"\r\n"_s;
}

QString EntryPageSource(QByteArrayView page)
{
    // Only the very end of the page is looked at: the writer puts the mark there last.
    QByteArrayView tail = page.last(std::min<qsizetype>(page.size(), 1024));
    while (!tail.isEmpty() && (tail.back() == '\n' || tail.back() == '\r'))
        tail.chop(1);
    if (!tail.endsWith(kMarkClose))
        return {};
    const qsizetype open = tail.lastIndexOf(kMarkOpen);
    if (open < 0)
        return {};
    const QByteArrayView key =
        tail.sliced(open + kMarkOpen.size(), tail.size() - open - kMarkOpen.size() - kMarkClose.size());
    if (key.contains('<') || key.contains('>'))
        return {};
    return QString::fromUtf8(QByteArray::fromPercentEncoding(key.toByteArray()));
}

namespace {

/** The extension a browser reads from a file's name, in lower case: what follows the last dot,
 *  once the dots and blanks a share drops at its end are gone. */
QString browserExtension(const QString& fileName)
{
    qsizetype end = fileName.size();
    while (end > 0 && (fileName[end - 1] == u'.' || fileName[end - 1].isSpace()))
        --end;
    const QString name = fileName.left(end);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

/** The type without its parameters, in lower case. */
QString bareType(const QString& contentType) { return contentType.section(u';', 0, 0).trimmed().toLower(); }

bool htmlExtension(const QString& ext)
{
    return (ext.contains(u"htm"_s) && !ext.startsWith(u"mht"_s)) || ext == u"xht";
}

} // namespace

bool IsHtmlAttachment(const QString& fileName, const QString& contentType)
{
    const QString type = bareType(contentType);
    return htmlExtension(browserExtension(fileName)) || type == u"text/html" || type == u"application/xhtml+xml";
}

bool IsActiveAttachment(const QString& fileName, const QString& contentType)
{
    if (IsHtmlAttachment(fileName, contentType))
        return true;
    // Extensions a browser or a server's type table maps to a document of markup; every type
    // ending in "+xml" is shown as XML, whose XHTML parts run.
    static const QSet<QString> markup = {
        u"svg"_s,   u"svgz"_s, u"xsl"_s,   u"xslt"_s,  u"xsd"_s, u"xbl"_s,  u"xul"_s, u"rss"_s,
        u"atom"_s,  u"rdf"_s,  u"mht"_s,   u"mhtml"_s, u"kml"_s, u"gpx"_s,  u"gml"_s, u"opml"_s,
        u"plist"_s, u"xlf"_s,  u"xliff"_s, u"smil"_s,  u"mml"_s, u"wsdl"_s, u"dtd"_s, u"xspf"_s,
    };
    const QString ext = browserExtension(fileName);
    if (ext.contains(u"xml"_s) || markup.contains(ext))
        return true;
    const QString type = bareType(contentType);
    return type.endsWith(u"+xml"_s) || type.endsWith(u"/xml"_s) || type == u"text/xsl"_s
           || type == u"text/xml-external-parsed-entity"_s || type == u"multipart/related"_s
           || type == u"application/x-mimearchive"_s;
}

SniffedMarkup SniffMarkup(QByteArrayView head)
{
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size()
           && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r' || head[i] == '\f'))
        ++i;
    const QByteArrayView rest = head.sliced(i);
    if (rest.startsWith("<?xml"))
        return SniffedMarkup::Xml;
    for (QByteArrayView tag : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
                               "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"}) {
        if (rest.size() <= tag.size() || QByteArrayView(rest.first(tag.size())).compare(tag, Qt::CaseInsensitive) != 0)
            continue;
        const char after = rest[tag.size()];
        if (after == ' ' || after == '>' || tag == "<!--")
            return SniffedMarkup::Html;
    }
    return SniffedMarkup::None;
}

bool HasInertExtension(const QString& fileName)
{
    static const QSet<QString> inert = {
        u"pdf"_s,  u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s,  u"bmp"_s, u"tif"_s,  u"tiff"_s, u"webp"_s, u"ico"_s,
        u"heic"_s, u"txt"_s, u"csv"_s, u"doc"_s,  u"docx"_s, u"xls"_s, u"xlsx"_s, u"ppt"_s,  u"pptx"_s, u"odt"_s,
        u"ods"_s,  u"odp"_s, u"rtf"_s, u"zip"_s,  u"7z"_s,   u"rar"_s, u"gz"_s,   u"tgz"_s,  u"tar"_s,  u"bz2"_s,
        u"xz"_s,   u"mp3"_s, u"wav"_s, u"ogg"_s,  u"m4a"_s,  u"mp4"_s, u"avi"_s,  u"mov"_s,  u"wmv"_s,  u"mkv"_s,
        u"eml"_s,  u"msg"_s, u"ics"_s, u"vcf"_s,  u"exe"_s,  u"msi"_s, u"dll"_s,  u"bin"_s,
    };
    return inert.contains(browserExtension(fileName));
}

QString InertAttachmentName(const QString& fileName) { return fileName + u".bin"_s; }

QString ReadableAttachmentName(const QString& inertName)
{
    const QString name = inertName.endsWith(u".bin"_s) ? inertName.chopped(4) : inertName;
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.left(dot)) + u".html"_s;
}
