/*
 * Checks which menu items are shown, hidden or kept for a given selection and set of user rights.
 * The rule functions take plain numbers and flags and return a plan, so no window or session is
 * needed. Each test passes such a plan with a list of expected states to one shared helper, which
 * compares item by item. Items left out of a list are not checked. The tests share only constants,
 * so they can run in any order.
 */
#include "commands/enabling.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

namespace {

using S = VisibilityPlan::State;
// Short names keep the expectation tables readable. Kept is a state of its own: an item expected
// as Ke fails when the plan says Shown, and equally when it says Hidden.
constexpr S Sh = S::Shown;
constexpr S Hi = S::Hidden;
constexpr S Ke = S::Kept;

struct Expect
{
    const char* item;
    S state;
};

// Uses EXPECT rather than ASSERT, so one wrong item does not hide the others in the list. A
// failure prints the item through the trace and the plan's own reason for its state.
void check(const VisibilityPlan& plan, std::initializer_list<Expect> expected)
{
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.item);
        EXPECT_EQ(plan.state(QString::fromLatin1(e.item)), e.state)
            << plan.reason(QString::fromLatin1(e.item)).toStdString();
    }
}

/** A selection in an archive view and what a rule set shows and hides for it. */
struct Case
{
    const char* name;
    // Number of the selected entry's type, as the row names use it: 0 nothing, 1 parent entry, 2
    // archive, 3 message, 4 rule.
    int kind;
    // Independent of the kind: a rule view can have an archive selected, which is kind 2 with
    // ruleView true.
    bool multi, userArchive, ruleView;
    qint32 rights;
    // An initializer_list does not own its elements. Written inside the braces of a local array of
    // cases, they live as long as that array, so a Case copied out of it must not outlive it.
    std::initializer_list<Expect> expected;
};

constexpr qint32 Admin = 0x1010;    // administrator who may move archives
constexpr qint32 Standard = 0x0000; // may edit properties and rules, may not move
// Joins two deny bits that the tables also use singly: 0x200 withholds the properties, 0x2000 the
// rule editing. The 0x2210 below is this value plus 0x10, the bit it shares with Admin.
constexpr qint32 Locked = 0x2200;   // may edit neither

// The lists give the end state after all steps, where a later step may overrule an earlier one.
// MnDoc shows how the bits combine: 0x2000 alone leaves it shown, 0x2200 hides it, and 0x2210
// hides it even for an administrator. MnCxProp differs: 0x2200 hides it, but the added 0x10 keeps
// it shown.
TEST(InitUserMode, RightsDecideTheStartState)
{
    // Administrator with both deny bits: neither "Dokumentation" nor "Statistik", the admin items stay.
    check(Enabling::InitUserMode(UserRights{0x2210}), {{"MnDoc", Hi},
                                                       {"MnStatistics", Hi},
                                                       {"MnSiteInformation", Sh},
                                                       {"MnUserList", Sh},
                                                       {"MnChangeServer", Sh},
                                                       {"MnProperties", Hi},
                                                       {"MnCxProp", Sh},
                                                       {"MnCxDoc", Hi},
                                                       {"MnCxArcTree", Hi},
                                                       {"ArcDirSync", Sh}});
    // A standard user who may edit archive properties: step 2 shows MnProperties again.
    check(Enabling::InitUserMode(UserRights{0x2000}), {{"MnProperties", Sh},
                                                       {"MnCxProp", Sh},
                                                       {"MnDoc", Sh},
                                                       {"MnSiteInformation", Hi},
                                                       {"MnCxChgItemProp", Hi},
                                                       {"DirArcSync", Hi},
                                                       {"MnCxDoc", Ke}});
    // A standard user with both deny bits: the context statistics go too; MnCxStat only by step 2.
    check(Enabling::InitUserMode(UserRights{Locked}),
          {{"MnDoc", Hi}, {"MnCxStat", Hi}, {"MnCxProp", Hi}, {"MnUserListDoc", Hi}, {"MnCopy", Ke}});
    // The reason text is part of the tested result, because check() relies on it to explain a
    // failure.
    EXPECT_EQ(Enabling::InitUserMode(UserRights{Admin}).reason(QStringLiteral("MnUserList")), "administrator");
}

