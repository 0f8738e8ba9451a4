/*
 * Turns the bytes of an Excel 97-2003 file into sheets of text cells. The bytes are checked for
 * size and signature, libgsf takes the workbook stream out of the compound file, and the records
 * of that stream are then walked here. The global part has to be read first, since cells name
 * their shared string and their format only by index into its tables. Each sheet is then read from
 * its own position, its numbers shown as number, date or time according to their format. The first
 * failure ends the whole read with an error instead of a partial list. The entry points reach the
 * caller through a versioned table of function pointers.
 */
#include "platform/excel/xlscodec.h"

#include "platform/core/chandles.h"
#include "platform/excel/biffrecords.h"
#include "platform/text/vbformat.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

// The workbook stream is parsed here rather than through libfreexl: freexl 1.0.6
// crashes on valid workbooks whose shared strings run over several CONTINUE
// records, and silently returns no sheets for long single-byte texts.

Q_LOGGING_CATEGORY(lcExcel, "moxdesk.excel", QtWarningMsg)

namespace {

// Exactly 1024 worksheets still pass; one more counts as a damaged file.
constexpr qsizetype MaxSheets = 1024;

DvError notAWorkbook()
{
    return {ExcelError::NotAWorkbook, QStringLiteral("Die Datei ist keine Excel-Arbeitsmappe (Excel 97-2003)")};
}

DvError damaged() { return ExcelError::damaged(); }

// The casts to quint8 matter where char is signed: a byte of 0x80 or more would otherwise spread
// its sign over the high byte. Bytes 34 12 give 0x1234. The caller must have checked that two
// bytes are there.
quint16 u16(const char* p) { return quint16(quint8(p[0]) | (quint8(p[1]) << 8)); }

quint32 u32(const char* p) { return quint32(u16(p)) | (quint32(u16(p + 2)) << 16); }

double f64(const char* p)
{
    double d;
    // Copied because p need not be aligned for a double. The bytes are taken in the host's order,
    // which has to be little-endian like the file's.
    std::memcpy(&d, p, sizeof d);
    return d;
}

struct Record
{
    quint16 type = 0;
    // A view into the stream, not a copy: it stays valid after the cursor moves on, but only as
    // long as the stream lives.
    QByteArrayView data;
};

/** Walks the records of the stream; stops (not failing) at a record that runs past the end. */
class RecordCursor
{
public:
    RecordCursor(const QByteArray& stream, qsizetype pos)
        : m_stream(stream)
        , m_pos(pos)
    {}

    bool next(Record& rec)
    {
        // A record starts with four bytes, type and length. On false neither rec nor the position
        // changes.
        if (m_pos < 0 || m_pos + 4 > m_stream.size())
            return false;
        const quint16 type = u16(m_stream.constData() + m_pos);
        const quint16 len = u16(m_stream.constData() + m_pos + 2);
        // At position 100 a length of 20 needs a stream of at least 124 bytes.
        if (m_pos + 4 + len > m_stream.size()) {
            m_truncated = true;
            return false;
        }
        rec = {type, QByteArrayView(m_stream.constData() + m_pos + 4, len)};
        m_pos += 4 + len;
        return true;
    }

    /** Type of the record that follows, 0 at the end. */
    quint16 peekType() const
    {
        // Looks at the type only; whether the record fits into the stream is found out by next.
        return (m_pos >= 0 && m_pos + 4 <= m_stream.size()) ? u16(m_stream.constData() + m_pos) : 0;
    }

    bool truncated() const { return m_truncated; }

private:
    // Held by reference, so the stream must outlive the cursor.
    const QByteArray& m_stream;
    qsizetype m_pos;
    bool m_truncated = false;
};

/** Reads a string that may continue into following CONTINUE records (shared strings). */
class SegmentReader
{
public:
    explicit SegmentReader(QList<QByteArrayView> segments)
        : m_segments(std::move(segments))
    {}

    bool atEnd()
    {
        // Steps over used-up and empty segments, so this call may move the position. Afterwards,
        // unless the end is reached, m_off points at a readable byte.
        while (m_seg < m_segments.size() && m_off >= m_segments[m_seg].size()) {
            ++m_seg;
            m_off = 0;
        }
        return m_seg >= m_segments.size();
    }

