/*
 * Reads and writes the fields of one fixed-size record held in a byte buffer. Reads of the string
 * list go through walkStrings; changes take the list out with entries(), edit it and write it back
 * whole with setEntries(). Numbers are stored low byte first at offsets the caller gives, which
 * must lie inside the record.
 */
#include "dvhost/arcrecord.h"

#include "platform/text/cp1252.h"

#include <cstring>

// All zeros is already a valid record: the 0 at StringStart ends an empty list.
ArcRecord::ArcRecord()
    : m_bytes(Size, '\0')
{}

ArcRecord::ArcRecord(QByteArrayView bytes)
    : m_bytes(Size, '\0')
{
    // An empty view may carry a null pointer, which memcpy must never see.
    if (!bytes.isEmpty())
        std::memcpy(m_bytes.data(), bytes.data(), size_t(qMin<qsizetype>(bytes.size(), Size)));
}

std::optional<QList<ArcRecord::Entry>> ArcRecord::entries() const
{
    QList<Entry> out;
    const char* d = m_bytes.constData();
    if (walkStrings(d,
                    [&](quint8 tag, int start, int end) {
                        // Copies the bytes, so the entries outlive later changes to the record.
                        out.append(Entry{tag, QByteArray(d + start, end - start)});
                    })
        < 0)
        return std::nullopt;
    return out;
}

// With the single entry tag 4, "ab", the tag is at 113, the text at 114, its 0 at 116 and the
// final 0 at 117, so the result is 118.
int ArcRecord::listEnd() const
{
    return walkStrings(m_bytes.constData(), [](quint8, int, int) {});
}

namespace {
/** The text of the first entry of tag in record, when the whole list is sound: a look, no copy of the list. */
std::optional<QByteArrayView> firstOf(const QByteArray& record, quint8 tag)
{
    // The view points into record and holds only while that is unchanged; raw() and text() copy
    // from it at once. The walk goes on after a match because only its end shows whether the list
    // is sound.
    std::optional<QByteArrayView> at;
    const char* d = record.constData();
    const int end = ArcRecord::walkStrings(d, [&](quint8 t, int start, int stop) {
        if (t == tag && !at)
            at = QByteArrayView(d + start, stop - start);
    });
    // A list without a proper end has no entries at all, as entries() reads it.
    if (end < 0)
        return std::nullopt;
    return at;
}
} // namespace

std::optional<QByteArray> ArcRecord::raw(quint8 tag) const
{
    const auto at = firstOf(m_bytes, tag);
    return at ? std::optional<QByteArray>(at->toByteArray()) : std::nullopt;
}

std::optional<QString> ArcRecord::text(quint8 tag) const
{
    const auto at = firstOf(m_bytes, tag);
    return at ? std::optional<QString>(Cp1252::decode(*at)) : std::nullopt;
}

int ArcRecord::entriesSize(const QList<Entry>& list)
{
    // One byte for the final 0, then tag and terminator per entry: "ab" and "c" need 1 + 4 + 3 =
    // 8.
    int n = 1;
    for (const Entry& e : list)
        n += 2 + int(e.text.size());
    return n;
}

bool ArcRecord::setEntries(const QList<Entry>& list)
{
    // Both checks come before the first write, so a refused list leaves the record as it was.
    if (entriesSize(list) > StringArea)
        return false;
    // A tag of 0 would read back as the end of the list, and a 0 inside a text would cut it short.
    for (const Entry& e : list)
        if (e.tag == 0 || e.text.contains('\0'))
            return false;
    char* d = m_bytes.data();
    // Clears remains of a longer old list and supplies the final 0, which the loop below doesn't
    // write.
    std::memset(d + StringStart, 0, StringArea);
    int pos = StringStart;
    for (const Entry& e : list) {
        d[pos++] = char(e.tag);
        std::memcpy(d + pos, e.text.constData(), size_t(e.text.size()));
        pos += int(e.text.size());
        d[pos++] = 0;
    }
    return true;
}

bool ArcRecord::setRaw(quint8 tag, const QByteArray& text)
{
    auto list = entries();
    // A malformed list is refused rather than overwritten.
    if (!list)
        return false;
    bool found = false;
    for (Entry& e : *list) {
        if (e.tag == tag) {
            e.text = text;
            found = true;
            break;
        }
    }
    if (!found)
        list->append(Entry{tag, text});
    return setEntries(*list);
}

bool ArcRecord::setText(quint8 tag, const QString& text) { return setRaw(tag, Cp1252::encode(text)); }

void ArcRecord::setLinkFlag(bool on)
{
    quint8 b = quint8(m_bytes[2]);
    // Only the lowest bit changes; the other seven keep their values.
    m_bytes[2] = char(on ? (b | 1) : (b & ~1));
}

// Without the quint8 casts a byte of 0x80 or more could be sign-extended and spoil the high byte.
quint16 ArcRecord::u16(int off) const { return quint16(quint8(m_bytes[off]) | (quint8(m_bytes[off + 1]) << 8)); }

void ArcRecord::setU16(int off, quint16 v)
{
    m_bytes[off] = char(v & 0xFF);
    m_bytes[off + 1] = char(v >> 8);
}

quint32 ArcRecord::u32(int off) const
{
    quint32 v = 0;
    // From the highest byte down: 01 02 00 00 gives 0x0201, 513.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(m_bytes[off + i]);
    return v;
}

void ArcRecord::setU32(int off, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[off + i] = char((v >> (8 * i)) & 0xFF);
}

qint64 ArcRecord::i64(int off) const
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(m_bytes[off + i]);
    return qint64(v);
}

void ArcRecord::setI64(int off, qint64 v)
{
    // Shifted as unsigned, so a negative value is stored as its plain two's complement bytes,
    // which i64() turns back.
    const quint64 u = quint64(v);
    for (int i = 0; i < 8; ++i)
        m_bytes[off + i] = char((u >> (8 * i)) & 0xFF);
}

bool ArcRecord::isAllZero() const
{
    for (char c : m_bytes)
        if (c != 0)
            return false;
    return true;
}
