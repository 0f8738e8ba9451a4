#include "platform/text/cp1252.h"

#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

namespace {

// The code page is a fixed table: asking iconv for it loaded two conversion modules into every
// process, a batch run's start included. Bytes 0x80 to 0x9F differ from Latin-1; the five the code
// page leaves undefined read as the C1 control of the same value.
constexpr std::array<char16_t, 32> kHighControls{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct Tables
{
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, uchar> fromUnicode;

    Tables()
    {
        for (int b = 0; b < 256; ++b) {
            const char16_t out =
                b >= 0x80 && b < 0xA0 ? kHighControls[static_cast<size_t>(b - 0x80)] : static_cast<char16_t>(b);
            toUnicode[static_cast<size_t>(b)] = out;
            fromUnicode.insert(out, static_cast<uchar>(b));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// Bytes for ASCII and, with codePage, for the rest of Windows-1252; every other code point goes to substitute.
template <typename Substitute>
QByteArray encodeWith(QStringView text, bool codePage, Substitute substitute)
{
    const auto& from = tables().fromUnicode;
    QByteArray out;
    out.reserve(text.size());
    // Plain ASCII, the usual text, is copied in one go up to the first other character; it is
    // found in blocks the compiler can check at once (report rows hold paths thousands long).
    const char16_t* from16 = text.utf16();
    qsizetype ascii = 0;
    constexpr qsizetype kBlock = 16;
    for (; ascii + kBlock <= text.size(); ascii += kBlock) {
        char16_t any = 0;
        for (qsizetype k = 0; k < kBlock; ++k)
            any |= from16[ascii + k];
        if (any >= 0x80)
            break;
    }
    while (ascii < text.size() && from16[ascii] < 0x80)
        ++ascii;
    out.resize(ascii);
    char* to = out.data();
    for (qsizetype i = 0; i < ascii; ++i)
        to[i] = static_cast<char>(from16[i]);
    for (qsizetype i = ascii; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            // The ASCII up to the next other character in one append: pages are mostly ASCII
            // between a few umlauts, and a byte at a time cost more than the rest of the encoding.
            char run[256];
            qsizetype n = 0;
            while (n < qsizetype(sizeof run) && i + n < text.size() && from16[i + n] < 0x80) {
                run[n] = static_cast<char>(from16[i + n]);
                ++n;
            }
            out.append(run, n);
            i += n - 1;
            continue;
        }
        if (codePage) {
            auto it = from.constFind(c.unicode());
            if (it != from.constEnd()) {
                out.append(static_cast<char>(*it));
                continue;
            }
        }
        substitute(out, Cp1252::codePointAt(text, i));
    }
    return out;
}

} // namespace

namespace Cp1252 {

QString decode(QByteArrayView bytes)
{
    const auto& to = tables().toUnicode;
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(to[static_cast<uchar>(bytes[i])]);
    return out;
}

QByteArray encode(QStringView text)
{
    return encodeWith(text, true, [](QByteArray& out, char32_t) { out.append('?'); });
}

QByteArray encodeHtml(QStringView text)
{
    // Pages declare no character set, so a browser guesses it; in ASCII every guess reads the same.
    return encodeWith(text, false, [](QByteArray& out, char32_t cp) {
        out.append("&#");
        out.append(QByteArray::number(static_cast<quint32>(cp)));
        out.append(';');
    });
}

QByteArray encodeKeeping(QStringView text)
{
    bool fits = true;
    for (qsizetype i = 0; i < text.size() && fits; ++i)
        fits = representable(text[i].unicode());
    if (fits)
        return encode(text);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString decodeKeeping(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    return decode(bytes);
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // A mark at the start is a character of the text here, not something to drop.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

UnmarkedText decodeUnmarkedLines(QByteArrayView bytes)
{
    UnmarkedText out;
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; });
    if (ascii) {
        out.text = QString::fromLatin1(bytes);
        return out;
    }
    // The usual file is one or the other throughout: valid UTF-8 as a whole is UTF-8 in every line.
    if (auto whole = strictUtf8(bytes)) {
        out.text = std::move(*whole);
        out.utf8Lines = true;
        return out;
    }
    // Windows-1252 beyond ASCII is valid UTF-8 only by chance (a letter before one of the code page's
    // symbols), and a line that is no UTF-8 proves the code page. So the file is what its first line beyond
    // ASCII shows, the line its maker wrote first; a line appended by another program, or cut inside a
    // character, reads as the one thing it can be and is listed. A line end never falls inside a UTF-8
    // sequence, so no character is split.
    struct Line
    {
        QByteArrayView bytes;
        bool ascii = true;
        std::optional<QString> utf8;
    };
    QList<Line> lines;
    qsizetype start = 0;
    std::optional<bool> utf8File;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (end < bytes.size())
            end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        Line line{bytes.sliced(start, end - start)};
        line.ascii = std::all_of(line.bytes.begin(), line.bytes.end(), [](char b) { return uchar(b) < 0x80; });
        if (!line.ascii) {
            line.utf8 = strictUtf8(line.bytes);
            if (!utf8File)
                utf8File = line.utf8.has_value();
        }
        lines.append(line);
        start = end;
    }
    out.text.reserve(bytes.size());
    out.utf8Lines = utf8File.value_or(false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.ascii) {
            out.text += QString::fromLatin1(line.bytes);
        } else if (out.utf8Lines && line.utf8) {
            out.text += *line.utf8;
        } else {
            out.text += decode(line.bytes);
            if (out.utf8Lines)
                out.ansiLines.append(i + 1);
            else if (line.utf8)
                out.utf8LikeLines.append(i + 1);
        }
    }
    return out;
}

QString decodeUnmarked(QByteArrayView bytes) { return decodeUnmarkedLines(bytes).text; }

char32_t codePointAt(QStringView text, qsizetype& i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[++i]);
    return c.unicode();
}

bool representable(char32_t ch)
{
    return ch < 0x80 || (ch <= 0xFFFF && tables().fromUnicode.contains(static_cast<char16_t>(ch)));
}

int ansiCode(char32_t ch)
{
    if (ch < 0x80)
        return static_cast<int>(ch);
    if (ch <= 0xFFFF) {
        auto it = tables().fromUnicode.constFind(static_cast<char16_t>(ch));
        if (it != tables().fromUnicode.constEnd())
            return *it;
    }
    return 63;
}

} // namespace Cp1252
