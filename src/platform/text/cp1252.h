#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

/**
 * @brief Windows-1252 ("ANSI") conversion.
 *
 * Decoding never fails: the five bytes Windows-1252 leaves undefined map to the
 * C1 control of the same value. Encoding substitutes characters outside the code
 * page itself, so the result never depends on a transliteration table.
 */
namespace Cp1252 {

QString decode(QByteArrayView bytes);

/** Characters outside Windows-1252 become "?". */
QByteArray encode(QStringView text);

/** For HTML: every character beyond ASCII becomes "&#N;" with its Unicode code point, so the
 *  bytes read the same in whatever character set a browser takes the page for. */
QByteArray encodeHtml(QStringView text);

/** Windows-1252 when every character has a byte there; otherwise UTF-8 behind a byte-order mark,
 *  so a text file the code page cannot hold loses nothing. */
QByteArray encodeKeeping(QStringView text);

/** A text file as encodeKeeping writes it: UTF-8 after a byte-order mark, else Windows-1252. */
QString decodeKeeping(QByteArrayView bytes);

/** A text file without a byte-order mark, decided as a whole, and which of its lines read against the decision. */
struct UnmarkedText
{
    QString text;
    /** Numbers (from 1) of the lines beyond ASCII that are no valid UTF-8 in a file that reads as UTF-8. */
    QList<qsizetype> ansiLines;
    /** True when the file reads as UTF-8 beyond ASCII. */
    bool utf8Lines = false;
    /** Numbers of the lines beyond ASCII that are valid UTF-8 in a file that reads as Windows-1252. */
    QList<qsizetype> utf8LikeLines;
};

/**
 * A text file without a byte-order mark. Valid UTF-8 beyond ASCII throughout reads as UTF-8. Otherwise its
 * first line beyond ASCII decides the file: the line its maker wrote first (a header, the first card). When
 * that line is no UTF-8, the file is Windows-1252 in every line, also in lines that would read as UTF-8
 * (a code-page letter before a symbol: "É®"); else the file is UTF-8 and only lines that are no UTF-8 read
 * as Windows-1252. LF, CR LF and a lone CR end a line; line ends are kept.
 */
UnmarkedText decodeUnmarkedLines(QByteArrayView bytes);

/** The text of decodeUnmarkedLines. */
QString decodeUnmarked(QByteArrayView bytes);

/** Valid UTF-8 (no overlong form, surrogate or code point beyond U+10FFFF): its text, else nothing. */
std::optional<QString> strictUtf8(QByteArrayView bytes);

/** The character at text[i], a surrogate pair as one: i then stands on the pair's second half. */
char32_t codePointAt(QStringView text, qsizetype& i);

/** True when the character has a Windows-1252 byte. */
bool representable(char32_t ch);

/** The Windows-1252 byte of a character, 63 ("?") when it has none (VB's Asc). */
int ansiCode(char32_t ch);

} // namespace Cp1252