// The missing move right acts by kind: with Standard rights MnMove is hidden for an archive and
// for a rule, yet shown for a message. A rule view overrules the kind: MnChgItemProp is hidden
// there even for an administrator with an archive selected.
TEST(Enabling, ArchiveViewMainMenu)
{
    // Several rows differ from another in one input, which isolates its effect. The two parent
    // entries differ only in rights, and MnMigration goes from shown to hidden. One archive and
    // two archives differ only in multi, which hides MnRename but leaves MnCopy shown.
    const Case cases[] = {
        {"parent entry",
         1,
         false,
         false,
         false,
         Admin,
         {{"MnCopy", Hi},
          {"MnMove", Hi},
          {"MnDelete", Hi},
          {"MnRename", Hi},
          {"MnChgItemProp", Hi},
          {"MnProperties", Hi},
          {"MnArcTree", Hi},
          {"MnMigration", Sh},
          {"MnDocCurObj", Ke},
          {"MnNewArc", Sh}}},
        {"parent entry, standard user", 1, false, false, false, Standard, {{"MnMigration", Hi}, {"MnShowLog", Hi}}},
        {"one archive of an administrator in a user tree",
         2,
         false,
         true,
         false,
         Admin,
         {{"MnCopy", Sh},
          {"MnMove", Sh},
          {"MnDelete", Sh},
          {"MnRename", Sh},
          {"MnDocCurObj", Sh},
          {"MnArcCleaning", Sh},
          {"MnArcTree", Sh},
          {"MnChgItemProp", Sh},
          {"MnCleanTrash", Sh},
          {"MnRemAcc", Sh},
          {"MnDelArcEntry", Sh},
          {"MnCxReminder", Sh},
          {"MnCxRemAcc", Hi},
          {"MnNewDir", Hi},
          {"MnMakeLinks", Hi},
          {"MnShowLog", Sh}}},
        {"two archives",
         2,
         true,
         true,
         false,
         Admin,
         {{"MnRename", Hi},
          {"MnDelDblArcEntries", Hi},
          {"MnDelCircArcEntries", Hi},
          {"MnDelArcEntry", Hi},
          {"MnCopy", Sh},
          {"MnCxReminder", Hi},
          {"MnCxTrashCleaning", Sh}}},
        {"archive outside the user trees", 2, false, false, false, Admin, {{"MnCleanTrash", Hi}, {"MnCxReminder", Hi}}},
        {"archive, no move right",
         2,
         false,
         false,
         false,
         Standard,
         {{"MnMove", Hi},
          {"MnDelete", Hi},
          {"MnChgItemProp", Hi},
          {"MnArcTree", Ke},
          {"MnCxReminder", Ke},
          {"MnCxTrashCleaning", Ke},
          {"MnCxRemAcc", Ke}}},
        {"message, no move right",
         3,
         false,
         false,
         false,
         Standard,
         {{"MnMove", Sh}, {"MnDelete", Sh}, {"MnDocCurObj", Hi}, {"MnArcCleaning", Hi}, {"MnProperties", Sh}}},
        {"message, no properties right", 3, false, false, false, 0x200, {{"MnRename", Hi}, {"MnProperties", Hi}}},
        {"rule of an administrator",
         4,
         false,
         false,
         true,
         Admin,
         {{"MnChgItemProp", Hi}, {"MnArcCleaning", Hi}, {"MnRemAcc", Hi}, {"MnMove", Sh}, {"MnCopy", Sh}}},
        {"rule, no move right", 4, false, false, true, Standard, {{"MnMove", Hi}, {"MnDelete", Hi}}},
        {"rule view with an archive selected",
         2,
         false,
         false,
         true,
         Admin,
         {{"MnChgItemProp", Hi}, {"MnArcCleaning", Hi}}},
        {"nothing selected", 0, false, false, false, Admin, {{"MnCopy", Sh}, {"MnDocCurObj", Hi}, {"MnRemAcc", Hi}}},
    };
    for (const Case& c : cases) {
        // All rows run in one test, so the row name must be in the trace to tell which selection
        // failed.
        SCOPED_TRACE(c.name);
        const VisibilityPlan p =
            Enabling::ArchiveViewMenus(c.kind, c.multi, c.userArchive, c.ruleView, UserRights{c.rights});
        check(p, c.expected);
        // The picture depends on the view and not on the selection: every row expects "ALink",
        // even with nothing selected, while the file view expects "Link".
        EXPECT_EQ(p.linkPicture, "ALink");
    }
}

