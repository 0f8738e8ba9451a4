#pragma once
// One table of words for every search of the house: each written in several ways (as shown, composed,
// decomposed, in capitals and lower case; in plain text, in HTML with named and with numeric
// references), each a mail of its own, and each to be found by every way it can be typed.
#include <QString>
#include <QStringList>

#include <vector>

struct WordCase
{
    const char* what;
    QString word;        ///< as a mail shows it
    QStringList typed;   ///< further ways a user types it
    QStringList named{}; ///< characters of word and the named references HTML writes them with, pairwise
};

inline const std::vector<WordCase>& wordCases()
{
    using namespace Qt::StringLiterals;
    static const std::vector<WordCase> cases{
        {"German umlaut", u"Müller"_s, {u"muller"_s, u"mueller"_s, u"MUELLER"_s, u"müll"_s}, {u"ü"_s, u"&uuml;"_s}},
        {"German sharp s", u"Straße"_s, {u"strasse"_s, u"STRASSE"_s, u"STRAẞE"_s}, {u"ß"_s, u"&szlig;"_s}},
        {"French", u"François"_s, {u"francois"_s, u"FRANCOIS"_s}, {u"ç"_s, u"&ccedil;"_s}},
        {"French diaeresis", u"naïv"_s, {u"naiv"_s}, {u"ï"_s, u"&iuml;"_s}},
        {"Spanish", u"Señora"_s, {u"senora"_s}, {u"ñ"_s, u"&ntilde;"_s}},
        {"Spanish name", u"Muñoz"_s, {u"munoz"_s, u"MUNOZ"_s}, {u"ñ"_s, u"&ntilde;"_s}},
        {"Greek with final sigma", u"Κώστας"_s, {u"κωστας"_s, u"ΚΩΣΤΑΣ"_s, u"κωστασ"_s}, {u"Κ"_s, u"&Kappa;"_s}},
        {"Turkish dotted capital I", u"İstanbul"_s, {u"istanbul"_s, u"ISTANBUL"_s}, {u"İ"_s, u"&Idot;"_s}},
        {"Turkish dotless i", u"Işık"_s, {u"ışık"_s, u"IŞIK"_s, u"isik"_s}, {u"ı"_s, u"&imath;"_s}},
        {"Hindi with nukta", u"\u095Bरूरत"_s, {u"ज़रूरत"_s}},
        {"Arabic with harakat", u"مُحَمَّد"_s, {}},
        {"Thai", u"สวัสดี"_s, {}},
        {"Japanese voiced kana", u"ガイドブック"_s, {u"ｶﾞｲﾄﾞﾌﾞｯｸ"_s, u"カ\u3099イト\u3099"_s}},
        {"Chinese outside the BMP", u"𠮷野家"_s, {u"𠮷野"_s}},
        {"Micro sign", u"µmeter"_s, {u"μmeter"_s, u"ΜMETER"_s}, {u"µ"_s, u"&micro;"_s}},
        {"Long s", u"Handſchrift"_s, {u"handschrift"_s, u"HANDSCHRIFT"_s}},
        {"Ligature", u"ﬁnden"_s, {u"finden"_s, u"FINDEN"_s}, {u"ﬁ"_s, u"&filig;"_s}},
    };
    return cases;
}

/** The ways a word is written in a mail: as shown, composed, decomposed, in capitals, in lower case. */
inline QStringList writtenForms(const QString& word)
{
    QStringList out;
    for (const QString& f : {word, word.normalized(QString::NormalizationForm_C),
                             word.normalized(QString::NormalizationForm_D), word.toUpper(), word.toLower()})
        if (!out.contains(f))
            out << f;
    return out;
}

/** Every way the case is typed: the forms it is written in and the case's own. */
inline QStringList typedForms(const WordCase& c)
{
    QStringList out = writtenForms(c.word);
    for (const QString& t : c.typed)
        if (!out.contains(t))
            out << t;
    return out;
}

/** A mail's HTML for text: each named character as its reference, every other one beyond ASCII as a
 *  numeric reference when numeric, else as it stands. */
inline QString htmlOf(const QString& text, const QStringList& named, bool numeric)
{
    using namespace Qt::StringLiterals;
    QString out = u"<p>"_s;
    const QList<uint> codes = text.toUcs4();
    for (const uint c : codes) {
        const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        const qsizetype k = named.indexOf(ch);
        if (!numeric && k >= 0 && k % 2 == 0)
            out += named[k + 1];
        else if (numeric && c >= 0x80)
            out += (c % 2 ? u"&#x"_s + QString::number(c, 16) : u"&#"_s + QString::number(c)) + u';';
        else
            out += ch;
    }
    return out + u"</p>"_s;
}

/** One mail of the table: its subject (to tell it), its plain text or HTML, and the case it shows. */
struct WordMail
{
    QString subject, text, html;
    int caseIndex = 0;
};

/** Every written form of every case, as plain text, as HTML with named and with numeric references. */
inline std::vector<WordMail> wordMails()
{
    using namespace Qt::StringLiterals;
    std::vector<WordMail> out;
    int n = 0;
    for (int k = 0; k < int(wordCases().size()); ++k) {
        const WordCase& c = wordCases()[size_t(k)];
        for (const QString& form : writtenForms(c.word)) {
            const QString text = u"Vorab "_s + form + u" hinterher"_s;
            const QString tag = u"Fall"_s + QString::number(++n).rightJustified(3, u'0');
            out.push_back({tag + u"t"_s, text, QString(), k});
            if (!c.named.isEmpty())
                out.push_back({tag + u"n"_s, QString(), htmlOf(text, c.named, false), k});
            out.push_back({tag + u"z"_s, QString(), htmlOf(text, c.named, true), k});
        }
    }
    return out;
}

/** The subjects of the mails of case k, sorted. */
inline QStringList subjectsOfCase(int k)
{
    QStringList out;
    for (const WordMail& m : wordMails())
        if (m.caseIndex == k)
            out << m.subject;
    out.sort();
    return out;
}
