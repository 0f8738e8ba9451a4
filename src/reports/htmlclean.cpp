#include "reports/htmlclean.h"

#include "platform/text/htmltext.h"

#include <QHash>
#include <QList>
#include <QSet>

using namespace Qt::StringLiterals;

// The cleaner never trusts its reading of the mail to match a browser's: it writes every element,
// attribute and text anew, quoted and escaped, from what it kept. Whatever it misread can only lose
// text, never let markup through that it did not choose.

namespace {

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

bool isAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiAlnum(QChar c) { return isAsciiAlpha(c) || (c.unicode() >= u'0' && c.unicode() <= u'9'); }

QString asciiLower(QStringView s)
{
    QString out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        out[i] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    }
    return out;
}

// ---- character references -----------------------------------------------------------------

/** An attribute's value with its character references read, as a browser reads them. */
QString decodeAttribute(QStringView raw) { return HtmlText::decodeReferences(raw, true); }

// ---- tokenizer ----------------------------------------------------------------------------

struct Attribute
{
    QString name;
    QString value;
};

struct Token
{
    enum Kind
    {
        Text,
        StartTag,
        EndTag,
        Doctype
    };
    Kind kind = Text;
    QString name;     ///< a tag's name in lower case; a doctype's inner text
    QStringView text; ///< a text's source
    QString rawOwner; ///< a text read whole after this start tag (script, style, title …)
    QList<Attribute> attributes;
    bool selfClosing = false;
};

/** Reads markup into tokens the way a browser's tokenizer does, comments and all. */
class Tokenizer
{
public:
    explicit Tokenizer(QStringView s)
        : m_s(s)
    {}

    bool next(Token& t)
    {
        const qsizetype n = m_s.size();
        while (m_i < n) {
            t = Token();
            if (m_plaintext) {
                t.text = m_s.sliced(m_i);
                t.rawOwner = u"plaintext"_s;
                m_i = n;
                return true;
            }
            if (!m_rawEnd.isEmpty()) {
                const qsizetype end = rawEnd();
                t.text = m_s.sliced(m_i, end - m_i);
                t.rawOwner = std::exchange(m_rawEnd, QString());
                m_i = end;
                return true;
            }
            if (m_s[m_i] != u'<') {
                qsizetype lt = m_s.indexOf(u'<', m_i);
                if (lt < 0)
                    lt = n;
                t.text = m_s.sliced(m_i, lt - m_i);
                m_i = lt;
                return true;
            }
            const QChar c1 = at(m_i + 1);
            if (isAsciiAlpha(c1)) {
                if (tag(t, false))
                    return true;
                continue;
            }
            if (c1 == u'/') {
                const QChar c2 = at(m_i + 2);
                if (isAsciiAlpha(c2)) {
                    if (tag(t, true))
                        return true;
                } else if (c2 == u'>') {
                    m_i += 3;
                } else if (m_i + 2 >= n) {
                    t.text = m_s.sliced(m_i);
                    m_i = n;
                    return true;
                } else {
                    skipPast(m_i + 2, u'>');
                }
                continue;
            }
            if (c1 == u'!') {
                if (m_s.sliced(m_i).startsWith(u"<!--")) {
                    comment();
                } else if (m_s.sliced(m_i).startsWith(u"<!doctype", Qt::CaseInsensitive)) {
                    qsizetype gt = m_s.indexOf(u'>', m_i);
                    if (gt < 0)
                        gt = n;
                    t.kind = Token::Doctype;
                    t.name = m_s.sliced(m_i + 9, gt - m_i - 9).toString();
                    m_i = std::min(gt + 1, n);
                    return true;
                } else {
                    skipPast(m_i + 2, u'>');
                }
                continue;
            }
            if (c1 == u'?') {
                skipPast(m_i + 2, u'>');
                continue;
            }
            t.text = m_s.sliced(m_i, 1);
            ++m_i;
            return true;
        }
        return false;
    }

private:
    QChar at(qsizetype i) const { return i < m_s.size() ? m_s[i] : QChar(); }

    void skipPast(qsizetype from, QChar c)
    {
        const qsizetype p = m_s.indexOf(c, from);
        m_i = p < 0 ? m_s.size() : p + 1;
    }