TEST(Enabling, FileViewMainMenu)
{
    // The parent entry hides the same copy, move, delete and rename items as in the archive view,
    // but the creation items swap: MnNewDir is shown and MnNewArc hidden.
    const VisibilityPlan parent = Enabling::FileViewMenus(1, false, UserRights{Admin});
    check(parent, {{"MnCopy", Hi},
                   {"MnMove", Hi},
                   {"MnDelete", Hi},
                   {"MnRename", Hi},
                   {"MnProperties", Hi},
                   {"MnNewDir", Sh},
                   {"MnNewArc", Hi},
                   {"MnMailArcOp", Hi},
                   {"MnAddToMOX", Hi},
                   {"MnShowLog", Hi}});
    EXPECT_EQ(parent.linkPicture, "Link");
    check(Enabling::FileViewMenus(2, true, UserRights{Admin}),
          {{"MnCopy", Sh}, {"MnMailArcOp", Sh}, {"MnAddToMOX", Sh}});
    // MnAddToMOX needs both the kind and the rights: kind 2 shows it to an administrator and hides
    // it from a standard user, and kind 3 hides it even from the administrator.
    check(Enabling::FileViewMenus(2, false, UserRights{Standard}), {{"MnAddToMOX", Hi}});
    check(Enabling::FileViewMenus(3, false, UserRights{Admin}), {{"MnAddToMOX", Hi}, {"MnMakeLinks", Sh}});
}

