#include "common/tablesort.h"

#include "qstring_print.h"
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Rows of two: the key and a tag that must travel with it.
FlatTable keyedRows(const QList<QVariant>& keys)
{
    FlatTable t;
    for (qsizetype r = 0; r < keys.size(); ++r)
        t << keys[r] << QVariant(int(r));
    return t;
}

QStringList column(const FlatTable& t, qint32 width, qint32 slot)
{
    QStringList out;
    for (qsizetype e = slot; e < t.size(); e += width)
        out << t[e].toString();
    return out;
}

QList<int> tags(const FlatTable& t)
{
    QList<int> out;
    for (qsizetype e = 1; e < t.size(); e += 2)
        out << t[e].toInt();
    return out;
}

// The textbook recursive form of the exchange sort on plain lower-cased texts,
// to check that equal keys land exactly where that form puts them.
void referenceSort(QList<std::pair<QString, int>>& rows, int lo, int hi, bool asc)
{
    int i = lo, j = hi;
    const QString pivot = rows[(lo + hi) / 2].first.toLower();
    auto before = [&](const QString& a, const QString& b) { return asc ? a.toLower() < b : a.toLower() > b; };
    auto after = [&](const QString& a, const QString& b) { return asc ? a.toLower() > b : a.toLower() < b; };
    do {
        while (before(rows[i].first, pivot))
            ++i;
        while (after(rows[j].first, pivot))
            --j;
        if (i <= j) {
            std::swap(rows[i], rows[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j)
        referenceSort(rows, lo, j, asc);
    if (i < hi)
        referenceSort(rows, i, hi, asc);
}

/** Sorts rows keyed by the texts and expects the reference's order, equal keys included. */
void expectReferenceOrder(const QStringList& texts, bool asc)
{
    QList<std::pair<QString, int>> ref;
    QList<QVariant> keys;
    for (int r = 0; r < texts.size(); ++r) {
        ref.append({texts[r], r});
        keys << texts[r];
    }
    FlatTable table = keyedRows(keys);
    referenceSort(ref, 0, int(texts.size()) - 1, asc);
    SortWorkTableByText(table, 0, 2 * int(texts.size()) - 1, asc, 2, 0);
    QList<int> expected;
    for (const auto& row : ref)
        expected << row.second;
    ASSERT_EQ(tags(table), expected);
}

} // namespace

TEST(TableSort, TextOrderIsLowerCaseCodeUnits)
{
    const QList<QVariant> keys{u"Ärger"_s, u"Zebra"_s, u"AAB"_s, u"A_B"_s, u"9"_s, u"10"_s, u""_s};
    FlatTable t = keyedRows(keys);
    SortWorkTableByText(t, 0, int(t.size()) - 1, true, 2, 0);
    // Empty first, digits as characters, "_" before letters, umlauts after z.
    EXPECT_EQ(column(t, 2, 0), QStringList({u""_s, u"10"_s, u"9"_s, u"A_B"_s, u"AAB"_s, u"Zebra"_s, u"Ärger"_s}));
    for (qsizetype r = 0; r < keys.size(); ++r)
        EXPECT_EQ(keys[t[r * 2 + 1].toInt()], t[r * 2]); // each row kept its tag

    // Other kinds are compared by their German text: "1,5" < "10" < "falsch" < "wahr".
    FlatTable mixed = keyedRows({true, 1.5, 10, false});
    SortWorkTableByText(mixed, 0, 7, true, 2, 0);
    EXPECT_EQ(tags(mixed), QList<int>({1, 2, 3, 0}));
}

TEST(TableSort, DescendingIsTheReverseOfDistinctKeys)
{
    FlatTable t = keyedRows({u"b"_s, u"a"_s, u"c"_s});
    SortACLTable(t, 0, 5, false, 2, 0);
    EXPECT_EQ(column(t, 2, 0), QStringList({u"c"_s, u"b"_s, u"a"_s}));
    EXPECT_EQ(tags(t), QList<int>({2, 0, 1}));
}

TEST(TableSort, EqualKeysLandWhereTheExchangeSortPutsThem)
{
    // Worked by hand: the pivot "a" swaps with b1, then the pair b1 b2 swaps itself.
    FlatTable t = keyedRows({u"b"_s, u"a"_s, u"B"_s});
    SortWorkTableByText(t, 0, 5, true, 2, 0);
    EXPECT_EQ(tags(t), QList<int>({1, 2, 0}));

    QRandomGenerator rng(4711);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int n = 2 + int(rng.bounded(60));
        const bool asc = rng.bounded(2) == 0;
        QStringList keys;
        for (int r = 0; r < n; ++r)
            keys << QString(QChar(u"aAbBc"[rng.bounded(5)]));
        expectReferenceOrder(keys, asc);
        if (HasFatalFailure())
            return;
    }
}

TEST(TableSort, TextsWithACommonBeginningSortLikeTheExchangeSort)
{
    // Texts that share their first units, end inside one another, hold 0 units, umlauts and
    // surrogates: the order (equal keys included) must stay that of the plain exchange sort.
    // Every other round leaves the surrogates out, so all units fit a byte; tails run past the
    // eight units a key's packed beginning holds.
    const QString pieces[] = {u"a"_s, u"A"_s, u"b"_s, QString(QChar(0)), u"ä"_s, u"1"_s, u" "_s, u"\U0001F600"_s};
    const QString beginnings[] = {QString(), u"Bestellung "_s, u"Re: "_s};
    QRandomGenerator rng(815);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const QString& start = beginnings[round % 3];
        const int n = 2 + int(rng.bounded(80));
        const bool asc = rng.bounded(2) == 0;
        const int kinds = int(std::size(pieces)) - (round % 2);
        QStringList keys;
        for (int r = 0; r < n; ++r) {
            QString k = start;
            for (int len = int(rng.bounded(12)); len > 0; --len)
                k += pieces[rng.bounded(kinds)];
            keys << k;
        }
        expectReferenceOrder(keys, asc);
        if (HasFatalFailure())
            return;
    }
}

