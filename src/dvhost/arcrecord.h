#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstring>
#include <optional>

/**
 * @brief One 430-byte record of archive.dir, archive.dat or archive.add.
 *
 * Fixed block 0–112, string area 113–385 (tag, Windows-1252 bytes, 0 … then a second 0),
 * tail 386–429. The string area is parsed entry by entry, never by scanning for a tag byte,
 * and never past byte 385.
 */
class ArcRecord
{
public:
    static constexpr int Size = 430;
    static constexpr int StringStart = 113;
    static constexpr int StringEnd = 386; // exclusive
    static constexpr int StringArea = StringEnd - StringStart;

    struct Entry
    {
        quint8 tag = 0;
        QByteArray text;
    };

    ArcRecord();
    /** Takes up to 430 bytes; a shorter buffer is padded with zeros (short reads count as zero). */
    explicit ArcRecord(QByteArrayView bytes);

    const QByteArray& bytes() const { return m_bytes; }
    QByteArray& bytes() { return m_bytes; }

    /** The string list; nullopt when the area has no proper end (tag, text, 0 … 0) before byte 386. */
    std::optional<QList<Entry>> entries() const;
    /** Raw text of the first entry with this tag; nullopt when the list is malformed or lacks it. */
    std::optional<QByteArray> raw(quint8 tag) const;
    /** Decoded (Windows-1252) text of the first entry with this tag. */
    std::optional<QString> text(quint8 tag) const;
    /** Offset just behind the list's final 0 (the first free byte); -1 when malformed. */
    int listEnd() const;

    /** Replaces the whole string list; false (record unchanged) when it does not fit. */
    bool setEntries(const QList<Entry>& list);
    /** Replaces the text of the entry with that tag (appends it when missing); false when it does not fit. */
    bool setText(quint8 tag, const QString& text);
    bool setRaw(quint8 tag, const QByteArray& text);

    static int entriesSize(const QList<Entry>& list);

    /**
     * The one walk over a record's string list, in place: calls visit(tag, start, end) per entry
     * (offsets of its text in the record). Returns the offset just behind the list's final 0, or -1
     * when the list has no proper end before byte 386 (the entries visited so far stand).
     */
    template <typename Visit>
    static int walkStrings(const char* record, Visit&& visit)
    {
        int p = StringStart;
        while (p < StringEnd) {
            const quint8 tag = quint8(record[p]);
            if (tag == 0)
                return p + 1;
            const int start = p + 1;
            const void* zero = start < StringEnd ? std::memchr(record + start, 0, size_t(StringEnd - start)) : nullptr;
            if (!zero)
                return -1;
            const int end = int(static_cast<const char*>(zero) - record);
            visit(tag, start, end);
            p = end + 1;
        }
        return -1;
    }

    /** archive.add record 1: the highest record number archive.dat has ever used (bytes 16–19). */
    quint32 highWater() const { return u32(16); }
    void setHighWater(quint32 number) { setU32(16, number); }
    /** Byte 3 of archive.dir and archive.add records: written by this store (informational). */
    void markOurs() { m_bytes[3] = char(1); }

    bool linkFlag() const { return (quint8(m_bytes[2]) & 1) != 0; }
    void setLinkFlag(bool on);

    quint8 u8(int off) const { return quint8(m_bytes[off]); }
    void setU8(int off, quint8 v) { m_bytes[off] = char(v); }
    quint16 u16(int off) const;
    void setU16(int off, quint16 v);
    quint32 u32(int off) const;
    void setU32(int off, quint32 v);
    qint64 i64(int off) const;
    void setI64(int off, qint64 v);

    bool isAllZero() const;

    friend bool operator==(const ArcRecord& a, const ArcRecord& b) { return a.m_bytes == b.m_bytes; }

private:
    QByteArray m_bytes;
};

/** Record tags. */
namespace ArcTag {
constexpr quint8 Folder = 3;
constexpr quint8 Name = 4;
constexpr quint8 Subject = 4;
constexpr quint8 Sender = 5;
constexpr quint8 Receiver = 6;
constexpr quint8 DistributionId = 7;
constexpr quint8 FirstTo = 8;
constexpr quint8 NumericId = 9;
constexpr quint8 AttachNames = 10;
constexpr quint8 LinkTarget = 11;
constexpr quint8 SenderDisplay = 12;
constexpr quint8 FilingTarget = 200;
} // namespace ArcTag
