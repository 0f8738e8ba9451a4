/*
 * Checks how an archive pane is ordered and how the totals of a selection are worded. Small tables
 * built here go through PaneReader::SortMOXView, which must keep the "[..]" row, the archives and
 * the items as separate blocks. A randomised test then compares PaneReader::SortItemBlock on typed
 * entries with the older-style sorts on a flat slot table, row by row. The last test feeds counts
 * and byte sizes to SelectionSizeTexts under two default locales and expects the same German texts
 * from both.
 */
#include "panes/entrytable.h"
#include "panes/panereader.h"
#include "panes/selectionsize.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

/** A pane table: "[..]", archives, then messages (caption, date) or rules (caption, active flag). */
ArchivePaneTable table(const QStringList& archives, const QList<std::pair<QString, QVariant>>& items, bool rules)
{
    using namespace PaneEntry;
    ArchivePaneTable t;
    // Appends one row. Whether a date exists is told by HasEntryDate, set from the variant's
    // validity; the number in EntryDate means nothing without it.
    auto add = [&](const QString& caption, qint16 kind, const QVariant& date, const QVariant& detail6) {
        MOXListEntry e;
        e.EntryCaption = caption;
        e.EntryType = kind;
        e.HasEntryDate = date.isValid();
        e.EntryDate = date.toDateTime().toSecsSinceEpoch();
        e.Detail6 = detail6.toString();
        t.append(e);
    };
    add(u"[..]"_s, ControlEntry, {}, {});
    for (const QString& a : archives)
        add(a, ArchiveEntry, {}, {});
    // The second value of a pair goes to the date column for messages and to Detail6 for rules;
    // the other column gets an invalid QVariant and so stays empty.
    for (const auto& [caption, value] : items)
        add(caption, rules ? RoutingEntry : MessageEntry, rules ? QVariant() : value, rules ? value : QVariant());
    return t;
}

QStringList captions(const ArchivePaneTable& t)
{
    QStringList out;
    for (const MOXListEntry& e : t.entries)
        out << e.EntryCaption;
    return out;
}

// The time of day is fixed, so only the day decides the order.
QDateTime day(int d) { return QDateTime(QDate(2024, 1, d), QTime(9, 0)); }

} // namespace

