#include "platform/excel/biffwriter.h"

#include "platform/excel/biffrecords.h"
#include "platform/fs/attributes.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxRecordData = 8224;
// The first fifteen XFs are the style XFs every reader expects; cells use the sixteenth.
constexpr quint16 CellXf = 15;

void putU8(QByteArray& b, quint8 v) { b.append(char(v)); }

void putU16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void putU32(QByteArray& b, quint32 v)
{
    putU16(b, quint16(v & 0xFFFF));
    putU16(b, quint16(v >> 16));
}

void record(QByteArray& out, quint16 type, const QByteArray& data)
{
    putU16(out, type);
    putU16(out, quint16(data.size()));
    out.append(data);
}

/**
 * @brief Where the workbook's bytes go: kept in a byte array, or handed to a file in pieces.
 *
 * A 30 MB workbook then never sits in memory as a whole. Positions count from the
 * start of the output; bytes already handed on are mended at the end by seeking back.
 */
class Sink
{
public:
    explicit Sink(QByteArray& memory)
        : m_buf(memory)
    {}
    Sink(QByteArray& buffer, QIODevice* device)
        : m_buf(buffer)
        , m_device(device)
    {
        m_buf.reserve(SpillSize + 2 * (MaxRecordData + 4));
    }

    bool streaming() const { return m_device != nullptr; }
    /** The bytes not yet handed on; append here. */
    QByteArray& buf() { return m_buf; }
    qsizetype pos() const { return m_flushed + m_buf.size(); }
    /** Index in buf() of an absolute position that has not been handed on. */
    qsizetype local(qsizetype at) const { return at - m_flushed; }

    /** Overwrites bytes written before at an absolute position. */
    void patch(qsizetype at, const QByteArray& bytes)
    {
        if (at >= m_flushed) {
            std::memcpy(m_buf.data() + (at - m_flushed), bytes.constData(), size_t(bytes.size()));
            return;
        }
        m_patches.append({at, bytes});
    }

    /** Hands on the bytes before keepFrom once enough have gathered; later ones may still change. */
    void spill(qsizetype keepFrom)
    {
        if (!m_device || m_buf.size() < SpillSize)
            return;
        handOn(keepFrom - m_flushed);
    }

    /** Hands on the rest and mends what must be mended; false when the device refused a write. */
    bool finish()
    {
        if (!m_device)
            return true;
        handOn(m_buf.size());
        for (const Patch& p : std::as_const(m_patches)) {
            if (m_failed || !m_device->seek(p.at) || m_device->write(p.bytes) != p.bytes.size())
                m_failed = true;
        }
        return !m_failed;
    }

private:
    static constexpr qsizetype SpillSize = 256 * 1024;

    struct Patch
    {
        qsizetype at;
        QByteArray bytes;
    };

    void handOn(qsizetype n)
    {
        if (n <= 0)
            return;
        if (!m_failed && m_device->write(m_buf.constData(), n) != n)
            m_failed = true;
        const qsizetype rest = m_buf.size() - n;
        std::memmove(m_buf.data(), m_buf.constData() + n, size_t(rest));
        m_buf.resize(rest);
        m_flushed += n;
    }

    QByteArray& m_buf;
    QIODevice* m_device = nullptr;
    qsizetype m_flushed = 0;
    bool m_failed = false;
    QList<Patch> m_patches;
};

/** The text with each lone surrogate replaced by U+FFFD: readers refuse a workbook holding one. */
QString withoutLoneSurrogates(const QString& s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (out.isNull())
            out = s;
        out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? s : out;
}

