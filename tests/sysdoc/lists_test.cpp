/*
 * Tests GetEntryKeyValue(), which takes a value from the KEY=value lines of an entry, and the list
 * sections whose cells come from such lines. ListsTest opens a system archive by its path, empties
 * it and adds entries whose subject is the name shown and whose text holds the settings. Clearing
 * comes first in each of its tests, so the page shows the test's own entries and not those of the
 * fixture tree. The rendered section is then searched for names, their order and the translated
 * values.
 */
#include "sysdoc_fixture.h"

#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/fieldtable.h"

TEST(EntryKeyValue, Lines)
{
    // "ACTION=a=b" is split at the first "=", so the value keeps the second one. A line without
    // "=" and an empty text both give an empty value.
    struct Case
    {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"SENDER=a\r\nSENDER=b", "SENDER", "b"},             // the first line is never read
        {"x\r\nsender =  b c  ", "SENDER", "b c"},           // any case, blanks trimmed
        {"x\r\nSENDERS=long\r\nSENDER=s", "SENDER", "long"}, // a longer key that comes first wins
        {"x\r\nACTION=a=b", "ACTION", "a=b"},
        {"x\nSENDER=lf", "SENDER", ""},           // LF alone: one line
        {"x\r\nDIRECTION =IN", "DIRECTION=", ""}, // the sought key ends in "="
        {"x\r\nSENDER", "SENDER", ""},
        {"", "SENDER", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetEntryKeyValue(QString::fromUtf8(c.text), QString::fromUtf8(c.key)), QString::fromUtf8(c.value));
    }
}

class ListsTest : public SysDocFixture
{
protected:
    // If the archive cannot be opened, the failure is recorded and a default DvArchive is
    // returned, so the test goes on and fails again in clear() or add().
    DvArchive system(const char* rel)
    {
        auto a = tree.admin.GetArchiveByDir(rootId() + QStringLiteral("/") + QString::fromUtf8(rel));
        EXPECT_TRUE(a.has_value()) << rel;
        return a.value_or(DvArchive());
    }
    // Runs from the last item to the first so that deleting does not move the ones still to be
    // visited. The Invalidate() afterwards keeps a later opening of the archive from relying on
    // the old contents. A failed ASSERT leaves just this helper, not the test that called it.
    void clear(const DvArchive& a)
    {
        auto items = a.Items();
        ASSERT_TRUE(items.has_value());
        for (int i = items->Count() - 1; i >= 0; --i) {
            if (auto it = items->Item(i)) {
                ASSERT_TRUE(it->Delete().has_value());
            }
        }
        tree.admin.Invalidate(a.ArchiveID().value_or(QString()));
    }
    // The first of the lines is never read as a setting, which is why callers put "[x]" there.
    void add(const DvArchive& a, const QString& subject, const QStringList& lines)
    {
        auto it = a.NewItem(DvKind::EMail);
        ASSERT_TRUE(it.has_value());
        ASSERT_TRUE(it->SetSubject(subject).has_value());
        ASSERT_TRUE(it->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30))))
                        .has_value());
        // Joined with CR LF because a text with LF alone counts as a single line and its settings
        // would not be found.
        ASSERT_TRUE(
            it->SetField(DvFld::FldTextContent, DvValue::fromText(lines.join(QStringLiteral("\r\n")))).has_value());
        ASSERT_TRUE(it->Save().has_value());
    }
};

TEST_F(ListsTest, DeniedDomainsActionsAndOrder)
{
    const DvArchive nosend = system("SYSTEM/DORVAN/DOMAINS/NOSEND");
    clear(nosend);
    // ACTION=2 shows "Verschieben" with its destination. ACTION=1 below shows "Löschen", and its
    // DESTARCHIVE=Z must not appear.
    add(nosend, QStringLiteral("zwei"),
        {QStringLiteral("[x]"), QStringLiteral("ACTION=2"), QStringLiteral("DESTARCHIVE=Ziel")});
    // An entry with this subject is left out of the list. The test for empty lists shows that
    // lower case is treated the same.
    add(nosend, QStringLiteral("Neu..."), {});
    add(nosend, QStringLiteral("eins"),
        {QStringLiteral("[x]"), QStringLiteral("ACTION=1"), QStringLiteral("DESTARCHIVE=Z")});
    add(nosend, QStringLiteral("Drei"), {QStringLiteral("[x]"), QStringLiteral("ACTION=3")});
    // The markup in the sender must reach the page escaped.
    add(nosend, QStringLiteral("vier"), {QStringLiteral("[x]"), QStringLiteral("SENDER=<b>x</b>")});
    capture();
    ctx.doc.DocRunning = true;
    doc->WriteDeniedDomainsSection();
    const QString page = captured();
    const qsizetype drei = page.indexOf(QStringLiteral(">Drei<")), eins = page.indexOf(QStringLiteral(">eins<")),
                    vier = page.indexOf(QStringLiteral(">vier<")), zwei = page.indexOf(QStringLiteral(">zwei<"));
    // drei > 0 and the chain Drei, eins, vier, zwei prove that the four names are present and
    // sorted, though they were added in another order.
    ASSERT_GT(drei, 0);
    EXPECT_LT(drei, eins);
    EXPECT_LT(eins, vier);
    EXPECT_LT(vier, zwei);
    EXPECT_FALSE(page.contains(QStringLiteral("Neu...")));
    EXPECT_TRUE(page.contains(QStringLiteral("Verschieben")));
    EXPECT_TRUE(page.contains(QStringLiteral(">Ziel<")));
    EXPECT_FALSE(page.contains(QStringLiteral(">Z<")));
    EXPECT_TRUE(page.contains(QStringLiteral("L&ouml;schen")));
    // ACTION 3 and a missing ACTION: two empty cells, never the action of the entry before.
    EXPECT_EQ(page.count(QStringLiteral("Verschieben")), 1);
    EXPECT_EQ(page.count(QStringLiteral("L&ouml;schen")), 1);
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    // During a run, writing a section leaves its own anchor in ctx.doc.
    EXPECT_EQ(ctx.doc.SectionAnchor, QStringLiteral("#denydom"));
}