// Follows the same inputs as the main menu test, but for the context items. MnCxPhysDir and
// MnCxPhysFile exclude each other for a single archive, where the directory item is shown. For a
// message the file item appears, and only for an administrator.
TEST(Enabling, ArchiveContextMenu)
{
    // Some rows also name items without the Cx prefix, such as MnCleanTrash and MnChgItemProp,
    // because this plan sets states for them too. A change to the context rules can therefore
    // reach beyond the Cx items.
    const Case cases[] = {
        {"one archive of an administrator",
         2,
         false,
         true,
         false,
         Admin,
         {{"MnCxMove", Sh},
          {"MnCxDel", Sh},
          {"MnCxRename", Sh},
          {"MnCxProp", Sh},
          {"MnCxChgItemProp", Sh},
          {"MnCxDoc", Sh},
          {"MnCxStat", Sh},
          {"MnCxArcCleaning", Sh},
          {"MnCxExpertTools", Sh},
          {"MnCxTrashCleaning", Sh},
          {"MnCleanTrash", Sh},
          {"MnCxPhysDir", Sh},
          {"MnCxPhysFile", Hi},
          {"MnMOXCxAddTab", Sh},
          {"MnCxCopy", Ke},
          {"MnCxReminder", Ke}}},
        {"two archives",
         2,
         true,
         false,
         false,
         Admin,
         {{"MnCxRename", Hi},
          {"MnCxProp", Hi},
          {"MnCxDoc", Hi},
          {"MnCxArcTree", Hi},
          {"MnCxStat", Hi},
          {"MnCxMsgStat", Hi},
          {"MnMOXCxAddTab", Hi},
          {"MnCxPhysDir", Hi}}},
        {"archive, standard user without move right",
         2,
         false,
         false,
         false,
         Standard,
         {{"MnCxMove", Hi},
          {"MnCxDel", Hi},
          {"MnCxMOXFileProperties", Hi},
          {"MnCxChgItemProp", Hi},
          {"MnCxDoc", Sh},
          // administrator tools are not offered to others
          {"MnCxExpertTools", Hi},
          {"MnCxDelArcEntry", Hi},
          {"MnCxDelDblArcEntries", Hi},
          {"MnCxReminder", Ke}}},
        {"message, standard user",
         3,
         false,
         false,
         false,
         Standard,
         {{"MnCxMove", Sh},
          {"MnCxDel", Sh},
          {"MnCxStat", Hi},
          {"MnCxMOXFileProperties", Hi},
          {"MnCxDoc", Sh},
          {"MnCxPhysFile", Hi},
          {"MnCxRename", Ke}}},
        {"message, administrator",
         3,
         false,
         false,
         false,
         Admin,
         {{"MnCxChgItemProp", Sh}, {"MnCxPhysFile", Sh}, {"MnCxMOXFileProperties", Sh}, {"MnCxArcCleaning", Hi}}},
        {"rule in a rule view",
         4,
         false,
         false,
         true,
         Admin,
         {{"MnCxMove", Sh},
          {"MnCxDoc", Sh},
          {"MnCxArcTree", Sh},
          {"MnCxChgItemProp", Hi},
          {"MnCxMOXFileProperties", Hi},
          {"MnChgItemProp", Hi},
          {"MnArcCleaning", Hi},
          {"MnCleanTrash", Hi}}},
        {"rule, rule editing withheld", 4, false, false, true, 0x2000, {{"MnCxDoc", Hi}, {"MnCxArcTree", Hi}}},
        {"nothing selected", 0, false, false, false, Admin, {{"MnCxMove", Sh}, {"MnCxProp", Sh}, {"MnCxPhysFile", Sh}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the item states are compared here; the link picture is left to the main menu tests.
        check(Enabling::ArchiveContextMenu(c.kind, c.multi, c.userArchive, c.ruleView, UserRights{c.rights}),
              c.expected);
    }
}

// Unlike the other plans, this one can refuse the menu as a whole through showMenu, so that flag
// is tested before any item.
TEST(Enabling, FileContextMenu)
{
    using M = Enabling::MailArcFacts;
    EXPECT_FALSE(Enabling::FileContextMenu(true, 0, M{}, UserRights{Admin}).showMenu);
    const VisibilityPlan parent = Enabling::FileContextMenu(false, 1, M{}, UserRights{Admin});
    EXPECT_FALSE(parent.showMenu);
    // A refused menu carries no item names either, so applying the plan would change no item.
    EXPECT_TRUE(parent.names().isEmpty());

    // The facts about mail archives decide within one kind. With kind 3 and the same rights, {1,
    // 0, true} shows MnCxFSArcMailInMOX, and {3, 0, false} further down hides it.
    const VisibilityPlan file = Enabling::FileContextMenu(false, 3, M{1, 0, true}, UserRights{Admin});
    EXPECT_TRUE(file.showMenu);
    check(file, {{"MnCxFsShowItem", Sh},
                 {"MnCxFsDisplayFile", Sh},
                 {"MnCxFSArcMailInMOX", Sh},
                 {"MnCxFSAddTab", Hi},
                 {"MnCxFsAddMailArcToMOX", Hi},
                 {"MnDelete", Sh},
                 {"MnCxFsRename", Ke},
                 {"MnCxFsProperties", Ke}});
    check(Enabling::FileContextMenu(false, 3, M{3, 0, false}, UserRights{Admin}), {{"MnCxFSArcMailInMOX", Hi}});

    // Kind 2 reverses the file's display item: MnCxFsDisplayFile is hidden here, but shown for
    // kind 3 above.
    check(Enabling::FileContextMenu(false, 2, M{0, 1, true}, UserRights{Admin}), {{"MnCxFsShowArc", Hi},
                                                                                  {"MnCxFSDispMailArcAsMOX", Sh},
                                                                                  {"MnCxFsAddMailArcToMOX", Sh},
                                                                                  {"MnCxFSACL", Sh},
                                                                                  {"MnCxFSAddToMOX", Sh},
                                                                                  {"MnCxFsDisplayFile", Hi}});
    // Facts and rights both change against the call before, and the items for adding to MOX and
    // for the ACL disappear. MnCxFSAddTab stays shown, so it does not depend on administrator
    // rights.
    check(Enabling::FileContextMenu(false, 2, M{0, 0, false}, UserRights{Standard}), {{"MnCxFsShowArc", Hi},
                                                                                      {"MnCxFSAddToMOX", Hi},
                                                                                      {"MnCxFSACL", Hi},
                                                                                      {"MnCxFSAddTab", Sh},
                                                                                      {"MnCxFsAddMailArcToMOX", Hi}});
}

} // namespace
