/*
 * Prepares the bytes of a mail body before they become text: reads them raw from a GMime stream,
 * decodes strictly formed base64 and turns CR LF into LF. plainBase64() gives up with nullopt on
 * input it does not cover, so its caller needs another decoder for that. normalizeNewlines() looks
 * at single bytes and so suits only bodies whose charset newlinesAsBytes() accepts.
 */
#include "platform/mime/mimebytes_p.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace {
constexpr quint8 Skip = 0x80, Pad = 0x40, Bad = 0xFF; // ranks beside the alphabet's 0..63
} // namespace

bool MimeBytes::newlinesAsBytes(QByteArrayView charset)
{
    // An empty name counts as yes. A charset not listed gives false, as UTF-16 must: there a byte
    // 0x0D can be half of another character.
    const QByteArray c = charset.trimmed().toByteArray().toLower();
    return c.isEmpty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii" || c.startsWith("iso-8859-")
           || c.startsWith("latin") || c.startsWith("windows-125") || c.startsWith("cp125");
}

void MimeBytes::normalizeNewlines(QByteArray& bytes)
{
    const qsizetype first = bytes.indexOf('\r');
    // Leaves before data(), which would detach and copy a shared array for nothing.
    if (first < 0)
        return;
    char* const data = bytes.data();
    const char* const end = data + bytes.size();
    char* to = data + first;
    const char* from = data + first; // the stretch not yet moved starts here
    for (const char* cr = from; cr;) {
        const char* next =
            cr + 1 < end ? static_cast<const char*>(std::memchr(cr + 1, '\r', size_t(end - cr - 1))) : nullptr;
        // A lone CR stays inside its stretch. In "a\r\nb\r\n" the stretches "\nb" and "\n" move
        // down by one and two bytes, which gives "a\nb\n".
        if (cr + 1 < end && cr[1] == '\n') {
            std::memmove(to, from, size_t(cr - from));
            to += cr - from;
            from = cr + 1; // the LF starts the next stretch
        }
        cr = next;
    }
    std::memmove(to, from, size_t(end - from));
    to += end - from;
    bytes.truncate(to - data);
}

std::optional<QByteArray> MimeBytes::plainBase64(QByteArrayView in)
{
    static const std::array<quint8, 256> rank = [] {
        std::array<quint8, 256> r{};
        r.fill(Bad);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (quint8 i = 0; i < 64; ++i)
            r[quint8(alphabet[i])] = i;
        r['\r'] = r['\n'] = Skip;
        r['='] = Pad;
        return r;
    }();
    QByteArray out(in.size() / 4 * 3 + 3, Qt::Uninitialized);
    auto* o = reinterpret_cast<uchar*>(out.data());
    const auto* p = reinterpret_cast<const uchar*>(in.data());
    const uchar* const end = p + in.size();
    quint32 acc = 0;
    int n = 0, pad = 0;
    while (p < end) {
        // Four at a time while a group starts here, the rest of the line in one go; each group stored as
        // four bytes, the fourth overwritten by the next (the buffer has room behind the last).
        if (n == 0 && pad == 0) {
            for (; end - p >= 4; p += 4, o += 3) {
                const quint32 a = rank[p[0]], b = rank[p[1]], c = rank[p[2]], d = rank[p[3]];
                // Skip, Pad and Bad each have a bit at 64 or above, so one test on the OR finds
                // them and leaves the group to the loop below.
                if ((a | b | c | d) >= 64)
                    break;
                // "TWFu" has the ranks 19, 22, 5 and 46, together 0x4D616E; shifted by 8 it is
                // stored as 4D 61 6E 00.
                qToBigEndian<quint32>((a << 18 | b << 12 | c << 6 | d) << 8, o);
            }
            if (p == end)
                break;
        }
        const quint8 r = rank[*p++];
        if (r == Skip)
            continue;
        // A pad needs two ranks before it, as one holds only 6 bits, and no letter may follow it.
        if (r == Bad || pad == 3 || (r < 64 && pad > 0) || (r == Pad && n < 2))
            return std::nullopt;
        if (r == Pad)
            ++pad;
        acc = acc << 6 | (r == Pad ? 0 : r);
        if (++n < 4)
            continue;
        const uchar bytes[3] = {uchar(acc >> 16), uchar(acc >> 8), uchar(acc)};
        // Each pad takes one byte off the group: "TQ==" yields the single byte 4D.
        for (int i = 0; i < 3 - pad; ++i)
            *o++ = bytes[i];
        n = 0;
        acc = 0;
        if (pad > 0)
            pad = 3; // the end: only line breaks may follow
    }
    if (n != 0)
        return std::nullopt;
    out.truncate(reinterpret_cast<char*>(o) - out.data());
    return out;
}

QByteArray MimeBytes::rawContent(GMimeStream* stream)
{
    QByteArray raw;
    // Only a hint for the allocation; the read loop decides how much there is.
    const gint64 length = g_mime_stream_length(stream);
    if (length > 0)
        raw.reserve(qsizetype(length));
    g_mime_stream_reset(stream);
    char buffer[16384];
    for (;;) {
        const ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0)
            break;
        raw.append(buffer, qsizetype(n));
    }
    // Leaves the stream at its start for whoever reads it next.
    g_mime_stream_reset(stream);
    return raw;
}
