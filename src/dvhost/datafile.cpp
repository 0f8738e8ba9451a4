#include "dvhost/datafile.h"

#include "dvhost/dvconstants.h"

#include <QStringDecoder>
#include <QtEndian>
#include <array>
#include <cstring>
#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MOX_CLMUL_CRC 1
#endif

namespace {

#ifdef MOX_CLMUL_CRC
/**
 * CRC-32 (the reflected 0xEDB88320 one, as zlib's) of len bytes, len a multiple of 16 and at least 64,
 * by carry-less multiplication: four lanes of 16 bytes folded 64 bytes a step, then folded into one and
 * reduced (Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"). crc and the result
 * are the register as zlib keeps it between calls, not inverted.
 */
#define MOX_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

MOX_CLMUL_TARGET inline __m128i load16(const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

/** x carried 128 bits on (by the constants k) and added to next. */
MOX_CLMUL_TARGET inline __m128i fold16(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

MOX_CLMUL_TARGET quint32 clmulCrc32(const uchar* buf, size_t len, quint32 crc)
{
    alignas(16) static const quint64 k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const quint64 k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const quint64 k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const quint64 poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = load16(buf), x2 = load16(buf + 16), x3 = load16(buf + 32), x4 = load16(buf + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;
    for (; len >= 64; buf += 64, len -= 64) {
        x1 = fold16(x1, x0, load16(buf));
        x2 = fold16(x2, x0, load16(buf + 16));
        x3 = fold16(x3, x0, load16(buf + 32));
        x4 = fold16(x4, x0, load16(buf + 48));
    }
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold16(x1, x0, x2);
    x1 = fold16(x1, x0, x3);
    x1 = fold16(x1, x0, x4);
    for (; len >= 16; buf += 16, len -= 16)
        x1 = fold16(x1, x0, load16(buf));
    // 128 bits to 64, then Barrett's reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x00), x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return quint32(_mm_extract_epi32(x1, 1));
}

bool hasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#else
bool hasClmul() { return false; }
#endif

/** zlib's crc32_z(crc, p, n): the sum so far carried on over n more bytes. */
quint32 crcUpdate(quint32 crc, const uchar* p, size_t n)
{
#ifdef MOX_CLMUL_CRC
    // Every byte of a save is summed, most of them twice (on reading, again at the save): with the
    // processor's carry-less multiply several times as fast as zlib's tables.
    if (n >= 64 && hasClmul()) {
        const size_t blocks = n & ~size_t(15);
        crc = ~clmulCrc32(p, blocks, ~crc);
        p += blocks;
        n -= blocks;
    }
#endif
    return quint32(::crc32_z(crc, p, n));
}

/** Text as it was saved: QString::fromUtf8 drops a leading EF BB BF, which is a character of the value here. */
QString utf8Text(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

class Writer
{
public:
    QByteArray out;
    void u8(quint8 v) { out.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    void u64(quint64 v)
    {
        char b[8];
        qToLittleEndian(v, b);
        out.append(b, 8);
    }
    /** Room for a length or count, filled in by fill() once known. */
    qsizetype placeholder()
    {
        const qsizetype at = out.size();
        u32(0);
        return at;
    }
    void fill(qsizetype at, quint32 v) { qToLittleEndian(v, out.data() + at); }
    void str16(const QString& s)
    {
        const QByteArray u = s.toUtf8();
        u16(quint16(qMin<qsizetype>(u.size(), 65535)));
        out.append(u.left(65535));
    }
};

class Reader
{
public:
    Reader(QByteArrayView d)
        : data(d)
    {}
    QByteArrayView data;
    qsizetype pos = 0;
    bool ok = true;
    bool need(qsizetype n)
    {
        if (!ok || pos + n > data.size()) {
            ok = false;
            return false;
        }
        return true;
    }
    quint8 u8()
    {
        if (!need(1))
            return 0;
        return quint8(data[pos++]);
    }
    quint16 u16()
    {
        if (!need(2))
            return 0;
        auto v = qFromLittleEndian<quint16>(data.data() + pos);
        pos += 2;
        return v;
    }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        auto v = qFromLittleEndian<quint32>(data.data() + pos);
        pos += 4;
        return v;
    }
    quint64 u64()
    {
        if (!need(8))
            return 0;
        auto v = qFromLittleEndian<quint64>(data.data() + pos);
        pos += 8;
        return v;
    }
    QByteArray bytes(qsizetype n)
    {
        if (!need(n))
            return {};
        QByteArray b(data.data() + pos, n);
        pos += n;
        return b;
    }
    QString str16() { return utf8Text(bytes(u16())); }
};

/** A value's bytes, written straight into the file's buffer. */
void encodeValue(Writer& w, const DvValue& v)
{
    switch (v.type()) {
    case DvValue::Empty: break;
    case DvValue::Bool: w.u8(v.toBool() ? 1 : 0); break;
    case DvValue::Int32: w.u32(quint32(v.toInt())); break;
    case DvValue::Int64:
    case DvValue::Date: w.u64(quint64(v.toInt64())); break;
    case DvValue::Double: {
        double d = v.toDouble();
        quint64 u;
        std::memcpy(&u, &d, 8);
        w.u64(u);
        break;
    }
    case DvValue::Text: w.out.append(v.textUtf8()); break;
    case DvValue::Table: {
        const DvTable t = v.toTable();
        w.u16(quint16(t.columns));
        // Rows without columns hold nothing; the reader accepts none.
        w.u32(t.columns > 0 ? quint32(t.rows.size()) : 0u);
        for (const QStringList& r : t.rows)
            for (int c = 0; c < t.columns; ++c) {
                const QByteArray u = r.value(c).toUtf8();
                w.u32(quint32(u.size()));
                w.out.append(u);
            }
        break;
    }
    case DvValue::Bytes: w.out.append(v.toBytes()); break;
    }
}

bool decodeValue(quint8 type, const QByteArray& raw, DvValue& out)
{
    Reader r(raw);
    switch (type) {
    case DvValue::Empty: out = DvValue(); return raw.isEmpty();
    case DvValue::Bool: out = DvValue::fromBool(r.u8() != 0); break;
    case DvValue::Int32: out = DvValue::fromInt(qint32(r.u32())); break;
    case DvValue::Int64: out = DvValue::fromInt64(qint64(r.u64())); break;
    case DvValue::Date: out = DvValue::fromDate(qint64(r.u64())); break;
    case DvValue::Double: {
        quint64 u = r.u64();
        double d;
        std::memcpy(&d, &u, 8);
        out = DvValue::fromDouble(d);
        break;
    }
    case DvValue::Text: out = DvValue::fromText(utf8Text(raw)); return true;
    case DvValue::Table: {
        DvTable t;
        t.columns = r.u16();
        const quint32 rows = r.u32();
        // Every cell costs at least its length word, which bounds the rows; a table
        // without columns would bound nothing, so it must not claim any rows.
        if (!r.ok || t.columns > 64 || (t.columns == 0 && rows != 0) || qint64(rows) * t.columns * 4 > raw.size())
            return false;
        for (quint32 i = 0; i < rows && r.ok; ++i) {
            QStringList row;
            for (int c = 0; c < t.columns && r.ok; ++c)
                row << utf8Text(r.bytes(r.u32()));
            t.rows << row;
        }
        out = DvValue::fromTable(t);
        break;
    }
    case DvValue::Bytes: out = DvValue::fromBytes(raw); return true;
    default: return false;
    }
    return r.ok;
}

/** Fields with an id (name empty) or user fields with a name (id 0); a field's empty value is no field. */
template <typename List, typename Each>
void writeFieldList(Writer& w, const List& list, bool skipEmpty, Each each)
{
    const qsizetype count = w.placeholder();
    quint32 n = 0;
    for (const auto& entry : list) {
        const auto [id, name, value] = each(entry);
        if (skipEmpty && value.isEmpty())
            continue;
        w.u32(id);
        w.u8(quint8(value.type()));
        const QByteArray nm = name.toUtf8().left(255);
        w.u8(quint8(nm.size()));
        w.out.append(nm);
        const qsizetype length = w.placeholder();
        encodeValue(w, value);
        w.fill(length, quint32(w.out.size() - length - 4));
        ++n;
    }
    w.fill(count, n);
}

bool readFieldList(const QByteArray& payload, QList<std::tuple<quint32, QString, DvValue>>& out)
{
    Reader r(payload);
    const quint32 n = r.u32();
    for (quint32 i = 0; i < n && r.ok; ++i) {
        const quint32 id = r.u32();
        const quint8 type = r.u8();
        const QString name = utf8Text(r.bytes(r.u8()));
        const QByteArray raw = r.bytes(r.u32());
        if (!r.ok)
            return false;
        DvValue v;
        if (!decodeValue(type, raw, v))
            return false;
        out.append({id, name, v});
    }
    return r.ok;
}

} // namespace

quint32 EntryData::crc32(QByteArrayView data)
{
    // Every saved and read data file is checked whole. zlib's is the same checksum and measured 2.5
    // times as fast on a mail's 14 KB; below 1 KB the table here, eight bytes a step, is faster, but
    // for the carry-less multiply, which is from 64 bytes on.
    if (data.size() >= 1024 || (data.size() >= 64 && hasClmul()))
        return crcUpdate(0, reinterpret_cast<const uchar*>(data.data()), size_t(data.size()));
    static const std::array<std::array<quint32, 256>, 8> table = [] {
        std::array<std::array<quint32, 256>, 8> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (quint32 i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    qsizetype n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        const quint32 lo = qFromLittleEndian<quint32>(p) ^ c;
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^ table[4][lo >> 24]
            ^ table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^ table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
    }
    for (; n > 0; --n, ++p)
        c = table[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::optional<EntryData::KnownCrc> EntryData::KnownCrc::over(const QByteArray& bytes)
{
    // Bytes held by another, as fromRawData gives them, may change under any copy: summed at use.
    QByteArray shared = bytes;
    if (shared.isEmpty() || !shared.data_ptr().d_ptr())
        return std::nullopt;
    const quint32 sum = crc32(shared);
    return KnownCrc{std::move(shared), sum};
}

bool EntryData::KnownCrc::covers(const QByteArray& bytes) const
{
    // `of` shares the bytes it was summed over: a change through any other copy copies them first,
    // so the same address and size are the same bytes.
    return bytes.size() == of.size() && bytes.constData() == of.constData();
}

bool EntryData::looksLikeContainer(QByteArrayView data) { return data.size() >= HeaderSize && data.first(4) == "DVEF"; }

std::optional<quint32> EntryData::headerGeneration(QByteArrayView head)
{
    if (!looksLikeContainer(head))
        return std::nullopt;
    return qFromLittleEndian<quint32>(head.data() + 12);
}

QByteArray EntryData::serialize() const
{
    // One buffer, the header's room first: each chunk and value is written where it ends up, and
    // lengths are filled in behind it, instead of every level being copied into the one around it.
    Writer w;
    qsizetype guess = HeaderSize + 1024 + mime.size();
    for (const DvValue& v : fields)
        guess += v.type() == DvValue::Text ? v.toText().size() + 16 : 32;
    w.out.reserve(guess);
    w.out.resize(HeaderSize);
    quint32 chunks = 0;
    qsizetype mimeAt = -1; // where the MIME chunk's bytes start, when their sum is known
    auto chunk = [&](const char* tag, auto&& payload) {
        w.out.append(tag, 4);
        const qsizetype length = w.placeholder();
        payload();
        w.fill(length, quint32(w.out.size() - length - 4));
        ++chunks;
    };
    struct Field
    {
        quint32 id;
        const QString& name;
        const DvValue& value;
    };
    static const QString kNoName;
    chunk("FLDS", [&] {
        writeFieldList(w, fields.asKeyValueRange(), true, [](const auto& kv) {
            return Field{kv.first, kNoName, kv.second};
        });
    });
    if (!userFields.isEmpty())
        chunk("UFLD", [&] {
            writeFieldList(w, userFields, false, [](const auto& f) { return Field{0u, f.first, f.second}; });
        });
    if (!attachments.isEmpty())
        chunk("ATTS", [&] {
            w.u32(quint32(attachments.size()));
            for (const EntryAttachment& a : attachments) {
                w.u16(a.nn);
                w.str16(a.name);
                w.str16(a.displayName);
                w.str16(a.contentType);
                w.str16(a.contentId);
                w.u64(quint64(a.date));
                w.u64(a.size);
                w.u32(a.flags);
            }
        });
    if (hasMime)
        chunk("MIME", [&] {
            if (mimeCrc && mimeCrc->covers(mime))
                mimeAt = w.out.size();
            w.out.append(mime);
        });
    for (const auto& [tag, payload] : otherChunks)
        chunk(tag.leftJustified(4, ' ', true).constData(), [&] { w.out.append(payload); });

    char* head = w.out.data();
    std::memcpy(head, "DVEF", 4);
    qToLittleEndian<quint16>(1, head + 4);
    qToLittleEndian<quint16>(HeaderSize, head + 6);
    qToLittleEndian<quint32>(recordNumber, head + 8);
    qToLittleEndian<quint32>(generation, head + 12);
    qToLittleEndian<quint16>(kind, head + 16);
    qToLittleEndian<quint16>(mimeCurrent ? 1 : 0, head + 18);
    qToLittleEndian<quint32>(chunks, head + 20);
    qToLittleEndian<quint32>(0, head + 24);
    const QByteArrayView body = QByteArrayView(w.out).sliced(HeaderSize);
    quint32 sum = 0;
    if (mimeAt < 0) {
        sum = crc32(body);
    } else {
        // The source's sum taken over, the bytes around it summed here: the same CRC-32 as one over all.
        const auto* at = reinterpret_cast<const Bytef*>(w.out.constData());
        const qsizetype end = mimeAt + mime.size();
        sum = crcUpdate(0, at + HeaderSize, size_t(mimeAt - HeaderSize));
        sum = quint32(::crc32_combine(uLong(sum), uLong(mimeCrc->crc), z_off_t(mime.size())));
        sum = crcUpdate(sum, at + end, size_t(w.out.size() - end));
    }
    qToLittleEndian<quint32>(sum, head + 28);
    return w.out;
}

DvResult<EntryData> EntryData::parse(const QByteArray& bytes, const QString& path)
{
    auto bad = [&path](const char* why) {
        return fail(DvErr::ReadFailed, QStringLiteral("Lesefehler: %1 (%2)").arg(path, QLatin1String(why)));
    };
    if (!looksLikeContainer(bytes))
        return bad("kein Datencontainer");
    Reader h(bytes);
    h.pos = 4;
    const quint16 version = h.u16();
    const quint16 headerSize = h.u16();
    if (version != 1 || headerSize < 32 || headerSize > bytes.size())
        return bad("unbekannte Version");
    EntryData d;
    d.recordNumber = h.u32();
    d.generation = h.u32();
    d.kind = h.u16();
    d.mimeCurrent = (h.u16() & 1) != 0;
    const quint32 chunks = h.u32();
    h.u32();
    const quint32 crc = h.u32();
    const QByteArrayView body = QByteArrayView(bytes).sliced(headerSize);
    if (crc32(body) != crc)
        return bad("Prüfsumme falsch");
    Reader r(body);
    for (quint32 i = 0; i < chunks; ++i) {
        const QByteArray tag = r.bytes(4);
        const quint32 len = r.u32();
        const QByteArray payload = r.bytes(len);
        if (!r.ok)
            return bad("abgeschnitten");
        if (tag == "FLDS") {
            QList<std::tuple<quint32, QString, DvValue>> list;
            if (!readFieldList(payload, list))
                return bad("Feldliste beschädigt");
            for (const auto& [id, name, value] : list)
                d.fields.insert(id, value);
        } else if (tag == "UFLD") {
            QList<std::tuple<quint32, QString, DvValue>> list;
            if (!readFieldList(payload, list))
                return bad("Benutzerfelder beschädigt");
            for (const auto& [id, name, value] : list)
                d.userFields.append({name, value});
        } else if (tag == "ATTS") {
            Reader a(payload);
            const quint32 n = a.u32();
            for (quint32 k = 0; k < n && a.ok; ++k) {
                EntryAttachment at;
                at.nn = a.u16();
                at.name = a.str16();
                at.displayName = a.str16();
                at.contentType = a.str16();
                at.contentId = a.str16();
                at.date = qint64(a.u64());
                at.size = a.u64();
                at.flags = a.u32();
                d.attachments.append(at);
            }
            if (!a.ok)
                return bad("Anlagenliste beschädigt");
        } else if (tag == "MIME") {
            d.mime = payload;
            d.hasMime = true;
        } else {
            d.otherChunks.append({tag, payload});
        }
    }
    return d;
}
