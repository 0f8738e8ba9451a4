/*
 * Pins the numbers that callers use as bare integers: positions in the icon lists, and the class
 * an archive path gets. The first test checks named position constants against the keys found
 * there, along with list sizes and unique keys. The second fills a SystemArchiveTable through a
 * lookup callback, which returns nothing for a type the server lacks, then reads the entries back
 * and classifies paths against them. Init has to run before entry() and classify(), because both
 * answer from what the callback supplied.
 */
#include "panes/picturetable.h"
#include "qstring_print.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

using namespace PictureTable;

TEST(PictureTable, FixedPositions)
{
    const auto archive = MOXSmallArchiveIcons();
    ASSERT_EQ(archive.size(), 66u);
    struct Row
    {
        int position;
        const char* key;
    };
    for (const Row r :
         {Row{ArchiveIconBase, "AArchive"}, Row{ItemIconBase, "IUnknown"}, Row{RuleEnabledIcon, "IRoutEn"},
          Row{RuleDisabledIcon, "IRoutDi"}, Row{RuleModeIconBase, "IForwarding"}, Row{LastFixedIcon, "IStdEXE"},
          Row{LinkArchiveIcon, "ALinks"}, Row{65, "IGeneral"}, Row{35, "AUserRootRem"}, Row{1, "FolderClosed"}}) {
        SCOPED_TRACE(r.key);
        // Positions count from 1 while the array counts from 0, so position 66 is read from
        // archive[65].
        EXPECT_EQ(QString::fromUtf16(archive[size_t(r.position - 1)].key), QString::fromLatin1(r.key));
    }
    EXPECT_EQ(ArchiveIconBase, 5);
    EXPECT_EQ(ItemIconBase, 36);
    EXPECT_EQ(RuleEnabledIcon, 57);
    EXPECT_EQ(RuleDisabledIcon, 58);
    EXPECT_EQ(RuleModeIconBase, 59);
    EXPECT_EQ(LastFixedIcon, 66);

    ASSERT_EQ(ToolBarIcons().size(), 32u);
    EXPECT_EQ(QString::fromUtf16(ToolBarIcons()[27].key), "NotePad");
    EXPECT_EQ(QString::fromUtf16(ToolBarIcons()[31].picture), "ALinks");
    ASSERT_EQ(ColIcons().size(), 3u);
    EXPECT_EQ(QString::fromUtf16(ColIcons()[2].key), "ArrowNo");
    ASSERT_EQ(FSSmallIcons().size(), 4u);
    EXPECT_EQ(QString::fromUtf16(FSSmallIcons()[3].key), "SimpleFile");

    // Keys are unique within each list.
    for (auto list : {ToolBarIcons(), MOXSmallArchiveIcons(), FSSmallIcons(), ColIcons()}) {
        QStringList keys;
        for (const PictureEntry& e : list)
            keys << QString::fromUtf16(e.key);
        // removeDuplicates() returns how many strings it dropped, so 0 means that every key occurs
        // once.
        EXPECT_EQ(keys.removeDuplicates(), 0);
    }
}

TEST(SystemArchiveTable, EntriesAndClasses)
{
    const QString s = QDir::separator();
    std::map<int, QString> ids;
    // Positions 0 to 26 stand for server types, but position and type code drift apart: position
    // 14 has code 101 and position 26 has code 113.
    for (int p = 0; p <= 26; ++p)
        ids[SystemArchiveTable::typeCodeAt(p)] =
            "/srv/arc/t" + QString::number(SystemArchiveTable::typeCodeAt(p)) + "/";
    ids.erase(6); // this server has no archive of type 6
    ids[0] = "/srv/Arc";
    ids[100] = "/srv/arc/users/Anna";
    SystemArchiveTable table;
    table.Init([&](int type) -> std::optional<QString> {
        auto it = ids.find(type);
        if (it == ids.end())
            return std::nullopt;
        return it->second;
    });
    // Entries are held in upper case, which lets the lower-case paths below match them.
    EXPECT_EQ(table.entry(0), "/SRV/ARC");
    EXPECT_EQ(table.entry(1), "/SRV/ARC/T1"); // trailing separator removed
    EXPECT_EQ(table.entry(6), "");
    EXPECT_EQ(table.entry(14), "/SRV/ARC/T101");
    EXPECT_EQ(table.entry(26), "/SRV/ARC/T113");
    EXPECT_EQ(table.entry(27), "/SRV/ARC" + s + "RESOURCE" + s + "PROJECT");
    EXPECT_EQ(table.entry(28), "/SRV/ARC/USERS/ANNA" + s + "SYSTEM" + s + "NEWS");
    EXPECT_EQ(table.entry(29), "/SRV/ARC/USERS/ANNA" + s + "SYSTEM" + s + "SPAM");

    // A path that matches no entry gets class 1. Class 0 needs the whole root path, or /srv/arc/t6
    // would be 0 instead of 1. Classes 27 and 28 also take paths below their entry:
    // /srv/arc/resource/project/a/b is still 27.
    struct Case
    {
        QString id;
        bool accessIni;
        int cls;
    };
    const Case cases[] = {
        {"/srv/arc", false, 0},
        {"/srv/arc/t7", false, 7},
        {"/srv/arc/t6", false, 1}, // the missing type matches nothing
        {"/srv/arc/t6", true, 30}, // remote access on
        {"/srv/arc/t112", false, 25},
        {"/srv/arc/users/anna", false, 13},
        {"/srv/arc/resource/project", false, 27},
        {"/srv/arc/resource/project/a/b", false, 27},
        {"/srv/arc/users/anna/system/news/x", false, 28},
        {"/srv/arc/users/anna/system/spam", false, 29},
        {"/elsewhere", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        QString id = c.id;
        id.replace('/', s);
        EXPECT_EQ(table.classify(id, c.accessIni), c.cls);
    }
}
