#include "search/searchindex.h"

#include "platform/text/textwords.h"
#include "platform/text/vbformat.h"

using namespace Qt::StringLiterals;

namespace {

QString germanNumber(qsizetype n) { return Vb::Format(double(n), u"#,##0"); }

constexpr qint32 kBadQuery = SearchErr::BadQuery;
// What a query may hold: beyond these it is refused at once, never left to run for minutes.
constexpr qsizetype kMaxQueryChars = 1000;
constexpr qsizetype kMaxQueryWords = 32;

/** Whether a text holds anything the tokenizer makes a word of. */
bool hasWord(const QString& text) { return TextWords::hasWord(text); }

std::optional<QDate> parseDate(const QString& text)
{
    for (const QString& format : {u"yyyy-MM-dd"_s, u"d.M.yyyy"_s}) {
        const QDate d = QDate::fromString(text, format);
        if (d.isValid())
            return d;
    }
    return std::nullopt;
}

/** Splits at blanks outside quotes; a quoted part keeps its quotes so the caller tells phrases. */
DvResult<QStringList> split(const QString& text)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    bool any = false;
    for (QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            current += c;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any)
                parts << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (quoted)
        return fail(kBadQuery, u"Suchbegriff: ein Anführungszeichen wird nicht geschlossen."_s);
    if (any)
        parts << current;
    return parts;
}

QString unquote(const QString& text)
{
    QString out = text;
    out.remove(u'"');
    return out.simplified();
}

/** A quoted FTS5 string: the only form a user's text takes in a MATCH expression. */
QString quoted(const QString& text)
{
    QString out(u'"');
    out.append(QString(text).replace(u'"', u"\"\""_s)).append(u'"');
    return out;
}

} // namespace

bool SearchQuery::isEmpty() const
{
    return words.isEmpty() && phrases.isEmpty() && from.isEmpty() && to.isEmpty() && !since && !until;
}

DvResult<void> parseSearchQuery(const QString& text, SearchQuery& out)
{
    out = {};
    if (text.size() > kMaxQueryChars)
        return fail(kBadQuery, u"Suchbegriff: zu lang (%1 Zeichen); erlaubt sind höchstens %2 Zeichen."_s.arg(
                                   germanNumber(text.size()), germanNumber(kMaxQueryChars)));
    auto parts = split(text);
    if (!parts)
        return std::unexpected(parts.error());
    SearchQuery q;
    for (const QString& part : *parts) {
        const qsizetype colon = part.indexOf(u':');
        const QString key = colon > 0 && !part.left(colon).contains(u'"') ? part.left(colon).toLower() : QString();
        const QString value = unquote(part.mid(colon + 1));
        if (key == u"von" || key == u"an") {
            if (!hasWord(value))
                return fail(kBadQuery, u"Suchbegriff: nach „"_s + key + u":“ fehlt ein Name oder eine Adresse."_s);
            QString& field = key == u"von" ? q.from : q.to;
            field = field.isEmpty() ? foldSearchText(value) : field + u' ' + foldSearchText(value);
        } else if (key == u"datum") {
            const QString range = part.mid(colon + 1);
            const qsizetype dots = range.indexOf(u".."_s);
            const QString a = dots < 0 ? range : range.left(dots);
            const QString b = dots < 0 ? range : range.mid(dots + 2);
            if (a.isEmpty() && b.isEmpty())
                return fail(kBadQuery, u"Suchbegriff: nach „datum:“ fehlt ein Datum."_s);
            const auto since = a.isEmpty() ? std::nullopt : parseDate(a);
            const auto until = b.isEmpty() ? std::nullopt : parseDate(b);
            if ((!a.isEmpty() && !since) || (!b.isEmpty() && !until))
                return fail(kBadQuery, u"Suchbegriff: „"_s + part
                                           + u"“ ist kein gültiges Datum (JJJJ-MM-TT oder TT.MM.JJJJ, "
                                             u"Zeitraum als datum:A..B)."_s);
            if (since && until && *since > *until)
                return fail(kBadQuery, u"Suchbegriff: in „"_s + part + u"“ liegt der Anfang nach dem Ende."_s);
            q.since = since;
            q.until = until;
        } else if (part.startsWith(u'"') || part.contains(u'"')) {
            const QString phrase = foldSearchText(unquote(part));
            if (hasWord(phrase))
                q.phrases << phrase;
        } else {
            // Signs without a letter or digit ("-", "(") find nothing and are left out.
            if (hasWord(part))
                q.words << foldSearchText(part);
        }
    }
    qsizetype words = q.words.size();
    for (const QStringList* texts : {&q.phrases})
        for (const QString& t : *texts)
            words += t.split(u' ', Qt::SkipEmptyParts).size();
    for (const QString* field : {&q.from, &q.to})
        words += field->split(u' ', Qt::SkipEmptyParts).size();
    if (words > kMaxQueryWords)
        return fail(kBadQuery,
                    u"Suchbegriff: zu viele Wörter (%1); erlaubt sind höchstens %2."_s.arg(words).arg(kMaxQueryWords));
    if (!text.trimmed().isEmpty() && q.isEmpty())
        return fail(kBadQuery,
                    u"Suchbegriff: „"_s + text.trimmed() + u"“ enthält kein Wort, nach dem gesucht werden kann."_s);
    out = std::move(q);
    return {};
}

std::optional<QString> searchMatchExpression(const SearchQuery& q, const SearchTermExpansion& expand)
{
    QStringList terms;
    // Every word matches by its beginning; the '*' a user typed says the same. A word the index knows
    // few words to begin with goes in as those words: FTS5 reads a prefix for the whole table, a word
    // only where the other terms and the dates lead.
    auto word = [&expand](QString w, bool mayExpand) {
        while (w.endsWith(u'*'))
            w.chop(1);
        if (mayExpand && expand) {
            if (const auto known = expand(w)) {
                QStringList alternatives;
                for (const QString& t : *known)
                    alternatives << quoted(t);
                return alternatives.isEmpty() ? QString()
                                              : QString(u"("_s).append(alternatives.join(u" OR "_s)).append(u')');
            }
        }
        QString term = quoted(w);
        term.append(u'*');
        return term;
    };
    for (const QString& w : q.words)
        if (hasWord(w))
            terms << word(w, true);
    for (const QString& p : q.phrases)
        terms << quoted(p);
    if (hasWord(q.from))
        terms << QString(u"{sender} : "_s).append(word(q.from, false));
    if (hasWord(q.to))
        terms << QString(u"{recipients} : "_s).append(word(q.to, false));
    // A word the index does not know at all: nothing can match.
    if (terms.contains(QString()))
        return std::nullopt;
    return terms.join(u" AND "_s);
}

QString searchMatchExpression(const SearchQuery& q) { return searchMatchExpression(q, {}).value_or(QString()); }
