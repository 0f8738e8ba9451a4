/*
 * Covers the pane tabs, each of which stores a caption, a target, five display flags and a choice
 * to affect both sides. The tests write or read these slots in ctx.settings directly and call the
 * functions that activate, save, clear, preset and edit a tab. Activation moves data from the
 * slots into the session and the live settings; saving goes the other way. Who is logged on
 * matters, so asUser() switches session, rights and open archives together. Message boxes are
 * answered from ScriptedUi, whose answers must be queued before the call that asks.
 */
#include "common/appcontext.h"
#include "panes/viewtabs.h"
#include "platform/ui/scriptedui.h"

#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;
using namespace ViewTab;

namespace {

// Starts each test as the demo server's session with rights 0x10, which the tests treat as
// administrator, and with both archive panes on the root archive.
struct Tabs : DemoFixture
{
    void SetUp() override
    {
        DemoFixture::SetUp();
        asUser(srv, 0x10);
        ctx.ui = &ui;
    }
    // Session, rights and archives have to change together, or a pane would still show an archive
    // opened by the previous user. If the root cannot be opened, an empty DvArchive takes its
    // place.
    void asUser(DvServer server, qint32 rights)
    {
        ctx.session.DvSession = server;
        ctx.session.UserRights = rights;
        ctx.session.RootArchive = server.GetArchiveByType(0).value_or(DvArchive());
        ctx.session.LeftArchive = ctx.session.RightArchive = ctx.session.RootArchive;
    }
    // Returns a reference into ctx.settings, so tests can assign to a slot as well as read it.
    QString& slot(TabPane pane, int tab, int s) { return TabSlot(TabTable(ctx.settings, pane), tab, s); }
    // Writes a tab directly, without SaveViewToTab. Character k of flags goes to slot
    // SavedViewMode + k, so "10100" sets the view mode and the left properties flag. An empty
    // string clears all five, like a tab whose state was never saved.
    void setTab(TabPane pane, int tab, const QString& target, const QString& flags, const QString& both)
    {
        slot(pane, tab, TabCaption) = u"Tab"_s;
        slot(pane, tab, TabTarget) = target;
        for (int k = 0; k < 5; ++k)
            slot(pane, tab, SavedViewMode + k) = flags.isEmpty() ? QString() : flags.mid(k, 1);
        slot(pane, tab, ChgBothViews) = both;
    }
    // Joins the live settings in the same order that setTab() uses for the saved ones, so both can
    // be compared as text.
    QString flags() const
    {
        const Settings& s = ctx.settings;
        return QString::number(s.ViewMode) + QString::number(s.LMOXViewModeRouting) + QString::number(s.LMOXViewMode)
               + QString::number(s.RMOXViewModeRouting) + QString::number(s.RMOXViewMode);
    }
    // Gives an empty string when the ID cannot be read, which then fails the comparison instead of
    // the access.
    QString leftId() const { return ctx.session.LeftArchive.ArchiveID().value_or(QString()); }
    QString userHome(const QString& uid) const { return tree.archiveRoot + u"/user/"_s + uid; }

    AppContext ctx;
    ScriptedUi ui;
};

} // namespace

