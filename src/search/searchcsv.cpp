#include "search/searchcsv.h"

#include "platform/fs/fileiobase.h"
#include "platform/fs/fileread.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/safewriter.h"
#include "platform/text/cp1252.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>
#include <type_traits>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kHeader = u"\"Archiv\";\"Nr\";\"Betreff\";\"Absender\";\"Empfänger\";\"Datum\"\r\n"_s;

QString field(const QString& value)
{
    QString out(u'"');
    // A line break inside a subject would split the row for many readers: a blank instead.
    QString v = value;
    v.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
    out.append(v.replace(u'"', u"\"\""_s)).append(u'"');
    return out;
}

/** The time the list shows: the local one, else the wall clock the entry holds (the same date and time). */
QDateTime shownDate(const SearchHit& h)
{
    if (h.date.isValid() || h.wallSeconds == 0)
        return h.date;
    return QDateTime::fromSecsSinceEpoch(h.wallSeconds, Qt::UTC);
}

void twoDigits(char* to, int v)
{
    to[0] = char('0' + v / 10);
    to[1] = char('0' + v % 10);
}

/** "HH:mm" at to, as dateText writes the time. */
void timeText(char* to, int hour, int minute)
{
    twoDigits(to, hour);
    to[2] = ':';
    twoDigits(to + 3, minute);
}

/** The day of wall-clock seconds, counted from 1970 and down before it, and the seconds into it. */
std::pair<qint64, int> dayOf(qint64 seconds)
{
    const qint64 day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    return {day, int(seconds - day * 86400)};
}

/** A date and time of the years 1 to 9999 as "dd.MM.yyyy HH:mm" writes it, in ASCII, into out; its length. */
qsizetype civilText(int year, int month, int day, int hour, int minute, char (&out)[32])
{
    twoDigits(out, day);
    out[2] = '.';
    twoDigits(out + 3, month);
    out[5] = '.';
    twoDigits(out + 6, year / 100);
    twoDigits(out + 8, year % 100);
    out[10] = ' ';
    timeText(out + 11, hour, minute);
    return 16;
}

/** The date as "dd.MM.yyyy HH:mm" writes it, in ASCII, into out; its length, 0 for an invalid one. */
qsizetype dateText(const QDateTime& date, char (&out)[32])
{
    if (!date.isValid())
        return 0;
    const QDate d = date.date();
    const QTime t = date.time();
    if (d.year() < 1 || d.year() > 9999) {
        const QByteArray text = date.toString(u"dd.MM.yyyy HH:mm"_s).toLatin1().left(sizeof out);
        std::copy(text.begin(), text.end(), out);
        return text.size();
    }
    return civilText(d.year(), d.month(), d.day(), t.hour(), t.minute(), out);
}

/** The date of wall-clock seconds as dateText writes it for their UTC time, worked out in whole numbers. */
qsizetype wallDateText(qint64 seconds, char (&out)[32])
{
    // Days to the civil date of the proleptic Gregorian calendar, as QDate counts it.
    const auto [day, inDay] = dayOf(seconds);
    const qint64 shifted = day + 719468;
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const qint64 ofEra = shifted - era * 146097;
    const qint64 yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
    const qint64 dayOfYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int dayOfMonth = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Years before 1 (QDate has no year 0) and of five digits as QDateTime writes them.
    if (year < 1 || year > 9999)
        return dateText(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), out);
    return civilText(int(year), month, dayOfMonth, inDay / 3600, inDay / 60 % 60, out);
}

/**
 * The date the list shows (shownDate): the local time where one was made, else the wall clock the
 * entry holds (0: none), written as dateText writes it.
 */
qsizetype shownDateText(const QDateTime& date, qint64 wallSeconds, char (&out)[32])
{
    if (date.isValid() || wallSeconds == 0)
        return dateText(date, out);
    return wallDateText(wallSeconds, out);
}

/** True when every character of the texts has a Windows-1252 byte. */
bool fitsCodePage(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80 && !Cp1252::representable(c.unicode()))
            return false;
    return true;
}

/**
 * The rows written straight into bytes, each field as field() writes it: the list of a search that
 * finds the whole tree is written without a text of it in between.
 */
class CsvBytes
{
public:
    explicit CsvBytes(bool codePage, QByteArray out = {})
        : m_out(std::move(out))
        , m_codePage(codePage)
    {}

