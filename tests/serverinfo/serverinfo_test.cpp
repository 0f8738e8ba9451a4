/*
 * Checks the rows of label and value that describe a site and a user account, taken from a demo
 * tree built anew for each test that needs one. Fixed tables check the texts for codes and flags;
 * the row lists are checked for order, count and values. When the site or the account could not be
 * read, the labels must still be there and the values must be empty.
 */
#include "dvhost/demo/demobuilder.h"
#include "serverinfo/serverinfo.h"

#include "dvresult_assert.h"
#include "qstring_print.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds its own tree in a temporary directory. The constructor uses EXPECT because ASSERT returns
// from the function, which a constructor does not allow; if the build fails, tree stays
// default-constructed and the test goes on with the failure noted.
struct DemoServer
{
    QTemporaryDir tmp;
    DemoTree tree;
    DemoServer()
    {
        DemoOptions o;
        o.root = tmp.path() + QStringLiteral("/TestDorvan");
        o.adminLogin = QStringLiteral("admin");
        auto t = DemoBuilder::build(o);
        EXPECT_TRUE(t.has_value());
        if (t)
            tree = *t;
    }
    DvServer logon(const QString& login) const
    {
        return DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), login).value_or(DvServer());
    }
};

// Takes the first row with the label. A missing row is reported as a failure, since the empty
// string returned could otherwise pass for an empty value.
QString valueOf(const QList<InfoRow>& rows, const QString& label)
{
    for (const InfoRow& r : rows)
        if (r.label == label)
            return r.value;
    ADD_FAILURE() << "no row " << label.toStdString();
    return {};
}

} // namespace

TEST(ServerInfoNames, BackendProductAndFlagTables)
{
    const struct
    {
        qint32 code;
        const char* backend;
    } backends[]{{0, "0 = Win32"}, {1, "1 = Netware"}, {2, "2 = Linux"}, {3, ""}, {-1, ""}};
    for (const auto& c : backends) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetBackendTypeName(c.code), QString::fromUtf8(c.backend));
    }
    // Unknown codes end differently here: a backend outside the table gives an empty text, a
    // product falls back to "New Product", as code 0 does.
    const struct
    {
        qint32 code;
        const char* name;
    } products[]{{0, "New Product"},          {1, "DvProductFaxLine"}, {9, "DvProductDorvanMobile"},
                 {10, "DvProductDorvanHome"}, {11, "New Product"},     {-1, "New Product"}};
    for (const auto& c : products) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetProductName(c.code), QString::fromUtf8(c.name));
    }
    // The answer is "Ja" when each bit of the mask is set: 5 holds 4, but of 6 it lacks the bit 2,
    // so "Nein". A mask of 0 asks for nothing and so holds. invert turns the answer round.
    const struct
    {
        qint32 flags, mask;
        bool invert;
        const char* result;
    } flags[]{{5, 4, false, "Ja"}, {5, 6, false, "Nein"}, {5, 6, true, "Ja"},
              {0, 0, false, "Ja"}, {0, 0, true, "Nein"},  {qint32(0x80000000), qint32(0x80000000), false, "Ja"}};
    for (const auto& c : flags) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.mask << " " << c.invert);
        EXPECT_EQ(FlagToJaNein(c.flags, c.mask, c.invert), QString::fromUtf8(c.result));
    }
}

