#include "common/tablesort.h"

#include "common/pathtext.h"
#include "platform/text/vbformat.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MsecsPerDay = 86'400'000;

// Keys saturate: a date or day count far out of range still sorts to the end
// instead of wrapping around to the other one.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

// Dates compare as local wall-clock values, as the stored dates carry no zone.
qint64 wallClockMsecs(const QDate& date, const QTime& time)
{
    qint64 day = 0;
    if (__builtin_mul_overflow(date.toJulianDay(), MsecsPerDay, &day))
        day = date.toJulianDay() > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return saturatingAdd(day, time.isValid() ? time.msecsSinceStartOfDay() : 0);
}

const qint64 EmptyDate = wallClockMsecs(QDate(1899, 12, 30), QTime(0, 0));

// "1.234.567", "1,5", "1.234 KB", "1,177 MB": German separators, optional 1024-based unit.
std::optional<double> germanNumber(QString text, std::optional<qint64>* exact = nullptr)
{
    text = text.trimmed();
    double unit = 1;
    static const std::pair<QStringView, double> units[] = {
        {u"KB", 1024.0}, {u"MB", 1024.0 * 1024.0}, {u"GB", 1024.0 * 1024.0 * 1024.0}};
    for (const auto& [suffix, factor] : units) {
        if (text.endsWith(suffix, Qt::CaseInsensitive)) {
            text = text.chopped(suffix.size()).trimmed();
            unit = factor;
            break;
        }
    }
    if (text.isEmpty())
        return std::nullopt;
    text.remove(u'.');
    if (exact && unit == 1 && !text.contains(u',')) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (ok) {
            *exact = v;
            return static_cast<double>(v);
        }
    }
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || std::isnan(v))
        return std::nullopt;
    return v * unit;
}

qint64 roundToWhole(double v)
{
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return std::llrint(v);
}

} // namespace

SortKey MakeSortKey(const QVariant& value, SortKeyKind kind)
{
    SortKey key;
    const bool empty = !value.isValid() || value.isNull();
    switch (kind) {
    case SortKeyKind::Text: key = TextSortKey(VariantText(value)); break;
    case SortKeyKind::Date:
        key.whole = EmptyDate;
        if (empty)
            break;
        switch (value.typeId()) {
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            // A local time that summer time skips is invalid to Qt but keeps its wall clock.
            key.converted = dt.date().isValid() && dt.time().isValid();
            if (key.converted)
                key.whole = wallClockMsecs(dt.date(), dt.time());
            break;
        }
        case QMetaType::QDate:
            key.converted = value.toDate().isValid();
            if (key.converted)
                key.whole = wallClockMsecs(value.toDate(), QTime(0, 0));
            break;
        case QMetaType::QString:
            if (const auto dt = Vb::CDate(value.toString().trimmed()))
                key.whole = wallClockMsecs(dt->date(), dt->time());
            else
                key.converted = false;
            break;
        default: {
            // A number is a day count from 30.12.1899, as date values are stored.
            bool ok = false;
            const double days = value.toDouble(&ok);
            key.converted = ok && std::isfinite(days);
            if (key.converted)
                key.whole = saturatingAdd(EmptyDate, roundToWhole(days * MsecsPerDay));
            break;
        }
        }
        break;
    case SortKeyKind::Double:
    case SortKeyKind::Int64: {
        if (empty)
            break;
        std::optional<double> number;
        std::optional<qint64> exact;
        switch (value.typeId()) {
        case QMetaType::QString: number = germanNumber(value.toString(), &exact); break;
        case QMetaType::Bool: number = value.toBool() ? -1.0 : 0.0; break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            exact = value.toLongLong();
            number = static_cast<double>(*exact);
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            if (dt.date().isValid() && dt.time().isValid())
                number = (double(wallClockMsecs(dt.date(), dt.time())) - double(EmptyDate)) / MsecsPerDay;
            break;
        }
        default: {
            bool ok = false;
            const double v = value.toDouble(&ok);
            if (ok && !std::isnan(v))
                number = v;
            break;
        }
        }
        key.converted = number.has_value();
        key.real = number.value_or(0);
        key.whole = exact ? *exact : roundToWhole(key.real);
        break;
    }
    }
    return key;
}