    bool byte(quint8& out)
    {
        // Crosses into the next segment without expecting a flags byte there; only chars treats a
        // crossing in a special way.
        if (atEnd())
            return false;
        out = quint8(m_segments[m_seg][m_off++]);
        return true;
    }

    bool word(quint16& out)
    {
        quint8 lo = 0;
        quint8 hi = 0;
        // Read byte by byte, so the two halves may lie in different segments.
        if (!byte(lo) || !byte(hi))
            return false;
        out = quint16(lo | (hi << 8));
        return true;
    }

    bool dword(quint32& out)
    {
        quint16 lo = 0;
        quint16 hi = 0;
        if (!word(lo) || !word(hi))
            return false;
        out = quint32(lo) | (quint32(hi) << 16);
        return true;
    }

    bool skip(quint64 bytes)
    {
        while (bytes > 0) {
            if (atEnd())
                return false;
            // Takes at most what is left of this segment, then goes on in the next one.
            const qsizetype take = qsizetype(std::min<quint64>(bytes, quint64(m_segments[m_seg].size() - m_off)));
            m_off += take;
            bytes -= quint64(take);
        }
        return true;
    }

    /** A unicode string body: count characters, flags already read. */
    bool chars(int count, bool highByte, QString& out)
    {
        out.clear();
        out.reserve(count);
        while (out.size() < count) {
            // Compared by hand because atEnd would step into the next segment without reading its
            // flags byte. With 5 characters of which 3 fit, the next segment gives one flags byte
            // and then the other 2, perhaps in another width.
            if (m_off >= m_segments.value(m_seg).size()) {
                // A string split over records restates its width in the next one.
                ++m_seg;
                m_off = 0;
                quint8 flags = 0;
                if (m_seg >= m_segments.size() || !byte(flags))
                    return false;
                highByte = flags & 0x01;
                continue;
            }
            const QByteArrayView seg = m_segments[m_seg];
            const qsizetype width = highByte ? 2 : 1;
            const qsizetype avail = (seg.size() - m_off) / width;
            // Only possible with two-byte characters and a single byte left: 1 / 2 is 0. That byte
            // is dropped, and the next round moves on to the following segment.
            if (avail == 0) {
                m_off = seg.size();
                continue;
            }
            const qsizetype take = std::min<qsizetype>(avail, count - out.size());
            const char* p = seg.data() + m_off;
            // One-byte characters are the low halves of UTF-16 units, so each byte becomes the
            // code point of the same number, 0 to 255.
            for (qsizetype i = 0; i < take; ++i)
                out.append(highByte ? QChar(u16(p + 2 * i)) : QChar(char16_t(quint8(p[i]))));
            m_off += take * width;
        }
        return true;
    }