bool fitsCompressed(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

void appendChars(QByteArray& b, QStringView s, bool compressed)
{
    const qsizetype at = b.size();
    b.resize(at + s.size() * (compressed ? 1 : 2));
    char* p = b.data() + at;
    const char16_t* from = s.utf16();
    if (compressed) {
        for (qsizetype i = 0; i < s.size(); ++i)
            p[i] = char(from[i]);
        return;
    }
    for (qsizetype i = 0; i < s.size(); ++i) {
        p[2 * i] = char(from[i] & 0xFF);
        p[2 * i + 1] = char(from[i] >> 8);
    }
}

/** String with an 8-bit length, as sheet and font names are stored. */
void appendShortString(QByteArray& b, const QString& text)
{
    const QString s = withoutLoneSurrogates(text);
    const bool compressed = fitsCompressed(s);
    putU8(b, quint8(s.size()));
    putU8(b, compressed ? 0 : 1);
    appendChars(b, s, compressed);
}

QByteArray bof(quint16 kind)
{
    QByteArray d;
    putU16(d, 0x0600); // BIFF8
    putU16(d, kind);
    putU16(d, 0x0DBB);
    putU16(d, 0x07CC);
    putU32(d, 0);
    putU32(d, 6);
    return d;
}

QByteArray font()
{
    QByteArray d;
    putU16(d, 200); // 10 pt
    putU16(d, 0);
    putU16(d, 0x7FFF);
    putU16(d, 400);
    putU16(d, 0);
    putU8(d, 0);
    putU8(d, 0);
    putU8(d, 0);
    putU8(d, 0);
    appendShortString(d, QStringLiteral("Arial"));
    return d;
}

QByteArray xf(bool style)
{
    QByteArray d;
    putU16(d, 0);                       // font
    putU16(d, 0);                       // format "General"
    putU16(d, style ? 0xFFF5 : 0x0001); // locked; style XFs have no parent
    putU8(d, 0x20);                     // bottom aligned
    putU8(d, 0);
    putU8(d, 0);
    putU8(d, style ? 0xF4 : 0);
    putU32(d, 0);
    putU32(d, 0);
    putU16(d, 0x20C0);
    return d;
}

QByteArray window1()
{
    QByteArray d;
    putU16(d, 0);
    putU16(d, 0);
    putU16(d, 0x3A98);
    putU16(d, 0x2328);
    putU16(d, 0x0038);
    putU16(d, 0); // active sheet
    putU16(d, 0);
    putU16(d, 1);
    putU16(d, 0x0258);
    return d;
}

QByteArray window2(bool first)
{
    QByteArray d;
    putU16(d, first ? 0x06B6 : 0x00B6);
    putU16(d, 0);
    putU16(d, 0);
    putU16(d, 0x40);
    putU16(d, 0);
    putU16(d, 0);
    putU16(d, 0);
    putU32(d, 0);
    return d;
}

/** How a text is stored: whether every character fits one byte, and whether it holds a lone surrogate. */
struct TextShape
{
    bool compressed;
    bool clean;
};

TextShape inspect(QStringView text)
{
    bool compressed = true;
    bool clean = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c <= 0xFF)
            continue;
        compressed = false;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            clean = false;
    }
    return {compressed, clean};
}

/** The shared-string table, split into CONTINUE records, with the bucket index for EXTSST. */
class SstWriter
{
public:
    SstWriter(Sink& out, qsizetype base, quint32 total, quint32 unique)
        : m_out(out)
        , m_base(base)
    {
        start(BiffRecord::Sst);
        putU32(m_out.buf(), total);
        putU32(m_out.buf(), unique);
        m_bucket = std::max<quint32>(8, unique / 128 + 1);
        m_ext.reserve(int(unique / m_bucket + 1));
    }

    void add(quint32 index, QStringView text)
    {
        const TextShape entry = inspect(text);
        QString mended;
        QStringView s = text;
        if (!entry.clean) {
            mended = withoutLoneSurrogates(s.toString());
            s = mended;
        }
        const bool compressed = entry.compressed;
        const int charBytes = compressed ? 1 : 2;
        // The header and a first character never straddle a record boundary.
        if (room() < 3 + (s.isEmpty() ? 0 : charBytes))
            next();
        if (index % m_bucket == 0)
            m_ext.append({quint32(m_out.pos() - m_base), quint16(m_out.pos() - m_recordStart)});
        putU16(m_out.buf(), quint16(s.size()));
        putU8(m_out.buf(), compressed ? 0 : 1);
        qsizetype pos = 0;
        while (pos < s.size()) {
            qsizetype n = std::min<qsizetype>(room() / charBytes, s.size() - pos);
            // Readers decode each piece on its own: keep surrogate pairs together.
            if (n > 0 && pos + n < s.size() && s.at(pos + n - 1).isHighSurrogate())
                --n;
            appendChars(m_out.buf(), s.mid(pos, n), compressed);
            pos += n;
            if (pos < s.size()) {
                next();
                putU8(m_out.buf(), compressed ? 0 : 1);
            }
        }
    }

