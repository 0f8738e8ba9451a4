/*
 * Checks the logic behind the panes without opening a window: where entries lie in a table, how
 * their keys are written and read, which picture an entry gets, which dialog a command leads to
 * and what the selection line says. Tables are built from strings with one letter per entry and
 * then queried. Positions count list slots and not entries: an archive pane entry takes 8 slots
 * and a file pane entry 4, so the second entry starts at 8 or at 4. The cases stand in row arrays,
 * and SCOPED_TRACE names the row that failed.
 */
#include "panes/dispatch.h"
#include "panes/entrytable.h"
#include "panes/paneicons.h"
#include "panes/picturetable.h"
#include "panes/selectioninfo.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

using namespace PaneEntry;

namespace {

/** A table of the given kinds ("CAMR" / "BDF"), each entry filled as the readers write it. */
ArchivePaneTable archiveTable(const std::string& kinds)
{
    ArchivePaneTable t;
    for (char c : kinds) {
        // Letters other than C, A and M give a rule entry, so "AR" is an archive followed by a
        // rule.
        const qint16 kind = c == 'C' ? ControlEntry : c == 'A' ? ArchiveEntry : c == 'M' ? MessageEntry : RoutingEntry;
        MOXListEntry e;
        e.EntryType = kind;
        t.append(e);
    }
    return t;
}

FSPaneTable fsTable(const std::string& kinds)
{
    FSPaneTable t;
    for (char c : kinds) {
        const int kind = c == 'B' ? DirBackEntry : c == 'D' ? PaneEntry::DirEntry : FileEntry;
        // Each file entry fills four slots with its descriptor in the last one. The kind is read
        // from there, so clearing slot 3 takes the kind away from the first entry.
        t.list << QString() << QVariant() << QVariant() << FSDescriptorText(kind, t.size());
    }
    return t;
}

} // namespace

TEST(EntryTable, ArchiveLocatorsAtTheEdges)
{
    // In "CAMM" the control entry is at 0, the archive at 8 and the messages at 16 and 24, so
    // archives span 8 to 8 and items 16 to 24. Rules count as items, as "AR" shows, and -1 means
    // that there is no such entry.
    struct Row
    {
        std::string kinds;
        qint32 firstArchive, lastArchive, firstItem, lastItem;
    } rows[] = {
        {"", -1, -1, -1, -1},   {"C", -1, -1, -1, -1}, {"CAA", 8, 16, -1, -1}, {"AA", 0, 8, -1, -1},
        {"CMM", -1, -1, 8, 16}, {"M", -1, -1, 0, 0},   {"CAMM", 8, 8, 16, 24}, {"AR", 0, 0, 8, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kinds);
        const ArchivePaneTable t = archiveTable(r.kinds);
        EXPECT_EQ(t.GetFirstArchiveIndex(), r.firstArchive);
        EXPECT_EQ(t.GetLastArchiveIndex(), r.lastArchive);
        EXPECT_EQ(t.GetFirstItemIndex(), r.firstItem);
        EXPECT_EQ(t.GetLastItemIndex(), r.lastItem);
    }
    // No entry there, or a position inside an entry, reads as kind 0.
    const ArchivePaneTable t = archiveTable("CA");
    // "CA" fills slots 0 to 15: 16 is the first position past the end, 4 lies inside the control
    // entry and -8 lies before the table.
    EXPECT_EQ(t.GetEntryType(16), 0);
    EXPECT_EQ(t.GetEntryType(4), 0);
    EXPECT_EQ(t.GetEntryType(-8), 0);
    EXPECT_EQ(archiveTable("CAMM").ListedItems(), 2);
    // This is the place where items would begin even if there are none: two entries of 8 slots
    // give 16, and an empty table gives 0 instead of -1.
    EXPECT_EQ(archiveTable("CA").ItemBlockStart(), 16);
    EXPECT_EQ(archiveTable("C").ItemBlockStart(), 8);
    EXPECT_EQ(archiveTable("").ItemBlockStart(), 0);
}

