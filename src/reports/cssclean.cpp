#include "reports/htmlclean.h"

#include <QSet>

using namespace Qt::StringLiterals;

// Styles of a mail keep their look, never a load: what is written is exactly the text that was
// checked, and the checks look at all of it, strings included, so however a browser splits it no
// reference to outside, no import and no escape is left to find.

namespace {

bool isIdentChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_'
           || u >= 0x80;
}

/** The text without its comments (outside strings); a comment leaves a blank. */
QString withoutComments(QStringView css)
{
    if (!css.contains(u"/*"))
        return css.toString();
    QString out;
    out.reserve(css.size());
    QChar quote;
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (!quote.isNull()) {
            if (c == quote || c == u'\n')
                quote = QChar();
            out += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            i = end < 0 ? css.size() : end + 1;
            out += u' ';
            continue;
        }
        out += c;
    }
    return out;
}

/** Splits at `separator` outside strings and brackets. */
QList<QStringView> splitTop(QStringView css, QChar separator)
{
    QList<QStringView> parts;
    int depth = 0;
    QChar quote;
    qsizetype from = 0;
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (!quote.isNull()) {
            if (c == quote || c == u'\n')
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(' || c == u'[') {
            ++depth;
        } else if ((c == u')' || c == u']') && depth > 0) {
            --depth;
        } else if (c == separator && depth == 0) {
            parts << css.sliced(from, i - from);
            from = i + 1;
        }
    }
    parts << css.sliced(from);
    return parts;
}

/** Whether every function called in the text only computes a value, and every url() stays inside
 *  the export as one plain token. */
bool callsOnlySafeFunctions(QStringView text, int levels)
{
    static const QSet<QString> computing = {u"rgb"_s,
                                            u"rgba"_s,
                                            u"hsl"_s,
                                            u"hsla"_s,
                                            u"calc"_s,
                                            u"min"_s,
                                            u"max"_s,
                                            u"clamp"_s,
                                            u"var"_s,
                                            u"rect"_s,
                                            u"local"_s,
                                            u"format"_s,
                                            u"linear-gradient"_s,
                                            u"radial-gradient"_s,
                                            u"repeating-linear-gradient"_s,
                                            u"repeating-radial-gradient"_s};
    for (qsizetype p = text.indexOf(u'('); p >= 0; p = text.indexOf(u'(', p + 1)) {
        qsizetype s = p;
        while (s > 0 && isIdentChar(text[s - 1]))
            --s;
        if (s == p)
            continue; // a bracket, no call
        const QString name = text.sliced(s, p - s).toString().toLower();
        if (computing.contains(name))
            continue;
        if (name != u"url")
            return false;
        const qsizetype close = text.indexOf(u')', p + 1);
        if (close < 0)
            return false;
        QStringView arg = text.sliced(p + 1, close - p - 1).trimmed();
        if (!arg.isEmpty() && (arg.front() == u'"' || arg.front() == u'\'')) {
            if (arg.size() < 2 || arg.back() != arg.front())
                return false;
            arg = arg.sliced(1, arg.size() - 2);
        }
        for (const QChar c : arg)
            if (c.unicode() <= 0x20 || c == u'"' || c == u'\'' || c == u'(' || c == u')')
                return false;
        const auto url = CleanUrl(arg, UrlUse::Picture, levels);
        if (!url || *url != arg)
            return false;
    }
    return true;
}

/** Whether every string in the text ends on its line: one left open would swallow what follows
 *  differently in each reader. */
bool stringsClosed(QStringView text)
{
    QChar quote;
    for (const QChar c : text) {
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'')
                quote = c;
        } else if (c == quote) {
            quote = QChar();
        } else if (c == u'\n' || c == u'\r' || c == u'\f') {
            return false;
        }
    }
    return quote.isNull();
}

