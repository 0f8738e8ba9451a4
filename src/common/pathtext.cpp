/*
 * Turns paths, names, sizes, dates and colours into the forms the program compares or shows. The
 * functions keep no state between calls and build on a few local helpers for trailing separators,
 * path components and wildcard parts. The two containment tests take one of two routes: native
 * paths on both sides go through RealPath, which resolves them, while other forms are compared as
 * text. Results for empty or unresolvable input are chosen per function, so callers must not
 * expect one common fallback.
 */
#include "common/pathtext.h"

#include "platform/fs/realpath.h"
#include "platform/text/vbformat.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString addTrailing(const QString& path, QChar sep)
{
    if (path.endsWith(sep))
        return path;
    return path + sep;
}

QString removeTrailing(const QString& path, QChar sep)
{
    // One separator is removed, not a run of them: "a//" becomes "a/".
    if (path.endsWith(sep))
        return path.left(path.size() - 1);
    return path;
}

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// Components of a path in another form than a native one (UNC, NetWare text) for comparison:
// separators of either kind, empty and "." components dropped, case folded. Native paths are
// resolved by the kernel's rules instead.
QStringList comparableComponents(const QString& path)
{
    // '\\SRV\VOL\.\Dir\' yields srv, vol, dir. A ".." is kept as an ordinary component, since
    // nothing is resolved here.
    QStringList parts;
    QString current;
    auto flush = [&] {
        if (!current.isEmpty() && current != u"."_s)
            parts.append(current.toCaseFolded());
        current.clear();
    };
    for (QChar c : path) {
        if (isSeparator(c))
            flush();
        else
            current.append(c);
    }
    // The last component has no separator after it unless the path ends with one, so it must be
    // flushed by hand.
    flush();
    return parts;
}

bool matchPart(const QString& namePart, const QString& patternPart)
{
    // Runs to the longer of the two lengths, so leftover characters on either side are noticed. A
    // "*" accepts the rest at once, and whatever follows it in the pattern is not read: "a*b"
    // accepts "axc". A "?" also accepts a position past the end of the name, so "ab?" accepts
    // "ab".
    const qsizetype len = std::max(namePart.size(), patternPart.size());
    for (qsizetype k = 0; k < len; ++k) {
        const bool haveName = k < namePart.size();
        const bool havePattern = k < patternPart.size();
        if (havePattern && patternPart[k] == u'*')
            return true;
        if (havePattern && patternPart[k] == u'?')
            continue;
        if (!haveName || !havePattern || namePart[k] != patternPart[k])
            return false;
    }
    return true;
}

} // namespace

QString AddBackslash(const QString& path) { return addTrailing(path, u'/'); }

QString RemoveBackslash(const QString& path)
{
    // Without this test the root would lose its only character and become an empty text.
    if (path == u"/"_s)
        return path;
    return removeTrailing(path, u'/');
}

QString AddSlash(const QString& path) { return addTrailing(path, u'/'); }

QString RemoveSlash(const QString& path) { return removeTrailing(path, u'/'); }

QString GetParentPath(const QString& path)
{
    // The position is found in the trimmed text but the cut is made in the original; both agree
    // because trimming touches only the end. '/a/b/' is searched as '/a/b', the last "/" is at 2,
    // and the first three characters give '/a/'.
    const QString trimmed = RemoveBackslash(path);
    const qsizetype p = trimmed.lastIndexOf(u'/');
    if (p < 0)
        return path;
    return path.left(p + 1);
}

QString NormalizeUncPath(const QString& path)
{
    // The order of these tests matters. A native path may contain ":" or "\" in a file name, so it
    // leaves first. A drive text such as 'C:\x' has its colon at index 1 and must leave before the
    // colons are replaced.
    if (path.startsWith(u'/'))
        return path;
    if (path.size() >= 2 && path[1] == u':')
        return path;
    if (!path.contains(u':') && !path.contains(u'\\'))
        return path;
    QString result = path;
    result.replace(u':', u'\\');
    if (!result.startsWith(u"\\\\"_s))
        result.prepend(u"\\\\"_s);
    return result;
}

bool IsOutsidePath(const QString& folder, const QString& path)
{
    // An unreadable folder or path must never let a copy into itself through.
    if (folder.trimmed().isEmpty() || path.trimmed().isEmpty())
        return false;
    // Native paths as the kernel resolves them: neither ".." nor a link hides a folder inside.
    if (folder.startsWith(u'/') && path.startsWith(u'/'))
        return RealPath::place(path, folder) == RealPath::Place::Outside;
    // Whole components are compared, so '\\S\V\AB' is outside '\\S\V\A', although its text begins
    // the same way.
    const QStringList f = comparableComponents(NormalizeUncPath(folder));
    const QStringList p = comparableComponents(NormalizeUncPath(path));
    // A path with fewer components than the folder cannot lie in it. Equal lists fall through both
    // tests and count as inside.
    if (f.size() > p.size())
        return true;
    for (qsizetype k = 0; k < f.size(); ++k) {
        if (f[k] != p[k])
            return true;
    }
    return false;
}