SortKey TextSortKey(const QString& text)
{
    SortKey key;
    // Lower-casing an ASCII text changes only its capitals, one unit each: such a text is kept as
    // it is and folded while compared, which spares a copy per row.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    key.text = ascii ? text : text.toLower();
    key.foldAscii = ascii;
    return key;
}

namespace {

/** Unit p of a text key as its lower-cased text has it. */
char16_t keyUnit(const SortKey& k, qsizetype p)
{
    const char16_t c = k.text.at(p).unicode();
    return k.foldAscii && c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

int compareTexts(const SortKey& a, const SortKey& b)
{
    if (!a.foldAscii && !b.foldAscii)
        return QString::compare(a.text, b.text, Qt::CaseSensitive);
    const qsizetype n = std::min(a.text.size(), b.text.size());
    for (qsizetype p = 0; p < n; ++p) {
        const char16_t x = keyUnit(a, p);
        const char16_t y = keyUnit(b, p);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.text.size() < b.text.size() ? -1 : (b.text.size() < a.text.size() ? 1 : 0);
}

int compareKeys(const SortKey& a, const SortKey& b, SortKeyKind kind)
{
    switch (kind) {
    case SortKeyKind::Text: return compareTexts(a, b);
    case SortKeyKind::Double: return a.real < b.real ? -1 : (b.real < a.real ? 1 : 0);
    case SortKeyKind::Date:
    case SortKeyKind::Int64: return a.whole < b.whole ? -1 : (b.whole < a.whole ? 1 : 0);
    }
    return 0;
}

qint32 floorDiv(qint32 a, qint32 b)
{
    qint32 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void sortEntry(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column,
               SortKeyKind kind, bool skipWithoutMiddleDate = false)
{
    if (!(first < last) || width <= 0)
        return;
    SortFlatTableRows(table, floorDiv(first, width), floorDiv(last, width), ascending, width, column, kind,
                      skipWithoutMiddleDate);
}

} // namespace

namespace {

/**
 * Texts compare as UTF-16 code units. Most compares of a block are decided by a few units after
 * what every key of the block begins with ("Re: ", an order number's prefix), so those units
 * are packed into one integer per key up front; equal integers fall back to the whole texts.
 */
struct TextHeads
{
    std::vector<quint64> head;

    explicit TextHeads(const std::vector<SortKey>& keys)
    {
        qsizetype common = keys.empty() ? 0 : keys.front().text.size();
        for (size_t i = 1; i < keys.size() && common > 0; ++i) {
            // Raw units first (one block compare): equal units are equal when folded too.
            const SortKey& k = keys[i];
            const qsizetype limit = std::min(common, k.text.size());
            const auto* a = reinterpret_cast<const char16_t*>(keys.front().text.constData());
            const auto* b = reinterpret_cast<const char16_t*>(k.text.constData());
            qsizetype n = std::mismatch(a, a + limit, b).first - a;
            while (n < limit && keyUnit(keys.front(), n) == keyUnit(k, n))
                ++n;
            common = n;
        }
        // Eight units of one byte each where every key's units there are below 256 (German text
        // folded to small letters, digits), else four of 16 bits: more units per integer, fewer ties.
        head.resize(keys.size());
        if (!pack(keys, common, 8, 8))
            pack(keys, common, 4, 16);
    }

    /** False when a unit does not fit `bits`; the heads are then incomplete. */
    bool pack(const std::vector<SortKey>& keys, qsizetype common, int units, int bits)
    {
        const char16_t limit = bits >= 16 ? 0xFFFF : char16_t((1u << bits) - 1);
        for (size_t i = 0; i < keys.size(); ++i) {
            const SortKey& k = keys[i];
            const auto* d = reinterpret_cast<const char16_t*>(k.text.constData());
            const qsizetype size = k.text.size();
            // Units past the end count as 0, below every unit: a shorter text sorts first, and a
            // text with real 0 units ties and is decided by the full compare.
            quint64 h = 0;
            for (qsizetype p = common; p < common + units; ++p) {
                char16_t c = 0;
                if (p < size) {
                    c = d[p];
                    if (k.foldAscii && c >= u'A' && c <= u'Z')
                        c = char16_t(c + (u'a' - u'A'));
                    if (c > limit)
                        return false;
                }
                h = (h << bits) | c;
            }
            head[i] = h;
        }
        return true;
    }
};

} // namespace

std::vector<qint32> SortKeyOrder(std::vector<SortKey> keys, bool ascending, SortKeyKind kind,
                                 bool skipWithoutMiddleDate)
{
    const qint32 n = qint32(keys.size());
    if (n < 2)
        return {};
    // A 64-bit image of each key that orders as the key does: the first units of a text after
    // what all texts share (ties then compare the texts), or a whole number (exact, no ties).
    std::vector<quint64> heads;
    bool exactHeads = false;
    switch (kind) {
    case SortKeyKind::Text: heads = TextHeads(keys).head; break;
    case SortKeyKind::Date:
    case SortKeyKind::Int64:
        heads.reserve(keys.size());
        for (const SortKey& k : keys)
            heads.push_back(quint64(k.whole) ^ (quint64(1) << 63));
        exactHeads = true;
        break;
    case SortKeyKind::Double: break;
    }
    // The exchanges move positions and heads only; the keys stay where they are, and the caller
    // moves its rows once at the end.
    std::vector<qint32> rowAt(size_t(n), 0);
    for (qint32 i = 0; i < n; ++i)
        rowAt[size_t(i)] = i;
    bool moved = false;
    auto swapRows = [&](qint32 a, qint32 b) {
        if (a == b)
            return;
        std::swap(rowAt[size_t(a)], rowAt[size_t(b)]);
        if (!heads.empty())
            std::swap(heads[size_t(a)], heads[size_t(b)]);
        moved = true;
    };
    // Position of a key relative to the pivot in sort order: <0 belongs before it.
    auto order = [&](qint32 a, const SortKey& pivot, quint64 pivotHead) {
        int c = 0;
        if (&keys[size_t(rowAt[size_t(a)])] == &pivot)
            return 0; // the pivot itself, met once per partition: no need to read its text
        if (!heads.empty() && (exactHeads || heads[size_t(a)] != pivotHead))
            c = heads[size_t(a)] < pivotHead ? -1 : (pivotHead < heads[size_t(a)] ? 1 : 0);
        else
            c = compareKeys(keys[size_t(rowAt[size_t(a)])], pivot, kind);
        return ascending ? c : -c;
    };

    // The two parts left by a partition are disjoint, so the order in which they are
    // sorted does not change the result; the smaller one goes first to bound the stack.
    std::vector<std::pair<qint32, qint32>> pending{{0, n - 1}};
    while (!pending.empty()) {
        auto [l, h] = pending.back();
        pending.pop_back();
        while (l < h) {
            const qint32 m = l + (h - l) / 2;
            const SortKey& pivot = keys[size_t(rowAt[size_t(m)])]; // stays put while its position moves
            if (skipWithoutMiddleDate && !pivot.converted)
                break;
            const quint64 pivotHead = heads.empty() ? 0 : heads[size_t(m)];
            qint32 i = l;
            qint32 j = h;
            do {
                // The bounds never bind for a consistent order; they keep a bad key from running off.
                while (i < h && order(i, pivot, pivotHead) < 0)
                    ++i;
                while (j > l && order(j, pivot, pivotHead) > 0)
                    --j;
                if (i <= j) {
                    swapRows(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            const bool leftLarger = (j - l) > (h - i);
            if (leftLarger) {
                if (l < j)
                    pending.emplace_back(l, j);
                l = i;
            } else {
                if (i < h)
                    pending.emplace_back(i, h);
                h = j;
            }
        }
    }
    if (!moved)
        return {};
    return rowAt;
}

void SortFlatTableRows(FlatTable& table, qint32 lo, qint32 hi, bool ascending, qint32 width, qint32 column,
                       SortKeyKind kind, bool skipWithoutMiddleDate)
{
    if (width <= 0 || column < 0 || column >= width || lo < 0 || lo >= hi)
        return;
    if (qint64(hi) >= table.size() / width)
        return;

    const qsizetype w = width;
    std::vector<SortKey> keys;
    keys.reserve(size_t(hi - lo + 1));
    for (qint32 r = lo; r <= hi; ++r)
        keys.push_back(MakeSortKey(table.at(r * w + column), kind));
    const std::vector<qint32> order = SortKeyOrder(std::move(keys), ascending, kind, skipWithoutMiddleDate);
    if (order.empty())
        return;
    std::vector<QVariant> rows;
    rows.reserve(order.size() * size_t(w));
    QVariant* data = table.data();
    for (const qint32 from : order)
        for (qsizetype k = 0; k < w; ++k)
            rows.push_back(std::move(data[(lo + from) * w + k]));
    std::move(rows.begin(), rows.end(), data + qsizetype(lo) * w);
}

void SortIndexSubArchives(FlatTable& list, qint32 first, qint32 last, bool ascending)
{
    sortEntry(list, first, last, ascending, 2, 0, SortKeyKind::Text);
}

void SortFSViewByName(FlatTable& list, qint32 first, qint32 last, bool ascending)
{
    sortEntry(list, first, last, ascending, 4, 0, SortKeyKind::Text);
}

void SortFSViewByDate(FlatTable& list, qint32 first, qint32 last, bool ascending)
{
    sortEntry(list, first, last, ascending, 4, 1, SortKeyKind::Date);
}

void SortFSViewBySize(FlatTable& list, qint32 first, qint32 last, bool ascending)
{
    sortEntry(list, first, last, ascending, 4, 2, SortKeyKind::Int64);
}

namespace {
constexpr qint32 MoxRow = 8;

void sortPaneText(FlatTable& list, qint32 first, qint32 last, bool ascending, qint32 slot)
{
    sortEntry(list, first, last, ascending, MoxRow, slot, SortKeyKind::Text);
}

void sortPaneDate(FlatTable& list, qint32 first, qint32 last, bool ascending)
{
    sortEntry(list, first, last, ascending, MoxRow, 2, SortKeyKind::Date, true);
}
} // namespace

void SortLeftViewByName(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 0); }
void SortLeftViewByDate(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneDate(l, f, t, a); }
void SortLeftViewByFrom(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 4); }
void SortLeftViewByRecipient(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 5); }
void SortLeftViewByAttachmentList(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 6); }
void SortLeftViewByConditionValue(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 4); }
void SortLeftViewByRuleDestination(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 5); }
void SortLeftViewByRuleEnabled(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 6); }
void SortRightViewByName(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 0); }
void SortRightViewByDate(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneDate(l, f, t, a); }
void SortRightViewByFrom(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 4); }
void SortRightViewByRecipient(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 5); }
void SortRightViewByAttachmentList(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 6); }
void SortRightViewByConditionValue(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 4); }
void SortRightViewByRuleDestination(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 5); }
void SortRightViewByRuleEnabled(FlatTable& l, qint32 f, qint32 t, bool a) { sortPaneText(l, f, t, a, 6); }

void SortWorkTableByText(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column)
{
    sortEntry(table, first, last, ascending, width, column, SortKeyKind::Text);
}

void SortWorkTableByDate(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column)
{
    sortEntry(table, first, last, ascending, width, column, SortKeyKind::Date);
}

void SortWorkTableByNumber(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column)
{
    sortEntry(table, first, last, ascending, width, column, SortKeyKind::Double);
}

void SortACLTable(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column)
{
    sortEntry(table, first, last, ascending, width, column, SortKeyKind::Text);
}

void SortNameList(FlatTable& table, qint32 first, qint32 last, bool ascending, qint32 width, qint32 column)
{
    sortEntry(table, first, last, ascending, width, column, SortKeyKind::Text);
}

void ClearWorkTable(FlatTable& table) { table = FlatTable{QVariant()}; }