    void finish()
    {
        close();
        QByteArray d;
        putU16(d, quint16(m_bucket));
        for (const Ext& e : m_ext) {
            putU32(d, e.streamPos);
            putU16(d, e.recordOffset);
            putU16(d, 0);
        }
        record(m_out.buf(), BiffRecord::ExtSst, d);
    }

    /** Bytes the table takes: its strings, record headers and EXTSST. */
    static qsizetype estimate(qsizetype stringBytes, qsizetype unique)
    {
        const qsizetype records = stringBytes / (MaxRecordData - 16) + 1;
        return stringBytes + 8 + records * 6 + 8 * (unique / 8 + 1) + 16;
    }

private:
    struct Ext
    {
        quint32 streamPos;
        quint16 recordOffset;
    };

    int room() const { return MaxRecordData - int(m_out.pos() - m_recordStart - 4); }

    void start(quint16 type)
    {
        m_recordStart = m_out.pos();
        putU16(m_out.buf(), type);
        putU16(m_out.buf(), 0); // length, set by close()
    }

    void close()
    {
        const qsizetype length = m_out.pos() - m_recordStart - 4;
        QByteArray& b = m_out.buf();
        const qsizetype at = m_out.local(m_recordStart);
        b[at + 2] = char(length & 0xFF);
        b[at + 3] = char(length >> 8);
    }

    void next()
    {
        close();
        m_out.spill(m_out.pos());
        start(BiffRecord::Continue);
    }

    Sink& m_out;
    qsizetype m_base;
    qsizetype m_recordStart = 0;
    quint32 m_bucket = 8;
    QList<Ext> m_ext;
};

/**
 * @brief Gives each distinct text one index, in order of first use.
 *
 * Keeps pointers to the cells (alive while the stream is written) and a table of
 * indexes, so a million cells cost neither string copies nor hash nodes. A slot
 * holds index + 1 (0 = free) under a few bits of the text's hash, so most probes
 * decide without touching the text. Workbooks of fewer than 16 million cells get
 * 4-byte slots: the table is touched all over, and every page of it costs.
 */
class StringTable
{
public:
    void reset(qsizetype cells)
    {
        m_capacity = quint64(cells + cells / 4 + 16);
        if (quint64(cells) < SmallSlot::MaxIndex)
            m_small = allocate<SmallSlot::Type>(m_capacity);
        else
            m_large = allocate<LargeSlot::Type>(m_capacity);
        m_strings.reserve(size_t(cells));
    }

    /** Any seed but 0 picks Qt's fast hash. */
    static quint32 hash(QStringView text) { return quint32(qHash(text, 1)); }

    /** Asks for the text's first slot ahead of indexOf: the table is far larger than any cache. */
    void prefetch(quint32 hash) const
    {
#if defined(__GNUC__)
        if (m_small)
            __builtin_prefetch(m_small.get() + home(hash));
        else
            __builtin_prefetch(m_large.get() + home(hash));
#else
        Q_UNUSED(hash);
#endif
    }

    quint32 indexOf(const QString* text, quint32 hash)
    {
        return m_small ? probe<SmallSlot>(m_small.get(), text, hash) : probe<LargeSlot>(m_large.get(), text, hash);
    }

    /** The texts in order of first use: the cells themselves, which outlive the table. */
    const std::vector<const QString*>& strings() const { return m_strings; }

private:
    // 8 bits of hash over a 24-bit index, or 32 over 32.
    struct SmallSlot
    {
        using Type = quint32;
        static constexpr int IndexBits = 24;
        static constexpr Type tag(quint32 hash) { return Type(hash & 0xFF) << IndexBits; }
        static constexpr quint64 MaxIndex = (quint64(1) << IndexBits) - 1;
    };
    struct LargeSlot
    {
        using Type = quint64;
        static constexpr int IndexBits = 32;
        static constexpr Type tag(quint32 hash) { return Type(hash) << IndexBits; }
    };

    struct Free
    {
        void operator()(void* p) const { std::free(p); }
    };

    template <typename T>
    static std::unique_ptr<T[], Free> allocate(quint64 count)
    {
        // calloc: memory fresh from the system is known to be zero and is not cleared again.
        std::unique_ptr<T[], Free> slots(static_cast<T*>(std::calloc(size_t(count), sizeof(T))));
        Q_CHECK_PTR(slots.get()); // as Qt's own containers do
        return slots;
    }

    /** The first slot to look at: the hash scaled to the table, no power of two needed. */
    quint64 home(quint32 hash) const { return (quint64(hash) * m_capacity) >> 32; }

