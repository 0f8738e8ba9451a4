#include "addressbook/vcardreader.h"

#include "platform/text/cp1252.h"

#include <QDate>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; });
}

struct PhysicalLine
{
    QByteArrayView text;
    qsizetype number = 0;
};

/** The file's lines: CR LF, LF or a lone CR ends one. */
QList<PhysicalLine> physicalLines(QByteArrayView bytes)
{
    QList<PhysicalLine> lines;
    qsizetype start = 0;
    qsizetype number = 1;
    const qsizetype size = bytes.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        lines.append({bytes.sliced(start, end - start), number++});
        if (end < size)
            end += bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n' ? 2 : 1;
        start = end;
    }
    return lines;
}

/** Where the value starts: the first ":" outside double quotes (4.0 quotes parameter values); -1 for none. */
qsizetype valueColon(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

/** The head's name and parameters, split at ";" outside double quotes. */
QList<QByteArrayView> headParts(QByteArrayView head)
{
    QList<QByteArrayView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == '"') {
            quoted = !quoted;
        } else if (head[i] == ';' && !quoted) {
            parts.append(head.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(head.sliced(start));
    return parts;
}

QByteArray unquoted(QByteArrayView v)
{
    const QByteArrayView t = v.trimmed();
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        return t.sliced(1, t.size() - 2).toByteArray();
    return t.toByteArray();
}

struct Property
{
    QByteArray name;        ///< upper case, without its group ("item1.")
    QSet<QByteArray> types; ///< lower case: TYPE values and the bare parameters of 2.1
    QByteArray encoding;    ///< upper case: QUOTED-PRINTABLE, BASE64, B, 8BIT or empty
    QByteArray charset;
    bool pref = false;
    QByteArray value; ///< as in the file, lines joined
    qsizetype line = 0;

    bool quotedPrintable() const { return encoding == "QUOTED-PRINTABLE"; }
    bool binary() const { return encoding == "BASE64" || encoding == "B"; }
};

std::optional<Property> parseProperty(QByteArrayView line, qsizetype number)
{
    const qsizetype colon = valueColon(line);
    if (colon <= 0)
        return std::nullopt;
    const QList<QByteArrayView> parts = headParts(line.first(colon));
    Property p;
    p.line = number;
    p.name = parts[0].trimmed().toByteArray().toUpper();
    if (const qsizetype dot = p.name.lastIndexOf('.'); dot >= 0)
        p.name = p.name.mid(dot + 1);
    if (p.name.isEmpty())
        return std::nullopt;
    for (qsizetype k = 1; k < parts.size(); ++k) {
        const QByteArrayView param = parts[k].trimmed();
        if (param.isEmpty())
            continue;
        const qsizetype eq = param.indexOf('=');
        QByteArray key = eq < 0 ? QByteArray("TYPE") : param.first(eq).trimmed().toByteArray().toUpper();
        const QByteArray value = unquoted(eq < 0 ? param : param.sliced(eq + 1));
        if (eq < 0) {
            // 2.1 names its encoding bare, as it names its types.
            const QByteArray upper = value.toUpper();
            if (upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT") {
                p.encoding = upper;
                continue;
            }
        }
        if (key == "ENCODING") {
            p.encoding = value.toUpper();
        } else if (key == "CHARSET") {
            p.charset = value;
        } else if (key == "PREF") {
            p.pref = true;
        } else if (key == "TYPE") {
            for (const QByteArray& t : value.split(',')) {
                const QByteArray type = unquoted(t).toLower();
                if (type == "pref")
                    p.pref = true;
                else if (!type.isEmpty())
                    p.types.insert(type);
            }
        }
    }
    p.value = line.sliced(colon + 1).toByteArray();
    return p;
}

QByteArray encodingOf(QByteArrayView line)
{
    const auto p = parseProperty(line, 0);
    return p ? p->encoding : QByteArray();
}

bool isBoundary(QByteArrayView line, QByteArrayView what)
{
    return line.trimmed().compare(what, Qt::CaseInsensitive) == 0;
}

bool isBegin(QByteArrayView line) { return isBoundary(line, "BEGIN:VCARD"); }
bool isEnd(QByteArrayView line) { return isBoundary(line, "END:VCARD"); }

/** A line of base64 data that a 2.1 writer did not indent. */
bool isBase64Line(QByteArrayView line)
{
    const QByteArrayView t = line.trimmed();
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
               || c == '=';
    });
}