    void comment()
    {
        const qsizetype body = m_i + 4;
        if (at(body) == u'>') {
            m_i = body + 1;
            return;
        }
        if (at(body) == u'-' && at(body + 1) == u'>') {
            m_i = body + 2;
            return;
        }
        for (qsizetype p = body; p < m_s.size(); ++p) {
            if (m_s[p] != u'-' || at(p + 1) != u'-')
                continue;
            if (at(p + 2) == u'>') {
                m_i = p + 3;
                return;
            }
            if (at(p + 2) == u'!' && at(p + 3) == u'>') {
                m_i = p + 4;
                return;
            }
        }
        m_i = m_s.size();
    }

    /** Where the text of a raw element ends: at "</name" followed by a blank, "/" or ">". */
    qsizetype rawEnd() const
    {
        const qsizetype n = m_s.size();
        for (qsizetype p = m_s.indexOf(u"</", m_i); p >= 0; p = m_s.indexOf(u"</", p + 2)) {
            const qsizetype after = p + 2 + m_rawEnd.size();
            if (after >= n)
                break;
            if (m_s.sliced(p + 2, m_rawEnd.size()).compare(m_rawEnd, Qt::CaseInsensitive) == 0
                && (isSpace(m_s[after]) || m_s[after] == u'/' || m_s[after] == u'>'))
                return p;
        }
        return n;
    }

    /** A start or end tag at m_i; false when the text ends inside it (a browser drops it then). */
    bool tag(Token& t, bool end)
    {
        const qsizetype n = m_s.size();
        qsizetype p = m_i + (end ? 2 : 1);
        const qsizetype nameStart = p;
        while (p < n && !isSpace(m_s[p]) && m_s[p] != u'/' && m_s[p] != u'>')
            ++p;
        t.kind = end ? Token::EndTag : Token::StartTag;
        t.name = asciiLower(m_s.sliced(nameStart, p - nameStart));
        for (;;) {
            while (p < n && isSpace(m_s[p]))
                ++p;
            if (p >= n) {
                m_i = n;
                return false;
            }
            if (m_s[p] == u'>') {
                ++p;
                break;
            }
            if (m_s[p] == u'/') {
                ++p;
                if (p < n && m_s[p] == u'>') {
                    t.selfClosing = true;
                    ++p;
                    break;
                }
                continue;
            }
            // An attribute's name: a leading "=" belongs to it.
            const qsizetype an = p++;
            while (p < n && !isSpace(m_s[p]) && m_s[p] != u'/' && m_s[p] != u'>' && m_s[p] != u'=')
                ++p;
            Attribute a{asciiLower(m_s.sliced(an, p - an)), QString()};
            while (p < n && isSpace(m_s[p]))
                ++p;
            if (p < n && m_s[p] == u'=') {
                ++p;
                while (p < n && isSpace(m_s[p]))
                    ++p;
                if (p >= n) {
                    m_i = n;
                    return false;
                }
                if (m_s[p] == u'"' || m_s[p] == u'\'') {
                    const QChar q = m_s[p];
                    const qsizetype close = m_s.indexOf(q, p + 1);
                    if (close < 0) {
                        m_i = n;
                        return false;
                    }
                    a.value = decodeAttribute(m_s.sliced(p + 1, close - p - 1));
                    p = close + 1;
                } else if (m_s[p] != u'>') {
                    const qsizetype v = p;
                    while (p < n && !isSpace(m_s[p]) && m_s[p] != u'>')
                        ++p;
                    a.value = decodeAttribute(m_s.sliced(v, p - v));
                }
            }
            // The first of two attributes of one name counts.
            const bool seen = std::any_of(t.attributes.cbegin(), t.attributes.cend(),
                                          [&](const Attribute& b) { return b.name == a.name; });
            if (!seen)
                t.attributes << a;
        }
        m_i = p;
        if (!end) {
            static const QSet<QString> raw = {u"script"_s,   u"style"_s,    u"xmp"_s,   u"iframe"_s,  u"noembed"_s,
                                              u"noframes"_s, u"noscript"_s, u"title"_s, u"textarea"_s};
            if (raw.contains(t.name))
                m_rawEnd = t.name;
            else if (t.name == u"plaintext")
                m_plaintext = true;
        }
        return true;
    }

    QStringView m_s;
    qsizetype m_i = 0;
    QString m_rawEnd;
    bool m_plaintext = false;
};

// ---- what is kept -------------------------------------------------------------------------

