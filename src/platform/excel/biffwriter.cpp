#include "platform/excel/biffwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>

#include <unistd.h>

namespace {

// Record types
constexpr quint16 RecBof = 0x0809;
constexpr quint16 RecEof = 0x000A;
constexpr quint16 RecCodepage = 0x0042;
constexpr quint16 RecWindow1 = 0x003D;
constexpr quint16 RecFont = 0x0031;
constexpr quint16 RecXf = 0x00E0;
constexpr quint16 RecStyle = 0x0293;
constexpr quint16 RecBoundSheet = 0x0085;
constexpr quint16 RecSst = 0x00FC;
constexpr quint16 RecContinue = 0x003C;
constexpr quint16 RecExtSst = 0x00FF;
constexpr quint16 RecDimensions = 0x0200;
constexpr quint16 RecLabelSst = 0x00FD;
constexpr quint16 RecWindow2 = 0x023E;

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

void setU32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void record(QByteArray& out, quint16 type, const QByteArray& data)
{
    putU16(out, type);
    putU16(out, quint16(data.size()));
    out.append(data);
}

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
    for (QChar c : s) {
        *p++ = char(c.unicode() & 0xFF);
        if (!compressed)
            *p++ = char(c.unicode() >> 8);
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

/** The shared-string table, split into CONTINUE records, with the bucket index for EXTSST. */
class SstWriter
{
public:
    SstWriter(QByteArray& out, quint32 total, quint32 unique)
        : m_out(out)
    {
        putU32(m_cur, total);
        putU32(m_cur, unique);
        m_bucket = std::max<quint32>(8, unique / 128 + 1);
        m_ext.reserve(int(unique / m_bucket + 1));
    }

    void add(quint32 index, const QString& text)
    {
        const QString s = withoutLoneSurrogates(text);
        const bool compressed = fitsCompressed(s);
        const int charBytes = compressed ? 1 : 2;
        // The header and a first character never straddle a record boundary.
        if (room() < 3 + (s.isEmpty() ? 0 : charBytes))
            flush();
        if (index % m_bucket == 0) {
            m_ext.append({quint32(m_out.size() + 4 + m_cur.size()), quint16(4 + m_cur.size())});
        }
        putU16(m_cur, quint16(s.size()));
        putU8(m_cur, compressed ? 0 : 1);
        qsizetype pos = 0;
        while (pos < s.size()) {
            qsizetype n = std::min<qsizetype>(room() / charBytes, s.size() - pos);
            // Readers decode each piece on its own: keep surrogate pairs together.
            if (n > 0 && pos + n < s.size() && s.at(pos + n - 1).isHighSurrogate())
                --n;
            appendChars(m_cur, QStringView(s).mid(pos, n), compressed);
            pos += n;
            if (pos < s.size()) {
                flush();
                putU8(m_cur, compressed ? 0 : 1);
            }
        }
    }

    void finish()
    {
        flush();
        QByteArray d;
        putU16(d, quint16(m_bucket));
        for (const Ext& e : m_ext) {
            putU32(d, e.streamPos);
            putU16(d, e.recordOffset);
            putU16(d, 0);
        }
        record(m_out, RecExtSst, d);
    }

private:
    struct Ext
    {
        quint32 streamPos;
        quint16 recordOffset;
    };

    int room() const { return MaxRecordData - int(m_cur.size()); }

    void flush()
    {
        record(m_out, m_type, m_cur);
        m_cur.clear();
        m_type = RecContinue;
    }

    QByteArray& m_out;
    QByteArray m_cur;
    quint16 m_type = RecSst;
    quint32 m_bucket = 8;
    QList<Ext> m_ext;
};

void ensureGsf()
{
    static const bool initialised = [] {
        gsf_init();
        return true;
    }();
    (void)initialised;
}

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

bool BiffWriter::isValidSheetName(const QString& name)
{
    if (name.isEmpty() || name.size() > ExcelLimits::MaxSheetNameChars)
        return false;
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return false;
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    return std::none_of(name.begin(), name.end(), [](QChar c) { return forbidden.contains(c); });
}

DvResult<QByteArray> BiffWriter::workbookStream(const QList<ExcelSheet>& sheets)
{
    if (sheets.isEmpty())
        return fail(ExcelError::SheetEmpty, QStringLiteral("Die Arbeitsmappe enthält kein Tabellenblatt"));

    // Shared strings in order of first use.
    QHash<QString, quint32> stringIndex;
    QStringList strings;
    QList<quint32> cellStrings; // string index of every non-empty cell, in writing order
    quint32 totalCells = 0;
    QList<int> widths;
    qsizetype cellCount = 0;
    for (const ExcelSheet& sheet : sheets) {
        for (const ExcelRows::Row& row : sheet.rows.stored())
            cellCount += row.cells.size();
    }
    stringIndex.reserve(cellCount);
    cellStrings.reserve(cellCount);
    for (int s = 0; s < sheets.size(); ++s) {
        const ExcelSheet& sheet = sheets[s];
        if (!isValidSheetName(sheet.name))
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
        widths.append(sheet.columnCount());
        if (widths.last() > ExcelLimits::MaxColumns)
            return fail(ExcelError::TooManyColumns,
                        QStringLiteral("Das Tabellenblatt '%1' hat mehr als 256 Spalten").arg(sheet.name));
        for (const ExcelRows::Row& row : sheet.rows.stored()) {
            for (const QString& cell : row.cells) {
                if (cell.isEmpty())
                    continue;
                if (cell.size() > ExcelLimits::MaxCellChars)
                    return fail(ExcelError::CellTooLong,
                                QStringLiteral("Ein Text ist länger als 32.767 Zeichen und passt in keine Zelle"));
                ++totalCells;
                auto it = stringIndex.find(cell);
                if (it == stringIndex.end()) {
                    it = stringIndex.insert(cell, quint32(strings.size()));
                    strings.append(cell);
                }
                cellStrings.append(*it);
            }
        }
    }

    QByteArray out;
    out.reserve(qsizetype(totalCells) * 14 + strings.size() * 16 + 4096);
    record(out, RecBof, bof(0x0005));
    {
        QByteArray cp;
        putU16(cp, 1200); // UTF-16
        record(out, RecCodepage, cp);
    }
    record(out, RecWindow1, window1());
    for (int i = 0; i < 4; ++i)
        record(out, RecFont, font());
    for (int i = 0; i < 15; ++i)
        record(out, RecXf, xf(true));
    record(out, RecXf, xf(false));
    record(out, RecStyle, QByteArray::fromHex("008000FF"));

    QList<qsizetype> sheetPosAt;
    for (const ExcelSheet& sheet : sheets) {
        QByteArray d;
        putU32(d, 0); // stream position of the sheet's BOF, set below
        putU16(d, 0); // visible worksheet
        appendShortString(d, sheet.name);
        sheetPosAt.append(out.size() + 4);
        record(out, RecBoundSheet, d);
    }

    SstWriter sst(out, totalCells, quint32(strings.size()));
    for (int i = 0; i < strings.size(); ++i)
        sst.add(quint32(i), strings[i]);
    sst.finish();
    record(out, RecEof, {});

    qsizetype nextCell = 0;
    for (int s = 0; s < sheets.size(); ++s) {
        const ExcelSheet& sheet = sheets[s];
        setU32(out, sheetPosAt[s], quint32(out.size()));
        record(out, RecBof, bof(0x0010));
        QByteArray dim;
        putU32(dim, 0);
        putU32(dim, quint32(sheet.rows.size()));
        putU16(dim, 0);
        putU16(dim, quint16(widths[s]));
        putU16(dim, 0);
        record(out, RecDimensions, dim);
        for (const ExcelRows::Row& stored : sheet.rows.stored()) {
            const qsizetype r = stored.index;
            const QStringList& row = stored.cells;
            for (int c = 0; c < row.size(); ++c) {
                if (row[c].isEmpty())
                    continue;
                const quint32 isst = cellStrings[nextCell++];
                const char cell[14] = {char(RecLabelSst & 0xFF),
                                       char(RecLabelSst >> 8),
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
                out.append(cell, sizeof cell);
            }
        }
        record(out, RecWindow2, window2(s == 0));
        record(out, RecEof, {});
    }
    return out;
}

DvResult<QByteArray> BiffWriter::compoundFile(const QByteArray& workbookStream)
{
    ensureGsf();
    // Below 4096 bytes a stream would live in the container's mini stream, which
    // some readers of the format never expected; zeros after the last EOF are ignored.
    QByteArray padded = workbookStream;
    if (padded.size() < 4096)
        padded.append(QByteArray(4096 - padded.size(), '\0'));
    GsfOutput* sink = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    bool ok = ole != nullptr;
    if (ok) {
        GsfOutput* stream = gsf_outfile_new_child(ole, "Workbook", FALSE);
        ok = stream != nullptr
             && gsf_output_write(stream, gsf_off_t(padded.size()), reinterpret_cast<const guint8*>(padded.constData()));
        if (stream) {
            ok = gsf_output_close(stream) && ok;
            g_object_unref(stream);
        }
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    QByteArray bytes;
    if (ok) {
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(gsf_output_size(sink)));
    }
    // Closing the compound file closes its sink too.
    if (!gsf_output_is_closed(sink))
        gsf_output_close(sink);
    g_object_unref(sink);
    if (!ok || bytes.isEmpty())
        return fail(ExcelError::PathAccess, QStringLiteral("Die Arbeitsmappe konnte nicht erzeugt werden"));
    return bytes;
}

DvResult<void> BiffWriter::write(const QString& path, const QList<ExcelSheet>& sheets)
{
    auto stream = workbookStream(sheets);
    if (!stream)
        return std::unexpected(stream.error());
    auto file = compoundFile(*stream);
    if (!file)
        return std::unexpected(file.error());

    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return fail(ExcelError::PathNotFound, QStringLiteral("Pfad nicht gefunden"));
    if (info.isDir())
        return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
    // A read-only workbook stays untouched.
    if (!isWritableTarget(path))
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));

    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    if (out.write(*file) != file->size() || !out.commit())
        return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
    return {};
}
