#include "platform/text/textwords.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool isAsciiAlnum(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

/**
 * Where a text may be cut without changing what normalising gives: at an ASCII sign, which no
 * character composes with, except '<', '=' and '>' (U+0338 after them composes "≮", "≠", "≯").
 */
bool isAsciiBreak(char16_t u) { return u < 0x80 && !isAsciiAlnum(u) && u != u'<' && u != u'=' && u != u'>'; }

bool isWordCode(char32_t c)
{
    if (c < 0x80)
        return isAsciiAlnum(char16_t(c));
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other: return true;
    default: return false;
    }
}

char32_t codeAt(QStringView s, qsizetype i, qsizetype& width)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(c, s[i + 1]);
    }
    width = 1;
    return c.unicode();
}

void appendCode(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

/**
 * The letters full case folding takes further than lower case does (the page's script has the same),
 * and "İ", whose lower case ("i" and a dot above) QChar's single letter cannot give.
 */
QStringView foldFurther(char32_t c)
{
    switch (c) {
    case 0x0130: return u"i";
    case 0x00DF: return u"ss";
    case 0x03C2: return u"\u03C3";
    case 0x0131: return u"i";
    case 0x1C80: return u"\u0432";
    case 0x1C81: return u"\u0434";
    case 0x1C82: return u"\u043E";
    case 0x1C83: return u"\u0441";
    case 0x1C84:
    case 0x1C85: return u"\u0442";
    case 0x1C86: return u"\u044A";
    case 0x1C87: return u"\u0463";
    case 0x1C88: return u"\uA64B";
    default: return {};
    }
}

/** The accents dropped: those of Latin, Greek and Cyrillic. Every other mark belongs to its letter. */
QString withoutAccents(const QString& lower)
{
    QString d = lower.normalized(QString::NormalizationForm_D);
    d.removeIf([](QChar c) { return c.unicode() >= 0x300 && c.unicode() <= 0x36F; });
    return d.normalized(QString::NormalizationForm_C);
}

// Below U+3000 most characters need no normalising at all: the work of normalising, done once for each
// of them, stands in a table. Not the Hangul letters U+1100-U+11FF, which compose without a mark.
constexpr char32_t kQuickEnd = 0x3000;

struct Quick
{
    char16_t base = 0;   ///< the letter without its accents (itself when it has none); 0: normalise
    bool stable = false; ///< normalising a text changes nothing at this letter (no mark, NFKC itself)
};

const Quick* quickTable()
{
    static const std::vector<Quick> table = [] {
        std::vector<Quick> t(kQuickEnd);
        for (char32_t c = 0x80; c < kQuickEnd; ++c) {
            const QChar::Category cat = QChar::category(c);
            if ((c >= 0x1100 && c < 0x1200) || cat == QChar::Other_NotAssigned || cat == QChar::Mark_NonSpacing
                || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
                continue;
            const QString one{QChar(char16_t(c))};
            t[c].stable = one.normalized(QString::NormalizationForm_KC) == one;
            const QString d = one.normalized(QString::NormalizationForm_D);
            if (std::all_of(d.begin() + 1, d.end(),
                            [](QChar m) { return m.unicode() >= 0x300 && m.unicode() <= 0x36F; })
                && !d[0].isMark() && !d[0].isSurrogate())
                t[c].base = d[0].unicode();
        }
        return t;
    }();
    return table.data();
}

/** The accents of text dropped in place without normalising, where the table knows every letter; false (text
 *  unchanged) where it does not. */
bool quickWithoutAccents(QString& text)
{
    const Quick* quick = quickTable();
    for (const QChar ch : std::as_const(text)) {
        const char16_t u = ch.unicode();
        if (u >= 0x80 && !(u >= 0x300 && u <= 0x36F) && !(u < kQuickEnd && quick[u].base))
            return false;
    }
    qsizetype w = 0;
    QChar* d = text.data();
    for (qsizetype r = 0; r < text.size(); ++r) {
        const char16_t u = d[r].unicode();
        if (u >= 0x300 && u <= 0x36F)
            continue;
        d[w++] = u < 0x80 ? QChar(u) : QChar(quick[u].base);
    }
    text.resize(w);
    return true;
}

/** Whether normalising text (NFKC) leaves it as it is, told by the table alone. */
bool quickStable(QStringView text)
{
    const Quick* quick = quickTable();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0x80 && (u >= kQuickEnd || !quick[u].stable))
            return false;
    }
    return true;
}