    /** A whole XLUnicodeRichExtendedString. */
    bool richString(QString& out)
    {
        quint16 count = 0;
        quint8 flags = 0;
        if (!word(count) || !byte(flags))
            return false;
        quint16 runs = 0;
        quint32 ext = 0;
        // The optional fields stand before the characters in this fixed order, so both have to be
        // read even though their content is not used.
        if ((flags & 0x08) && !word(runs))
            return false;
        if ((flags & 0x04) && !dword(ext))
            return false;
        if (!chars(count, flags & 0x01, out))
            return false;
        // Formatting runs of 4 bytes each and the extension block follow the text; they are passed
        // over so that the reader stands at the next string. Two runs and an extension of 10 bytes
        // make 18. The sum is 64 bits wide, so it cannot overflow.
        return skip(quint64(runs) * 4 + ext);
    }

private:
    QList<QByteArrayView> m_segments;
    qsizetype m_seg = 0;
    qsizetype m_off = 0;
};

/** A string inside one record: 16-bit count, flags, characters (LABEL, FORMAT, STRING). */
QString recordString(QByteArrayView data, qsizetype at, bool shortCount = false)
{
    // A start beyond the record is cut back to its end; the reader then has nothing to read and
    // the result is an empty string.
    SegmentReader reader({data.sliced(std::min(at, data.size()))});
    quint16 count = 0;
    quint8 flags = 0;
    // Sheet names carry an 8-bit count instead of the 16-bit one.
    if (shortCount) {
        quint8 c = 0;
        if (!reader.byte(c))
            return {};
        count = c;
    } else if (!reader.word(count)) {
        return {};
    }
    if (!reader.byte(flags))
        return {};
    quint16 runs = 0;
    quint32 ext = 0;
    if ((flags & 0x08) && !reader.word(runs))
        return {};
    if ((flags & 0x04) && !reader.dword(ext))
        return {};
    QString out;
    // The result is not checked on purpose of the return value: a count of 10 with only 6
    // characters present returns those 6.
    reader.chars(count, flags & 0x01, out);
    return out;
}

enum class NumberKind
{
    Number,
    Date, // a date, perhaps with a time
    Time, // a time of day or an elapsed time, no date
};

/** Whether a bracketed section is an elapsed-time code: [h], [mm], [ss] … */
bool isElapsedCode(QStringView code)
{
    if (code.isEmpty())
        return false;
    const QChar first = code.front().toLower();
    if (first != u'h' && first != u'm' && first != u's')
        return false;
    // All letters must be the same: hh passes, while a colour such as magenta starts with m but
    // fails at its second letter.
    return std::all_of(code.begin(), code.end(), [first](QChar c) { return c.toLower() == first; });
}

/** What a number format shows; only its first section decides. */
NumberKind numberKind(int id, const QHash<int, QString>& formats)
{
    // These ids are settled before the table of formats is looked at, so a format record with the
    // same id does not change them.
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberKind::Time;
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::Date;
    const auto it = formats.constFind(id);
    // An id that is neither listed above nor defined in the file shows a plain number.
    if (it == formats.constEnd())
        return NumberKind::Number;
    const QString& format = *it;
    bool date = false;
    bool time = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const char16_t c = format[i].toLower().unicode();
        if (c == u';')
            break;
        switch (c) {
        // Quoted text is passed over, or the letters of a unit such as "Std" would make the format
        // a date. Without a closing quote the rest of the format is skipped.
        case u'"': {
            const qsizetype end = format.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? format.size() : end;
            break;
        }
        case u'[': {
            // Currency, locale, colour and condition sections show no date; only [h], [m], [s] do.
            const qsizetype end = format.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            time = time || isElapsedCode(QStringView(format).sliced(i + 1, stop - i - 1));
            i = stop;
            break;
        }
        // These three take the next character literally, so it must not be read as a code.
        case u'\\':
        case u'_':
        case u'*': ++i; break;
        // The letter m may mean month or minute and decides nothing by itself: dd.mm.yyyy is a
        // date through d and y, mm:ss a time through s.
        case u'd':
        case u'y': date = true; break;
        case u'h':
        case u's': time = true; break;
        default: break;
        }
    }
    // A format with both parts counts as a date; dateText adds the time where the value has one.
    return date ? NumberKind::Date : time ? NumberKind::Time : NumberKind::Number;
}