TEST(SiteInformation, DemoRowsInOrderAndUnreadableSiteLeavesEmptyValues)
{
    DemoServer demo;
    DvHostAPI api;
    const auto rows = SiteInformationRows(&api, demo.tree.admin.Site());
    const QStringList labels{
        u"DvHost API"_s,         u"Major Version"_s,   u"Minor Version"_s, u"Revision"_s,   u"Company"_s,
        u"BackendDescription"_s, u"BackendType"_s,     u"Description"_s,   u"DorvanRoot"_s, u"Product"_s,
        u"ProductName"_s,        u"SiteEnvironment"_s, u"SiteID"_s,        u"SiteIDChg"_s,  u"SiteReg"_s};
    ASSERT_EQ(rows.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(rows[i].label, labels[i]);
    EXPECT_EQ(valueOf(rows, u"DvHost API"_s), u"DvHostAPI"_s);
    EXPECT_EQ(valueOf(rows, u"Major Version"_s), u"1"_s);
    EXPECT_EQ(valueOf(rows, u"BackendType"_s), u"0 = Win32"_s);
    EXPECT_EQ(valueOf(rows, u"Product"_s), u"DvProductDorvan"_s);
    EXPECT_EQ(valueOf(rows, u"Company"_s), u"Müller & Söhne GmbH"_s);
    EXPECT_EQ(valueOf(rows, u"DorvanRoot"_s), demo.tree.root);

    // With neither API nor site, the same 15 labels must come in the same order.
    const auto empty = SiteInformationRows(nullptr, fail(91, u"Objektvariable nicht festgelegt"_s));
    ASSERT_EQ(empty.size(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(empty[i].label, labels[i]);
        EXPECT_TRUE(empty[i].value.isEmpty()) << empty[i].label.toStdString();
    }
}

TEST(UserInformation, RowCountsAndRightsPerBackendType)
{
    DemoServer demo;
    const auto user = demo.tree.admin.CurrentUser();
    ASSERT_OK(user);
    // The counts add up from 4 account rows, 5 headings, the rights the backend lists and 33 card
    // rows: 4 + 5 + 25 + 33 = 67 for types 0 and 2, 64 with the 22 rights of type 1, and 42 with
    // none for an unknown type such as 7.
    const struct
    {
        qint32 backend;
        int rows;
    } cases[]{{0, 67}, {1, 64}, {2, 67}, {7, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        const auto rows = UserInformationRows(*user, c.backend);
        EXPECT_EQ(rows.size(), c.rows);
        // The headings stand in order; with an unknown backend directly one after another.
        const int general = int(rows.indexOf(InfoRow{u"Allgemein:"_s, {}}));
        EXPECT_EQ(general, 4);
        if (c.backend == 7) {
            for (int g = 0; g < 5; ++g)
                EXPECT_EQ(rows[4 + g].label, UserRightsGroups()[g]);
        }
        // The card ends the list with its heading and 32 rows.
        EXPECT_EQ(rows[rows.size() - 33].label, u"VCard:"_s);
    }

    // Mask 0: a right of sense clear holds, one of sense set does not; 0x210 turns two rows round.
    for (const qint32 mask : {0, 0x210}) {
        for (const qint32 backend : {0, 1}) {
            SCOPED_TRACE(testing::Message() << mask << " " << backend);
            const auto rows = UserRightsRows(mask, backend);
            int rights = 0;
            for (const UserRightRow& r : UserRightsTable()) {
                // An empty label means that this backend does not list the right.
                const QStringView label = backend == 1 ? r.netWare : r.windows;
                if (label.isEmpty())
                    continue;
                ++rights;
                const bool set = (quint32(mask) & r.bit) != 0;
                EXPECT_EQ(valueOf(rows, label.toString()), set == r.jaWhenSet ? u"Ja"_s : u"Nein"_s)
                    << label.toString().toStdString();
            }
            // Catches a table that has lost rows, which the loop alone would not notice.
            EXPECT_EQ(rights, backend == 1 ? 22 : 25);
        }
    }
    // The loop above takes its expectation from UserRightsTable(); these literal answers also
    // catch a wrong entry in that table.
    const auto windows = UserRightsRows(0x210, 0);
    EXPECT_EQ(valueOf(windows, u"DvHost Administrator"_s), u"Ja"_s);
    EXPECT_EQ(valueOf(windows, u"Archive-Eigenschaften bearbeiten"_s), u"Nein"_s);
    EXPECT_EQ(valueOf(windows, u"Remote Access nutzen"_s), u"Nein"_s);
    EXPECT_EQ(valueOf(windows, u"Archives kopieren und verschieben"_s), u"Nein"_s);
    EXPECT_EQ(valueOf(UserRightsRows(0x210, 1), u"Konsole-Berechtigung"_s), u"Ja"_s);
}

TEST(UserInformation, AccountRowsCardAndValueTexts)
{
    DemoServer demo;
    const auto rows = UserInformationRows(demo.tree.admin.CurrentUser(), 0);
    EXPECT_EQ(valueOf(rows, u"Name"_s), u"Anna Admin"_s);
    EXPECT_EQ(valueOf(rows, u"ID"_s), u"0000001A"_s); // user ID 26
    EXPECT_EQ(valueOf(rows, u"Mailaddress"_s), u"anna@example.invalid"_s);
    EXPECT_EQ(valueOf(rows, u"Trustees"_s), u"0x1010"_s);
    EXPECT_EQ(valueOf(rows, u"VCard.DisplayName"_s), u"Anna Admin"_s);
    EXPECT_EQ(valueOf(rows, u"VCard.City"_s), u"Köln"_s);

    EXPECT_EQ(TrusteesText(0), u"0x0"_s);
    EXPECT_EQ(TrusteesText(0x210), u"0x210"_s);
    // A negative value is printed as its unsigned 32 bits. There are no leading zeros, unlike the
    // ID above, which is filled up to eight digits.
    EXPECT_EQ(TrusteesText(-2), u"0xFFFFFFFE"_s);
    EXPECT_EQ(PreferredTypeText(3), u"VoiceMail"_s);
    EXPECT_EQ(PreferredTypeText(0), u"Fax"_s);
    EXPECT_EQ(PreferredTypeText(5), QString());
    EXPECT_EQ(PreferredTypeText(-1), QString());

    // An account without a card still lists all 32 card rows, empty.
    const auto bernd = demo.logon(u"bernd"_s).CurrentUser();
    ASSERT_OK(bernd);
    const auto card = UserCardRows(bernd->Address());
    // The heading and 32 rows; the heading's value is empty too, so the loop needs no exception.
    ASSERT_EQ(card.size(), 33);
    for (const InfoRow& r : card)
        EXPECT_TRUE(r.value.isEmpty()) << r.label.toStdString();
    EXPECT_EQ(UserInformationRows(*bernd, 0).size(), 67);

    // No account at all: every row is there, every value empty.
    const auto none = UserInformationRows(fail(91, u"x"_s), 0);
    // The rights stay empty as well, since "Nein" would state something about an account that
    // could not be read.
    EXPECT_EQ(none.size(), 67);
    for (const InfoRow& r : none)
        EXPECT_TRUE(r.value.isEmpty()) << r.label.toStdString();
}
