#pragma once

#include "dvhost/arcrecord.h"

#include <QtEndian>

/**
 * @brief Named fields of one archive.dat record: an entry's index.
 *
 * The fixed block carries what listing, filtering and counting need, so a pane reads no data file:
 *
 * | Bytes  | Field                                                          |
 * |--------|----------------------------------------------------------------|
 * | 0      | format: 1 = index, 2 = tombstone; anything else has no index   |
 * | 1      | entry kind                                                     |
 * | 2, 3   | 0                                                              |
 * | 4–7    | record number (unique in the archive, never reused)            |
 * | 8–11   | status                                                         |
 * | 12–15  | link flags (bit 0: the data file belongs to another entry)     |
 * | 16–23  | date, int64 wall-clock seconds                                 |
 * | 24–27  | send status (−1 = pending)                                     |
 * | 28–31  | message flags                                                  |
 * | 32–39  | owner, creator                                                 |
 * | 40–43  | priority, message type (int16)                                 |
 * | 44     | external (0/1)                                                 |
 * | 46–47  | rating (int16)                                                 |
 * | 48–55  | document type, external document type                          |
 * | 56–63  | attachment count, pages                                        |
 * | 64–71  | total size of the entry's files (int64)                        |
 * | 72–75  | generation of the data file when the index was written         |
 * | 76–77  | inexact mask: bit n = string tag n was cut, lossy or left out  |
 * | 113–   | string list: tag 3 = data file path, then the listing strings  |
 *
 * IndexView reads straight from record bytes (a cache snapshot or an ArcRecord) without copying;
 * IndexEditor writes them. Neither owns the bytes: keep the record alive and unshared meanwhile.
 */
class IndexView
{
public:
    enum Format : quint8
    {
        NoIndex = 0,
        Live = 1,
        Tombstone = 2
    };

    explicit IndexView(const char* record)
        : m_r(record)
    {}
    explicit IndexView(const ArcRecord& record)
        : m_r(record.bytes().constData())
    {}

    quint8 format() const { return quint8(m_r[0]); }
    /** Written by this store (live or tombstone); other software's records carry no index. */
    bool hasIndex() const { return format() == Live || format() == Tombstone; }
    bool isLive() const { return format() == Live; }
    bool isTombstone() const { return format() == Tombstone; }

    quint8 kind() const { return quint8(m_r[1]); }
    quint32 number() const { return u32(4); }
    qint32 status() const { return qint32(u32(8)); }
    qint32 linkFlags() const { return qint32(u32(12)); }
    /** The data file is another entry's (bit 0 of the link flags). */
    bool isLinked() const { return (u32(12) & 1) != 0; }
    qint64 date() const { return i64(16); }
    qint32 sendStatus() const { return qint32(u32(24)); }
    qint32 msgFlags() const { return qint32(u32(28)); }
    qint32 owner() const { return qint32(u32(32)); }
    qint32 creator() const { return qint32(u32(36)); }
    qint16 priority() const { return qint16(u16(40)); }
    qint16 messageType() const { return qint16(u16(42)); }
    bool external() const { return m_r[44] != 0; }
    qint16 rating() const { return qint16(u16(46)); }
    qint32 docType() const { return qint32(u32(48)); }
    qint32 extDocType() const { return qint32(u32(52)); }
    qint32 attachCount() const { return qint32(u32(56)); }
    qint32 pages() const { return qint32(u32(60)); }
    qint64 totalSize() const { return i64(64); }
    quint32 generation() const { return u32(72); }
    quint16 inexactMask() const { return u16(76); }
    /** The string under this tag is the full value (only tags below 16 have an inexact bit). */
    bool exact(quint8 tag) const { return tag >= 16 || !(inexactMask() & (1u << tag)); }

    /** Walks the string list in place (see ArcRecord::walkStrings). */
    template <typename Visit>
    int strings(Visit&& visit) const
    {
        return ArcRecord::walkStrings(m_r, std::forward<Visit>(visit));
    }
    /** The list ends properly and starts with the data-file path (a cut-short write fails this). */
    bool listIntact() const
    {
        return quint8(m_r[ArcRecord::StringStart]) == ArcTag::Folder && strings([](quint8, int, int) {}) > 0;
    }

    const char* data() const { return m_r; }

private:
    quint16 u16(int off) const { return qFromLittleEndian<quint16>(m_r + off); }
    quint32 u32(int off) const { return qFromLittleEndian<quint32>(m_r + off); }
    qint64 i64(int off) const { return qFromLittleEndian<qint64>(m_r + off); }

    const char* m_r;
};

/** Writes the named fields of an index record in place. */
class IndexEditor : public IndexView
{
public:
    explicit IndexEditor(ArcRecord& record)
        : IndexView(record.bytes().data())
        , m_w(record.bytes().data())
    {}

    void setFormat(Format f) { m_w[0] = char(f); }
    void setKind(quint8 kind) { m_w[1] = char(kind); }
    void setNumber(quint32 v) { put32(4, v); }
    void setStatus(qint32 v) { put32(8, quint32(v)); }
    void setLinkFlags(qint32 v) { put32(12, quint32(v)); }
    void setDate(qint64 v) { put64(16, v); }
    void setSendStatus(qint32 v) { put32(24, quint32(v)); }
    void setMsgFlags(qint32 v) { put32(28, quint32(v)); }
    void setOwner(qint32 v) { put32(32, quint32(v)); }
    void setCreator(qint32 v) { put32(36, quint32(v)); }
    void setPriority(qint16 v) { put16(40, quint16(v)); }
    void setMessageType(qint16 v) { put16(42, quint16(v)); }
    void setExternal(bool on) { m_w[44] = on ? 1 : 0; }
    void setRating(qint16 v) { put16(46, quint16(v)); }
    void setDocType(qint32 v) { put32(48, quint32(v)); }
    void setExtDocType(qint32 v) { put32(52, quint32(v)); }
    void setAttachCount(qint32 v) { put32(56, quint32(v)); }
    void setPages(qint32 v) { put32(60, quint32(v)); }
    void setTotalSize(qint64 v) { put64(64, v); }
    void setGeneration(quint32 v) { put32(72, v); }
    void setInexactMask(quint16 v) { put16(76, v); }

private:
    void put16(int off, quint16 v) { qToLittleEndian<quint16>(v, m_w + off); }
    void put32(int off, quint32 v) { qToLittleEndian<quint32>(v, m_w + off); }
    void put64(int off, qint64 v) { qToLittleEndian<qint64>(v, m_w + off); }

    char* m_w;
};
