/*
 * Checks which of several live error logs receives an entry: the most recently created one still
 * alive, whatever order they end in. Each recording log installs itself on construction and
 * withdraws on destruction.
 */
#include "platform/core/errorlogport.h"

#include "recording_errorlog.h"

#include <gtest/gtest.h>

#include <memory>

TEST(ErrorLogPort, EntriesGoToTheNewestLiveScope)
{
    WriteErrorLog(QStringLiteral("nobody listens"), 1, QStringLiteral("dropped")); // no port: no crash

    RecordingErrorLog outer;
    auto inner = std::make_unique<RecordingErrorLog>();
    // The failure's number and text reach the log as they are, with severity 0.
    WriteErrorLogFailure(QStringLiteral("book.xls"), {7, QStringLiteral("voll")});
    ASSERT_EQ(inner->count(), 1);
    EXPECT_EQ(inner->entries[0].subject, QStringLiteral("book.xls"));
    EXPECT_EQ(inner->entries[0].severity, 0);
    EXPECT_EQ(inner->lastNumber.toInt(), 7);
    EXPECT_EQ(inner->lastText, QStringLiteral("voll"));
    EXPECT_EQ(outer.count(), 0);

    inner.reset();
    WriteErrorLog(QStringLiteral("s"), 2, QStringLiteral("t"), 1);
    EXPECT_EQ(outer.count(), 1);
    EXPECT_EQ(ErrorLogScope::installed(), &outer);
}

TEST(ErrorLogPort, AnOlderScopeMayEndFirst)
{
    auto older = std::make_unique<RecordingErrorLog>();
    RecordingErrorLog newer;
    // Ending a scope that is not the newest must leave the newest installed.
    older.reset();
    EXPECT_EQ(ErrorLogScope::installed(), &newer);
    WriteErrorLog(QStringLiteral("s"), 1, QStringLiteral("t"));
    EXPECT_EQ(newer.count(), 1);
}