TEST_F(ListsTest, EmptyListsShowTheirText)
{
    const DvArchive auth = system("SYSTEM/DORVAN/DOMAINS/AUTHDOMS");
    clear(auth);
    // The sole entry is one that gets left out, so the list counts as empty: the page has the text
    // for that case and no table heading.
    add(auth, QStringLiteral("neu..."), {});
    capture();
    doc->WriteAuthDomainsSection();
    EXPECT_TRUE(captured().contains(QStringLiteral("Keine Eintr&auml;ge f&uuml;r Authentifizierungs Domains")));
    EXPECT_FALSE(captured().contains(QStringLiteral("Bezeichnung")));
}

TEST_F(ListsTest, AuthenticationTranslationsAndPasswords)
{
    const DvArchive auth = system("SYSTEM/DORVAN/DOMAINS/AUTHDOMS");
    clear(auth);
    add(auth, QStringLiteral("Relay"),
        {QStringLiteral("[x]"), QStringLiteral("PASSWORD=geheim"), QStringLiteral("AUTHENTICATIONTYPE=cram-md5"),
         QStringLiteral("DIRECTION=inout")});
    // The password is readable when the right 0x10 and DocInpDeCrypt come together. Either one
    // alone gives "******", and in each case exactly one of the two forms is on the page.
    struct Case
    {
        qint32 rights;
        bool decrypt;
        bool clear;
    } cases[] = {{0x10, false, false}, {0x0, true, false}, {0x10, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        ctx.session.UserRights = c.rights;
        ctx.options.reports.DocInpDeCrypt = c.decrypt;
        capture();
        doc->WriteAuthDomainsSection();
        EXPECT_EQ(captured().contains(QStringLiteral("geheim")), c.clear);
        EXPECT_EQ(captured().contains(QStringLiteral("******")), !c.clear);
        // "cram-md5" is recognised in lower case and with a hyphen, and shown as CRAM_MD5.
        EXPECT_TRUE(captured().contains(QStringLiteral("verschl&uuml;sselt(CRAM_MD5)")));
        EXPECT_TRUE(captured().contains(QStringLiteral("Ein-/Ausgehend")));
    }
}

TEST_F(ListsTest, GrabbingMailboxesOneTableEach)
{
    const DvArchive grab = system("SYSTEM/DORVAN/DVGRAB");
    clear(grab);
    capture();
    doc->WriteGrabMailboxesSection();
    // The empty archive is checked first, before the entries below are added.
    EXPECT_TRUE(captured().contains(QStringLiteral("Keine Postf&auml;cher definiert")));

    add(grab, QStringLiteral("b-Box"),
        {QStringLiteral("[x]"), QStringLiteral("PASSWORD=pop3pw"), QStringLiteral("LEAVEMSGONSERVER=1")});
    add(grab, QStringLiteral("A-Box"), {QStringLiteral("[x]"), QStringLiteral("DELETEDAYS=7")});
    // Without any rights the password pop3pw must stay off the page.
    ctx.session.UserRights = 0;
    capture();
    doc->WriteGrabMailboxesSection();
    const QString page = captured();
    EXPECT_LT(page.indexOf(QStringLiteral("A-Box")), page.indexOf(QStringLiteral("b-Box")));
    EXPECT_FALSE(page.contains(QStringLiteral("pop3pw")));
    // DELETEDAYS=7 gives "7 Tagen". The entry without that key keeps the word but has no number
    // before it, hence "> Tagen<".
    EXPECT_TRUE(page.contains(QStringLiteral(">7 Tagen<")));
    EXPECT_TRUE(page.contains(QStringLiteral("> Tagen<")));
    // Each mailbox has a table with its own "POP3 Server" line, so two mailboxes give two.
    EXPECT_EQ(page.count(QStringLiteral("POP3 Server")), 2);
}
