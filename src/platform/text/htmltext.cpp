/*
 * Reduces HTML to its text and decodes character references. toText walks the page once, sending
 * each '&' to readReference and skipping comments, tags and unseen content, while decodeReferences
 * does the references alone. The readers share a cursor i, which moves past a reference only on
 * success; on false the caller copies the '&' as plain text and goes on.
 */
#include "platform/text/htmltext.h"

#include "platform/text/htmlentities_p.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Qt::StringLiterals;

namespace {

bool isAsciiAlpha(char16_t u) { return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'); }
bool isAsciiAlnum(char16_t u) { return isAsciiAlpha(u) || (u >= u'0' && u <= u'9'); }

void appendCode(QString& out, char32_t code)
{
    // One UTF-16 unit holds a code below 0x10000; a higher one such as U+1F600 needs a surrogate
    // pair.
    if (code < 0x10000)
        out += QChar(char16_t(code));
    else
        out += QString::fromUcs4(&code, 1);
}

/** A numeric reference's code as HTML5 maps it: what a reference may not name, C1 as Windows-1252. */
char32_t numericCode(quint64 code)
{
    static constexpr char16_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFD;
    // For example "&#128;" is 0x80, index 0, and gives the euro sign U+20AC.
    if (code >= 0x80 && code <= 0x9F)
        return kC1[code - 0x80];
    return char32_t(code);
}

/** The entry named exactly name (ASCII), or null. */
const HtmlEntities::Entry* entryNamed(const char* name)
{
    const HtmlEntities::Entry* end = HtmlEntities::kTable + HtmlEntities::kCount;
    // strcmp compares byte by byte, which must stay the sort order of the table for the binary
    // search to find anything.
    const auto* it = std::lower_bound(HtmlEntities::kTable, end, name, [](const HtmlEntities::Entry& e, const char* n) {
        return std::strcmp(e.name, n) < 0;
    });
    return it != end && std::strcmp(it->name, name) == 0 ? it : nullptr;
}

// The longest name of the table; the old names without ';' are at most six letters.
constexpr qsizetype kLongestName = 32;
constexpr qsizetype kLongestOldName = 6;

bool readNumeric(QStringView text, qsizetype& i, QString& out)
{
    const qsizetype n = text.size();
    qsizetype j = i + 2;
    const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
    if (hex)
        ++j;
    const qsizetype digits = j;
    quint64 code = 0;
    for (; j < n; ++j) {
        const char16_t u = text[j].unicode();
        int d = -1;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        if (d < 0)
            break;
        // Held at 0x110000, one past the last code point: however many digits follow, the value
        // cannot overflow or fall back into range, and numericCode turns it into U+FFFD.
        code = std::min<quint64>(code * (hex ? 16 : 10) + quint64(d), 0x110000);
    }
    // "&#;" and "&#x" have no digits, so they stay text and i is untouched.
    if (j == digits)
        return false;
    // The ';' is optional: "&#65 b" gives "A b".
    if (j < n && text[j] == u';')
        ++j;
    appendCode(out, numericCode(code));
    i = j;
    return true;
}

} // namespace

namespace HtmlText {

bool readReference(QStringView text, qsizetype& i, QString& out, bool inAttribute)
{
    const qsizetype n = text.size();
    if (i + 1 >= n || text[i] != u'&')
        return false;
    if (text[i + 1] == u'#')
        return readNumeric(text, i, out);
    qsizetype j = i + 1;
    while (j < n && isAsciiAlnum(text[j].unicode()))
        ++j;
    const qsizetype run = j - i - 1;
    if (run == 0)
        return false;
    std::string name;
    // The run holds only ASCII letters and digits, so narrowing to char loses nothing.
    for (qsizetype k = 0; k < std::min(run, kLongestName); ++k)
        name += char(text[i + 1 + k].unicode());
    const HtmlEntities::Entry* e = nullptr;
    qsizetype used = 0;
    if (run <= kLongestName && j < n && text[j] == u';') {
        e = entryNamed((name + ';').c_str());
        used = run + 1;
    }
    // HTML5 takes the longest name the text begins with: an old one needs no ';' ("&notin" is "¬in").
    for (qsizetype k = std::min(run, kLongestOldName); !e && k >= 2; --k) {
        // name only gets shorter here. "&notin" without ';' tries "notin", "noti", then "not",
        // which matches with used = 3, and "in" remains as text.
        name.resize(size_t(k));
        e = entryNamed(name.c_str());
        used = k;
    }
    if (!e)
        return false;
    const qsizetype after = i + 1 + used;
    // Keeps query strings in attributes whole: in "?a=1&copy=2" the name "copy" is followed by
    // '=', so it is no reference there, while "&copy;" still is.
    if (inAttribute && text[after - 1] != u';' && after < n
        && (text[after] == u'=' || isAsciiAlnum(text[after].unicode())))
        return false;
    appendCode(out, e->first);
    if (e->second)
        appendCode(out, e->second);
    i = after;
    return true;
}

QString decodeReferences(QStringView text, bool inAttribute)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'&' && readReference(text, i, out, inAttribute))
            continue;
        out += text[i++];
    }
    return out;
}