    template <typename Slot>
    quint32 probe(typename Slot::Type* slots, const QString* text, quint32 hash)
    {
        using Type = typename Slot::Type;
        constexpr Type indexMask = (Type(1) << Slot::IndexBits) - 1;
        const Type tag = Slot::tag(hash);
        for (quint64 slot = home(hash);; slot = slot + 1 == m_capacity ? 0 : slot + 1) {
            const Type held = slots[slot];
            if (held == 0) {
                const auto index = quint32(m_strings.size());
                slots[slot] = tag | Type(index + 1);
                m_strings.push_back(text);
                return index;
            }
            const auto index = quint32(held & indexMask) - 1;
            if ((held & ~indexMask) == tag && *m_strings[index] == *text)
                return index;
        }
    }

    quint64 m_capacity = 0;
    std::unique_ptr<SmallSlot::Type[], Free> m_small;
    std::unique_ptr<LargeSlot::Type[], Free> m_large;
    std::vector<const QString*> m_strings; // std::vector: its push_back is inlined
};

} // namespace

bool BiffWriter::isWritableTarget(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        // Read-only means the owner's write bit, also for root, who may write anything.
        return (info.permissions() & QFileDevice::WriteOwner)
               && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
    }
    return ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) == 0;
}

bool BiffWriter::isWritableTarget(const FolderAnchors::Frame& in, const QString& name)
{
    struct ::stat st = {};
    if (FolderAnchors::stat(in, name, st, false))
        return S_ISREG(st.st_mode) && !Attributes::isReadOnly(in, name);
    // A new file: whether the folder takes it, the write itself tells.
    return in.ok();
}

bool BiffWriter::isValidSheetName(const QString& name)
{
    if (name.isEmpty() || name.size() > ExcelLimits::MaxSheetNameChars)
        return false;
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return false;
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    return std::none_of(name.begin(), name.end(), [](QChar c) { return forbidden.contains(c); });
}

