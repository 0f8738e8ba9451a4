/*
 * Packs what a result list shows of an entry into one byte string and reads it back: 24 bytes of
 * little-endian numbers, then three UTF-8 texts, each behind a 4-byte length. Both functions must
 * keep the same order and widths, since nothing in the bytes names the fields.
 */
#include "search/searchshown.h"

#include <QtEndian>

#include <cstring>

namespace {
// The numbers, then each text behind its length in bytes.
constexpr qsizetype kFixed = 8 + 4 + 8 + 4;

template <typename T>
void put(QByteArray& out, T v)
{
    const T le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

template <typename T>
T get(const char* p)
{
    T v;
    // Copied, not cast, because p need not be aligned for T.
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}
} // namespace

QByteArray packSearchShown(qint64 archive, qint32 number, qint64 wallSeconds, qint32 kind, const QString& subject,
                           const QString& sender, const QString& recipients)
{
    const QByteArray texts[] = {subject.toUtf8(), sender.toUtf8(), recipients.toUtf8()};
    QByteArray out;
    out.reserve(kFixed + 12 + texts[0].size() + texts[1].size() + texts[2].size());
    put(out, archive);
    put(out, number);
    put(out, wallSeconds);
    put(out, kind);
    for (const QByteArray& t : texts) {
        put(out, quint32(t.size()));
        out.append(t);
    }
    return out;
}

std::optional<SearchShown> unpackSearchShown(QByteArrayView bytes)
{
    if (bytes.size() < kFixed)
        return std::nullopt;
    const char* p = bytes.data();
    SearchShown s;
    s.archive = get<qint64>(p);
    s.number = get<qint32>(p + 8);
    s.wallSeconds = get<qint64>(p + 12);
    s.kind = get<qint32>(p + 20);
    qsizetype at = kFixed;
    for (QByteArrayView* t : {&s.subject, &s.sender, &s.recipients}) {
        if (bytes.size() - at < 4)
            return std::nullopt;
        const quint32 n = get<quint32>(p + at);
        at += 4;
        // Compared with what is left, so a huge length cannot overflow a sum: of 40 bytes with at
        // = 28, 12 are left and n = 13 is refused.
        if (quint64(n) > quint64(bytes.size() - at))
            return std::nullopt;
        *t = bytes.sliced(at, n);
        at += n;
    }
    if (at != bytes.size())
        return std::nullopt;
    return s;
}