const QSet<QString>& keptElements()
{
    static const QSet<QString> s = {
        u"html"_s,    u"head"_s,       u"body"_s,    u"title"_s,    u"style"_s,      u"a"_s,      u"abbr"_s,
        u"acronym"_s, u"address"_s,    u"article"_s, u"aside"_s,    u"b"_s,          u"bdi"_s,    u"bdo"_s,
        u"big"_s,     u"blockquote"_s, u"br"_s,      u"caption"_s,  u"center"_s,     u"cite"_s,   u"code"_s,
        u"col"_s,     u"colgroup"_s,   u"dd"_s,      u"del"_s,      u"details"_s,    u"dfn"_s,    u"div"_s,
        u"dl"_s,      u"dt"_s,         u"em"_s,      u"fieldset"_s, u"figcaption"_s, u"figure"_s, u"font"_s,
        u"footer"_s,  u"h1"_s,         u"h2"_s,      u"h3"_s,       u"h4"_s,         u"h5"_s,     u"h6"_s,
        u"header"_s,  u"hr"_s,         u"i"_s,       u"img"_s,      u"ins"_s,        u"kbd"_s,    u"label"_s,
        u"legend"_s,  u"li"_s,         u"main"_s,    u"mark"_s,     u"nav"_s,        u"nobr"_s,   u"ol"_s,
        u"p"_s,       u"pre"_s,        u"q"_s,       u"rp"_s,       u"rt"_s,         u"ruby"_s,   u"s"_s,
        u"samp"_s,    u"section"_s,    u"small"_s,   u"span"_s,     u"strike"_s,     u"strong"_s, u"sub"_s,
        u"summary"_s, u"sup"_s,        u"table"_s,   u"tbody"_s,    u"td"_s,         u"tfoot"_s,  u"th"_s,
        u"thead"_s,   u"time"_s,       u"tr"_s,      u"tt"_s,       u"u"_s,          u"ul"_s,     u"var"_s,
        u"wbr"_s,
    };
    return s;
}

bool isVoid(const QString& name)
{
    return name == u"br" || name == u"hr" || name == u"img" || name == u"col" || name == u"wbr";
}

/** Elements that go with everything inside them: their content is code, a frame or a fallback. */
bool dropsContent(const QString& name)
{
    static const QSet<QString> s = {u"object"_s, u"applet"_s,   u"svg"_s,      u"math"_s,  u"template"_s,
                                    u"select"_s, u"datalist"_s, u"frameset"_s, u"audio"_s, u"video"_s};
    return s.contains(name);
}

const QSet<QString>& keptAttributes()
{
    static const QSet<QString> s = {
        u"abbr"_s,    u"align"_s,       u"alink"_s,       u"alt"_s,          u"axis"_s,        u"bgcolor"_s,
        u"border"_s,  u"cellpadding"_s, u"cellspacing"_s, u"char"_s,         u"charoff"_s,     u"class"_s,
        u"clear"_s,   u"color"_s,       u"colspan"_s,     u"compact"_s,      u"datetime"_s,    u"dir"_s,
        u"face"_s,    u"frame"_s,       u"headers"_s,     u"height"_s,       u"hspace"_s,      u"id"_s,
        u"lang"_s,    u"leftmargin"_s,  u"link"_s,        u"marginheight"_s, u"marginwidth"_s, u"name"_s,
        u"noshade"_s, u"nowrap"_s,      u"open"_s,        u"reversed"_s,     u"rowspan"_s,     u"rules"_s,
        u"scope"_s,   u"size"_s,        u"span"_s,        u"start"_s,        u"summary"_s,     u"text"_s,
        u"title"_s,   u"topmargin"_s,   u"type"_s,        u"valign"_s,       u"value"_s,       u"vlink"_s,
        u"vspace"_s,  u"width"_s,
    };
    return s;
}

bool takesBackground(const QString& element)
{
    return element == u"body" || element == u"table" || element == u"td" || element == u"th" || element == u"tr";
}

void appendEscaped(QString& out, QStringView text, bool attribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"':
            if (attribute) {
                out += u"&quot;";
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
}

/** Text of the page as it came: a browser reads its references as before; a "<" that opened no
 *  tag is written as "&lt;", so no text becomes markup. */
void appendText(QString& out, QStringView text)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'<')
            continue;
        out += text.sliced(run, i - run);
        out += u"&lt;";
        run = i + 1;
    }
    out += text.sliced(run);
}

void appendAttribute(QString& out, QStringView name, QStringView value)
{
    out += u' ';
    out += name;
    out += u"=\"";
    appendEscaped(out, value, true);
    out += u'"';
}

