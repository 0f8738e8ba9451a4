/*
 * Turns the bytes of a text file into a QString and back, steered by one table of byte-order
 * marks. decode looks for a mark first: behind one, Qt's decoder reads the rest and further checks
 * refuse what it lets pass; without one, NUL bytes are refused and Cp1252 decides between UTF-8
 * and Windows-1252. encode goes the other way and leaves the mark out, so whoever starts a new
 * file writes markOf in front.
 */
#include "platform/text/textfile.h"

#include "platform/text/cp1252.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A row ties a mark to the name used here and to Qt's converter. The marks carry their lengths by
// hand because the UTF-32 ones hold zero bytes, where a length counted as for a C string would
// stop.
struct ByteOrderMark
{
    QByteArrayView bytes;
    TextFile::Encoding encoding;
    QStringConverter::Encoding converter;
    qsizetype unit; ///< bytes per code unit
};

/** The UTF-32 marks come first: "FF FE 00 00" also starts like UTF-16LE. */
const ByteOrderMark kMarks[] = {
    {QByteArrayView("\xFF\xFE\x00\x00", 4), TextFile::Encoding::Utf32LE, QStringConverter::Utf32LE, 4},
    {QByteArrayView("\x00\x00\xFE\xFF", 4), TextFile::Encoding::Utf32BE, QStringConverter::Utf32BE, 4},
    {QByteArrayView("\xEF\xBB\xBF", 3), TextFile::Encoding::Utf8Marked, QStringConverter::Utf8, 1},
    {QByteArrayView("\xFF\xFE", 2), TextFile::Encoding::Utf16LE, QStringConverter::Utf16LE, 2},
    {QByteArrayView("\xFE\xFF", 2), TextFile::Encoding::Utf16BE, QStringConverter::Utf16BE, 2},
};

// Null for Unmarked, Ascii, Cp1252 and Utf8, which have no row. markOf turns that into an empty
// array, and encode into its Windows-1252 path.
const ByteOrderMark* markFor(TextFile::Encoding encoding)
{
    const auto it = std::find_if(std::begin(kMarks), std::end(kMarks),
                                 [encoding](const ByteOrderMark& m) { return m.encoding == encoding; });
    return it == std::end(kMarks) ? nullptr : it;
}

/** UTF-32 code units name code points only: a surrogate (D800 to DFFF) or a unit beyond 10FFFF is ill-formed. */
bool utf32WellFormed(QByteArrayView body, bool bigEndian)
{
    // Whole units are read here; one to three bytes left at the end are caught by the size check
    // in decode.
    for (qsizetype i = 0; i + 4 <= body.size(); i += 4) {
        const auto* u = reinterpret_cast<const uchar*>(body.data() + i);
        const quint32 unit = bigEndian ? quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3]
                                       : quint32(u[3]) << 24 | quint32(u[2]) << 16 | quint32(u[1]) << 8 | u[0];
        if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF)
            return false;
    }
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    // Where char is signed, a byte such as E4 is negative and would pass as below 0x80 without the
    // cast.
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; });
}

} // namespace

namespace TextFile {

std::expected<Text, Refusal> decode(QByteArrayView bytes, Unmarked unmarked)
{
    const auto mark = std::find_if(std::begin(kMarks), std::end(kMarks),
                                   [bytes](const ByteOrderMark& m) { return bytes.startsWith(m.bytes); });
    if (mark == std::end(kMarks)) {
        // Tested before the Keep branch, so both modes refuse NUL. UTF-16 text without a mark
        // usually ends here, since its ASCII letters carry a zero byte.
        if (bytes.contains('\0'))
            return std::unexpected(Refusal{Refusal::NulCharacters, {}});
        Text out;
        if (unmarked == Unmarked::Keep) {
            out.encoding = Encoding::Unmarked;
            return out;
        }
        Cp1252::UnmarkedText read = Cp1252::decodeUnmarkedLines(bytes);
        // Ascii needs utf8Lines unset and no byte from 0x80 up; a single E4 then makes the file
        // Cp1252.
        out.encoding = read.utf8Lines ? Encoding::Utf8 : isAscii(bytes) ? Encoding::Ascii : Encoding::Cp1252;
        out.text = std::move(read.text);
        out.ansiLines = std::move(read.ansiLines);
        out.utf8LikeLines = std::move(read.utf8LikeLines);
        return out;
    }
    // The mark is gone already, so a second one is kept as the character it is. Qt's UTF-16 decoder
    // neither reports a cut code unit nor a lone surrogate, and its UTF-32 decoder joins two surrogate
    // units into one character: all are checked here.
    const QByteArrayView body = bytes.sliced(mark->bytes.size());
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next call
    // that never comes.
    QStringDecoder decoder(mark->converter,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    const bool utf32 = mark->unit == 4;
    if (decoder.hasError() || body.size() % mark->unit != 0 || !text.isValidUtf16()
        || (utf32 && !utf32WellFormed(body, mark->encoding == Encoding::Utf32BE)))
        return std::unexpected(Refusal{Refusal::BadEncoding, nameOf(mark->encoding)});
    // Zero bytes are normal within UTF-16 and UTF-32, so NUL is looked for among the decoded
    // characters.
    if (text.contains(QChar(0)))
        return std::unexpected(Refusal{Refusal::NulCharacters, {}});
    Text out;
    out.text = std::move(text);
    out.encoding = mark->encoding;
    return out;
}

QString nameOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
    case Encoding::Utf8Marked: return u"UTF-8"_s;
    case Encoding::Utf16LE: return u"UTF-16LE"_s;
    case Encoding::Utf16BE: return u"UTF-16BE"_s;
    case Encoding::Utf32LE: return u"UTF-32LE"_s;
    case Encoding::Utf32BE: return u"UTF-32BE"_s;
    case Encoding::Unmarked:
    case Encoding::Ascii:
    case Encoding::Cp1252: break;
    }
    return u"Windows-1252"_s;
}

QByteArray markOf(Encoding encoding)
{
    const ByteOrderMark* mark = markFor(encoding);
    return mark ? mark->bytes.toByteArray() : QByteArray();
}

std::optional<QByteArray> encode(QStringView text, Encoding encoding)
{
    // Utf8 has no row in the table; without this branch it would fall through to Windows-1252.
    if (encoding == Encoding::Utf8)
        return text.toUtf8();
    if (const ByteOrderMark* mark = markFor(encoding)) {
        // Written behind the mark the file has: no second one.
        QStringEncoder encoder(mark->converter, QStringConverter::Flag::Stateless);
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt;
        return bytes;
    }
    // The whole text is tested before anything is written, as one character outside Windows-1252
    // refuses it all.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!Cp1252::representable(Cp1252::codePointAt(text, i)))
            return std::nullopt;
    return Cp1252::encode(text);
}

} // namespace TextFile