/** Folds a word of normalised text into primary and, where it differs, plain (else plain is emptied). */
void foldRun(QStringView run, QString& primary, QString* plain)
{
    primary.resize(0);
    if (plain)
        plain->resize(0);
    bool ascii = true, umlaut = false;
    for (qsizetype i = 0; i < run.size();) {
        qsizetype width = 1;
        const char32_t raw = codeAt(run, i, width);
        i += width;
        if (raw < 0x80) {
            primary += QChar(raw >= u'A' && raw <= u'Z' ? char16_t(raw + 32) : char16_t(raw));
            continue;
        }
        ascii = false;
        const char32_t c = QChar::toLower(raw);
        if (const QStringView further = foldFurther(c); !further.isEmpty()) {
            primary += further;
        } else if (c == 0xE4 || c == 0xF6 || c == 0xFC) {
            // The German way first ("Müller" as "mueller"); the plain form is made below.
            umlaut = true;
            primary += c == 0xE4 ? u"ae" : c == 0xF6 ? u"oe" : u"ue";
        } else {
            appendCode(primary, c);
        }
    }
    if (ascii)
        return;
    if (umlaut && plain) {
        QString& p = *plain;
        // Made again from the word: "ae" in the primary form may be the word's own.
        for (qsizetype i = 0; i < run.size();) {
            qsizetype width = 1;
            const char32_t c = QChar::toLower(codeAt(run, i, width));
            i += width;
            if (const QStringView further = foldFurther(c); !further.isEmpty())
                p += further;
            else
                appendCode(p, c);
        }
        if (!quickWithoutAccents(p))
            p = withoutAccents(p);
    }
    if (!quickWithoutAccents(primary))
        primary = withoutAccents(primary);
    if (plain && *plain == primary)
        plain->clear();
}

} // namespace

namespace TextWords {

QString fold(QStringView word)
{
    QString out;
    foldRun(word, out, nullptr);
    return out;
}

QString foldPlain(QStringView word)
{
    QString primary, plain;
    foldRun(word, primary, &plain);
    return plain;
}

QString foldText(QStringView text, bool plain)
{
    const QString normal = text.toString().normalized(QString::NormalizationForm_KC);
    QString out, primary, second;
    out.reserve(normal.size());
    for (qsizetype i = 0; i < normal.size();) {
        qsizetype width = 1;
        if (!isWordCode(codeAt(normal, i, width))) {
            out += QStringView(normal).sliced(i, width);
            i += width;
            continue;
        }
        const qsizetype from = i;
        while (i < normal.size() && isWordCode(codeAt(normal, i, width)))
            i += width;
        foldRun(QStringView(normal).sliced(from, i - from), primary, plain ? &second : nullptr);
        out += plain && !second.isEmpty() ? second : primary;
    }
    return out;
}

bool isWord(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype width = 1;
        if (!isWordCode(codeAt(text, i, width)))
            return false;
        i += width;
    }
    return true;
}

bool hasWord(QStringView text)
{
    Reader r(text);
    return r.next();
}

QStringList words(QStringView text)
{
    QStringList out;
    Reader r(text);
    while (r.next())
        out << r.word().toString();
    return out;
}

qsizetype codePoints(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++n) {
        qsizetype width = 1;
        codeAt(text, i, width);
        i += width;
    }
    return n;
}

QStringView firstCodePoints(QStringView text, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n) {
        qsizetype width = 1;
        codeAt(text, i, width);
        i += width;
    }
    return text.first(i);
}

bool Reader::next()
{
    for (;;) {
        if (m_inPiece >= 0 && nextInPiece())
            return true;
        // The next part between ASCII signs: each is normalised on its own, which gives what
        // normalising the whole text gives.
        const qsizetype n = m_text.size();
        while (m_at < n && isAsciiBreak(m_text[m_at].unicode()))
            ++m_at;
        if (m_at >= n)
            return false;
        m_pieceFrom = m_at;
        m_pieceAscii = true;
        while (m_at < n && !isAsciiBreak(m_text[m_at].unicode())) {
            if (m_text[m_at].unicode() >= 0x80)
                m_pieceAscii = false;
            ++m_at;
        }
        m_pieceTo = m_at;
        m_inPiece = 0;
        m_pieceExact = true;
        if (!m_pieceAscii) {
            const QStringView part = m_text.sliced(m_pieceFrom, m_pieceTo - m_pieceFrom);
            if (!quickStable(part)) {
                m_piece = part.toString().normalized(QString::NormalizationForm_KC);
                m_pieceExact = m_piece == part;
            }
        }
    }
}

bool Reader::nextInPiece()
{
    // A part normalising left as it was is read where it stands.
    const QStringView piece = m_pieceExact ? m_text.sliced(m_pieceFrom, m_pieceTo - m_pieceFrom) : QStringView(m_piece);
    qsizetype i = m_inPiece;
    qsizetype width = 1;
    qsizetype from = 0;
    do {
        while (i < piece.size() && !isWordCode(codeAt(piece, i, width)))
            i += width;
        if (i >= piece.size()) {
            m_inPiece = -1;
            return false;
        }
        from = i;
        while (i < piece.size() && isWordCode(codeAt(piece, i, width)))
            i += width;
        // Accents alone (a lone "¨" is a blank and a mark) are no word.
        foldRun(piece.sliced(from, i - from), m_word, &m_plain);
    } while (m_word.isEmpty());
    m_inPiece = i;
    m_from = m_pieceExact ? m_pieceFrom + from : m_pieceFrom;
    m_to = m_pieceExact ? m_pieceFrom + i : m_pieceTo;
    return true;
}

} // namespace TextWords