    void reserve(qsizetype n) { m_out.reserve(n); }
    void text(QStringView s)
    {
        if (m_codePage)
            m_out.append(Cp1252::encode(s));
        else
            m_out.append(s.toUtf8());
    }
    void ascii(QByteArrayView s) { m_out.append(s); }
    void field(QStringView v)
    {
        // Most fields are ASCII: written in one pass, a quote doubled, a break a blank.
        const qsizetype start = m_out.size();
        m_out.resize(start + 2 * v.size() + 2);
        char* const first = m_out.data() + start;
        char* to = first;
        if (!asciiField(to, v)) {
            m_out.resize(start);
            fieldBeyondAscii(v);
            return;
        }
        m_out.resize(start + (to - first));
    }
    /**
     * The row of a hit written in one pass where its texts are ASCII, as most are, with the bytes addRow
     * writes; false, with nothing written, where a text is not. Text is a QStringView or the UTF-8 of
     * the index's row (whose ASCII is the same characters).
     */
    template <typename Text>
    bool asciiRow(QStringView archivePath, qint32 number, Text subject, Text sender, Text recipients,
                  QByteArrayView date)
    {
        return asciiRowOf(archivePath, number, subject, sender, recipients, date);
    }
    /** asciiRow with the archive's field as fieldOf wrote it. */
    bool asciiRow(const QByteArray& archiveField, const SearchRow& r, QByteArrayView date)
    {
        return asciiRowOf(archiveField, r.number, r.subject, r.sender, r.recipients, date);
    }
    /** The field as asciiRow writes it, quotes and all; none where it is not ASCII. */
    static std::optional<QByteArray> fieldOf(QStringView v)
    {
        QByteArray out(2 * v.size() + 2, Qt::Uninitialized);
        char* to = out.data();
        if (!asciiField(to, v))
            return std::nullopt;
        out.truncate(to - out.data());
        return out;
    }
    bool asciiRow(const SearchHit& h)
    {
        char date[32];
        return asciiRow(h.archivePath, h.number, QStringView(h.subject), QStringView(h.sender),
                        QStringView(h.recipients), QByteArrayView(date, shownDateText(h.date, h.wallSeconds, date)));
    }
    QByteArray take() { return std::move(m_out); }

private:
    /** Path: a QStringView, or the bytes of its field written already (a QByteArray). */
    template <typename Path, typename Text>
    bool asciiRowOf(const Path& archivePath, qint32 number, Text subject, Text sender, Text recipients,
                    QByteArrayView date)
    {
        const qsizetype start = m_out.size();
        // Each character at most doubled; the quotes, separators, number and date within the rest.
        const qsizetype most =
            2 * (archivePath.size() + subject.size() + sender.size() + recipients.size()) + date.size() + 64;
        m_out.resize(start + most);
        char* const first = m_out.data() + start;
        char* to = first;
        const auto put = [&to](std::string_view s) { to = std::copy(s.begin(), s.end(), to); };
        if constexpr (std::is_same_v<Path, QByteArray>) {
            to = std::copy(archivePath.begin(), archivePath.end(), to);
        } else if (!asciiField(to, archivePath)) {
            m_out.resize(start);
            return false;
        }
        put(";\"");
        to = std::to_chars(to, to + 16, number).ptr;
        put("\";");
        if (!asciiField(to, subject) || !(put(";"), asciiField(to, sender))
            || !(put(";"), asciiField(to, recipients))) {
            m_out.resize(start);
            return false;
        }
        put(";\"");
        to = std::copy(date.begin(), date.end(), to);
        put("\"\r\n");
        m_out.resize(start + (to - first));
        return true;
    }
    static char16_t unit(QChar c) { return c.unicode(); }
    static char16_t unit(char c) { return char16_t(uchar(c)); }
    /** A field as field() writes it where it is ASCII; false where it is not, with what it wrote left. */
    template <typename Text>
    static bool asciiField(char*& to, Text v)
    {
        *to++ = '"';
        if constexpr (std::is_same_v<Text, QByteArrayView>) {
            // The usual field of the index's bytes has nothing to change: looked over whole, copied at once.
            unsigned char special = 0;
            for (const char c : v) {
                const auto b = static_cast<unsigned char>(c);
                special |= (b >= 0x80) | (b == '"') | (b == '\r') | (b == '\n');
            }
            if (!special) {
                to = std::copy(v.begin(), v.end(), to);
                *to++ = '"';
                return true;
            }
        }
        for (qsizetype i = 0; i < v.size(); ++i) {
            const char16_t c = unit(v[i]);
            if (c >= 0x80)
                return false;
            if (c == u'"') {
                *to++ = '"';
                *to++ = '"';
            } else if (c == u'\r' || c == u'\n') {
                *to++ = ' ';
                if (c == u'\r' && i + 1 < v.size() && unit(v[i + 1]) == u'\n')
                    ++i;
            } else {
                *to++ = char(c);
            }
        }
        *to++ = '"';
        return true;
    }