QString dateText(double serial, bool mode1904, bool timeOnly)
{
    // Values outside the calendar are shown as plain numbers. The test stands before the rounding
    // below, which has no defined result for infinity or NaN.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return Vb::CStr(serial);
    // The two calendars lie 1462 days apart: serial 0 of the 1904 system is 1 January 1904. In the
    // 1900 system serial 1 is raised to 2, which is 1 January 1900 counted from 30 December 1899;
    // from 61, 1 March 1900, the count fits as it is.
    if (mode1904)
        serial += 1462;
    else if (serial >= 1 && serial < 61)
        serial += 1; // the format counts a 29 February 1900 that never was
    qint64 ms = qint64(std::llround(serial * 86400000.0));
    // Rounded to whole seconds before day and time are split, so 23:59:59.6 carries over into the
    // next day and msOfDay stays below 86400000.
    ms = (ms + 500) / 1000 * 1000;
    const qint64 days = ms / 86400000;
    const qint64 msOfDay = ms % 86400000;
    const QDate date = QDate(1899, 12, 30).addDays(days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    // Under a time format 0 is midnight, not the day the serial numbers start from.
    if (days == 0 && (msOfDay != 0 || timeOnly))
        return time.toString(QStringLiteral("HH:mm:ss"));
    if (msOfDay == 0)
        return Vb::ShortDate(date);
    return Vb::GeneralDate(QDateTime(date, time));
}

double rkValue(quint32 rk)
{
    double value;
    // Bit 1 marks a signed 30-bit integer, whose shift keeps the sign; otherwise the upper 30 bits
    // are the top of a double whose other bits are zero. Bit 0 asks for a division by 100.
    // Example: 0x134B has both bits set, 4939 >> 2 is 1234, and the result is 12.34.
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100.0 : value;
}

struct Globals
{
    bool mode1904 = false;
    QHash<int, QString> formats;
    // The position in this list is the XF number a cell carries; the entry is the id to look up in
    // formats.
    QList<quint16> xfFormats;
    QStringList strings;
    struct Sheet
    {
        QString name;
        // Offset in the workbook stream at which the sheet's own records begin.
        quint32 pos;
    };
    QList<Sheet> sheets;
};

class SheetBuilder
{
public:
    SheetBuilder(const Globals& globals, ExcelSheet& sheet)
        : m_globals(globals)
        , m_sheet(sheet)
    {}

    void set(quint16 row, quint16 col, QString text)
    {
        // Empty texts are not stored, so a row ends at its last filled cell. A second text for the
        // same cell replaces the first.
        if (col >= ExcelLimits::MaxColumns || text.isEmpty())
            return;
        QStringList& cells = rowCells(row);
        if (cells.size() <= col) {
            // Rows are about as wide as the ones before: one allocation per row, not one per cell.
            m_width = std::max<qsizetype>(m_width, col + 1);
            if (cells.capacity() < m_width)
                cells.reserve(m_width);
            cells.resize(col + 1);
        }
        cells[col] = std::move(text);
    }

    /** Puts the rows that came out of order into place. */
    void finish()
    {
        // To be called after the last cell; rows waiting in m_late do not reach the sheet before
        // that.
        if (m_late.empty())
            return;
        const qsizetype count = std::max(m_sheet.rows.size(), qsizetype(m_late.rbegin()->first) + 1);
        ExcelRows merged;
        merged.reserve(m_sheet.rows.stored().size() + qsizetype(m_late.size()));
        auto late = m_late.begin();
        // Merges two ascending sequences. If rows arrive as 5, 9, 2, 7, the sheet holds 5 and 9
        // and m_late holds 2 and 7; the result is 2, 5, 7, 9, built by appending only.
        for (const ExcelRows::Row& row : m_sheet.rows.stored()) {
            for (; late != m_late.end() && late->first < row.index; ++late)
                merged[late->first] = std::move(late->second);
            merged[row.index] = row.cells;
        }
        for (; late != m_late.end(); ++late)
            merged[late->first] = std::move(late->second);
        merged.resize(count);
        m_sheet.rows = std::move(merged);
        m_late.clear();
    }

    void number(quint16 row, quint16 col, quint16 xf, double value)
    {
        // A cell whose XF number lies beyond the list is shown as a plain number.
        const NumberKind kind = xf < m_globals.xfFormats.size() ? numberKind(m_globals.xfFormats[xf], m_globals.formats)
                                                                : NumberKind::Number;
        set(row, col,
            kind == NumberKind::Number ? Vb::CStr(value)
                                       : dateText(value, m_globals.mode1904, kind == NumberKind::Time));
    }

private:
    // Rows come in order; one that comes after a later row waits in m_late, so a
    // file listing its rows backwards costs no quadratic inserts.
    QStringList& rowCells(quint16 row)
    {
        ExcelRows& rows = m_sheet.rows;
        const bool inOrder = rows.stored().isEmpty() || rows.stored().last().index <= row;
        // A row already kept is found, not inserted.
        if (inOrder || !rows.at(row).isEmpty())
            return rows[row];
        return m_late[row];
    }

    const Globals& m_globals;
    ExcelSheet& m_sheet;
    // Sorted by row, which finish relies on for its merge and for the highest row.
    std::map<quint16, QStringList> m_late;
    // Greatest width seen so far in this sheet, used as the capacity of the next row.
    qsizetype m_width = 0;
};

[[nodiscard]] DvResult<Globals> readGlobals(const QByteArray& stream)
{
    RecordCursor cursor(stream, 0);
    Record rec;
    if (!cursor.next(rec) || rec.type != BiffRecord::Bof || rec.data.size() < 4)
        return std::unexpected(notAWorkbook());
    if (u16(rec.data.data()) != 0x0600)
        return std::unexpected(notAWorkbook()); // BIFF5 and older are not Excel 97-2003

    Globals g;
    while (cursor.next(rec)) {
        const char* d = rec.data.data();
        const qsizetype n = rec.data.size();
        switch (rec.type) {
        // The only successful way out: a stream that ends without this record is reported as
        // damaged.
        case BiffRecord::Eof: return g;
        // The records after this one are encrypted, so reading ends here with an error of its own.
        case BiffRecord::FilePass:
            return fail(ExcelError::Protected, QStringLiteral("Die Excel-Arbeitsmappe ist kennwortgeschützt"));
        case BiffRecord::DateMode:
            if (n >= 2)
                g.mode1904 = u16(d) == 1;
            break;
        case BiffRecord::Format:
            if (n >= 2)
                g.formats.insert(u16(d), recordString(rec.data, 2));
            break;
        case BiffRecord::Xf:
            if (n >= 4)
                g.xfFormats.append(u16(d + 2));
            break;
        case BiffRecord::BoundSheet:
            // Worksheets only; charts and macro sheets hold no table.
            if (n >= 8 && quint8(d[5]) == 0)
                g.sheets.append({recordString(rec.data, 6, true), u32(d)});
            break;
        case BiffRecord::Sst: {
            QList<QByteArrayView> segments{rec.data.sliced(std::min<qsizetype>(8, n))};
            // The type is looked at before the record is taken, so the first record that is no
            // continuation is left for the outer loop.
            while (cursor.peekType() == BiffRecord::Continue && cursor.next(rec))
                segments.append(rec.data);
            // Here d and n still describe the shared string record itself, although rec has moved
            // on to its last continuation.
            const quint32 unique = n >= 8 ? u32(d + 4) : 0;
            SegmentReader reader(std::move(segments));
            // The count comes from the file and only limits the loop; nothing is reserved by it.
            // Data that ends between two strings is accepted with fewer strings, data that ends
            // inside one is damaged.
            for (quint32 i = 0; i < unique && !reader.atEnd(); ++i) {
                QString s;
                if (!reader.richString(s))
                    return std::unexpected(damaged());
                g.strings.append(std::move(s));
            }
            break;
        }
        default: break;
        }
    }
    return std::unexpected(damaged()); // no EOF: the stream was cut
}

[[nodiscard]] DvResult<void> readSheetAt(const QByteArray& stream, const Globals& g, quint32 pos, ExcelSheet& sheet)
{
    if (qsizetype(pos) >= stream.size())
        return std::unexpected(damaged());
    RecordCursor cursor(stream, qsizetype(pos));
    Record rec;
    if (!cursor.next(rec) || rec.type != BiffRecord::Bof)
        return std::unexpected(damaged());
    SheetBuilder cells(g, sheet);
    // Starts at 1 for the BOF just read. An embedded chart raises it to 2 and its EOF lowers it
    // again; cells count only at depth 1, and the EOF that reaches 0 ends the sheet.
    int depth = 1;
    // The text result of a formula stands in a STRING record of its own; these three values carry
    // the cell's place over to it.
    bool formulaString = false;
    quint16 formulaRow = 0;
    quint16 formulaCol = 0;
    while (cursor.next(rec)) {
        const char* d = rec.data.data();
        const qsizetype n = rec.data.size();
        if (rec.type == BiffRecord::Bof) {
            ++depth; // an embedded chart
            continue;
        }
        if (rec.type == BiffRecord::Eof) {
            if (--depth == 0) {
                cells.finish();
                return {};
            }
            continue;
        }
        if (depth > 1)
            continue;
        if (rec.type != BiffRecord::String)
            formulaString = false;
        switch (rec.type) {
        case BiffRecord::LabelSst:
            if (n >= 10) {
                const quint32 index = u32(d + 6);
                // An index beyond the shared strings leaves the cell empty instead of failing the
                // sheet.
                if (index < quint32(g.strings.size()))
                    cells.set(u16(d), u16(d + 2), g.strings[index]);
            }
            break;
        case BiffRecord::Label:
        case BiffRecord::RString:
            if (n >= 8)
                cells.set(u16(d), u16(d + 2), recordString(rec.data, 6));
            break;
        case BiffRecord::Number:
            if (n >= 14)
                cells.number(u16(d), u16(d + 2), u16(d + 4), f64(d + 6));
            break;
        case BiffRecord::Rk:
            if (n >= 10)
                cells.number(u16(d), u16(d + 2), u16(d + 4), rkValue(u32(d + 6)));
            break;
        case BiffRecord::MulRk:
            // After row and first column come pairs of XF and RK, 6 bytes each, and 2 closing
            // bytes that are no pair. With n = 18 the pairs at 4 and 10 are read, and 16 + 6
            // exceeds 16, so there are two cells in neighbouring columns.
            for (qsizetype at = 4, col = u16(d + 2); n >= 6 && at + 6 <= n - 2; at += 6, ++col)
                cells.number(u16(d), quint16(col), u16(d + at), rkValue(u32(d + at + 2)));
            break;
        case BiffRecord::BoolErr:
            // A byte 7 other than 0 marks an error code, which leaves the cell empty.
            if (n >= 8 && d[7] == 0)
                cells.set(u16(d), u16(d + 2), Vb::CStr(d[6] != 0));
            break;
        case BiffRecord::Formula:
            if (n >= 14) {
                // The cached result: a number, or a marker for text, Boolean or error.
                if (quint8(d[12]) == 0xFF && quint8(d[13]) == 0xFF) {
                    // Both marker bytes at 0xFF would make the double a NaN, so they do not clash
                    // with an ordinary number. Results other than text and Boolean leave the cell
                    // empty.
                    if (d[6] == 0) {
                        formulaString = true;
                        formulaRow = u16(d);
                        formulaCol = u16(d + 2);
                    } else if (d[6] == 1) {
                        cells.set(u16(d), u16(d + 2), Vb::CStr(d[8] != 0));
                    }
                } else {
                    cells.number(u16(d), u16(d + 2), u16(d + 4), f64(d + 6));
                }
            }
            break;
        case BiffRecord::String:
            if (formulaString)
                cells.set(formulaRow, formulaCol, recordString(rec.data, 0));
            formulaString = false;
            break;
        default: break;
        }
    }
    // The records ran out before the sheet's EOF.
    return std::unexpected(damaged());
}

/** The workbook stream of an OLE2 compound file; its name compares without case. */
[[nodiscard]] DvResult<QByteArray> workbookStream(const QByteArray& file)
{
    static std::once_flag gsfReady;
    // Library start and log handlers are set up once per process, even if several threads read
    // their first workbook together.
    std::call_once(gsfReady, [] {
        gsf_init();
        // A damaged file makes libgsf complain on stderr; we report it ourselves.
        const auto toCategory = [](const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
            qCDebug(lcExcel) << domain << message;
        };
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK), toCategory, nullptr);
    });

    // The libraries' own error texts are not shown: the failures have German texts of their own.
    // The file's bytes as read, without a second look at the file: they stay alive past the input.
    GObjectPtr<GsfInput> input(
        gsf_input_memory_new(reinterpret_cast<const guint8*>(file.constData()), gsf_off_t(file.size()), FALSE));
    if (!input)
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), nullptr));
    if (!ole)
        return std::unexpected(damaged());
    GObjectPtr<GsfInput> stream;
    // Searches the top level only and stops at the first match. Older formats name their stream
    // differently and so end as no workbook.
    for (int i = 0; i < gsf_infile_num_children(ole.get()) && !stream; ++i) {
        const char* name = gsf_infile_name_by_index(ole.get(), i);
        if (name && QString::fromUtf8(name).compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0)
            stream.reset(gsf_infile_child_by_index(ole.get(), i));
    }
    if (!stream)
        return std::unexpected(notAWorkbook());

    const gsf_off_t size = gsf_input_size(stream.get());
    QByteArray bytes;
    // The size is limited before memory is taken for it.
    bool ok = size >= 0 && size < (gsf_off_t(1) << 31);
    if (ok) {
        // The stream is copied into an array of its own, so the result does not depend on the
        // libgsf objects released on return.
        bytes.resize(qsizetype(size));
        ok = gsf_input_read(stream.get(), size_t(size), reinterpret_cast<guint8*>(bytes.data())) != nullptr;
    }
    if (!ok)
        return std::unexpected(damaged());
    return bytes;
}

} // namespace

