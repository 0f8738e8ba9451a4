/*
 * Renders two sections from fixed entries and state and compares the bytes with a stored page, so
 * any change in markup, order or encoding shows.
 */
#include "sysdoc_fixture.h"

#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/fieldtable.h"

// The details of the logged-on user and a list section of a clean fixture, byte for byte;
// MOX_UPDATE_GOLDEN=1 rewrites the copy.
TEST_F(SysDocFixture, GoldenUserDetailsAndPermittedDomains)
{
    auto yes = tree.admin.GetArchiveByDir(rootId() + QStringLiteral("/SYSTEM/DORVAN/DOMAINS/YESSEND"));
    ASSERT_OK(yes);
    auto items = yes->Items();
    ASSERT_OK(items);
    // Deletes from the end, so the indexes of the items still to come do not shift.
    for (int i = items->Count() - 1; i >= 0; --i)
        ASSERT_OK(items->Item(i)->Delete());
    for (const char* name : {"Partner Süd", "agentur"}) {
        auto it = yes->NewItem(DvKind::EMail);
        ASSERT_OK(it);
        ASSERT_OK(it->SetSubject(QString::fromUtf8(name)));
        // A fixed date, because the current one would change the page with each run.
        ASSERT_OK(it->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30)))));
        ASSERT_OK(it->SetField(DvFld::FldTextContent,
                               DvValue::fromText(QStringLiteral("[Regel]\r\nSENDER=*@") + QString::fromUtf8(name))));
        ASSERT_OK(it->Save());
    }
    ctx.session.ServerBackendType = 0;
    // State that the output depends on is fixed before anything is rendered.
    ctx.doc.DocRunning = true;
    ctx.doc.SectionAnchor = QStringLiteral("#docstrt");
    doc->report().InitDocSections();
    capture();
    doc->WriteUserDetailsSection();
    doc->WritePermittedDomainsSection();

    const QString golden = QStringLiteral(MOX_TEST_FIXTURES "/sysdoc/details_and_domains.htm");
    // Any value counts, even an empty one. The comparison below then reads back what was just
    // written.
    if (qEnvironmentVariableIsSet("MOX_UPDATE_GOLDEN"))
        writeFile(golden, buffer.data());
    EXPECT_EQ(buffer.data().toStdString(), readFile(golden).toStdString());
}