struct LogicalLine
{
    QByteArray text;
    qsizetype number = 0;
};

/**
 * Joins what belongs to one property: a line that starts with a blank or TAB continues the one before
 * (folding; the blank goes), a quoted-printable value that ends in "=" goes on in the next line (a soft
 * line break; the "=" goes), and 2.1's base64 data runs on until a blank line.
 */
QList<LogicalLine> logicalLines(const QList<PhysicalLine>& lines)
{
    QList<LogicalLine> out;
    qsizetype i = 0;
    while (i < lines.size()) {
        LogicalLine l{lines[i].text.toByteArray(), lines[i].number};
        ++i;
        // The head's ":" is looked for once over the joined text, on from where the last look stopped:
        // a quote that never closes would otherwise have every folded line search the whole head again.
        qsizetype scanned = 0;
        bool quoted = false;
        auto headEnds = [&l, &scanned, &quoted] {
            for (; scanned < l.text.size(); ++scanned) {
                if (l.text[scanned] == '"')
                    quoted = !quoted;
                else if (l.text[scanned] == ':' && !quoted)
                    return true;
            }
            return false;
        };
        bool headSeen = headEnds();
        QByteArray encoding = headSeen ? encodingOf(l.text) : QByteArray();
        while (i < lines.size()) {
            const QByteArrayView next = lines[i].text;
            if (encoding == "QUOTED-PRINTABLE" && l.text.endsWith('=') && !isBegin(next) && !isEnd(next)) {
                l.text.chop(1);
                l.text += next;
            } else if (!next.isEmpty() && (next[0] == ' ' || next[0] == '\t')) {
                l.text += next.sliced(1);
            } else if ((encoding == "BASE64" || encoding == "B") && isBase64Line(next)) {
                l.text += next.trimmed();
            } else {
                break;
            }
            ++i;
            // A folded head: its parameters are known once its ":" is.
            if (!headSeen && headEnds()) {
                headSeen = true;
                encoding = encodingOf(l.text);
            }
        }
        out.append(std::move(l));
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/** Quoted-printable to bytes; an "=" not followed by two hex digits stands for itself. */
QByteArray qpDecode(QByteArrayView v)
{
    QByteArray out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == '=' && i + 2 < v.size()) {
            const int hi = hexDigit(v[i + 1]);
            const int lo = hexDigit(v[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

/** Bytes in a named character set; nothing when the set is unknown or the bytes are not valid in it. */
std::optional<QString> decodeIn(const QByteArray& charset, QByteArrayView bytes)
{
    const QByteArray name = charset.toLower();
    if (name == "utf-8" || name == "utf8")
        return Cp1252::strictUtf8(bytes);
    // Files that say Latin-1 hold the code page's symbols in 80 to 9F just the same.
    if (name == "windows-1252" || name == "cp1252" || name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1"
        || name == "us-ascii" || name == "ascii")
        return Cp1252::decode(bytes);
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

/**
 * How a card's values without a CHARSET read. A file may hold cards of several programs, so each card
 * goes by its own: a CHARSET it names elsewhere shows what it is (an older export of ours labelled only its
 * quoted-printable lines); else its first such value beyond ASCII decides, as in a text file without a
 * byte-order mark.
 */
struct UnlabelledRule
{
    QByteArray declared; ///< the first CHARSET named in the card
    bool utf8 = true;    ///< without one: the card's first unlabelled value beyond ASCII is valid UTF-8
};

UnlabelledRule unlabelledRule(const QList<Property>& props);

/** A card's properties as text, with the file's encoding and the card's own rule. */
class ValueReader
{
public:
    ValueReader(bool utf8File, VCardFile& out)
        : m_utf8File(utf8File)
        , m_out(out)
    {}

    /** The card whose values are read next. */
    void startCard(const QList<Property>& props) { m_rule = unlabelledRule(props); }

    /** The value as text, before unescaping; binary values give nothing. */
    QString text(const Property& p)
    {
        if (p.binary())
            return {};
        const bool qp = p.quotedPrintable();
        const QByteArray raw = qp ? qpDecode(p.value) : p.value;
        if (m_utf8File && !qp)
            return Cp1252::strictUtf8(raw).value_or(Cp1252::decode(raw));
        // A declared character set wins.
        if (!p.charset.isEmpty())
            if (auto t = decodeIn(p.charset, raw))
                return *t;
        if (isAscii(raw))
            return QString::fromLatin1(raw);
        if (!m_rule.declared.isEmpty() && p.charset.isEmpty())
            if (auto t = decodeIn(m_rule.declared, raw))
                return *t;
        auto utf8 = Cp1252::strictUtf8(raw);
        if (m_rule.declared.isEmpty() && !m_rule.utf8) {
            if (utf8)
                note(m_out.utf8LikeLines, p.line);
            return Cp1252::decode(raw);
        }
        if (utf8) {
            m_out.utf8Lines = true;
            return *utf8;
        }
        note(m_out.ansiLines, p.line);
        return Cp1252::decode(raw);
    }

private:
    static void note(QList<qsizetype>& lines, qsizetype line)
    {
        if (lines.isEmpty() || lines.back() != line)
            lines.append(line);
    }

    bool m_utf8File;
    UnlabelledRule m_rule;
    VCardFile& m_out;
};

UnlabelledRule unlabelledRule(const QList<Property>& props)
{
    UnlabelledRule rule;
    bool decided = false;
    for (const Property& p : props) {
        if (p.binary())
            continue;
        if (!p.charset.isEmpty()) {
            if (rule.declared.isEmpty() && decodeIn(p.charset, ""))
                rule.declared = p.charset;
            continue;
        }
        const QByteArray raw = p.quotedPrintable() ? qpDecode(p.value) : p.value;
        if (!decided && !isAscii(raw)) {
            rule.utf8 = Cp1252::strictUtf8(raw).has_value();
            decided = true;
        }
    }
    return rule;
}

/** 3.0 and 4.0 escape "\\", ",", ";" and line breaks (RFC 6350 3.4); 2.1 only ";" and "\\" inside compound values. */
QString unescaped(QStringView v, bool v21)
{
    if (v21)
        return v.toString();
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar c = v[++i];
        if (c == u'n' || c == u'N')
            out += u"\r\n"_s;
        else if (c == u'\\' || c == u',' || c == u';' || c == u':')
            out += c;
        else
            out += QStringView(v.sliced(i - 1, 2));
    }
    return out;
}

/** The parts of a compound value (N, ADR, ORG) split at every ";" that no backslash escapes. */
QStringList components(QStringView v, bool v21)
{
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'\\' && i + 1 < v.size()) {
            if (v21 && (v[i + 1] == u';' || v[i + 1] == u'\\')) {
                part += v[i + 1];
            } else {
                part += v[i];
                part += v[i + 1];
            }
            ++i;
        } else if (v[i] == u';') {
            parts << part;
            part.clear();
        } else {
            part += v[i];
        }
    }
    parts << part;
    for (QString& p : parts)
        p = unescaped(p, v21);
    return parts;
}

/** A vCard date ("19850412", "1985-04-12", "1985-04-12T10:00:00Z", "--0412") as the cards hold birthdays. */
QString birthdayText(const QString& value)
{
    const QString v = value.trimmed();
    // Our own export writes this where a card has no date.
    if (v.isEmpty() || v == u"19000000")
        return {};
    QString date = v.left(v.indexOf(u'T') < 0 ? v.size() : v.indexOf(u'T'));
    date.remove(u'-');
    if (v.startsWith(u"--") && date.size() == 4) {
        const QDate d(2000, date.left(2).toInt(), date.mid(2).toInt());
        if (d.isValid())
            return d.toString(u"dd.MM."_s);
    }
    if (date.size() == 8) {
        const QDate d = QDate::fromString(date, u"yyyyMMdd"_s);
        if (d.isValid())
            return d.toString(u"dd.MM.yyyy"_s);
    }
    return v;
}

/** Fills one record from a card's properties. */
class CardBuilder
{
public:
    CardBuilder(const QList<Property>& props, ValueReader& values, bool v21)
        : m_props(props)
        , m_values(values)
        , m_v21(v21)
    {}

    VCardCard build()
    {
        for (const Property& p : m_props)
            take(p);
        placeEmails();
        placeAddress();
        AddrRecord& r = m_card.record;
        if (!m_birthdayFixed)
            r[AddrField::Birthday] = m_birthday;
        if (r[AddrField::DisplayName].isEmpty())
            r[AddrField::DisplayName] = fallbackName();
        if (!m_extra.isEmpty()) {
            // Numbers and addresses the record has no field left for stay with the card, in its notes.
            QString& notes = r[AddrField::Notes];
            notes += (notes.isEmpty() ? QString() : u"\r\n"_s) + m_extra.join(u"\r\n"_s);
        }
        return m_card;
    }

private:
    QString text(const Property& p) { return unescaped(m_values.text(p), m_v21 || !isText(p)); }
    QStringList parts(const Property& p) { return components(m_values.text(p), m_v21); }
    /** Values that are no text in 3.0 and 4.0 keep their backslashes, as a URI or date holds them. */
    static bool isText(const Property& p) { return p.name != "BDAY"; }

    void setOnce(int field, const QString& value)
    {
        if (m_card.record[field].isEmpty())
            m_card.record[field] = value;
    }

    void take(const Property& p)
    {
        AddrRecord& r = m_card.record;
        const QByteArray& n = p.name;
        if (n == "FN") {
            setOnce(AddrField::DisplayName, text(p));
        } else if (n == "N") {
            const QStringList c = parts(p);
            m_nameParts = c;
            const int fields[] = {AddrField::LastName, AddrField::FirstName, AddrField::MiddleName,
                                  AddrField::Salutation};
            for (int k = 0; k < 4; ++k)
                setOnce(fields[k], c.value(k));
        } else if (n == "ORG") {
            QStringList c = parts(p);
            c.removeAll(QString());
            setOnce(AddrField::Company, c.join(u", "_s));
        } else if (n == "TITLE") {
            setOnce(AddrField::Title, text(p));
        } else if (n == "TEL") {
            placePhone(p, text(p));
        } else if (n == "EMAIL") {
            if (const QString v = text(p).trimmed(); !v.isEmpty())
                m_emails.append({v, p.pref});
        } else if (n == "URL") {
            const QString v = text(p).trimmed();
            if (v.isEmpty())
                return;
            if (r[AddrField::WebSite].isEmpty())
                r[AddrField::WebSite] = v;
            else
                m_extra << u"Web: "_s + v;
        } else if (n == "ADR") {
            const QStringList c = parts(p);
            if (std::any_of(c.begin(), c.end(), [](const QString& s) { return !s.trimmed().isEmpty(); }))
                m_addresses.append({c, p.pref, p.types.contains("work"), typeList(p)});
        } else if (n == "BDAY") {
            if (m_birthday.isEmpty())
                m_birthday = birthdayText(text(p));
        } else if (n == "NOTE") {
            const QString v = text(p);
            QString& notes = r[AddrField::Notes];
            if (!v.isEmpty())
                notes += (notes.isEmpty() ? QString() : u"\r\n"_s) + v;
        } else if (n == "X-DORVAN-VOICEBOX") {
            r[AddrField::VoiceBox] = text(p);
        } else if (n == "X-DORVAN-CATEGORY") {
            bool ok = false;
            const qint32 category = text(p).trimmed().toInt(&ok);
            if (ok)
                r[AddrField::Category] = FlagsToBitString(category);
        } else if (n == "X-DORVAN-2EMAIL") {
            m_secondEmail = text(p).trimmed();
        } else if (n == "X-DORVAN-DEFAULTADDR") {
            bool ok = false;
            const qint32 address = text(p).trimmed().toInt(&ok);
            if (ok)
                m_card.defaultAddress = address;
        } else if (n == "X-DORVAN-PDACATEGORY") {
            r[AddrField::PDACategory] = text(p).trimmed();
        } else if (n == "X-DORVAN-BDAY") {
            // Our own export keeps the birthday as the card holds it; that text wins over BDAY.
            r[AddrField::Birthday] = text(p);
            m_birthdayFixed = true;
        }
    }

    static QString typeList(const Property& p)
    {
        QStringList types;
        for (const QByteArray& t : p.types)
            if (t != "voice" && t != "internet")
                types << QString::fromLatin1(t);
        types.sort();
        return types.join(u", "_s);
    }

    void placePhone(const Property& p, const QString& rawValue)
    {
        QString value = rawValue.trimmed();
        // 4.0 may give the number as a URI.
        if (value.startsWith(u"tel:"_s, Qt::CaseInsensitive))
            value = value.mid(4);
        if (value.isEmpty())
            return;
        const auto& t = p.types;
        QList<int> order;
        if (t.contains("fax"))
            order = t.contains("home") ? QList<int>{AddrField::Fax2, AddrField::Fax}
                                       : QList<int>{AddrField::Fax, AddrField::Fax2};
        else if (t.contains("pager"))
            order = {AddrField::SMS};
        else if (t.contains("cell") || t.contains("mobile") || t.contains("iphone"))
            order = {AddrField::PhoneMobile};
        else if (t.contains("home"))
            order = {AddrField::PhonePrivate};
        else if (t.contains("work"))
            order = {AddrField::PhoneBusiness};
        else
            order = {AddrField::PhoneBusiness, AddrField::PhonePrivate, AddrField::PhoneMobile};
        AddrRecord& r = m_card.record;
        for (int field : order)
            if (r[field].isEmpty()) {
                r[field] = value;
                return;
            }
        const QString types = typeList(p);
        m_extra << (types.isEmpty() ? u"Telefon: "_s : u"Telefon (%1): "_s.arg(types)) + value;
    }

    void placeEmails()
    {
        AddrRecord& r = m_card.record;
        // The preferred address first, the others in file order.
        std::stable_sort(m_emails.begin(), m_emails.end(),
                         [](const auto& a, const auto& b) { return a.second && !b.second; });
        if (!m_secondEmail.isEmpty())
            r[AddrField::EMail2] = m_secondEmail;
        for (const auto& [address, pref] : m_emails) {
            if (r[AddrField::EMail].isEmpty())
                r[AddrField::EMail] = address;
            else if (r[AddrField::EMail2].isEmpty())
                r[AddrField::EMail2] = address;
            else
                m_extra << u"E-Mail: "_s + address;
        }
    }

    struct Address
    {
        QStringList parts; ///< post office box; extended; street; locality; region; postal code; country
        bool pref = false;
        bool work = false;
        QString types;
    };

    void placeAddress()
    {
        if (m_addresses.isEmpty())
            return;
        // The preferred one, else the business one, else the first, goes into the fields.
        qsizetype chosen = 0;
        for (qsizetype i = 0; i < m_addresses.size(); ++i)
            if (m_addresses[i].pref) {
                chosen = i;
                break;
            }
        if (!m_addresses[chosen].pref)
            for (qsizetype i = 0; i < m_addresses.size(); ++i)
                if (m_addresses[i].work) {
                    chosen = i;
                    break;
                }
        AddrRecord& r = m_card.record;
        for (qsizetype i = 0; i < m_addresses.size(); ++i) {
            const QStringList& a = m_addresses[i].parts;
            QStringList street{a.value(2), a.value(1), a.value(0)};
            street.removeAll(QString());
            if (i == chosen) {
                r[AddrField::Street] = street.join(u", "_s);
                r[AddrField::City] = a.value(3);
                r[AddrField::State] = a.value(4);
                r[AddrField::ZipCode] = a.value(5);
                r[AddrField::Country] = a.value(6);
                continue;
            }
            QStringList line{street.join(u", "_s), QString(a.value(5) + u' ' + a.value(3)).trimmed(), a.value(4),
                             a.value(6)};
            line.removeAll(QString());
            const QString& types = m_addresses[i].types;
            m_extra << (types.isEmpty() ? u"Adresse: "_s : u"Adresse (%1): "_s.arg(types)) + line.join(u", "_s);
        }
    }

    QString fallbackName() const
    {
        const AddrRecord& r = m_card.record;
        const QString name = QString(r[AddrField::FirstName] + u' ' + r[AddrField::LastName]).trimmed();
        if (!name.isEmpty())
            return name;
        if (!r[AddrField::Company].isEmpty())
            return r[AddrField::Company];
        return r[AddrField::EMail];
    }

    const QList<Property>& m_props;
    ValueReader& m_values;
    bool m_v21;
    VCardCard m_card;
    QStringList m_nameParts;
    QList<std::pair<QString, bool>> m_emails;
    QString m_secondEmail;
    QList<Address> m_addresses;
    QString m_birthday;
    bool m_birthdayFixed = false;
    QStringList m_extra;
};

/** The name a card goes by in the log: its FN, else the name N gives. */
QString cardName(const QList<Property>& props, ValueReader& values)
{
    QString name;
    for (const Property& p : props)
        if (p.name == "FN") {
            name = unescaped(values.text(p), false).trimmed();
            break;
        }
    if (name.isEmpty())
        for (const Property& p : props)
            if (p.name == "N") {
                const QStringList parts = components(values.text(p), false);
                name = QString(parts.value(1) + u' ' + parts.value(0)).trimmed();
                break;
            }
    return name.left(60);
}

} // namespace

VCardFile ReadVCardFile(QByteArrayView bytes, bool utf8)
{
    VCardFile out;
    const QList<LogicalLine> lines = logicalLines(physicalLines(bytes));
    ValueReader values(utf8, out);

    bool inside = false;
    int number = 0;
    qsizetype beginLine = 0;
    QList<Property> props;
    QString fault;
    int agentDepth = 0;

    auto skip = [&](const QString& reason) {
        values.startCard(props);
        out.skipped.append({number, beginLine, cardName(props, values), reason});
    };
    auto finish = [&] {
        if (!fault.isEmpty()) {
            skip(fault);
            return;
        }
        QString version;
        for (const Property& p : props)
            if (p.name == "VERSION") {
                version = QString::fromLatin1(p.value).trimmed();
                break;
            }
        // A card without VERSION is read by the rules of the oldest, which escape least.
        if (!version.isEmpty() && version != u"2.1" && version != u"3.0" && version != u"4.0") {
            skip(u"Version %1 wird nicht gelesen"_s.arg(version.left(20)));
            return;
        }
        values.startCard(props);
        CardBuilder builder(props, values, version.isEmpty() || version == u"2.1");
        out.cards.append(builder.build());
    };

    for (const LogicalLine& l : lines) {
        if (l.text.trimmed().isEmpty())
            continue;
        if (agentDepth > 0) {
            // A 2.1 AGENT holds a whole card of its own: passed over, with any it holds in turn.
            if (isBegin(l.text))
                ++agentDepth;
            else if (isEnd(l.text))
                --agentDepth;
            continue;
        }
        if (!inside) {
            if (isBegin(l.text)) {
                inside = true;
                ++number;
                beginLine = l.number;
                props.clear();
                fault.clear();
            } else {
                out.strayLines.append(l.number);
            }
            continue;
        }
        if (isBegin(l.text)) {
            if (!props.isEmpty() && props.back().name == "AGENT" && props.back().value.trimmed().isEmpty()) {
                agentDepth = 1;
                continue;
            }
            skip(u"END:VCARD fehlt"_s);
            ++number;
            beginLine = l.number;
            props.clear();
            fault.clear();
            continue;
        }
        if (isEnd(l.text)) {
            finish();
            inside = false;
            continue;
        }
        if (auto p = parseProperty(l.text, l.number)) {
            props.append(std::move(*p));
        } else if (fault.isEmpty()) {
            fault = u"Zeile %1 ist keine vCard-Zeile"_s.arg(l.number);
        }
    }
    if (inside)
        skip(u"END:VCARD fehlt"_s);
    return out;
}

QString VCardSkippedName(const VCardSkipped& card)
{
    QString text = u"vCard %1 (Zeile %2"_s.arg(card.number).arg(card.line);
    if (!card.name.isEmpty())
        text += u", „"_s + card.name + u"“"_s;
    return text + u')';
}
