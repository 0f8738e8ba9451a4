#pragma once

#include <QString>
#include <QVariant>

/**
 * @brief What the settings store takes and gives: empty, a 16- or 32-bit integer, or a string.
 *
 * Other kinds (Boolean, floating point, dates) can be handed to a save, which then writes
 * nothing; that is why flags travel as the strings "1" and "0".
 */
class SettingValue
{
public:
    enum class Kind : quint8
    {
        Empty,
        Int16,
        Int32,
        String,
        Other
    };

    SettingValue() = default;
    SettingValue(qint16 v)
        : m_kind(Kind::Int16)
        , m_int(v)
    {}
    SettingValue(qint32 v)
        : m_kind(Kind::Int32)
        , m_int(v)
    {}
    SettingValue(const QString& s)
        : m_kind(Kind::String)
        , m_text(s)
    {}
    SettingValue(const char16_t* s)
        : m_kind(Kind::String)
        , m_text(QString::fromUtf16(s))
    {}
    // A narrow literal would silently become a Boolean; make callers say QString.
    SettingValue(const char*) = delete;

    // Kinds a save does not store.
    SettingValue(bool b)
        : m_kind(Kind::Other)
        , m_other(b)
    {}
    SettingValue(double d)
        : m_kind(Kind::Other)
        , m_other(d)
    {}
    static SettingValue other(const QVariant& v)
    {
        SettingValue s;
        s.m_kind = Kind::Other;
        s.m_other = v;
        return s;
    }

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    bool isInteger() const { return m_kind == Kind::Int16 || m_kind == Kind::Int32; }
    bool isString() const { return m_kind == Kind::String; }

    /** The integer; 0 for every other kind. */
    qint32 toInt() const { return isInteger() ? m_int : 0; }

    /** As a caller reads it as text: empty → "", integers in decimal. */
    QString toString() const
    {
        switch (m_kind) {
        case Kind::Empty: return {};
        case Kind::Int16:
        case Kind::Int32: return QString::number(m_int);
        case Kind::String: return m_text;
        case Kind::Other: return m_other.toString();
        }
        return {};
    }

    const QVariant& otherValue() const { return m_other; }

    friend bool operator==(const SettingValue& a, const SettingValue& b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        switch (a.m_kind) {
        case Kind::Empty: return true;
        case Kind::Int16:
        case Kind::Int32: return a.m_int == b.m_int;
        case Kind::String: return a.m_text == b.m_text;
        case Kind::Other: return a.m_other == b.m_other;
        }
        return false;
    }

private:
    Kind m_kind = Kind::Empty;
    qint32 m_int = 0;
    QString m_text;
    QVariant m_other;
};