    void fieldBeyondAscii(QStringView v)
    {
        m_out.append('"');
        qsizetype from = 0;
        for (qsizetype i = 0; i < v.size(); ++i) {
            const char16_t c = v[i].unicode();
            if (c != u'"' && c != u'\r' && c != u'\n')
                continue;
            piece(v.sliced(from, i - from));
            if (c == u'"') {
                m_out.append("\"\"");
            } else {
                m_out.append(' ');
                if (c == u'\r' && i + 1 < v.size() && v[i + 1] == u'\n')
                    ++i;
            }
            from = i + 1;
        }
        piece(v.sliced(from));
        m_out.append('"');
    }
    void piece(QStringView s)
    {
        // ASCII, the usual text, goes over as it is.
        const qsizetype start = m_out.size();
        m_out.resize(start + s.size());
        char* to = m_out.data() + start;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c >= 0x80) {
                m_out.resize(start + i);
                text(s.sliced(i));
                return;
            }
            to[i] = char(c);
        }
    }

    QByteArray m_out;
    bool m_codePage;
};

} // namespace

QString searchResultsCsv(const QList<SearchHit>& hits)
{
    QString out = kHeader;
    for (const SearchHit& h : hits) {
        const QStringList fields{
            field(h.archivePath),
            field(QString::number(h.number)),
            field(h.subject),
            field(h.sender),
            field(h.recipients),
            field(shownDate(h).isValid() ? shownDate(h).toString(u"dd.MM.yyyy HH:mm"_s) : QString())};
        out.append(fields.join(u';')).append(u"\r\n"_s);
    }
    return out;
}

namespace {
void addRow(CsvBytes& out, const SearchHit& h)
{
    out.field(h.archivePath);
    out.ascii(";\"");
    char number[16];
    const auto written = std::to_chars(number, number + sizeof number, h.number);
    out.ascii(QByteArrayView(number, written.ptr - number));
    out.ascii("\";");
    out.field(h.subject);
    out.ascii(";");
    out.field(h.sender);
    out.ascii(";");
    out.field(h.recipients);
    out.ascii(";\"");
    char date[32];
    out.ascii(QByteArrayView(date, shownDateText(h.date, h.wallSeconds, date)));
    out.ascii("\"\r\n");
}

bool fitsCodePage(const SearchHit& h)
{
    return fitsCodePage(h.archivePath) && fitsCodePage(h.subject) && fitsCodePage(h.sender)
           && fitsCodePage(h.recipients);
}
} // namespace

QByteArray searchResultsCsvBytes(const QList<SearchHit>& hits)
{
    // Windows-1252 when it holds every text, as Cp1252::encodeKeeping decides for the whole list.
    bool codePage = true;
    qsizetype size = kHeader.size();
    for (const SearchHit& h : hits) {
        for (const QString* t : {&h.archivePath, &h.subject, &h.sender, &h.recipients}) {
            codePage = codePage && fitsCodePage(*t);
            size += t->size();
        }
        size += 48;
    }
    CsvBytes out(codePage);
    if (!codePage)
        out.ascii("\xEF\xBB\xBF");
    out.reserve(size + 3);
    out.text(kHeader);
    for (const SearchHit& h : hits)
        if (!out.asciiRow(h))
            addRow(out, h);
    return out.take();
}

namespace {
// What a stream writing its file holds before it writes: its memory is used again for the next piece.
constexpr qsizetype kPiece = qsizetype(1) << 20;
} // namespace

SearchCsvStream::SearchCsvStream() { clear(); }

SearchCsvStream::SearchCsvStream(int fd, const QString& path)
    : m_fd(fd)
    , m_path(path)
{
    clear();
}

void SearchCsvStream::clear()
{
    CsvBytes out(true);
    out.text(kHeader);
    m_out = out.take();
    m_codePage = true;
    m_count = 0;
    m_written = 0;
    m_pathOf.clear();
    m_pathField.reset();
    m_day = std::numeric_limits<qint64>::min();
}

namespace {
/** The row write() writes into out as a CsvBytes::asciiRow; false, out as it was, where it is not ASCII. */
template <typename Write>
bool appendAsciiRow(QByteArray& out, bool codePage, const Write& write)
{
    CsvBytes bytes(codePage, std::move(out));
    const bool written = write(bytes);
    out = bytes.take();
    return written;
}
} // namespace