TEST(TableSort, DatesAndSizesPlaceEqualKeysAsTextsDo)
{
    // The exchange sort sees only how keys compare: dates and file sizes ranked like the letters
    // a < b < c < d must end in the letters' order, equal keys included.
    QRandomGenerator rng(2024);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const int n = 2 + int(rng.bounded(60));
        const bool asc = rng.bounded(2) == 0;
        QList<QVariant> letters, dates;
        FlatTable sizes;
        for (int r = 0; r < n; ++r) {
            const int rank = int(rng.bounded(4));
            letters << QString(QChar(u'a' + rank));
            dates << QDateTime(QDate(2004, 1, 1 + rank), QTime(9, 0));
            sizes << u"f"_s << QDateTime() << QLocale(QLocale::German).toString(qint64(rank) * 5'000'000'000LL) << r;
        }
        FlatTable byText = keyedRows(letters);
        FlatTable byDate = keyedRows(dates);
        SortWorkTableByText(byText, 0, 2 * n - 1, asc, 2, 0);
        SortWorkTableByDate(byDate, 0, 2 * n - 1, asc, 2, 0);
        SortFSViewBySize(sizes, 0, 4 * n - 1, asc);
        EXPECT_EQ(tags(byDate), tags(byText));
        QStringList textOrder;
        for (const int tag : tags(byText))
            textOrder << QString::number(tag);
        EXPECT_EQ(column(sizes, 4, 3), textOrder);
    }
}