/** What no style of a mail needs and what could reach out: escapes, markup, at-rules, old IE's code. */
bool holdsForbidden(QStringView text)
{
    if (!stringsClosed(text))
        return true;
    for (const QChar c : text)
        if (c == u'\\' || c == u'<' || c == u'@' || c == u'{' || c == u'}' || c == u';' || c.unicode() < 0x09)
            return true;
    for (QStringView word : {u"expression", u"javascript:", u"vbscript:", u"behavior", u"binding"})
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

bool safeDeclaration(QStringView d, int levels)
{
    const qsizetype colon = d.indexOf(u':');
    if (colon <= 0 || holdsForbidden(d))
        return false;
    const QStringView name = d.left(colon).trimmed();
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isIdentChar))
        return false;
    return callsOnlySafeFunctions(d.sliced(colon + 1), levels);
}

/** Characters beyond ASCII as CSS escapes: a style element's text reads no HTML references. */
QString asciiOnly(const QString& css)
{
    QString out;
    out.reserve(css.size());
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (c.unicode() < 0x80) {
            out += c;
            continue;
        }
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < css.size() && css[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, css[++i]);
        out += u'\\' + QString::number(quint32(code), 16) + u' ';
    }
    return out;
}

/** Where the block opened at `open` ends (its "}"), or the text's end. */
qsizetype blockEnd(QStringView css, qsizetype open)
{
    int depth = 0;
    QChar quote;
    for (qsizetype i = open; i < css.size(); ++i) {
        const QChar c = css[i];
        if (!quote.isNull()) {
            if (c == quote || c == u'\n')
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth == 0) {
            return i;
        }
    }
    return css.size();
}

QString cleanRules(QStringView css, int depth, int levels)
{
    QString out;
    qsizetype i = 0;
    while (i < css.size()) {
        while (i < css.size() && css[i].isSpace())
            ++i;
        if (i >= css.size())
            break;
        // The prelude runs to "{" or, for a statement such as @import, to ";".
        qsizetype p = i;
        QChar quote;
        int parens = 0;
        for (; p < css.size(); ++p) {
            const QChar c = css[p];
            if (!quote.isNull()) {
                if (c == quote || c == u'\n')
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'(') {
                ++parens;
            } else if (c == u')' && parens > 0) {
                --parens;
            } else if (parens == 0 && (c == u'{' || c == u';')) {
                break;
            }
        }
        if (p >= css.size())
            break;
        if (css[p] == u';') {
            i = p + 1;
            continue;
        }
        const qsizetype close = blockEnd(css, p);
        const QStringView prelude = css.sliced(i, p - i).trimmed();
        const QStringView block = css.sliced(p + 1, std::max<qsizetype>(0, close - p - 1));
        i = close + 1;
        const bool atRule = prelude.startsWith(u'@');
        if (prelude.isEmpty() || holdsForbidden(atRule ? prelude.sliced(1) : prelude)
            || prelude.toString().toLower().contains(u"url("))
            continue;
        if (atRule) {
            const QString rule = prelude.toString().toLower();
            if (depth >= 4 || !(rule.startsWith(u"@media") || rule.startsWith(u"@supports")))
                continue; // fonts, imports, pages and whatever else an at-rule may load
            if (const QString inner = cleanRules(block, depth + 1, levels); !inner.isEmpty())
                out += prelude + u" {\n"_s + inner + u"}\n"_s;
            continue;
        }
        if (const QString declarations = CleanCssDeclarations(block, levels); !declarations.isEmpty())
            out += prelude + u" { "_s + declarations + u" }\n"_s;
    }
    return out;
}

} // namespace

QString CleanCssDeclarations(QStringView css, int levels)
{
    const QString text = withoutComments(css);
    QString out;
    for (QStringView d : splitTop(text, u';')) {
        d = d.trimmed();
        if (d.isEmpty() || !safeDeclaration(d, levels))
            continue;
        if (!out.isEmpty())
            out += u"; ";
        out += d;
    }
    return out;
}

QString CleanStyleSheet(QStringView css, int levels)
{
    QString text = withoutComments(css);
    // The markers that hid style sheets from old browsers.
    text.remove(u"<!--"_s).remove(u"-->"_s);
    return asciiOnly(cleanRules(text, 0, levels));
}
