#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

/** @brief A table value: rows of text cells (address lists: address, display name). */
struct DvTable
{
    int columns = 2;
    QList<QStringList> rows;

    friend bool operator==(const DvTable&, const DvTable&) = default;
};

/**
 * @brief A field value as the object API hands it out.
 *
 * Dates are wall-clock seconds since 1.1.1970 00:00 without a time zone; 0 means "not set".
 */
class DvValue
{
public:
    enum Type : quint8
    {
        Empty = 0,
        Bool = 1,
        Int32 = 2,
        Int64 = 3,
        Double = 4,
        Date = 5,
        Text = 6,
        Table = 7,
        Bytes = 8
    };

    DvValue() = default;
    static DvValue fromBool(bool b);
    static DvValue fromInt(qint32 v);
    static DvValue fromInt64(qint64 v);
    static DvValue fromDouble(double v);
    static DvValue fromDate(qint64 wallSeconds);
    static DvValue fromDateTime(const QDateTime& wallClock);
    static DvValue fromText(const QString& s);
    /**
     * A text value that carries its UTF-8 form, worked out now: a thread that reads ahead spares the
     * saving thread the conversion. Equal to fromText(s) in every other respect.
     */
    static DvValue fromTextAsUtf8(const QString& s);
    static DvValue fromTable(const DvTable& t);
    static DvValue fromBytes(const QByteArray& b);

    Type type() const { return m_type; }
    bool isEmpty() const { return m_type == Empty; }

    bool toBool() const;
    qint32 toInt() const;
    qint64 toInt64() const;
    double toDouble() const;
    /** Wall-clock seconds; 0 for empty. */
    qint64 toDate() const;
    /** The wall-clock time as a local QDateTime with the same date and time of day. */
    QDateTime toDateTime() const;
    /** Text form; a table gives its first column joined by "; ". */
    QString toText() const;
    /** A text value's UTF-8 form: the one it carries, else converted now. */
    QByteArray textUtf8() const;
    DvTable toTable() const;
    QByteArray toBytes() const;
    /** Cell of a table (row, column); empty text outside. */
    QString cell(int row, int column) const;

    /**
     * Appends a row to a table value in place, with `columns` as its width; its rows are copied only
     * when another value shares them. False (nothing changed) for a value of another type.
     */
    bool appendRow(const QStringList& row, int columns);

    /** Conversion to a field type; false when the value does not fit that type. */
    bool convertTo(Type target, DvValue& out) const;

    friend bool operator==(const DvValue& a, const DvValue& b);

    static qint64 wallSeconds(const QDateTime& dt);
    static QDateTime wallDateTime(qint64 seconds);

private:
    Type m_type = Empty;
    QVariant m_v;
    DvTable m_table;
    QByteArray m_utf8; // text only, when made by fromTextAsUtf8
};