TEST(ColumnSort, BlocksStayInPlaceAndArchivesSortOnlyByName)
{
    // The capital C shows that names sort without regard to case: a plain code comparison would
    // put "C" before "a". The dates run in yet another order (C, a, b), so a sort by the wrong
    // column is noticed.
    const QList<std::pair<QString, QVariant>> mails{{u"b"_s, day(3)}, {u"C"_s, day(1)}, {u"a"_s, day(2)}};
    struct Case
    {
        const char* name;
        int key;
        bool ascending;
        QStringList expected;
    };
    const Case cases[] = {
        {"name up", 1, true, {"[..]", "Alpha", "zeta", "a", "b", "C"}},
        {"name down", 1, false, {"[..]", "zeta", "Alpha", "C", "b", "a"}},
        {"date up: archives keep their order", 2, true, {"[..]", "zeta", "Alpha", "C", "a", "b"}},
        {"date down", 2, false, {"[..]", "zeta", "Alpha", "b", "a", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchivePaneTable t = table({u"zeta"_s, u"Alpha"_s}, mails, false);
        // The last argument tells whether the item block holds rules; it matches the flag given to
        // table().
        PaneReader::SortMOXView(t, c.key, c.ascending, false);
        EXPECT_EQ(captions(t), c.expected);
    }

    // "Aktiv" up puts the inactive rules first; the archive block stays for that key.
    ArchivePaneTable rules = table({u"y"_s, u"x"_s}, {{u"r1"_s, u"1"_s}, {u"r2"_s, u"0"_s}}, true);
    PaneReader::SortMOXView(rules, 8, true, true);
    EXPECT_EQ(captions(rules), (QStringList{"[..]", "y", "x", "r2", "r1"}));

    // A pane of archives alone and an empty table.
    ArchivePaneTable onlyArchives = table({u"b"_s, u"a"_s}, {}, false);
    PaneReader::SortMOXView(onlyArchives, 1, true, false);
    EXPECT_EQ(captions(onlyArchives), (QStringList{"[..]", "a", "b"}));
    // Not even the "[..]" row is there, so the sort has to cope with having no blocks at all.
    ArchivePaneTable empty;
    PaneReader::SortMOXView(empty, 1, true, false);
    EXPECT_TRUE(empty.entries.isEmpty());
}

TEST(ColumnSort, TypedEntriesSortAsTheGenericTableDoes)
{
    // The same messages as typed entries and as a flat table of their slots: every message key
    // in both directions must give the same order, equal keys and missing dates included.
    using namespace PaneEntry;
    // Chosen for awkward comparisons: two texts that differ only in case, one that is the start of
    // another, an empty one and an umlaut.
    const QString texts[] = {u"Bestellung 1"_s, u"bestellung 1"_s, u"Bestellung 10"_s, u""_s, u"Ärger"_s, u"b"_s};
    // A fixed seed gives the same rows on every run, so a failing round can be repeated.
    QRandomGenerator rng(99);
    for (int round = 0; round < 40; ++round) {
        ArchivePaneTable typed;
        // Gives 2 to 61 rows. With only six texts and four dates, many rows tie, which is where
        // two sorts are most likely to differ.
        const int n = 2 + int(rng.bounded(60));
        for (int r = 0; r < n; ++r) {
            MOXListEntry e;
            e.EntryType = MessageEntry;
            e.EntryCaption = texts[rng.bounded(6)];
            // The tag is unique within a round, so rows that look equal to the sort can still be
            // told apart in the result.
            e.ItemTag = u"R%1"_s.arg(r);
            e.HasEntryDate = rng.bounded(5) != 0;
            e.EntryDate = e.HasEntryDate ? 1'700'000'000 + 3600 * qint64(rng.bounded(4)) : 0;
            e.Detail4 = texts[rng.bounded(6)];
            e.Detail5 = texts[rng.bounded(6)];
            e.Detail6 = texts[rng.bounded(6)];
            e.ItemType = 2;
            e.OrigBase = typed.size();
            typed.append(e);
        }
        for (int key = 1; key <= 5; ++key) {
            for (const bool ascending : {true, false}) {
                SCOPED_TRACE(QStringLiteral("round %1 key %2 %3").arg(round).arg(key).arg(ascending).toStdString());
                // Each entry becomes kMOXWidth neighbouring slots, so entry i starts at slot i *
                // kMOXWidth.
                FlatTable flat;
                for (const MOXListEntry& e : typed.entries)
                    for (int k = 0; k < kMOXWidth; ++k)
                        flat << e.slot(k);
                ArchivePaneTable sorted = typed;
                PaneReader::SortItemBlock(sorted, key, ascending, false);
                // The flat sorts take the start slot of the last row as an inclusive upper bound,
                // not the slot count. With two rows, last equals kMOXWidth.
                const qint32 last = qint32(flat.size()) - kMOXWidth;
                // Key 1, the name, is handled by the default branch.
                switch (key) {
                case 2: SortLeftViewByDate(flat, 0, last, ascending); break;
                case 3: SortLeftViewByFrom(flat, 0, last, ascending); break;
                case 4: SortLeftViewByTo(flat, 0, last, ascending); break;
                case 5: SortLeftViewByAttachments(flat, 0, last, ascending); break;
                default: SortLeftViewByName(flat, 0, last, ascending); break;
                }
                QStringList expected, got;
                for (qint32 b = 0; b <= last; b += kMOXWidth)
                    expected << flat.at(b + OrigKey).toString();
                for (const MOXListEntry& e : sorted.entries)
                    got << e.origKey();
                // Comparing the original keys also compares how ties were broken, so both sorts
                // must leave equal rows in the same order.
                ASSERT_EQ(got, expected);
            }
        }
    }
}

TEST(SelectionSize, CountAndSizeTextsAreGermanWhateverTheLocale)
{
    struct Case
    {
        bool archive;
        qint32 trees, items;
        qint64 bytes;
        QString counts, size;
    };
    // The tree count includes one that is not shown, so 4 trees read "3 Arc(s)". A unit appears
    // from 1024 bytes on and is rounded: 1536 / 1024 = 1.5 gives 2 KB, and 3397170 / 1048576 =
    // 3.24 gives 3 MB. Sizes of 0 and -1 leave just the two blanks.
    const Case cases[] = {
        {true, 4, 120, 500, u"3 Arc(s)/ 120 Msg(s)"_s, u"500  "_s},
        {false, 1, 0, 0, u"0 Dir(s)/ 0 File(s)"_s, u"  "_s},
        {false, 2, 3, 1023, u"1 Dir(s)/ 3 File(s)"_s, u"1.023  "_s},
        {false, 2, 3, 1024, u"1 Dir(s)/ 3 File(s)"_s, u"1.024  (1 KB)"_s},
        {false, 2, 3, 1536, u"1 Dir(s)/ 3 File(s)"_s, u"1.536  (2 KB)"_s},
        {true, 1, 7, 3LL * 1048576 + 1, u"0 Arc(s)/ 7 Msg(s)"_s, u"3.145.729  (3 MB)"_s},
        {true, 1, 0, 2000LL * 1048576, u"0 Arc(s)/ 0 Msg(s)"_s, u"2.097.152.000  (2.000 MB)"_s},
        {true, 1, 9, 3397170, u"0 Arc(s)/ 9 Msg(s)"_s, u"3.397.170  (3 MB)"_s},
        {false, 1, 0, -1, u"0 Dir(s)/ 0 File(s)"_s, u"  "_s},
    };
    // The machine's locale (LANG=C, or an English default) must not reach the texts.
    const QLocale before;
    // A default-constructed QLocale is a copy of the current default, so the variable above holds
    // the value to restore.
    for (const QLocale& machine : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(machine);
        for (const Case& c : cases) {
            SCOPED_TRACE(machine.name().toStdString() + " " + std::to_string(c.bytes));
            const auto [counts, size] = SelectionSizeTexts(c.archive, c.trees, c.items, c.bytes);
            EXPECT_EQ(counts, c.counts);
            EXPECT_EQ(size, c.size);
        }
    }
    // The default locale applies to the whole process, so later tests would inherit it. The loops
    // use EXPECT rather than ASSERT, so a failed check still reaches this line.
    QLocale::setDefault(before);
}
