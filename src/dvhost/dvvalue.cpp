/*
 * Holds one value together with a type tag and converts it between the types. The from… functions
 * set tag and payload together, and each reader picks its branch by that tag; a table has its own
 * member, the other payloads share one variant. The to… readers do not fail but fall back to a
 * default such as 0, false or empty text, whereas convertTo reports an unsuitable conversion
 * through its result. Dates are stored as seconds since 1970 of the clock reading, whatever the
 * time zone.
 */
#include "dvhost/dvvalue.h"

#include <QTimeZone>

namespace {
const QDateTime& epoch()
{
    static const QDateTime e(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    return e;
}
} // namespace

// 02.01.1970 00:00 gives 86400 on a machine in any zone, because the reading is relabelled as UTC
// before counting. An invalid date gives 0, the same number as the epoch itself, so the two cannot
// be told apart afterwards.
qint64 DvValue::wallSeconds(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    // Keep the wall-clock components; no zone arithmetic.
    const QDateTime utc(dt.date(), dt.time(), Qt::UTC);
    return epoch().secsTo(utc);
}

// Reverses wallSeconds: the sum is done in UTC, where no daylight saving shift can disturb it, and
// the resulting date and time are then relabelled as local time.
QDateTime DvValue::wallDateTime(qint64 seconds)
{
    const QDateTime utc = epoch().addSecs(seconds);
    return QDateTime(utc.date(), utc.time());
}

DvValue DvValue::fromBool(bool b)
{
    DvValue v;
    v.m_type = Bool;
    v.m_v = b;
    return v;
}
DvValue DvValue::fromInt(qint32 i)
{
    DvValue v;
    v.m_type = Int32;
    v.m_v = i;
    return v;
}
DvValue DvValue::fromInt64(qint64 i)
{
    DvValue v;
    v.m_type = Int64;
    v.m_v = i;
    return v;
}
DvValue DvValue::fromDouble(double d)
{
    DvValue v;
    v.m_type = Double;
    v.m_v = d;
    return v;
}
DvValue DvValue::fromDate(qint64 s)
{
    DvValue v;
    v.m_type = Date;
    v.m_v = s;
    return v;
}
DvValue DvValue::fromDateTime(const QDateTime& dt) { return fromDate(wallSeconds(dt)); }
DvValue DvValue::fromText(const QString& s)
{
    DvValue v;
    v.m_type = Text;
    v.m_v = s;
    return v;
}
// Keeps the encoded bytes beside the text for textUtf8; the other readers and the comparison use
// only the text.
DvValue DvValue::fromTextAsUtf8(const QString& s)
{
    DvValue v = fromText(s);
    v.m_utf8 = s.toUtf8();
    return v;
}

QByteArray DvValue::textUtf8() const
{
    if (m_type != Text)
        return {};
    return m_utf8.isNull() ? m_v.toString().toUtf8() : m_utf8;
}

DvValue DvValue::fromTable(const DvTable& t)
{
    DvValue v;
    v.m_type = Table;
    v.m_table = t;
    return v;
}
DvValue DvValue::fromBytes(const QByteArray& b)
{
    DvValue v;
    v.m_type = Bytes;
    v.m_v = b;
    return v;
}

bool DvValue::toBool() const
{
    switch (m_type) {
    case Bool: return m_v.toBool();
    case Int32:
    case Int64:
    case Date: return m_v.toLongLong() != 0;
    case Double: return m_v.toDouble() != 0.0;
    case Text: {
        const QString t = m_v.toString().trimmed();
        // Only blank text, "0" and "false" in any case count as false, so "00" is true here
        // although toInt64 reads it as 0.
        return !t.isEmpty() && t != u"0" && t.compare(u"false", Qt::CaseInsensitive) != 0;
    }
    default: return false;
    }
}

// Keeps the low 32 bits without a range check: 4294967295 becomes -1.
qint32 DvValue::toInt() const { return qint32(toInt64()); }

qint64 DvValue::toInt64() const
{
    switch (m_type) {
    case Bool: return m_v.toBool() ? 1 : 0;
    case Int32:
    case Int64:
    case Date: return m_v.toLongLong();
    case Double: return qint64(m_v.toDouble());
    case Text: return m_v.toString().trimmed().toLongLong();
    default: return 0;
    }
}

double DvValue::toDouble() const
{
    switch (m_type) {
    case Double: return m_v.toDouble();
    case Text: return m_v.toString().trimmed().toDouble();
    default: return double(toInt64());
    }
}

qint64 DvValue::toDate() const { return m_type == Empty ? 0 : toInt64(); }

QDateTime DvValue::toDateTime() const { return wallDateTime(toDate()); }

QString DvValue::toText() const
{
    switch (m_type) {
    case Empty: return {};
    case Bool: return m_v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Int32:
    case Int64: return QString::number(m_v.toLongLong());
    // The default format has six significant digits, so 1234567.0 becomes "1.23457e+06".
    case Double: return QString::number(m_v.toDouble());
    // This form is for display: toDate expects text to hold the number of seconds and does not
    // parse it back.
    case Date: return wallDateTime(m_v.toLongLong()).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case Text: return m_v.toString();
    case Table: {
        QStringList first;
        for (const QStringList& r : m_table.rows)
            first << r.value(0);
        return first.join(QStringLiteral("; "));
    }
    case Bytes: return QString::fromUtf8(m_v.toByteArray());
    }
    return {};
}

// A non-empty scalar becomes one row holding its text and an empty second cell; empty text gives a
// table without rows.
DvTable DvValue::toTable() const
{
    if (m_type == Table)
        return m_table;
    DvTable t;
    if (m_type != Empty && !toText().isEmpty())
        t.rows.append(QStringList{toText(), QString()});
    return t;
}

bool DvValue::appendRow(const QStringList& row, int columns)
{
    if (m_type != Table)
        return false;
    m_table.columns = columns;
    m_table.rows.append(row);
    return true;
}

QByteArray DvValue::toBytes() const
{
    if (m_type == Bytes)
        return m_v.toByteArray();
    return toText().toUtf8();
}

// Treats a scalar as a table of one cell at 0, 0. Positions outside the table, or beyond the end
// of a short row, read as empty text.
QString DvValue::cell(int row, int column) const
{
    if (m_type != Table) {
        return row == 0 && column == 0 ? toText() : QString();
    }
    if (row < 0 || row >= m_table.rows.size())
        return {};
    return m_table.rows[row].value(column);
}

// Leaves out untouched when it returns false. An Empty value converts to Bool as false but is
// refused for the number and date types.
bool DvValue::convertTo(Type target, DvValue& out) const
{
    if (target == m_type) {
        out = *this;
        return true;
    }
    switch (target) {
    case Empty: out = DvValue(); return true;
    case Bool:
        if (m_type == Table || m_type == Bytes)
            return false;
        out = fromBool(toBool());
        return true;
    case Int32:
    case Int64:
    case Date: {
        qint64 n = 0;
        if (m_type == Empty || m_type == Table || m_type == Bytes)
            return false;
        if (m_type == Text) {
            bool ok = false;
            n = m_v.toString().trimmed().toLongLong(&ok);
            if (!ok)
                return false;
        } else {
            n = toInt64();
        }
        if (target == Int32) {
            // The upper bound is that of unsigned 32-bit numbers, so such values keep their bit
            // pattern: 4294967295 is accepted and stored as -1, 4294967296 is refused.
            if (n < INT32_MIN || n > UINT32_MAX)
                return false;
            out = fromInt(qint32(n));
        } else if (target == Int64) {
            out = fromInt64(n);
        } else {
            out = fromDate(n);
        }
        return true;
    }
    case Double:
        if (m_type == Empty || m_type == Table || m_type == Bytes)
            return false;
        out = fromDouble(toDouble());
        return true;
    case Text:
        if (m_type == Table || m_type == Bytes) {
            out = fromText(toText());
            return true;
        }
        out = fromText(toText());
        return true;
    case Table: out = fromTable(toTable()); return true;
    case Bytes: out = fromBytes(toBytes()); return true;
    }
    return false;
}

// Tags must match first, so an Int32 of 5 differs from an Int64 of 5. Tables need their own
// comparison because their rows are not in the variant.
bool operator==(const DvValue& a, const DvValue& b)
{
    if (a.m_type != b.m_type)
        return false;
    if (a.m_type == DvValue::Table)
        return a.m_table == b.m_table;
    return a.m_v == b.m_v;
}