namespace GsfXls {

DvResult<QList<ExcelSheet>> readBytes(const QByteArray& file)
{
    if (file.size() >= kMaxWorkbookFile)
        return std::unexpected(damaged());
    if (!QByteArrayView(file).startsWith(QByteArrayView(kOleSignature, kOleSignatureSize)))
        return std::unexpected(notAWorkbook());
    auto stream = workbookStream(file);
    if (!stream)
        return std::unexpected(stream.error());
    auto globals = readGlobals(*stream);
    if (!globals)
        return std::unexpected(globals.error());

    // Sheets sharing one position or thousands of them only come from a damaged file.
    QSet<quint32> positions;
    for (const Globals::Sheet& entry : std::as_const(globals->sheets))
        positions.insert(entry.pos);
    // Equal positions collapse in the set: three sheets with two sharing a position give 2 against
    // 3, which counts as damaged.
    if (positions.size() != globals->sheets.size() || globals->sheets.size() > MaxSheets)
        return std::unexpected(damaged());

    QList<ExcelSheet> sheets;
    // A workbook without worksheets gives an empty list, not an error.
    for (const Globals::Sheet& entry : globals->sheets) {
        ExcelSheet sheet;
        sheet.name = entry.name;
        if (auto read = readSheetAt(*stream, *globals, entry.pos, sheet); !read)
            return std::unexpected(read.error());
        sheets.append(std::move(sheet));
    }
    return sheets;
}

DvResult<QList<ExcelSheet>> read(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        // A missing folder and a missing file are reported as different errors.
        if (!QFileInfo(info.absolutePath()).isDir())
            return fail(ExcelError::PathNotFound, QStringLiteral("Pfad nicht gefunden"));
        return fail(ExcelError::FileNotFound, QStringLiteral("Datei nicht gefunden"));
    }
    if (info.isDir())
        return fail(ExcelError::PathAccess, QStringLiteral("Fehler beim Zugriff auf Pfad/Datei"));
    // The container addresses no more than this: a larger file is read no further.
    if (info.size() >= kMaxWorkbookFile)
        return std::unexpected(damaged());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading failed, so only the file's error state tells a
    // short read from a complete one.
    if (file.error() != QFileDevice::NoError)
        return fail(ExcelError::AccessDenied, QStringLiteral("Zugriff verweigert"));
    // The size is tested again there on the bytes really read, since the file may have grown since
    // the check above.
    return readBytes(bytes);
}

} // namespace GsfXls

const XlsCodecCalls* GsfXlsCodecCalls()
{
    // Static, so the pointer handed out stays valid after the call.
    static const XlsCodecCalls calls{&GsfXls::read, &GsfXls::readBytes};
    return &calls;
}

extern "C" Q_DECL_EXPORT const void* moxdeskXlsCodec(int version)
{
    // A caller built for another version of the table gets null rather than a table whose layout
    // it would misread.
    return version == XlsCodecCalls::kVersion ? GsfXlsCodecCalls() : nullptr;
}