namespace {

/** What the sheets hold, looked at before a byte is written. */
struct Prepared
{
    QList<int> widths;
    StringTable table;
    std::vector<quint32> cellStrings; // string index of every non-empty cell, in writing order
};

/** Checks the sheets against the format's limits and builds the string table. */
[[nodiscard]] DvResult<void> prepare(const QList<ExcelSheet>& sheets, Prepared& p)
{
    if (sheets.isEmpty())
        return fail(ExcelError::SheetEmpty, QStringLiteral("Die Arbeitsmappe enthält kein Tabellenblatt"));

    qsizetype cellCount = 0;
    for (int s = 0; s < sheets.size(); ++s) {
        const ExcelSheet& sheet = sheets[s];
        if (!BiffWriter::isValidSheetName(sheet.name))
            return fail(ExcelError::BadSheetName,
                        QStringLiteral("Ungültiger Name eines Tabellenblatts: '%1'").arg(sheet.name));
        for (int o = 0; o < s; ++o) {
            if (sheets[o].name.compare(sheet.name, Qt::CaseInsensitive) == 0)
                return fail(ExcelError::BadSheetName,
                            QStringLiteral("Das Tabellenblatt '%1' ist doppelt vorhanden").arg(sheet.name));
        }
        if (sheet.rows.size() > ExcelLimits::MaxRows)
            return fail(ExcelError::SheetFull,
                        QStringLiteral("Das Tabellenblatt '%1' hat mehr als 65.536 Zeilen").arg(sheet.name));
        p.widths.append(sheet.columnCount());
        if (p.widths.last() > ExcelLimits::MaxColumns)
            return fail(ExcelError::TooManyColumns,
                        QStringLiteral("Das Tabellenblatt '%1' hat mehr als 256 Spalten").arg(sheet.name));
        for (const ExcelRows::Row& row : sheet.rows.stored())
            cellCount += row.cells.size();
    }

    // Shared strings in order of first use. Each text is hashed a few cells before it is
    // looked up, so the memory holding its slot is on its way meanwhile.
    p.table.reset(cellCount);
    p.cellStrings.reserve(cellCount);
    struct Ahead
    {
        const QString* text;
        quint32 hash;
    };
    constexpr int Window = 16;
    std::array<Ahead, Window> ahead;
    qsizetype queued = 0;
    for (const ExcelSheet& sheet : sheets) {
        for (const ExcelRows::Row& row : sheet.rows.stored()) {
            for (const QString& cell : row.cells) {
                if (cell.isEmpty())
                    continue;
                if (cell.size() > ExcelLimits::MaxCellChars)
                    return fail(ExcelError::CellTooLong,
                                QStringLiteral("Ein Text ist länger als 32.767 Zeichen und passt in keine Zelle"));
                const quint32 hash = StringTable::hash(cell);
                p.table.prefetch(hash);
                Ahead& slot = ahead[queued % Window];
                if (queued >= Window)
                    p.cellStrings.push_back(p.table.indexOf(slot.text, slot.hash));
                slot = {&cell, hash};
                ++queued;
            }
        }
    }
    for (qsizetype i = std::max<qsizetype>(0, queued - Window); i < queued; ++i) {
        const Ahead& slot = ahead[i % Window];
        p.cellStrings.push_back(p.table.indexOf(slot.text, slot.hash));
    }
    return {};
}

/** Writes the workbook stream of prepared sheets; positions inside it count from base. */
void writeStream(Sink& out, qsizetype base, const QList<ExcelSheet>& sheets, const Prepared& p)
{
    QByteArray& b = out.buf();
    const auto totalCells = quint32(p.cellStrings.size());
    const std::vector<const QString*>& strings = p.table.strings();

    if (!out.streaming()) {
        qsizetype stringBytes = 0;
        for (const QString* text : strings)
            stringBytes += 3 + 2 * text->size();
        b.reserve(b.size() + 4096 + sheets.size() * 128 + SstWriter::estimate(stringBytes, qsizetype(strings.size()))
                  + qsizetype(totalCells) * 14);
    }
    record(b, BiffRecord::Bof, bof(0x0005));
    {
        QByteArray cp;
        putU16(cp, 1200); // UTF-16
        record(b, BiffRecord::Codepage, cp);
    }
    record(b, BiffRecord::Window1, window1());
    for (int i = 0; i < 4; ++i)
        record(b, BiffRecord::Font, font());
    for (int i = 0; i < 15; ++i)
        record(b, BiffRecord::Xf, xf(true));
    record(b, BiffRecord::Xf, xf(false));
    record(b, BiffRecord::Style, QByteArray::fromHex("008000FF"));

    QList<qsizetype> sheetPosAt;
    for (const ExcelSheet& sheet : sheets) {
        QByteArray d;
        putU32(d, 0); // stream position of the sheet's BOF, set below
        putU16(d, 0); // visible worksheet
        appendShortString(d, sheet.name);
        sheetPosAt.append(out.pos() + 4);
        record(b, BiffRecord::BoundSheet, d);
    }

    SstWriter sst(out, base, totalCells, quint32(strings.size()));
    for (size_t i = 0; i < strings.size(); ++i)
        sst.add(quint32(i), *strings[i]);
    sst.finish();
    record(b, BiffRecord::Eof, {});

    qsizetype nextCell = 0;
    for (int s = 0; s < sheets.size(); ++s) {
        const ExcelSheet& sheet = sheets[s];
        QByteArray at;
        putU32(at, quint32(out.pos() - base));
        out.patch(sheetPosAt[s], at);
        record(b, BiffRecord::Bof, bof(0x0010));
        QByteArray dim;
        putU32(dim, 0);
        putU32(dim, quint32(sheet.rows.size()));
        putU16(dim, 0);
        putU16(dim, quint16(p.widths[s]));
        putU16(dim, 0);
        record(b, BiffRecord::Dimensions, dim);
        for (const ExcelRows::Row& stored : sheet.rows.stored()) {
            const qsizetype r = stored.index;
            const QStringList& row = stored.cells;
            // Room for every cell of the row at once; the empty ones give it back below.
            const qsizetype start = b.size();
            b.resize(start + 14 * row.size());
            char* cell = b.data() + start;
            for (int c = 0; c < row.size(); ++c) {
                if (row[c].isEmpty())
                    continue;
                const quint32 isst = p.cellStrings[nextCell++];
                const char bytes[14] = {char(BiffRecord::LabelSst & 0xFF),
                                        char(BiffRecord::LabelSst >> 8),
                                        10,
                                        0,
                                        char(r & 0xFF),
                                        char(r >> 8),
                                        char(c & 0xFF),
                                        char(c >> 8),
                                        char(CellXf),
                                        0,
                                        char(isst & 0xFF),
                                        char((isst >> 8) & 0xFF),
                                        char((isst >> 16) & 0xFF),
                                        char(isst >> 24)};
                std::memcpy(cell, bytes, sizeof bytes);
                cell += sizeof bytes;
            }
            b.resize(cell - b.constData());
            out.spill(out.pos());
        }
        record(b, BiffRecord::Window2, window2(s == 0));
        record(b, BiffRecord::Eof, {});
    }
}

// Compound file (OLE2) with 512-byte sectors holding the one stream "Workbook".
constexpr qsizetype SectorSize = 512;
constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr qsizetype HeaderFatEntries = 109;
// Below this size a stream would live in the container's mini stream, which some
// readers of the format never expected; zeros after the last EOF are ignored.
constexpr qsizetype MinStreamSize = 4096;

void directoryEntry(QByteArray& out, const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    const qsizetype at = out.size();
    out.append(QByteArray(128, '\0'));
    char* e = out.data() + at;
    for (qsizetype i = 0; i < name.size(); ++i) {
        e[2 * i] = char(name[i].unicode() & 0xFF);
        e[2 * i + 1] = char(name[i].unicode() >> 8);
    }
    const auto put16 = [e](int pos, quint16 v) {
        e[pos] = char(v & 0xFF);
        e[pos + 1] = char(v >> 8);
    };
    const auto put32 = [&put16](int pos, quint32 v) {
        put16(pos, quint16(v & 0xFFFF));
        put16(pos + 2, quint16(v >> 16));
    };
    put16(64, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
    e[66] = char(type);
    e[67] = name.isEmpty() ? 0 : 1; // black
    put32(68, NoStream);
    put32(72, NoStream);
    put32(76, child);
    put32(116, start);
    put32(120, size);
}

/**
 * Turns out, whose stream starts at byte 512, into a compound file: after the
 * stream's sectors the allocation table, its extension and the directory; the
 * header goes into the first 512 bytes, left free for it.
 */
void wrapStream(Sink& sink)
{
    QByteArray& out = sink.buf();
    if (sink.pos() - SectorSize < MinStreamSize)
        out.append(QByteArray(MinStreamSize - (sink.pos() - SectorSize), '\0'));
    const auto streamSize = quint32(sink.pos() - SectorSize);
    const qsizetype streamSectors = (qsizetype(streamSize) + SectorSize - 1) / SectorSize;
    constexpr qsizetype perSector = SectorSize / 4;

    // Sizes depend on each other: grow until the table covers itself.
    qsizetype fatSectors = 1;
    qsizetype difatSectors = 0;
    for (;;) {
        const qsizetype total = streamSectors + fatSectors + difatSectors + 1;
        const qsizetype needFat = (total + perSector - 1) / perSector;
        const qsizetype needDifat =
            needFat > HeaderFatEntries ? (needFat - HeaderFatEntries + perSector - 2) / (perSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const auto firstFat = quint32(streamSectors);
    const auto firstDifat = quint32(firstFat + fatSectors);
    const auto directory = quint32(firstDifat + difatSectors);

    out.append(QByteArray((SectorSize - sink.pos() % SectorSize) % SectorSize, '\0'));
    out.reserve(out.size() + (fatSectors + difatSectors + 1) * SectorSize);

    // Allocation table.
    QByteArray fat;
    fat.reserve(fatSectors * SectorSize);
    for (qsizetype i = 0; i < streamSectors; ++i)
        putU32(fat, i + 1 < streamSectors ? quint32(i + 1) : EndOfChain);
    for (qsizetype i = 0; i < fatSectors; ++i)
        putU32(fat, FatSect);
    for (qsizetype i = 0; i < difatSectors; ++i)
        putU32(fat, DifSect);
    putU32(fat, EndOfChain); // the directory
    while (fat.size() < fatSectors * SectorSize)
        putU32(fat, FreeSect);
    out.append(fat);

    // Table locations beyond the 109 the header holds.
    for (qsizetype d = 0; d < difatSectors; ++d) {
        for (qsizetype i = 0; i < perSector - 1; ++i) {
            const qsizetype fatIndex = HeaderFatEntries + d * (perSector - 1) + i;
            putU32(out, fatIndex < fatSectors ? quint32(firstFat + fatIndex) : FreeSect);
        }
        putU32(out, d + 1 < difatSectors ? quint32(firstDifat + d + 1) : EndOfChain);
    }

    directoryEntry(out, QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    directoryEntry(out, QStringLiteral("Workbook"), 2, NoStream, 0, streamSize);
    directoryEntry(out, QString(), 0, NoStream, 0, 0);
    directoryEntry(out, QString(), 0, NoStream, 0, 0);

    QByteArray header;
    header.append(kOleSignature, kOleSignatureSize);
    header.append(QByteArray(16, '\0'));
    putU16(header, 0x003E);
    putU16(header, 0x0003);
    putU16(header, 0xFFFE);
    putU16(header, 9); // 512-byte sectors
    putU16(header, 6); // 64-byte mini sectors
    header.append(QByteArray(6, '\0'));
    putU32(header, 0); // directory sectors: not counted in version 3
    putU32(header, quint32(fatSectors));
    putU32(header, directory);
    putU32(header, 0);
    putU32(header, quint32(MinStreamSize));
    putU32(header, EndOfChain); // no mini table
    putU32(header, 0);
    putU32(header, difatSectors > 0 ? firstDifat : EndOfChain);
    putU32(header, quint32(difatSectors));
    for (qsizetype i = 0; i < HeaderFatEntries; ++i)
        putU32(header, i < fatSectors ? quint32(firstFat + i) : FreeSect);
    sink.patch(0, header);
}

} // namespace

DvResult<QByteArray> BiffWriter::workbookStream(const QList<ExcelSheet>& sheets)
{
    Prepared prepared;
    if (auto ok = prepare(sheets, prepared); !ok)
        return std::unexpected(ok.error());
    QByteArray out;
    Sink sink(out);
    writeStream(sink, 0, sheets, prepared);
    return out;
}

DvResult<QByteArray> BiffWriter::compoundFile(const QByteArray& workbookStream)
{
    QByteArray out(SectorSize, '\0');
    out.append(workbookStream);
    Sink sink(out);
    wrapStream(sink);
    return out;
}

namespace {

/** The workbook's bytes into the safe writer's temporary file (write), its failures as the workbook layer names them. */
DvResult<void> writeThrough(const QList<ExcelSheet>& sheets, const Prepared& prepared,
                            const std::function<DvResult<void>(const FileIo::ContentWriter&)>& write)
{
    // Replaced whole through the safe writer: a failure leaves the old workbook as it was.
    bool begun = false; // the temporary file was made: a failure from here on is one of access
    const auto written = write([&](int fd) -> DvResult<void> {
        begun = true;
        // The safe writer's own temporary file (made exclusively, no link followed, owner and mode
        // kept by it): QFile only wraps that descriptor for the stream and opens no file itself.
        QFile out;
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
        // The stream goes out in pieces behind room for the container's header, which is written last.
        QByteArray buffer(SectorSize, '\0');
        Sink sink(buffer, &out);
        writeStream(sink, SectorSize, sheets, prepared);
        wrapStream(sink);
        if (!sink.finish() || !out.flush())
            return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
        return {};
    });
    if (!written && !begun)
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    if (!written)
        return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
    return {};
}

} // namespace

DvResult<void> BiffWriter::write(const QString& path, const QList<ExcelSheet>& sheets)
{
    Prepared prepared;
    if (auto ok = prepare(sheets, prepared); !ok)
        return ok;

    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return fail(ExcelError::PathNotFound, QStringLiteral("Pfad nicht gefunden"));
    if (info.isDir())
        return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
    // A read-only workbook stays untouched.
    if (!isWritableTarget(path))
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    return writeThrough(sheets, prepared, [&](const FileIo::ContentWriter& content) {
        return FileIo::writeAtomicWith(path, content, FileIo::AtomicWrite());
    });
}

DvResult<void> BiffWriter::write(const FolderAnchors::Frame& in, const QString& name, const QList<ExcelSheet>& sheets)
{
    Prepared prepared;
    if (auto ok = prepare(sheets, prepared); !ok)
        return ok;
    if (!in.ok())
        return fail(ExcelError::PathNotFound, QStringLiteral("Pfad nicht gefunden"));
    struct ::stat st = {};
    if (FolderAnchors::stat(in, name, st, false) && S_ISDIR(st.st_mode))
        return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
    if (!isWritableTarget(in, name))
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    return writeThrough(sheets, prepared, [&](const FileIo::ContentWriter& content) {
        FileIo::AtomicWrite how;
        how.folderListed = in.id();
        return FileIo::writeAtomicWith(in, name, content, how);
    });
}
