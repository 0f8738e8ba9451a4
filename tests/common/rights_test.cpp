/*
 * Checks the tests on the user's rights word, the lookup in the send status table, and the helpers
 * that turn user and archive references into names or an open target archive. The first two work
 * on plain values; the SessionLookups tests use the demo session. Much of the attention goes to
 * the fallbacks for unknown or empty input and to the error that a failed OpenTargetArchive logs.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/rights.h"

#include <gtest/gtest.h>

#include "../dvhost/fixture.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

TEST(Rights, TestsOnTheRightsWord)
{
    AppContext ctx;
    struct Row
    {
        const char* name;
        qint32 rights, original;
        bool bit10, orig10, lacks200, lacks2000, bit1000;
    };
    // The Has tests want a bit set, the Lacks tests want it clear, so a rights word of 0 fails the
    // former and passes the latter. In the first row 0x0200 has no bit 0x10 while the original
    // 0x1010 does, which is why the two bit 10 columns differ.
    const Row rows[] = {
        {"administrator under forced standard rights", 0x0200, 0x1010, false, true, false, true, false},
        {"mask 0 grants what deny bits withhold", 0, 0, false, false, true, true, false},
        {"administrator who may move", 0x1010, 0x1010, true, true, true, true, true},
        {"both deny bits", 0x2200, 0x2200, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ctx.session.UserRights = r.rights;
        ctx.session.OriginalUserRights = r.original;
        EXPECT_EQ(HasRightBit10(ctx.session), r.bit10);
        EXPECT_EQ(HasOrigRightBit10(ctx.session), r.orig10);
        EXPECT_EQ(LacksRightBit200(ctx.session), r.lacks200);
        EXPECT_EQ(LacksRightBit2000(ctx.session), r.lacks2000);
        EXPECT_EQ(HasRightBit1000(ctx.session), r.bit1000);
    }
}

TEST(Rights, SendStatusRowsOutsideTheTableAreEmpty)
{
    // A flat list with three values to a row, so row 1 starts at index 3. Codes 0 to 99 exist; 100
    // and -1 lie just outside and must give three invalid values.
    QVariantList table;
    for (int n = 0; n < 100; ++n)
        table << (n != 0) << QStringLiteral("en%1").arg(n) << QStringLiteral("de%1").arg(n);
    auto e = GetSendStatusEntry(table, 1);
    EXPECT_EQ(e[0], QVariant(true));
    EXPECT_EQ(e[2].toString(), "de1");
    for (qint16 code : {qint16(100), qint16(-1)}) {
        SCOPED_TRACE(code);
        e = GetSendStatusEntry(table, code);
        EXPECT_FALSE(e[0].isValid() || e[1].isValid() || e[2].isValid());
    }
}

using SessionLookups = DemoFixture;

TEST_F(SessionLookups, UsersArchivesAndTheTargetArchive)
{
    AppContext ctx;
    ctx.session.DvSession = srv;
    const auto users = srv.Users();
    ASSERT_OK(users);
    const auto first = users->Item(0);
    ASSERT_OK(first);
    EXPECT_EQ(GetUserNameById(ctx.session.DvSession, first->ID()), first->Name());
    EXPECT_TRUE(UserIdExists(ctx.session.DvSession, first->ID()));
    // -1 has a fixed name of its own, while another ID without a user gives "unknown".
    EXPECT_EQ(GetUserNameById(ctx.session.DvSession, -1), "DvHost Archive");
    EXPECT_EQ(GetUserNameById(ctx.session.DvSession, 987654), "unknown");
    EXPECT_FALSE(UserIdExists(ctx.session.DvSession, 987654));

    DvArchive vertrieb = archive(tree.vertrieb);
    EXPECT_EQ(GetArchiveDisplayName(vertrieb), "Vertrieb");
    EXPECT_EQ(GetArchiveFullPathOrId(vertrieb), vertrieb.FullPath().value());
    vertrieb.SetDisplayName(QString());
    // An empty display name becomes a single blank, whereas a null archive gives an empty text.
    EXPECT_EQ(GetArchiveDisplayName(vertrieb), " ");
    EXPECT_EQ(GetArchiveFullPathOrId(vertrieb), tree.vertrieb);
    EXPECT_EQ(GetArchiveDisplayName(DvArchive()), "");
    EXPECT_EQ(GetArchiveFullPathOrId(DvArchive()), "");

    // It is handed to no call, so it has to exist before the first one that may log.
    RecordingErrorLog log;
    // Opens the archive anew for its path, because vertrieb has lost its display name above.
    ASSERT_TRUE(OpenTargetArchive(ctx.session.DvSession, ctx.op, archive(tree.vertrieb).FullPath().value()));
    EXPECT_FALSE(ctx.op.TargetArchive.isNull());
    EXPECT_EQ(log.count(), 0);
    // A failure empties what an earlier call found and logs one error.
    EXPECT_FALSE(OpenTargetArchive(ctx.session.DvSession, ctx.op, QStringLiteral("Archive/gibt es nicht")));
    EXPECT_TRUE(ctx.op.TargetArchive.isNull());
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].subject, "Archive/gibt es nicht");
    EXPECT_EQ(log.entries[0].severity, 0);
    EXPECT_FALSE(log.entries[0].text.isEmpty());
}

TEST_F(SessionLookups, AFailedTargetWritesOneFehlerLineToTheLogFile)
{
    AppContext ctx;
    ctx.session.DvSession = srv;
    // Starts without a log, so the two lines counted below, the header and the error, both stem
    // from this one call.
    DeleteErrorLog();
    ctx.op.ErrorCount = 0;
    EXPECT_FALSE(OpenTargetArchive(ctx.session.DvSession, ctx.op, QStringLiteral("Archive/fehlt")));
    const auto text = ReadErrorLog();
    ASSERT_OK(text);
    const QStringList lines = text->split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Start Logfile "));
    EXPECT_TRUE(lines[1].startsWith(" Fehler: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" -> Archive/fehlt"));
    EXPECT_EQ(ctx.op.ErrorCount, 1);
    DeleteErrorLog();
}
