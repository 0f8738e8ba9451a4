#include "reports/htmlescape.h"

#include <QFile>

#include <algorithm>
#include <string_view>

namespace {

struct Replacement
{
    const char16_t* from;
    const char16_t* to;
};

constexpr Replacement kUmlauts[] = {
    {u"Ä", u"&Auml;"}, {u"ä", u"&auml;"}, {u"Ö", u"&Ouml;"},  {u"ö", u"&ouml;"},
    {u"Ü", u"&Uuml;"}, {u"ü", u"&uuml;"}, {u"ß", u"&szlig;"},
};

const Replacement* umlautOf(char16_t c)
{
    for (const auto& r : kUmlauts)
        if (*r.from == c)
            return &r;
    return nullptr;
}

void replaceAll(QString& s, const char16_t* from, const char16_t* to)
{
    s.replace(QString::fromUtf16(from), QString::fromUtf16(to));
}

// Where an entity that starts at i ends (one past ';'), or -1 when s[i] starts none.
qsizetype entityEnd(QStringView s, qsizetype i)
{
    if (s[i] != u'&')
        return -1;
    for (qsizetype j = i + 1; j < s.size() && j - i <= 32; ++j) {
        const QChar c = s[j];
        if (c == u';')
            return j > i + 1 ? j + 1 : -1;
        if (!(c.isLetterOrNumber() || c == u'#'))
            return -1;
    }
    return -1;
}

} // namespace

QString TextToHtml(QStringView text, bool lineBreaks)
{
    // One pass: no replacement yields a character that a later one would replace again.
    QString s;
    s.reserve(text.size() + text.size() / 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'&': s += u"&amp;"; continue;
        case u'<': s += u"&lt;"; continue;
        case u'>': s += u"&gt;"; continue;
        case u'"': s += u"&quot;"; continue;
        case u' ': s += u"&nbsp;"; continue;
        case u'©': s += u"&copy;"; continue;
        case u'\r':
            if (lineBreaks && i + 1 < text.size() && text[i + 1] == u'\n') {
                s += u"<BR>";
                ++i;
                continue;
            }
            break;
        default: break;
        }
        const Replacement* umlaut = umlautOf(c);
        if (umlaut)
            s += QStringView(umlaut->to);
        else
            s += QChar(c);
    }
    return s;
}

QString EscapeUmlauts(QStringView text)
{
    QString s;
    s.reserve(text.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const Replacement* umlaut = c < 0x80 ? nullptr : umlautOf(c);
        if (!umlaut)
            continue;
        s.append(text.sliced(run, i - run)).append(QStringView(umlaut->to));
        run = i + 1;
    }
    return s.append(text.sliced(run));
}

QString EscapeUmlautsOf(const QString& text)
{
    // Qt's ASCII check runs in vector instructions; only a text beyond ASCII is looked at closely.
    const bool clean = QtPrivate::isAscii(QStringView(text))
                       || std::ranges::none_of(text, [](QChar c) { return umlautOf(c.unicode()) != nullptr; });
    return clean ? text : EscapeUmlauts(text);
}

QString EscapeAngleBrackets(QStringView text)
{
    QString s = text.toString();
    replaceAll(s, u">", u"&gt;");
    replaceAll(s, u"<", u"&lt;");
    return s;
}

QString EscapeHtmlData(QStringView text)
{
    // Runs between the characters to escape are copied whole: report rows hold full archive
    // paths, thousands of characters deep in a tree.
    QString out;
    out.reserve(text.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QStringView entity;
        switch (text[i].unicode()) {
        case u'&': entity = u"&amp;"; break;
        case u'<': entity = u"&lt;"; break;
        case u'>': entity = u"&gt;"; break;
        case u'"': entity = u"&quot;"; break;
        case u'\'': entity = u"&#39;"; break;
        default: continue;
        }
        out.append(text.sliced(run, i - run)).append(entity);
        run = i + 1;
    }
    return out.append(text.sliced(run));
}

QString EscapeHtmlDataOf(const QString& text)
{
    // One search per character, each done by Qt in vector instructions: faster over a long text
    // than one pass comparing every character five times.
    const bool clean =
        std::ranges::none_of(std::u16string_view(u"&<>\"'"), [&](char16_t c) { return text.contains(QChar(c)); });
    return clean ? text : EscapeHtmlData(text);
}

QString HtmlAttributeText(QStringView text)
{
    QString s = TextToHtml(text, false);
    replaceAll(s, u"'", u"&#39;");
    return s;
}

QString PercentEncodeHrefSegment(QStringView text)
{
    // The bytes of the name as the file system holds it; the browser asks for exactly these.
    const QByteArray bytes = QFile::encodeName(text.toString());
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto c = static_cast<uchar>(b);
        switch (c) {
        case '%': out += QStringLiteral("%25"); break;
        case '#': out += QStringLiteral("%23"); break;
        case '?': out += QStringLiteral("%3F"); break;
        case ' ': out += QStringLiteral("%20"); break;
        case '"': out += QStringLiteral("%22"); break;
        case '\'': out += QStringLiteral("%27"); break;
        default:
            if (c < 0x80)
                out += QLatin1Char(char(c));
            else
                out += QLatin1Char('%') + QString::number(c, 16).toUpper();
        }
    }
    return out;
}

QString CutHtmlText(QStringView html, qsizetype maxChars)
{
    qsizetype shown = 0;
    qsizetype i = 0;
    while (i < html.size() && shown < maxChars) {
        const qsizetype end = entityEnd(html, i);
        if (end > 0) {
            i = end;
        } else {
            // Keep a surrogate pair together.
            // A lone high surrogate must not swallow the "&" of the entity after it.
            i += (html[i].isHighSurrogate() && i + 1 < html.size() && html[i + 1].isLowSurrogate()) ? 2 : 1;
        }
        ++shown;
    }
    return html.first(i).toString();
}