TEST_F(Tabs, ActivationRestoresTheDisplayStateOfItsSide)
{
    struct Case
    {
        const char* name;
        TabPane pane;
        const char* both;
        qint16 restoreMode;
        // A digit 1 marks a setting that activation wrote, because each round starts with all five
        // at 0 and saves all five as 1. The Files row differs from the Right row in the first
        // digit: both restore the right side, but only Files restores the view mode too.
        const char* flagsAfter; // ViewMode, L routing, L props, R routing, R props
    } cases[] = {
        {"left, own side only", TabPane::Left, "0", 0, "01100"},
        {"left, both sides", TabPane::Left, "1", 0, "11111"},
        {"left, never set counts as both", TabPane::Left, "", 0, "11111"},
        {"left, target only", TabPane::Left, "1", 1, "00000"},
        {"right, own side only", TabPane::Right, "0", 0, "00011"},
        {"files, own side with the view mode", TabPane::Files, "0", 0, "10011"},
        {"files, both", TabPane::Files, "1", 0, "11111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.settings.ViewMode = ctx.settings.LMOXViewModeRouting = ctx.settings.LMOXViewMode = 0;
        ctx.settings.RMOXViewModeRouting = ctx.settings.RMOXViewMode = 0;
        // With 1 only the target is opened and the flags stay as they are, even if the tab is set
        // to affect both sides.
        ctx.settings.RestoreViewTabsMode = c.restoreMode;
        ctx.session.LeftArchive = ctx.session.RootArchive;
        // A Files tab points to a directory, the other two to an ArchiveID.
        const QString target = c.pane == TabPane::Files ? m_tmp.path() : tree.vertrieb;
        setTab(c.pane, 2, target, u"11111"_s, QString::fromUtf8(c.both));
        EXPECT_EQ(ActivateTab(ctx, c.pane, 2), TabActivation::Activated);
        EXPECT_EQ(flags(), QString::fromUtf8(c.flagsAfter));
        // Holds for the "target only" case too, so opening the archive does not depend on
        // restoring the flags.
        if (c.pane == TabPane::Left) {
            EXPECT_EQ(leftId(), tree.vertrieb);
        }
        if (c.pane == TabPane::Files) {
            EXPECT_EQ(ctx.session.FileViewPath, m_tmp.path());
        }
    }
    // A cleared tab given only a name and target leaves the flags as they are.
    ctx.settings.LMOXViewMode = 1;
    setTab(TabPane::Left, 3, tree.vertrieb, QString(), u"1"_s);
    // The both-sides choice is "1" here, so it is the empty flag slots alone that keep the
    // settings unchanged.
    EXPECT_EQ(ActivateTab(ctx, TabPane::Left, 3), TabActivation::Activated);
    EXPECT_EQ(ctx.settings.LMOXViewMode, 1);
    // An archive that cannot be opened keeps the pane's archive; the state is restored all the same.
    ctx.session.LeftArchive = ctx.session.RootArchive;
    setTab(TabPane::Left, 4, tree.archiveRoot + u"/gibtsnicht"_s, u"00000"_s, u"1"_s);
    // The result is Activated although the archive does not exist. LMOXViewMode was 1 before the
    // call and the tab saves 0, so the 0 below proves that the state was applied.
    EXPECT_EQ(ActivateTab(ctx, TabPane::Left, 4), TabActivation::Activated);
    EXPECT_EQ(leftId(), tree.archiveRoot);
    EXPECT_EQ(ctx.settings.LMOXViewMode, 0);
    EXPECT_TRUE(ui.done());
}

TEST_F(Tabs, FreeRefusedAndMissingTabsChangeNothing)
{
    // A tab without contents is reported as Nothing, with no message box, which sets it apart from
    // Refused below.
    EXPECT_EQ(ActivateTab(ctx, TabPane::Left, 0), TabActivation::Nothing);
    EXPECT_TRUE(ui.calls().isEmpty());

    setTab(TabPane::Files, 0, m_tmp.path() + u"/weg"_s, u"11111"_s, u"1"_s);
    ui.answerMsgBox(1, u"Das gespeicherte Verzeichnis ist nicht vorhanden"_s);
    const QString before = ctx.session.FileViewPath;
    // The saved flags are all 1, so applying them before the directory was checked would show up
    // here. A refusal must come before any change.
    const QString flagsBefore = flags();
    EXPECT_EQ(ActivateTab(ctx, TabPane::Files, 0), TabActivation::Refused);
    EXPECT_EQ(ctx.session.FileViewPath, before);
    EXPECT_EQ(flags(), flagsBefore);

    // A user without the administrator right opens his own tree only.
    asUser(logon(u"bernd"_s), 0);
    setTab(TabPane::Left, 1, tree.vertrieb, u"11111"_s, u"1"_s);
    ui.answerMsgBox(1, u"Der angemeldete Benutzer hat keine Berechtigung"_s);
    // Read after the user switch, as asUser() has just put the left pane back on the root archive.
    const QString shown = leftId();
    EXPECT_EQ(ActivateTab(ctx, TabPane::Left, 1), TabActivation::Refused);
    EXPECT_EQ(leftId(), shown);
    EXPECT_EQ(ui.calls().last().title, u"Fehler beim Aktivieren"_s);
    // The same tab with the user's own home is accepted, so the refusal above comes from the
    // target and not from the missing right as such.
    const QString own = userHome(tree.berndUid);
    setTab(TabPane::Left, 1, own, u"00000"_s, u"1"_s);
    EXPECT_EQ(ActivateTab(ctx, TabPane::Left, 1), TabActivation::Activated);
    EXPECT_EQ(leftId(), own);
    EXPECT_TRUE(ui.done());
}

TEST_F(Tabs, SavingStoresTargetAndStateAndKeepsTheBothViewsChoice)
{
    ctx.settings.ViewMode = 1;
    ctx.settings.LMOXViewModeRouting = 1;
    ctx.session.LeftArchive = archive(tree.vertrieb);
    // With false the pane's current view is saved and the entry argument is left empty; with true
    // the selected entry's archive is used, as below.
    SaveViewToTab(ctx, TabPane::Left, 0, false, {});
    EXPECT_EQ(slot(TabPane::Left, 0, TabCaption), u"Vertrieb"_s);
    EXPECT_EQ(slot(TabPane::Left, 0, TabTarget), tree.vertrieb);
    EXPECT_EQ(slot(TabPane::Left, 0, SavedViewMode), u"1"_s);
    EXPECT_EQ(slot(TabPane::Left, 0, SavedLMOXViewModeRouting), u"1"_s);
    // The slot was empty before, and saving fills it with "1". A value that is already there is
    // kept, as the next block shows.
    EXPECT_EQ(slot(TabPane::Left, 0, ChgBothViews), u"1"_s);

    // From the selection: the entry's archive, and a 0 in ChgBothViews stays.
    slot(TabPane::Right, 1, ChgBothViews) = u"0"_s;
    // The ID passed in becomes the target, while the right pane itself still shows the root
    // archive.
    SaveViewToTab(ctx, TabPane::Right, 1, true, tree.vertrieb2024);
    EXPECT_EQ(slot(TabPane::Right, 1, TabTarget), tree.vertrieb2024);
    EXPECT_EQ(slot(TabPane::Right, 1, ChgBothViews), u"0"_s);
    // An entry that cannot be opened keeps caption and target, but the state is written.
    ctx.settings.ViewMode = 0;
    // The view mode was saved as 1 a moment ago and is now 0, so the "0" below can only come from
    // this second call.
    SaveViewToTab(ctx, TabPane::Right, 1, true, u"/nirgends"_s);
    EXPECT_EQ(slot(TabPane::Right, 1, TabTarget), tree.vertrieb2024);
    EXPECT_EQ(slot(TabPane::Right, 1, SavedViewMode), u"0"_s);

    // The caption is the last part of the path, with a trailing slash ignored; the root has no
    // such part and keeps "/". The target keeps the path exactly as it stands, slash included.
    struct Case
    {
        const char* path;
        const char* caption;
    } cases[] = {{"/", "/"}, {"/daten/Archiv/", "Archiv"}, {"/daten/Archiv", "Archiv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ctx.session.FileViewPath = QString::fromUtf8(c.path);
        SaveViewToTab(ctx, TabPane::Files, 4, false, {});
        EXPECT_EQ(slot(TabPane::Files, 4, TabCaption), QString::fromUtf8(c.caption));
        EXPECT_EQ(slot(TabPane::Files, 4, TabTarget), QString::fromUtf8(c.path));
    }
}

TEST_F(Tabs, ClearingAsksAndTouchesOnlyThePane)
{
    setTab(TabPane::Left, 0, tree.vertrieb, u"11111"_s, u"1"_s);
    setTab(TabPane::Left, 1, tree.vertrieb, u"11111"_s, u"1"_s);
    setTab(TabPane::Right, 0, tree.vertrieb, u"11111"_s, u"1"_s);
    // A copy of all settings, against which the untouched tables are compared.
    const Settings before = ctx.settings;
    ui.answerMsgBox(VbMsg::No, u"Tab wirklich löschen?"_s);
    EXPECT_FALSE(DeleteTab(ctx, TabPane::Left, 0));
    EXPECT_EQ(ctx.settings.LMOXTabItems, before.LMOXTabItems);
    ui.answerMsgBox(VbMsg::Yes);
    EXPECT_TRUE(DeleteTab(ctx, TabPane::Left, 0));
    // Clearing empties the ChgBothViews slot too, so the next save starts again from its default.
    EXPECT_TRUE(slot(TabPane::Left, 0, TabCaption).isEmpty() && slot(TabPane::Left, 0, ChgBothViews).isEmpty());
    // The neighbouring tab must survive, which would fail if clearing ran past the tab's own
    // slots.
    EXPECT_EQ(slot(TabPane::Left, 1, TabTarget), tree.vertrieb);
    EXPECT_EQ(TabToolTip(ctx, TabPane::Left, 0), u"<frei>"_s);
    // The tooltip shows the archive's readable path, although the slot stores its ID.
    EXPECT_EQ(TabToolTip(ctx, TabPane::Left, 1), archive(tree.vertrieb).FullPath().value());
    ui.answerMsgBox(VbMsg::Yes, u"Wirklich alle Tabs löschen?"_s);
    EXPECT_TRUE(DeleteAllTabs(ctx, TabPane::Left));
    for (const QString& v : ctx.settings.LMOXTabItems)
        EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(ctx.settings.RMOXTabItems, before.RMOXTabItems);
    // The second button is No, so the default answer deletes nothing.
    EXPECT_EQ(ui.calls().last().style, VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2);
    EXPECT_TRUE(ui.done());
}

TEST_F(Tabs, StandardTargetsByUserAndPane)
{
    const QString admin = userHome(tree.adminUid);
    struct Case
    {
        const char* name;
        bool administrator;
        TabPane pane;
        // An empty caption or target in the lists below leaves that comparison out; the tab must
        // still have some target.
        QStringList captions;
        QStringList targets; // empty entries are not checked
        const char* viewMode;
        const char* both;
    };
    const QString bernd = userHome(tree.berndUid);
    const Case cases[] = {
        {"administrator, files",
         true,
         TabPane::Files,
         {u"Dorvan"_s, u"Archive-Root"_s, u"Benutzer"_s, u"Allgemein"_s, u"Anna Admin"_s},
         {tree.root, tree.archiveRoot, tree.archiveRoot + u"/user"_s, common(), admin},
         "1",
         "0"},
        {"administrator, left",
         true,
         TabPane::Left,
         {u"Anna Admin"_s, u"Allgemein"_s, u"Adressbuch"_s, QString(), u"Benutzer"_s},
         {admin, common(), tree.archiveRoot + u"/address"_s, QString(), tree.archiveRoot + u"/user"_s},
         "1",
         "1"},
        {"administrator, right",
         true,
         TabPane::Right,
         {u"Anna Admin"_s, u"Allgemein"_s, u"Adressbuch"_s, QString(), u"Benutzer"_s},
         {admin, common(), tree.archiveRoot + u"/address"_s, QString(), tree.archiveRoot + u"/user"_s},
         "0",
         "1"},
        {"user, files",
         false,
         TabPane::Files,
         {u"Bernd Berger"_s, u"Eingang"_s, u"Ausgang"_s, u"Papierkorb"_s, u"Erinnerungen"_s},
         {bernd, bernd + u"/in"_s, bernd + u"/out"_s, bernd + u"/system/trash"_s, bernd + u"/$remind$"_s},
         "1",
         "0"},
        {"user, left",
         false,
         TabPane::Left,
         {u"Bernd Berger"_s, u"Eingang"_s, u"Ausgang"_s, u"Papierkorb"_s, u"Adressen"_s},
         {bernd, bernd + u"/in"_s, bernd + u"/out"_s, bernd + u"/system/trash"_s, bernd + u"/address"_s},
         "1",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The administrator uses the demo server's own session; the other cases log on again and
        // get no rights.
        asUser(c.administrator ? srv : logon(u"bernd"_s), c.administrator ? 0x10 : 0);
        // The pane's table is emptied first, so values left by an earlier case cannot satisfy the
        // checks.
        TabTable(ctx.settings, c.pane).fill(QString());
        ui.answerMsgBox(VbMsg::Yes, u"Alle Tabs mit Standardzielen belegen?"_s);
        ASSERT_TRUE(SetStandardTabs(ctx, c.pane));
        // 292 is 4 + 32 + 256, that is VbMsg::YesNo, Question and DefaultButton2.
        EXPECT_EQ(ui.calls().last().style, 292);
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            if (!c.captions[k].isEmpty()) {
                EXPECT_EQ(slot(c.pane, k, TabCaption), c.captions[k]);
            }
            if (!c.targets[k].isEmpty()) {
                EXPECT_EQ(slot(c.pane, k, TabTarget), c.targets[k]);
            }
            EXPECT_FALSE(slot(c.pane, k, TabTarget).isEmpty());
            EXPECT_EQ(slot(c.pane, k, SavedViewMode), QString::fromUtf8(c.viewMode));
            EXPECT_EQ(slot(c.pane, k, SavedRMOXViewMode), u"0"_s);
            // The Files presets store "0" and so affect only their own side when activated; the
            // archive panes store "1".
            EXPECT_EQ(slot(c.pane, k, ChgBothViews), QString::fromUtf8(c.both));
        }
    }
    // No changes nothing; a count of 3 fills three tabs.
    const TabItemTable before = ctx.settings.LMOXTabItems;
    ui.answerMsgBox(VbMsg::No);
    EXPECT_FALSE(SetStandardTabs(ctx, TabPane::Left));
    EXPECT_EQ(ctx.settings.LMOXTabItems, before);
    ctx.settings.RFSTabItemCount = 3;
    // The cases above filled all five Files tabs, so without this the check that the fourth tab
    // stays empty would fail. Counting from 0, a count of 3 fills tabs 0 to 2.
    TabTable(ctx.settings, TabPane::Files).fill(QString());
    ui.answerMsgBox(VbMsg::Yes);
    ASSERT_TRUE(SetStandardTabs(ctx, TabPane::Files));
    EXPECT_FALSE(slot(TabPane::Files, 2, TabTarget).isEmpty());
    EXPECT_TRUE(slot(TabPane::Files, 3, TabTarget).isEmpty());
    EXPECT_TRUE(ui.done());
}

TEST(TabProperties, DisplayTable)
{
    // The view mode decides what the right side is, and the other flags refine it. In "11000" the
    // left routing flag has no effect because the file system is shown; in "01000" the same flag
    // turns the left content into "Regeln". An unknown view mode makes all four texts "unbekannt",
    // while an unknown routing value affects only its own content.
    struct Case
    {
        const char* flags; // ViewMode, L routing, L props, R routing, R props; "" a free tab
        TabDisplayTable expected;
    } cases[] = {
        {"", {"Archive", "Archive", "Nachrichten", "Nachrichten"}},
        {"00010", {"Archive", "Archive", "Nachrichten", "Regeln"}},
        {"01000", {"Archive", "Archive", "Regeln", "Nachrichten"}},
        {"11000", {"Archive", "Dateisystem", "Nachrichten", "Dateien"}},
        {"10100", {"Objekt-Eigenschaften", "Dateisystem", "Eigenschaften", "Dateien"}},
        {"00001", {"Archive", "Objekt-Eigenschaften", "Nachrichten", "Eigenschaften"}},
        {"20000", {"unbekannt", "unbekannt", "unbekannt", "unbekannt"}},
        {"02000", {"Archive", "Archive", "unbekannt", "Nachrichten"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TabItemTable t;
        const QString f = QString::fromUtf8(c.flags);
        for (int k = 0; k < f.size(); ++k)
            t[size_t(8 + 2 + k)] = f.mid(k, 1);
        const TabDisplayTable d = TabPropDisplay(t, 1);
        EXPECT_EQ(d.viewLeft, c.expected.viewLeft);
        EXPECT_EQ(d.viewRight, c.expected.viewRight);
        EXPECT_EQ(d.contentLeft, c.expected.contentLeft);
        EXPECT_EQ(d.contentRight, c.expected.contentRight);
    }
}

TEST_F(Tabs, PropertiesStoreTheArchiveIdAndRefuseWhatCannotBeReached)
{
    setTab(TabPane::Left, 0, tree.vertrieb, u"00000"_s, u"0"_s);
    // Loading turns the stored ArchiveID into the full path the user sees; storing has to turn it
    // back into an ID.
    const TabPropValues loaded = LoadTabProps(ctx, TabPane::Left, 0);
    const QString fullPath = archive(tree.vertrieb).FullPath().value();
    EXPECT_EQ(loaded, (TabPropValues{u"Tab"_s, fullPath, false}));
    EXPECT_EQ(LoadTabProps(ctx, TabPane::Right, 2), TabPropValues{});

    // The first set of values is what the dialog was loaded with, the second what it holds now. If
    // they are equal, nothing is written.
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Left, 0, loaded, loaded), TabPropStore::Unchanged);
    ui.answerMsgBox(1, u"dürfen nicht leer sein"_s);
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Left, 0, loaded, {u""_s, fullPath, false}), TabPropStore::Refused);
    ui.answerMsgBox(1, u"Das Archiv /x existiert nicht oder es besteht kein Zugriffsrecht."_s);
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Left, 0, loaded, {u"Tab"_s, u"/x"_s, false}), TabPropStore::Refused);
    // Two refusals have passed by now, and the tab's slot still has its old value.
    EXPECT_EQ(slot(TabPane::Left, 0, ChgBothViews), u"0"_s);
    // Only the check box changed: stored again, the target as the server's ArchiveID.
    const QString full2024 = archive(tree.vertrieb2024).FullPath().value();
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Left, 0, loaded, {u"Neu"_s, full2024, true}), TabPropStore::Stored);
    EXPECT_EQ(slot(TabPane::Left, 0, TabTarget), tree.vertrieb2024);
    EXPECT_EQ(slot(TabPane::Left, 0, TabCaption), u"Neu"_s);
    EXPECT_EQ(slot(TabPane::Left, 0, ChgBothViews), u"1"_s);

    const QString folder = m_tmp.path() + u"/"_s;
    // The old values are empty here, as for a free tab, so the new ones count as a change. A
    // directory is stored as typed, with its trailing slash.
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Files, 0, {}, {u"Tmp"_s, folder, false}), TabPropStore::Stored);
    EXPECT_EQ(slot(TabPane::Files, 0, TabTarget), folder);
    ui.answerMsgBox(1, u"Das Verzeichnis /weg/ existiert nicht"_s);
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Files, 0, {}, {u"Tmp"_s, u"/weg/"_s, false}), TabPropStore::Refused);

    asUser(logon(u"bernd"_s), 0);
    ui.answerMsgBox(1, u"existiert nicht oder es besteht kein Zugriffsrecht"_s);
    // The archive exists but this user may not open it. The message is the same as for a missing
    // one, so it does not tell the two apart.
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Right, 0, {}, {u"A"_s, fullPath, false}), TabPropStore::Refused);
    // If the path could not be read it would be empty, and the store below would be refused rather
    // than pass by accident.
    const QString ownIn = archive(userHome(tree.berndUid) + u"/in"_s).FullPath().value_or(QString());
    EXPECT_EQ(StoreTabProps(ctx, TabPane::Right, 0, {}, {u"A"_s, ownIn, false}), TabPropStore::Stored);
    EXPECT_TRUE(ui.done());
}