void appendStartTag(QString& out, const Token& t, int levels)
{
    out += u'<';
    out += t.name;
    bool link = false;
    for (const Attribute& a : t.attributes) {
        if (a.name == u"style") {
            if (const QString css = CleanCssDeclarations(a.value, levels); !css.isEmpty())
                appendAttribute(out, a.name, css);
        } else if (a.name == u"href" && t.name == u"a") {
            if (auto url = CleanUrl(a.value, UrlUse::Link, levels)) {
                appendAttribute(out, a.name, *url);
                link = true;
            }
        } else if ((a.name == u"src" && t.name == u"img") || (a.name == u"background" && takesBackground(t.name))) {
            if (auto url = CleanUrl(a.value, UrlUse::Picture, levels))
                appendAttribute(out, a.name, *url);
        } else if (a.name == u"target" && t.name == u"a") {
            if (a.value.compare(u"_blank", Qt::CaseInsensitive) == 0)
                appendAttribute(out, a.name, u"_blank");
        } else if (keptAttributes().contains(a.name)) {
            appendAttribute(out, a.name, a.value);
        }
    }
    // A link followed gives the target neither the page it came from nor a hold on it.
    if (link)
        appendAttribute(out, u"rel", u"noreferrer noopener");
    out += u'>';
}

QString cleanDoctype(QStringView inner)
{
    QString out = u"<!DOCTYPE"_s;
    for (const QChar c : inner)
        if (c != u'<' && c != u'>' && c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
    return out + u'>';
}

/** Whether a relative target, read from a page `levels` folders below the export's folder, leads
 *  into that folder: it starts at no root and climbs no higher than the page lies. */
bool staysInside(QStringView target, int levels)
{
    // Only the path names a folder; the query and the fragment do not.
    qsizetype end = 0;
    while (end < target.size() && target[end] != u'?' && target[end] != u'#')
        ++end;
    // A browser reads "\" as "/", and a server may read an encoded slash as one.
    QString path = asciiLower(target.left(end));
    path.replace(u'\\', u'/').replace(u"%2f"_s, u"/"_s).replace(u"%5c"_s, u"/"_s);
    if (path.startsWith(u'/'))
        return false;
    int level = levels;
    for (QStringView segment : QStringView(path).split(u'/')) {
        if (segment == u".." || segment == u".%2e" || segment == u"%2e." || segment == u"%2e%2e") {
            if (--level < 0)
                return false;
        } else if (!segment.isEmpty() && segment != u"." && segment != u"%2e") {
            // An empty segment may count as no folder to a server that folds "//": it lifts nothing.
            ++level;
        }
    }
    return true;
}

bool isSchemeName(QStringView s)
{
    if (s.isEmpty() || !isAsciiAlpha(s[0]))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return isAsciiAlnum(c) || c == u'+' || c == u'-' || c == u'.'; });
}

} // namespace

QString PagePolicyMeta()
{
    return u"<meta http-equiv=\"Content-Security-Policy\" content=\""_s + kPagePolicy + u"\">"_s;
}

namespace {

/** The page with meta right after its head; one that holds it keeps it once. */
QString withPolicyMeta(const QString& page, const QString& meta)
{
    if (page.contains(meta))
        return page;
    QString out = page;
    for (qsizetype p = page.indexOf(u"<head", 0, Qt::CaseInsensitive); p >= 0;
         p = page.indexOf(u"<head", p + 5, Qt::CaseInsensitive)) {
        const QChar after = p + 5 < page.size() ? page[p + 5] : QChar();
        if (after != u'>' && after != u'/' && !isSpace(after))
            continue;
        const qsizetype gt = page.indexOf(u'>', p);
        if (gt < 0)
            break;
        return out.insert(gt + 1, meta);
    }
    qsizetype at = 0;
    while (at < page.size() && isSpace(page[at]))
        ++at;
    if (QStringView(page).sliced(at).startsWith(u"<!doctype", Qt::CaseInsensitive)) {
        const qsizetype gt = page.indexOf(u'>', at);
        return out.insert(gt < 0 ? page.size() : gt + 1, meta);
    }
    return out.insert(0, meta);
}

} // namespace

QString WithPagePolicy(const QString& page) { return withPolicyMeta(page, PagePolicyMeta()); }

QString WithSearchPagePolicy(const QString& page)
{
    return withPolicyMeta(page,
                          u"<meta http-equiv=\"Content-Security-Policy\" content=\""_s + kSearchPagePolicy + u"\">"_s);
}

