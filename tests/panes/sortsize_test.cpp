#include "panes/entrytable.h"
#include "panes/panereader.h"
#include "panes/selectionsize.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

/** A pane table: "[..]", archives, then messages (caption, date) or rules (caption, active flag). */
ArchivePaneTable table(const QStringList& archives, const QList<std::pair<QString, QVariant>>& items, bool rules)
{
    using namespace PaneEntry;
    ArchivePaneTable t;
    auto add = [&](const QString& caption, int kind, const QVariant& detail2, const QVariant& detail6) {
        t.list << caption << QVariant() << detail2 << kind << QVariant() << QVariant() << detail6 << QVariant();
    };
    add(u"[..]"_s, ControlEntry, {}, {});
    for (const QString& a : archives)
        add(a, ArchiveEntry, {}, {});
    for (const auto& [caption, value] : items)
        add(caption, rules ? RoutingEntry : MessageEntry, rules ? QVariant() : value, rules ? value : QVariant());
    return t;
}

QStringList captions(const ArchivePaneTable& t)
{
    QStringList out;
    for (qsizetype b = 0; b < t.list.size(); b += PaneEntry::kMOXWidth)
        out << t.list.at(b).toString();
    return out;
}

QDateTime day(int d) { return QDateTime(QDate(2024, 1, d), QTime(9, 0)); }

} // namespace

TEST(ColumnSort, BlocksStayInPlaceAndArchivesSortOnlyByName)
{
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
    ArchivePaneTable empty;
    PaneReader::SortMOXView(empty, 1, true, false);
    EXPECT_TRUE(empty.list.isEmpty());
}

TEST(SelectionSize, CountAndSizeTexts)
{
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case
    {
        bool archive;
        qint32 trees, items;
        qint64 bytes;
        QString counts, size;
    };
    const Case cases[] = {
        {true, 4, 120, 500, u"3 Arc(s)/ 120 Msg(s)"_s, u"500  "_s},
        {false, 1, 0, 0, u"0 Dir(s)/ 0 File(s)"_s, u"  "_s},
        {false, 2, 3, 1023, u"1 Dir(s)/ 3 File(s)"_s, u"1.023  "_s},
        {false, 2, 3, 1024, u"1 Dir(s)/ 3 File(s)"_s, u"1.024  (1 KB)"_s},
        {false, 2, 3, 1536, u"1 Dir(s)/ 3 File(s)"_s, u"1.536  (2 KB)"_s},
        {true, 1, 7, 3LL * 1048576 + 1, u"0 Arc(s)/ 7 Msg(s)"_s, u"3.145.729  (3 MB)"_s},
        {true, 1, 0, 2000LL * 1048576, u"0 Arc(s)/ 0 Msg(s)"_s, u"2.097.152.000  (2.000 MB)"_s},
        {false, 1, 0, -1, u"0 Dir(s)/ 0 File(s)"_s, u"  "_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto [counts, size] = SelectionSizeTexts(c.archive, c.trees, c.items, c.bytes, de);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(size, c.size);
    }
}