namespace {

/** The tag's name at html[from] (after '<' or "</"), in lower case ASCII; empty when none. */
QString tagName(QStringView html, qsizetype from)
{
    // At most 16 characters are read. The names compared with it are far shorter, so a cut name
    // cannot match one by mistake.
    QString name;
    for (qsizetype k = from; k < html.size() && k - from < 16; ++k) {
        const char16_t u = html[k].unicode();
        if (!isAsciiAlnum(u))
            break;
        name += QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    }
    return name;
}

/** Where the tag beginning at html[from] ends, past its '>'; a '>' in a quoted value is the value's. */
qsizetype tagEnd(QStringView html, qsizetype from)
{
    const qsizetype n = html.size();
    for (qsizetype k = from; k < n; ++k) {
        const QChar c = html[k];
        if (c == u'>')
            return k + 1;
        // A quote counts only after '=' and optional blanks, so a stray apostrophe elsewhere in
        // the tag does not hide its end.
        if (c == u'=') {
            qsizetype v = k + 1;
            while (v < n && html[v].isSpace())
                ++v;
            if (v < n && (html[v] == u'"' || html[v] == u'\'')) {
                const qsizetype close = html.indexOf(html[v], v + 1);
                // A value whose quote never closes takes the rest of the text with it.
                if (close < 0)
                    return n;
                // Stands on the closing quote; the loop's ++k then steps past it.
                k = close;
            }
        }
    }
    return n;
}

bool marksWithinLine(QStringView name)
{
    // Phrasing elements: a word set in part in bold or as a link is one word on the screen.
    static constexpr QStringView kInline[] = {
        u"a",    u"abbr",   u"b",      u"bdi", u"bdo", u"big",  u"cite", u"code", u"data", u"del",  u"dfn",
        u"em",   u"font",   u"i",      u"ins", u"kbd", u"mark", u"nobr", u"q",    u"s",    u"samp", u"small",
        u"span", u"strike", u"strong", u"sub", u"sup", u"time", u"tt",   u"u",    u"var",  u"wbr"};
    // The comparison is case-sensitive and relies on tagName having lowered the letters.
    return std::find(std::begin(kInline), std::end(kInline), name) != std::end(kInline);
}

} // namespace

QString toText(QStringView html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = html[i];
        if (c == u'&') {
            if (!readReference(html, i, out))
                out += html[i++];
            continue;
        }
        const QChar next = i + 1 < n ? html[i + 1] : QChar();
        const bool endTag = next == u'/';
        // A '<' that begins no markup is text, as in "1 < 2" or at the very end, where next is the
        // null character.
        if (c != u'<' || !(isAsciiAlpha(next.unicode()) || endTag || next == u'!' || next == u'?')) {
            out += c;
            ++i;
            continue;
        }
        // Must come before the tag handling, since tagEnd would stop at the first '>' inside the
        // comment. A comment leaves no blank: "a<!-- x -->b" gives "ab".
        if (html.sliced(i).startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // A declaration such as "<!DOCTYPE html>" gets an empty name and so ends as a blank below.
        const QString name = next == u'!' || next == u'?' ? QString() : tagName(html, i + (endTag ? 2 : 1));
        // "</>" is excepted and goes on to tagEnd as a tag without a name.
        if (endTag && name.isEmpty() && !(i + 2 < n && html[i + 2] == u'>')) {
            // "</" before no letter is a comment to the next '>'.
            const qsizetype gt = html.indexOf(u'>', i);
            i = gt < 0 ? n : gt + 1;
            continue;
        }
        i = tagEnd(html, i + 1);
        // What a script or a style says, and the head's title, is never shown on the page.
        if (!endTag && (name == u"script" || name == u"style" || name == u"title")) {
            // Stops in front of the end tag, which the next pass reads like any other. Without
            // this jump a '<' or '&' in a script would be taken for markup.
            const qsizetype close = html.indexOf(QString(u"</"_s + name), i, Qt::CaseInsensitive);
            i = close < 0 ? n : close;
        }
        // The blank keeps neighbouring blocks apart: "<td>1</td><td>2" gives " 1  2", whereas
        // "<b>W</b>ort" stays "Wort". Runs of blanks are not merged here.
        if (name.isEmpty() || !marksWithinLine(name))
            out += u' ';
    }
    return out;
}

} // namespace HtmlText