std::optional<QString> CleanUrl(QStringView url, UrlUse use, int levels)
{
    // As a browser reads it: blanks and controls at its ends go, tabs and line breaks anywhere.
    qsizetype b = 0, e = url.size();
    while (b < e && url[b].unicode() <= 0x20)
        ++b;
    while (e > b && url[e - 1].unicode() <= 0x20)
        --e;
    QString v;
    v.reserve(e - b);
    for (const QChar c : url.sliced(b, e - b))
        if (c != u'\t' && c != u'\n' && c != u'\r')
            v += c;

    qsizetype colon = -1;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == u':') {
            colon = i;
            break;
        }
        if (c == u'/' || c == u'\\' || c == u'?' || c == u'#')
            break;
    }
    if (colon > 0 && isSchemeName(QStringView(v).left(colon))) {
        const QString scheme = asciiLower(QStringView(v).left(colon));
        if (use == UrlUse::Link)
            return scheme == u"http" || scheme == u"https" || scheme == u"mailto" ? std::optional(v) : std::nullopt;
        if (scheme != u"data")
            return std::nullopt;
        const QString type =
            asciiLower(QStringView(v).sliced(colon + 1, std::min<qsizetype>(v.size() - colon - 1, 20)));
        for (QStringView image : {u"image/png", u"image/gif", u"image/jpeg", u"image/jpg", u"image/webp", u"image/bmp"})
            if (type.startsWith(image) && type.size() > image.size()
                && (type[image.size()] == u';' || type[image.size()] == u','))
                return v;
        return std::nullopt;
    }
    // Relative. "//host" and its backslash spellings lead to another host. A picture loads with the
    // page: it stays only when it leads into the export's folder, neither from the host's root nor
    // climbing out of it. A link is only followed when clicked, as a reader chooses.
    if (v.size() >= 2 && (v[0] == u'/' || v[0] == u'\\') && (v[1] == u'/' || v[1] == u'\\'))
        return std::nullopt;
    if (use == UrlUse::Picture && !staysInside(v, levels))
        return std::nullopt;
    return v;
}

QString CleanMailHtml(QStringView html, int levels)
{
    QString out;
    out.reserve(html.size() + 256);
    bool begun = false;
    auto begin = [&] {
        if (begun)
            return;
        begun = true;
        out += PagePolicyMeta();
        // Links of the mail are not looked up before a reader follows one.
        out += u"<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">";
    };
    QString skipped; // an element whose content goes, while inside it
    int skipDepth = 0;
    Tokenizer tokens(html);
    Token t;
    while (tokens.next(t)) {
        if (skipDepth > 0) {
            if (t.kind == Token::StartTag && t.name == skipped && !t.selfClosing)
                ++skipDepth;
            else if (t.kind == Token::EndTag && t.name == skipped)
                --skipDepth;
            continue;
        }
        switch (t.kind) {
        case Token::Doctype:
            if (!begun)
                out += cleanDoctype(t.name);
            begin();
            break;
        case Token::Text:
            if (!begun && t.rawOwner.isEmpty() && std::all_of(t.text.begin(), t.text.end(), isSpace))
                break;
            begin();
            if (t.rawOwner.isEmpty() || t.rawOwner == u"title" || t.rawOwner == u"textarea") {
                appendText(out, t.text);
            } else if (t.rawOwner == u"style") {
                out += CleanStyleSheet(t.text, levels);
            } else if (t.rawOwner == u"xmp" || t.rawOwner == u"plaintext") {
                // Shown as it stands: its references are text too.
                appendEscaped(out, t.text, false);
            }
            break;
        case Token::StartTag:
            begin();
            if (keptElements().contains(t.name)) {
                if (t.name == u"style" || t.name == u"title")
                    out += u'<' + t.name + u'>';
                else
                    appendStartTag(out, t, levels);
            } else if (dropsContent(t.name) && !(t.selfClosing && (t.name == u"svg" || t.name == u"math"))) {
                skipped = t.name;
                skipDepth = 1;
            }
            break;
        case Token::EndTag:
            begin();
            if (t.name == u"br")
                out += u"<br>"; // as a browser reads "</br>"
            else if (keptElements().contains(t.name) && !isVoid(t.name))
                out += u"</" + t.name + u'>';
            break;
        }
    }
    begin();
    return out;
}
