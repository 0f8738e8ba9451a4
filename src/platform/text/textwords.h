#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

/**
 * @brief The one rule that turns text into words and folds them, for every search of the house (the
 * tree search's index and queries, the export's index and its find; the export's page follows it in
 * JavaScript, data/Designs/suche.js).
 *
 * The text is normalised to NFKC first: what looks the same is the same letter ("µ" the micro sign is
 * "μ", "ſ" is "s", "ﬁ" is "fi", full-width letters are letters), composed or decomposed alike. A word
 * is a run of code points that are letters, marks or digits (Unicode L*, M*, N*), so a mark stays with
 * its letter in every script. A word is folded: lower case with the letters full case folding takes
 * further ("ß" to "ss", a final sigma to "σ", "ı" to "i"), "ä", "ö", "ü" spelled "ae", "oe", "ue",
 * then the accents of Latin, Greek and Cyrillic (U+0300–U+036F) dropped and the rest composed again.
 * A word with "ä", "ö" or "ü" is indexed under a second, plain form too ("muller" for "Müller"):
 * queries use the first form, so "müller", "mueller" and "muller" all find "Müller".
 */
namespace TextWords {

/** The folded form of one word. */
QString fold(QStringView word);
/** The second form word is indexed under (its umlauts as plain letters); empty when it has none. */
QString foldPlain(QStringView word);
/** text normalised, with each word folded (plain: in its second form) and everything between kept. */
QString foldText(QStringView text, bool plain = false);
/** Whether text is exactly one word. */
bool isWord(QStringView text);
/** Whether text holds any word. */
bool hasWord(QStringView text);
/** The folded words of text, in order, repeats kept. */
QStringList words(QStringView text);
/** The number of code points of text. */
qsizetype codePoints(QStringView text);
/** text cut after count code points. */
QStringView firstCodePoints(QStringView text, qsizetype count);

/** Walks a text word by word: for the index, which wants both forms and where each word stands. */
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {}
    /** Moves to the next word; false at the end. */
    bool next();
    QStringView word() const { return m_word; }
    /** The second form, or empty. */
    QStringView plain() const { return m_plain; }
    /** Where the word stands in the text (UTF-16 positions; where normalising changed the text, the
     *  span of the part it changed). */
    qsizetype from() const { return m_from; }
    qsizetype to() const { return m_to; }

private:
    bool nextInPiece();
    QStringView m_text;
    qsizetype m_at = 0;
    QString m_piece; ///< the part being read, normalised
    qsizetype m_pieceFrom = 0, m_pieceTo = 0, m_inPiece = -1;
    bool m_pieceAscii = true, m_pieceExact = true; ///< all ASCII; the same as the text's part
    QString m_word, m_plain;
    qsizetype m_from = 0, m_to = 0;
};

} // namespace TextWords