void SearchCsvStream::add(const SearchHit& h)
{
    ++m_count;
    // An ASCII row has the same bytes in the code page and in UTF-8.
    if (!appendAsciiRow(m_out, m_codePage, [&](CsvBytes& bytes) { return bytes.asciiRow(h); })) {
        if (m_codePage && !fitsCodePage(h)) {
            // Every text so far had its byte in the code page: read back, they are the same texts.
            if (m_written > 0) {
                m_out.prepend(writtenBack());
                m_written = 0;
            }
            m_out = "\xEF\xBB\xBF" + Cp1252::decode(m_out).toUtf8();
            m_codePage = false;
        }
        CsvBytes out(m_codePage, std::move(m_out));
        addRow(out, h);
        m_out = out.take();
    }
    spill(false);
}

void SearchCsvStream::add(const SearchRow& row)
{
    // Rows mostly come archive by archive, and day by day: the archive's field and the day's date
    // are written once for the rows that share them.
    if (row.archivePath != m_pathOf || !m_pathField) {
        m_pathOf = row.archivePath;
        m_pathField = CsvBytes::fieldOf(row.archivePath);
    }
    char date[32];
    const QByteArrayView shown(date, dateOf(row.wallSeconds, date));
    if (m_pathField && appendAsciiRow(m_out, m_codePage, [&](CsvBytes& bytes) {
            return bytes.asciiRow(*m_pathField, row, shown);
        })) {
        ++m_count;
        spill(false);
    } else {
        add(row.hit());
    }
}

qsizetype SearchCsvStream::dateOf(qint64 seconds, char (&out)[32])
{
    // The years 1 to 9999, which civilText writes; others as shownDateText writes them.
    constexpr qint64 kFirst = -62135596800, kLast = 253402300799;
    if (seconds == 0 || seconds < kFirst || seconds > kLast)
        return shownDateText({}, seconds, out);
    const auto [day, inDay] = dayOf(seconds);
    if (day != m_day) {
        const qsizetype n = wallDateText(seconds, out);
        std::copy(out, out + m_dayText.size(), m_dayText.begin());
        m_day = day;
        return n;
    }
    std::copy(m_dayText.begin(), m_dayText.end(), out);
    timeText(out + 11, inDay / 3600, inDay / 60 % 60);
    return 16;
}

void SearchCsvStream::spill(bool all)
{
    if (m_fd < 0 || (!all && m_out.size() < kPiece))
        return;
    if (!m_failed) {
        if (auto r = FileIo::writeFully(m_fd, m_out.constData(), m_out.size(), m_written, m_path); r)
            m_written += m_out.size();
        else
            m_failed = r.error();
    }
    m_out.truncate(0); // keeps its memory
}

QByteArray SearchCsvStream::writtenBack()
{
    if (m_failed)
        return {};
    auto back = FileIo::readOpenedHead(m_fd, m_written, m_path);
    if (!back) {
        m_failed = back.error();
        return {};
    }
    return std::move(*back);
}

DvResult<void> SearchCsvStream::finish()
{
    spill(true);
    // A list begun again, or gone over into UTF-8, may end short of what was written before.
    if (!m_failed && ::ftruncate(m_fd, m_written) != 0)
        m_failed = FileIo::writeFailure(m_path, errno);
    if (m_failed)
        return std::unexpected(*m_failed);
    return {};
}

QByteArray SearchCsvStream::take()
{
    QByteArray out = std::move(m_out);
    clear();
    return out;
}

DvResult<void> writeSearchResultsCsvWith(const QString& file,
                                         const std::function<DvResult<void>(SearchCsvStream&)>& fill, bool durable)
{
    FileIo::AtomicWrite how;
    how.durable = durable;
    how.readable = true;
    return FileIo::writeAtomicWith(
        file,
        [&](int fd) -> DvResult<void> {
            SearchCsvStream rows(fd, file);
            if (auto r = fill(rows); !r)
                return r;
            return rows.finish();
        },
        how);
}

DvResult<void> writeSearchResultsCsvBytes(const QString& file, const QByteArray& bytes, bool durable)
{
    return FileIo::writeAtomic(file, bytes, 0644, {}, {}, durable);
}

DvResult<void> writeSearchResultsCsv(const QString& file, const QList<SearchHit>& hits, bool durable)
{
    return writeSearchResultsCsvBytes(file, searchResultsCsvBytes(hits), durable);
}