TEST(TableSort, RangesFromElementIndices)
{
    const FlatTable original = keyedRows({u"d"_s, u"c"_s, u"b"_s, u"a"_s});
    struct Case
    {
        qint32 first, last;
        QList<int> order;
    };
    const Case cases[] = {
        {3, 3, {0, 1, 2, 3}},                        // first equal to last
        {6, 2, {0, 1, 2, 3}},                        // first above last
        {4, 5, {0, 1, 2, 3}},                        // both inside one row
        {3, 4, {0, 2, 1, 3}},                        // element indices inside rows 1 and 2
        {2, 7, {0, 3, 2, 1}},  {0, 9, {0, 1, 2, 3}}, // past the table: refused, not half-sorted
        {-2, 7, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        FlatTable t = original;
        SortNameList(t, c.first, c.last, true, 2, 0);
        EXPECT_EQ(tags(t), c.order) << c.first << ".." << c.last;
    }

    FlatTable t = original;
    SortWorkTableByText(t, 0, 7, true, 2, 5); // column outside the row
    SortWorkTableByText(t, 0, 7, true, 0, 0); // no width
    EXPECT_EQ(t, original);
}

TEST(TableSort, FileSizesCompareAsNumbers)
{
    // File pane rows: name, date, size as German text, tag.
    FlatTable t;
    const QVariant sizes[] = {u"1.234.567"_s, u"99.999"_s, u"3.221.225.472"_s, u"0"_s, u"1.023"_s};
    for (int r = 0; r < 5; ++r)
        t << u"f%1"_s.arg(r) << QDateTime() << sizes[r] << r;
    SortFSViewBySize(t, 0, int(t.size()) - 1, true);
    EXPECT_EQ(column(t, 4, 2), QStringList({u"0"_s, u"1.023"_s, u"99.999"_s, u"1.234.567"_s, u"3.221.225.472"_s}));
    EXPECT_EQ(column(t, 4, 0), QStringList({u"f3"_s, u"f4"_s, u"f1"_s, u"f0"_s, u"f2"_s}));

    SortFSViewBySize(t, 0, int(t.size()) - 1, false);
    EXPECT_EQ(column(t, 4, 2).first(), u"3.221.225.472"_s); // beyond 32 bits, still the largest
}

TEST(TableSort, MixedNumberKeys)
{
    // Statistics hand numbers of any kind and size texts with units.
    FlatTable t = keyedRows(
        {u"1.234 KB"_s, qint64(5'000'000'000LL), 2.5, u"1,177 MB"_s, 7, u"999"_s, QVariant(), u"keine Zahl"_s});
    SortWorkTableByNumber(t, 0, int(t.size()) - 1, false, 2, 0);
    // 5e9 > 1.234 KB (1234 KB) > 1,177 MB > 999 > 7 > 2,5 > empty = not a number = 0.
    EXPECT_EQ(tags(t).mid(0, 6), QList<int>({1, 0, 3, 5, 4, 2}));
    QList<int> rest = tags(t).mid(6);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, QList<int>({6, 7}));
}

TEST(TableSort, DatesCompareDateAndTime)
{
    FlatTable t = keyedRows({QDateTime(QDate(2004, 1, 31), QTime(10, 0)), u"31.1.2004 09:00"_s,
                             QDateTime(QDate(2003, 2, 1), QTime(23, 59)), QVariant(), QDate(2004, 1, 31)});
    SortWorkTableByDate(t, 0, int(t.size()) - 1, true, 2, 0);
    // Empty is 30.12.1899; 01.02.2003 before 31.01.2004 00:00 before 09:00 before 10:00.
    EXPECT_EQ(tags(t), QList<int>({3, 2, 4, 1, 0}));

    // Day counts far beyond any date stay at their end instead of wrapping around.
    t = keyedRows({1e15, QDateTime(QDate(2004, 1, 31), QTime(10, 0)), -1e15});
    SortWorkTableByDate(t, 0, int(t.size()) - 1, true, 2, 0);
    EXPECT_EQ(tags(t), QList<int>({2, 1, 0}));

    // 02:30 on the day summer time starts is a stored time, not an empty one.
    t = keyedRows({QDateTime(QDate(2004, 3, 28), QTime(2, 30)), QDateTime(QDate(2004, 3, 28), QTime(1, 0))});
    SortWorkTableByDate(t, 0, int(t.size()) - 1, true, 2, 0);
    EXPECT_EQ(tags(t), QList<int>({1, 0}));
}

TEST(TableSort, PaneDateSortKeepsARangeWhoseMiddleHasNoDate)
{
    auto paneRow = [](const QString& caption, const QVariant& date, int tag) {
        return FlatTable{caption, tag, date, 3, u"from"_s, u"to"_s, u""_s, tag};
    };
    FlatTable t = paneRow(u"c"_s, QDateTime(QDate(2004, 3, 1), QTime(8, 0)), 0) + paneRow(u"a"_s, u""_s, 1)
                  + paneRow(u"b"_s, QDateTime(QDate(2001, 1, 1), QTime(8, 0)), 2);
    const FlatTable before = t;
    SortLeftViewByDate(t, 0, 23, true);
    EXPECT_EQ(t, before);

    t = paneRow(u"c"_s, QDateTime(QDate(2004, 3, 1), QTime(8, 0)), 0)
        + paneRow(u"a"_s, QDateTime(QDate(2002, 1, 1), QTime(8, 0)), 1)
        + paneRow(u"b"_s, QDateTime(QDate(2001, 1, 1), QTime(8, 0)), 2);
    SortRightViewByDate(t, 0, 23, false);
    EXPECT_EQ(column(t, 8, 0), QStringList({u"c"_s, u"a"_s, u"b"_s}));
    // Whole rows move: every slot still belongs to its caption.
    EXPECT_EQ(column(t, 8, 1), column(t, 8, 7));
    EXPECT_EQ(column(t, 8, 1), QStringList({u"0"_s, u"1"_s, u"2"_s}));
}

TEST(TableSort, PaneEntryPointsUseTheirSlots)
{
    // Rows of 8 with distinct orders in slots 0, 4, 5 and 6.
    FlatTable t;
    const char* values[][4] = {{"b", "y", "1", "p"}, {"c", "x", "3", "q"}, {"a", "z", "2", "r"}};
    for (int r = 0; r < 3; ++r)
        t << QString::fromLatin1(values[r][0]) << r << QVariant() << 3 << QString::fromLatin1(values[r][1])
          << QString::fromLatin1(values[r][2]) << QString::fromLatin1(values[r][3]) << r;
    struct Case
    {
        std::function<void(FlatTable&, qint32, qint32, bool)> sort;
        QStringList captions;
    };
    const Case cases[] = {
        {SortLeftViewByName, {u"a"_s, u"b"_s, u"c"_s}},
        {SortRightViewByFrom, {u"c"_s, u"b"_s, u"a"_s}},
        {SortLeftViewByRecipient, {u"b"_s, u"a"_s, u"c"_s}},
        {SortRightViewByRuleEnabled, {u"b"_s, u"c"_s, u"a"_s}},
    };
    for (const auto& c : cases) {
        FlatTable copy = t;
        c.sort(copy, 0, 23, true);
        EXPECT_EQ(column(copy, 8, 0), c.captions);
    }

    // The file pane and the index page have their own widths.
    FlatTable fs{u"b"_s, QDateTime(QDate(2001, 1, 1), QTime(0, 0)), u"1"_s, 0,
                 u"a"_s, QDateTime(QDate(2000, 1, 1), QTime(0, 0)), u"2"_s, 1};
    SortFSViewByDate(fs, 0, 7, true);
    EXPECT_EQ(column(fs, 4, 0), QStringList({u"a"_s, u"b"_s}));
    SortFSViewByName(fs, 0, 7, false);
    EXPECT_EQ(column(fs, 4, 0), QStringList({u"b"_s, u"a"_s}));
    FlatTable index{u"Zeta"_s, 0, u"alpha"_s, 1};
    SortIndexSubArchives(index, 0, 3, true);
    EXPECT_EQ(column(index, 2, 0), QStringList({u"alpha"_s, u"Zeta"_s}));
}

TEST(TableSort, LargeTablesFinish)
{
    // Sorted, reversed and all-equal inputs of this size would exhaust a naive recursion's patience.
    for (int shape = 0; shape < 3; ++shape) {
        FlatTable t;
        const int n = 200'000;
        t.reserve(n);
        for (int r = 0; r < n; ++r)
            t << (shape == 0 ? r : shape == 1 ? n - r : 7);
        SortWorkTableByNumber(t, 0, n - 1, true, 1, 0);
        if (shape != 2) {
            EXPECT_TRUE(std::is_sorted(t.begin(), t.end(),
                                       [](const QVariant& a, const QVariant& b) { return a.toInt() < b.toInt(); }));
        }
        EXPECT_EQ(t.size(), n);
    }
}

TEST(TableSort, ClearWorkTable)
{
    FlatTable t = keyedRows({u"a"_s, u"b"_s});
    ClearWorkTable(t);
    ASSERT_EQ(t.size(), 1);
    EXPECT_FALSE(t[0].isValid());
}
