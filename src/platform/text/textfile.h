#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <expected>
#include <optional>

/**
 * @brief A text file that another program may have written, as the house reads it.
 *
 * A byte-order mark names its encoding (UTF-8, UTF-16 or UTF-32, either byte order); a file without one
 * is ASCII, or UTF-8 or Windows-1252 decided as a whole (Cp1252::decodeUnmarkedLines). Readers of such
 * files and writers that add to them both go through decode, so what is added reads as the rest does.
 */
namespace TextFile {

enum class Encoding
{
    Unmarked, ///< no mark, its bytes kept for a reader that decodes parts of them itself
    Ascii,    ///< no mark and no byte beyond ASCII: nothing shows what the file is
    Cp1252,
    Utf8,
    Utf8Marked,
    Utf16LE,
    Utf16BE,
    Utf32LE,
    Utf32BE,
};

struct Text
{
    QString text; ///< without the mark; empty for Encoding::Unmarked
    Encoding encoding = Encoding::Ascii;
    /** As Cp1252::UnmarkedText: lines that read against the decision of an unmarked file. */
    QList<qsizetype> ansiLines;
    QList<qsizetype> utf8LikeLines;

    bool marked() const { return encoding >= Encoding::Utf8Marked; }
};

/** Why a file is no text: NUL characters, or bytes its mark's encoding does not hold. */
struct Refusal
{
    enum Kind
    {
        NulCharacters,
        BadEncoding,
    } kind = NulCharacters;
    QString encoding; ///< the mark's encoding ("UTF-16LE") for BadEncoding
};

enum class Unmarked
{
    Decode,
    Keep,
};

/**
 * The file's text. A second mark after the first is kept as the character it is. Refused when the text
 * holds NUL characters, or when it does not decode in the encoding its mark names (a cut code unit, a lone
 * surrogate, a UTF-32 unit beyond U+10FFFF). With Unmarked::Keep a file without a mark is only checked
 * for NUL bytes.
 */
std::expected<Text, Refusal> decode(QByteArrayView bytes, Unmarked unmarked = Unmarked::Decode);

/** The encoding's name: "UTF-16LE", "UTF-8", "Windows-1252" (also for ASCII and Unmarked). */
QString nameOf(Encoding encoding);

/** The byte-order mark of the encoding; empty for the unmarked ones. */
QByteArray markOf(Encoding encoding);

/**
 * The text in the encoding, without a mark; nothing where the encoding cannot hold every character
 * (ASCII and Unmarked take Windows-1252).
 */
std::optional<QByteArray> encode(QStringView text, Encoding encoding);

} // namespace TextFile