bool IsBelowPath(const QString& path, const QString& base, bool defaultResult, bool always)
{
    // Tested before the paths are looked at, so it also holds for paths that cannot be resolved.
    if (always)
        return true;
    if (path.startsWith(u'/') && base.startsWith(u'/')) {
        // A record's "x/../y" or a link in the tree names the folder it resolves to, not its text.
        switch (RealPath::place(path, base)) {
        case RealPath::Place::Below: return true;
        case RealPath::Place::Same:
        case RealPath::Place::Unresolved: return false;
        case RealPath::Place::Outside: break;
        }
        // As the text comparison below: a sibling whose name begins with the base's is not below,
        // whatever the default.
        const auto p = RealPath::resolve(path), b = RealPath::resolve(base);
        // Reached when the path lies outside the base. With base '/x/y', '/x/yz' gives false even
        // if the default is true, while '/q' gives the default.
        return p && b && p->startsWith(*b, Qt::CaseInsensitive) ? false : defaultResult;
    }
    const QString a = removeTrailing(path.toLower(), u'/');
    // Both sides lose a trailing "/" first, so 'x/y/' and 'x/y' are equal and neither is below the
    // other. The length test in the final condition must come before the index, because equal
    // texts have no character at b.size().
    const QString b = removeTrailing(base.toLower(), u'/');
    if (!a.startsWith(b))
        return defaultResult;
    // Below only when the base is continued by a separator: 'x/yz/w' is not below 'x/y'.
    return a.size() > b.size() && a[b.size()] == u'/';
}

QString NormalizeDorvanPath(const QString& path, const QString& dorvanRoot)
{
    static const QString marker = u"dorvan"_s;
    const QString lowerPath = path.toLower();
    const qsizetype inPath = lowerPath.indexOf(marker);
    if (inPath < 0)
        return {};
    const QString lowerRoot = dorvanRoot.toLower();
    const qsizetype inRoot = lowerRoot.indexOf(marker);
    // With root '/Data/Dorvan' the head is '/data/', and the path '/mnt/Dorvan/Mail' becomes
    // '/data/DORVAN/mail'. A root without the marker serves as the head in full.
    const QString head = inRoot < 0 ? lowerRoot : lowerRoot.left(inRoot);
    return head + u"DORVAN"_s + lowerPath.mid(inPath + marker.size());
}

bool MatchFileNamePattern(const QString& name, const QString& pattern)
{
    if (pattern.isEmpty())
        return true;
    // Splitting an empty text would give one empty part. With no parts instead, an empty name
    // fails the count test against every pattern that is not empty.
    const QStringList nameParts = name.isEmpty() ? QStringList() : name.toLower().split(u'.');
    const QStringList patternParts = pattern.toLower().split(u'.');
    if (nameParts.size() != patternParts.size())
        return false;
    // The number of parts must agree, but the third and later ones are not compared: "a.b.c"
    // matches "a.b.x".
    const qsizetype compared = std::min<qsizetype>(nameParts.size(), 2);
    for (qsizetype k = 0; k < compared; ++k) {
        if (!matchPart(nameParts[k], patternParts[k]))
            return false;
    }
    return true;
}

QString StripHashSegment(const QString& name, bool always, bool displayHiddenChar)
{
    if (!always && displayHiddenChar)
        return name;
    const qsizetype p = name.indexOf(u'#');
    if (p < 0)
        return name;
    // A "#" inside a name is ordinary text. Since only the first "#" is tested, 'a#b/#x#c' stays
    // unchanged.
    if (p > 0 && !isSeparator(name[p - 1]))
        return name;
    const qsizetype q = name.indexOf(u'#', p + 1);
    if (q < 0)
        return name.mid(p + 1);
    // For 'Mail/#x#Box' p is 5 and q is 7, so 'Mail/' and 'Box' are joined to 'Mail/Box'.
    return name.left(p) + name.mid(q + 1);
}

QString FormatByteSize(double size, QStringView format)
{
    const QStringView fmt = format.isEmpty() ? DefaultSizeFormat : format;
    constexpr double KB = 1024.0;
    constexpr double MB = KB * KB;
    constexpr double GB = MB * KB;
    // Tested from the largest unit down, so the first hit is the right one. With the default
    // format 1536 gives "1,500 KB". Plain bytes ignore the caller's format.
    if (size >= GB)
        return Vb::Format(size / GB, fmt) + u" GB"_s;
    if (size >= MB)
        return Vb::Format(size / MB, fmt) + u" MB"_s;
    if (size >= KB)
        return Vb::Format(size / KB, fmt) + u" KB"_s;
    return Vb::Format(size, u"0");
}

QString FormatDateText(const QDateTime& value)
{
    // Both date and time must match; one second past midnight on that day is shown as a normal
    // date.
    if (value.date() == QDate(1970, 1, 1) && value.time() == QTime(0, 0))
        return {};
    return Vb::GeneralDate(value);
}

QString GetMsgTypeName(qint32 msgType)
{
    switch (msgType) {
    case 0: return u"Fax"_s;
    case 2: return u"EMail"_s;
    case 3: return u"DMail"_s;
    case 4: return u"VoiceMail"_s;
    case 7: return u"SMS"_s;
    default: return QString::number(msgType);
    }
}

QString FormatHexId(qint32 value)
{
    // The cast keeps the bit pattern of negative values: -1 gives FFFFFFFF, 255 gives 000000FF.
    return QString::number(static_cast<quint32>(value), 16).toUpper().rightJustified(8, u'0');
}

quint32 TranslateColor(quint32 value, const std::function<quint32(quint32 index)>& systemColor)
{
    // 0x80000005 has the top byte 0x80 and asks systemColor for index 5. Without a lookup function
    // the value comes back unchanged, top byte included. The looked-up colour is cut to 24 bits,
    // so the result cannot be taken for a system colour again.
    if ((value >> 24) != 0x80 || !systemColor)
        return value;
    return systemColor(value & 0xFFFFFF) & 0xFFFFFF;
}

QString VariantText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // The listed types need the Vb functions for their German form, as toString would write them
    // differently. They are chosen by the stored type, so a text that looks like a number stays as
    // it is.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return Vb::CStr(value.toDouble());
    case QMetaType::Bool: return Vb::CStr(value.toBool());
    case QMetaType::QDateTime: return Vb::GeneralDate(value.toDateTime());
    case QMetaType::QDate: return Vb::ShortDate(value.toDate());
    default: return value.toString();
    }
}
