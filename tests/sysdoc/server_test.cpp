/*
 * Checks the user details, the user list and the site information as single sections outside a
 * full run. Each test captures the page of one writer and looks up values, partly with cellAfter,
 * which finds the cell that follows a label. The user list test first changes the account names on
 * disk and reopens the session, because the names are to come from the saved file.
 */
#include "sysdoc_fixture.h"

#include "dvhost/inifile.h"

TEST_F(SysDocFixture, UserDetailsRightsByBackend)
{
    struct Case
    {
        qint32 backend;
        // Each pair is a label and the value expected in the cell after it; the missing marker
        // means that the label must not be on the page for this backend.
        std::vector<std::pair<const char*, const char*>> rows;
    } cases[] = {
        {0,
         {{"DvHost Administrator", "Ja"},
          {"Archives kopieren und verschieben", "Ja"},
          {"Archive-Eigenschaften bearbeiten", "Ja"},
          {"Verteilregeln erstellen/bearbeiten", "Ja"},
          {"Archive-Zugriffsrechte anpassen", "Nein"},
          {"Remote Access nutzen", "Nein"},
          {"Rechte : ", "0x1010"}}},
        {1,
         {{"Konsole-Berechtigung", "Ja"},
          {"Verschieben von Archiven", "Ja"},
          {"Archive Eigenschaften", "Ja"},
          {"DvHost Administrator", "<missing>"}}},
        {3, {{"DvHost Administrator", "<missing>"}, {"Konsole-Berechtigung", "<missing>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        ctx.session.ServerBackendType = c.backend;
        capture();
        doc->WriteUserDetailsSection();
        const QString page = captured();
        for (const auto& [label, value] : c.rows)
            EXPECT_EQ(cellAfter(page, QString::fromUtf8(label)), QString::fromUtf8(value)) << label;
        EXPECT_TRUE(page.contains(QStringLiteral("Voreinstellungen:")));
        EXPECT_FALSE(page.contains(QStringLiteral("<A name=")));
    }
}

TEST_F(SysDocFixture, UserListSortedWithFoldersAndTotal)
{
    const QString file = tree.root + QStringLiteral("/config/users.ini");
    auto loaded = IniFile::load(file);
    ASSERT_TRUE(loaded.has_value());
    IniFile users = *loaded;
    // The names move between accounts: the admin account becomes bernd and the account behind
    // berndUid becomes Anna, so the page must sort by the changed names: Anna, bernd, carl.
    users.setValue(QStringLiteral("User ") + tree.adminUid, QStringLiteral("Name"), QStringLiteral("bernd"));
    users.setValue(QStringLiteral("User ") + tree.berndUid, QStringLiteral("Name"), QStringLiteral("Anna"));
    users.setValue(QStringLiteral("User ") + tree.claraUid, QStringLiteral("Name"), QStringLiteral("carl"));
    ASSERT_TRUE(users.save(file).has_value());
    // Opened after the save, so the session reads the changed names.
    auto fresh = DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), QStringLiteral("admin"));
    ASSERT_OK(fresh);
    ctx.session.DvSession = *fresh;
    capture();
    doc->WriteUserListSection();
    const QString page = captured();
    const qsizetype a = page.indexOf(QStringLiteral(">Anna<")), b = page.indexOf(QStringLiteral(">bernd<")),
                    c = page.indexOf(QStringLiteral(">carl<"));
    EXPECT_GT(a, 0);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_TRUE(page.contains(QStringLiteral("<B>3 Benutzer</B>")));
    EXPECT_TRUE(page.contains(QStringLiteral("0000001B")));
    auto userRoot = tree.admin.GetArchiveByType(1);
    ASSERT_OK(userRoot);
    // The user's folder is expected as the user root's archive ID followed by the ID 0000001B.
    EXPECT_TRUE(page.contains(userRoot->ArchiveID().value_or(QString()) + QStringLiteral("/0000001B/")));
    EXPECT_FALSE(page.contains(QStringLiteral("<A href='#docstrt'>"))) << "no bar outside a run";
}

TEST_F(SysDocFixture, SiteInformationPairs)
{
    capture();
    doc->WriteSiteInfoSection();
    const QString page = captured();
    EXPECT_EQ(cellAfter(page, QStringLiteral("DvHost API")), QStringLiteral("DvHostAPI"));
    // Only presence is checked here, not the value.
    EXPECT_NE(cellAfter(page, QStringLiteral("DorvanRoot")), QStringLiteral("<missing>"));
    EXPECT_TRUE(page.contains(QStringLiteral("<A name='siteprop'>")));
}