TEST(EntryTable, FileLocatorsAtTheEdges)
{
    // The entry that leads back counts as a folder, so "B" alone has its last folder at 0. In
    // "BDF" the folder is at 4 and the file at 8.
    struct Row
    {
        std::string kinds;
        qint32 lastFolder, firstFile;
    } rows[] = {
        {"", -1, -1},  {"B", 0, -1}, {"BDD", 8, -1}, {"BFF", 0, 4},
        {"BDF", 4, 8}, {"D", 0, -1}, {"DF", 0, 4},   {"FF", -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kinds);
        const FSPaneTable t = fsTable(r.kinds);
        EXPECT_EQ(t.GetLastFSFolderIndex(), r.lastFolder);
        EXPECT_EQ(t.GetFirstFSFileIndex(), r.firstFile);
    }
    FSPaneTable t = fsTable("B");
    t.list[3] = QVariant();
    EXPECT_EQ(t.GetFSEntryType(0), 0); // an empty descriptor
}

TEST(EntryTable, KeysAndTags)
{
    EXPECT_EQ(MOXItemKey(1, 0), u"T1I0");
    EXPECT_EQ(MOXItemKey(2, 8), u"T2I8A");
    EXPECT_EQ(MOXItemKey(2, 16, true), u"T2I16S");
    EXPECT_EQ(MOXItemKey(3, 48, true), u"T3I48"); // only archive keys carry a suffix
    EXPECT_EQ(FSDescriptorText(3, 12), u"T3I12");
    // Reading drops the suffix, so "T2I16S" gives kind 2 and index 16. Text that is no complete
    // key gives 0 for both: "T3I" lacks the number, "TxI8" the kind, and "T3I8X" ends in a letter
    // that is no suffix.
    struct Row
    {
        const char* text;
        int kind;
        qint32 index;
    } rows[] = {{"T2I16S", 2, 16}, {"T2I8A", 2, 8}, {"T3I24", 3, 24}, {"T4I123456", 4, 123456},
                {"T1I0", 1, 0},    {"", 0, 0},      {"..", 0, 0},     {"/home/x/", 0, 0},
                {"TxI8", 0, 0},    {"T3I", 0, 0},   {"T3I8X", 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const DecodedKey k = DecodeKey(QString::fromLatin1(r.text));
        EXPECT_EQ(k.kind, r.kind);
        EXPECT_EQ(k.index, r.index);
    }
}

TEST(PaneIcons, ArchiveItemAndRulePictures)
{
    SystemArchiveTable sys;
    // Only types 0 and 100 have a path. The spam folder below u1 is still recognised further down,
    // although this callback names no path for it.
    sys.Init([](int type) -> std::optional<QString> {
        if (type == 0)
            return QStringLiteral("/d/archive");
        if (type == 100)
            return QStringLiteral("/d/archive/users/u1");
        return std::nullopt;
    });
    const auto icon = [&](const char* id, bool link, bool access) {
        return PaneIcons::GetArchiveIcon(sys, QString::fromLatin1(id), link, [access] { return access; });
    };
    EXPECT_EQ(icon("/d/archive/users/u1", true, false), 28);                      // a link wins over a system archive
    // The id is in capitals while the table holds small letters, so the comparison has to ignore
    // case. System archive pictures are written as 5 plus a number, here 18.
    EXPECT_EQ(icon("/D/ARCHIVE/USERS/U1", false, false), 5 + 13);                 // AMyDorvan
    EXPECT_EQ(icon("/d/archive/users/u1/system/spam/old", false, false), 5 + 29); // APSpam by prefix
    EXPECT_EQ(icon("/d/other", false, false), 6);                                 // AUserRoot
    EXPECT_EQ(icon("/d/other", false, true), 35);                                 // AUserRootRem
    EXPECT_EQ(icon("/d/archive/users/u1", false, true), 5 + 13);                  // access.ini only for plain archives

    // attachments turns the picture of type 2 from 38 into 49. With fileIcons set, types such as
    // 1068 and 1007 get pictures of their own, while 1072 and 1069 without it share 50. Type 99
    // ends at 36, like type 0.
    struct Row
    {
        int type;
        bool attachments, fileIcons;
        int picture;
    } rows[] = {
        {2, false, false, 38},   {2, true, false, 49},    {1072, false, false, 50}, {1069, false, false, 50},
        {1068, false, true, 51}, {1052, false, true, 52}, {1054, false, true, 53},  {1007, false, true, 54},
        {1008, false, true, 55}, {2072, false, true, 56}, {8, true, true, 44},      {12, false, false, 48},
        {0, false, false, 36},   {99, false, false, 36},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // The choice takes two steps: the selector is worked out from the type and both flags, and
        // the picture is then looked up with type and selector.
        EXPECT_EQ(PaneIcons::GetItemIcon(r.type, PaneIcons::ItemIconSelector(r.type, r.attachments, r.fileIcons)),
                  r.picture);
    }
    EXPECT_TRUE(PaneIcons::UsesFileTypeImage(1069, true));
    EXPECT_FALSE(PaneIcons::UsesFileTypeImage(1069, false));
    EXPECT_EQ(PaneIcons::GetRoutingIcon(2), 61); // IAutoReply
    EXPECT_EQ(PaneIcons::RoutingStateIcon(false), 58);
    // The key is "ED" followed by the extension, here "EDPDF". A name without a dot counts as its
    // own extension, as README shows.
    EXPECT_EQ(PaneIcons::FileTypeImageKey(PaneIcons::DocumentExtension(QStringLiteral("plan.PDF"))), u"EDPDF");
    EXPECT_EQ(PaneIcons::DocumentExtension(QStringLiteral("README")), u"README");
    EXPECT_TRUE(PaneIcons::ShowsOwnPicture(QStringLiteral("ico")));
    EXPECT_FALSE(PaneIcons::ShowsOwnPicture(QStringLiteral("exe")));
    for (const char* hostile : {"../../x.ico", "a\\b.ico", "x./../y.ico", "..", "", "/abs/z.ico"}) {
        SCOPED_TRACE(hostile);
        const QString safe = PaneIcons::SafeAttachmentFileName(QString::fromLatin1(hostile));
        // The result has to work as a single file name on any platform: no separator of either
        // kind, not the parent folder and not empty, even if the attachment name was empty.
        EXPECT_FALSE(safe.contains(u'/') || safe.contains(u'\\') || safe == u".." || safe.isEmpty());
    }
}

TEST(PaneDispatch, EveryRowOfTheTable)
{
    using O = DispatchOutcome;
    constexpr qint32 admin = 0x10 | 0x1000;
    // active is 0 for the left pane, 1 for the right one and 2 for the file list. Only the routing
    // flag of the active pane counts: the last row has the right pane on rules and 0x2000 set, yet
    // the left pane may still copy messages. Busy stops a copy but not a rename, and without
    // 0x1000 a move does nothing while a delete still opens its dialog.
    struct Row
    {
        const char* what;
        PaneCommand command;
        int active;
        qint16 viewMode, leftRouting, rightRouting;
        qint32 rights;
        bool busy;
        O outcome;
        int list;
    } rows[] = {
        {"copy archives right", PaneCommand::Copy, 1, 0, 0, 0, admin, false, O::MOXCopyMoveDialog, 1},
        {"move archives left", PaneCommand::Move, 0, 0, 0, 0, admin, false, O::MOXCopyMoveDialog, 0},
        {"copy rules", PaneCommand::Copy, 0, 0, 1, 0, admin, false, O::RuleCopyMoveDialog, 0},
        {"copy to folder", PaneCommand::Copy, 0, 1, 0, 0, admin, false, O::CopyToFolderDialog, 0},
        {"copy rules as file", PaneCommand::Copy, 0, 1, 1, 0, admin, false, O::RefuseRulesAsFile, 0},
        {"move rules as file", PaneCommand::Move, 0, 1, 1, 0, admin, false, O::RefuseRulesAsFile, 0},
        {"copy files", PaneCommand::Copy, 2, 1, 0, 0, admin, false, O::ExtToMOXDialog, 2},
        {"move files", PaneCommand::Move, 2, 1, 0, 0, admin, false, O::ExtToMOXDialog, 2},
        {"delete files", PaneCommand::Delete, 2, 1, 0, 0, admin, false, O::DeleteFSDialog, 2},
        {"delete archives", PaneCommand::Delete, 1, 0, 0, 0, admin, false, O::DeleteMOXDialog, 1},
        {"delete rules", PaneCommand::Delete, 0, 1, 1, 0, admin, false, O::DeleteRulesDialog, 0},
        {"rename file", PaneCommand::Rename, 2, 1, 0, 0, 0, false, O::StartLabelEdit, 2},
        {"rename while busy", PaneCommand::Rename, 0, 0, 0, 0, 0, true, O::StartLabelEdit, 0},
        {"copy while busy", PaneCommand::Copy, 0, 0, 0, 0, admin, true, O::Nothing, 0},
        {"move without 0x1000", PaneCommand::Move, 0, 0, 0, 0, 0x10, false, O::Nothing, 0},
        {"delete without 0x1000", PaneCommand::Delete, 0, 0, 0, 0, 0, false, O::DeleteMOXDialog, 0},
        // Rules are withheld by 0x2000 whatever way the command came.
        {"copy rules with 0x2000", PaneCommand::Copy, 1, 0, 0, 1, admin | 0x2000, false, O::Nothing, 1},
        {"delete rules with 0x2000", PaneCommand::Delete, 0, 0, 1, 0, admin | 0x2000, false, O::Nothing, 0},
        {"rename rule with 0x2000", PaneCommand::Rename, 0, 0, 1, 0, 0x2000, false, O::Nothing, 0},
        {"copy messages with 0x2000", PaneCommand::Copy, 0, 0, 0, 1, admin | 0x2000, false, O::MOXCopyMoveDialog, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Dispatch d =
            DispatchCommand(r.command, {r.active, r.viewMode, r.leftRouting, r.rightRouting, r.busy, r.rights});
        EXPECT_EQ(d.outcome, r.outcome);
        // When nothing is to happen, the list number has no meaning and is left unchecked.
        if (r.outcome != O::Nothing) {
            EXPECT_EQ(d.listView, r.list);
        }
        // A move has mode 1 even if it is refused as a file operation on rules. Only the move that
        // is dropped for lack of 0x1000 reports 0, as do the other commands.
        EXPECT_EQ(d.mode,
                  r.command == PaneCommand::Move ? (r.outcome == O::Nothing && !(r.rights & 0x1000) ? 0 : 1) : 0);
    }
    // Counting: a move without 0x1000 cannot happen; a delete without it counts no archive trees.
    EXPECT_FALSE(DispatchCommand(PaneCommand::Delete, {0, 0, 0, 0, false, 0}).countTrees);
    EXPECT_TRUE(DispatchCommand(PaneCommand::Copy, {0, 0, 0, 0, false, 0}).countTrees);
    EXPECT_TRUE(DispatchCommand(PaneCommand::Copy, {0, 0, 0, 0, false, 0}).clearCancel);
    // The same copy asks for clearCancel when idle and must not do so while busy.
    EXPECT_FALSE(DispatchCommand(PaneCommand::Copy, {0, 0, 0, 0, true, 0}).clearCancel);
}

TEST(SelectionInfo, LineByKindAndRights)
{
    // Passed as a function, so the file name is needed only for rows that show it, here a message
    // seen with admin set.
    const auto file = [] { return QStringLiteral("/arc/0001.001"); };
    // With admin set the line shows paths, otherwise the text of the entry: kind 1 gives
    // "/arc/shown" or "[..]", kind 3 the file or the subject. For kind 4 the rules flag decides
    // whether "Routing: " stands in front.
    struct Row
    {
        int kind;
        bool admin, rules;
        const char* expected;
    } rows[] = {
        {1, true, true, "/arc/shown"},    {1, false, true, "[..]"},    {2, true, true, "/arc/shown/sub"},
        {3, true, true, "/arc/0001.001"}, {3, false, true, "Betreff"}, {4, true, true, "Routing: Betreff"},
        {4, true, false, "Betreff"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        const QString text = r.kind == 1 ? QStringLiteral("[..]") : QStringLiteral("Betreff");
        EXPECT_EQ(SelectionInfo::ArchiveText(r.kind, r.admin, r.rules, text, QStringLiteral("/arc/shown/sub"),
                                             QStringLiteral("/arc/shown"), file),
                  QString::fromUtf8(r.expected));
    }
    // Kind 0 gives no value at all, which differs from an empty line.
    EXPECT_FALSE(SelectionInfo::ArchiveText(0, true, true, {}, {}, {}, file).has_value());
    // A quoted program ends at its closing quote, so the blank in "my app" is kept and the quotes
    // are dropped. Without quotes the first blank ends it.
    EXPECT_EQ(SelectionInfo::GetExtAppProgram(QStringLiteral("\"/opt/my app/run\" -x %l")), u"/opt/my app/run");
    EXPECT_EQ(SelectionInfo::GetExtAppProgram(QStringLiteral("xdg-open %l")), u"xdg-open");
    EXPECT_EQ(SelectionInfo::GetExtAppProgram(QString()), u"");
}
