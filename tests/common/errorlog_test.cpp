/*
 * Exercises the error log through the free functions that write, format, read and delete one text
 * file, and checks the result both as raw bytes and as decoded text. Each test gets a fixture that
 * points XDG_DATA_HOME at its own temporary folder, so no entry of another test is present. The
 * fixture's AppContext receives the error count and holds the cancel flags, although the log
 * functions take no context argument. Context and environment variable are thus shared state that
 * must be in place before the first log call.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"

#include "qstring_print.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class ErrorLog : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldData = qgetenv("XDG_DATA_HOME");
        // ErrorLogPath() has to follow the variable as it stands at the time of the call, because
        // one test below changes it again while the context already exists.
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldData); }

    QByteArray logBytes() const
    {
        // An absent or unreadable log gives an empty array, so a test fails on its content check
        // and not here.
        QFile f(ErrorLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QList<QByteArray> logLines() const
    {
        QList<QByteArray> lines = logBytes().split('\n');
        // Every entry ends with a line feed, which leaves an empty last element after the split.
        // The carriage return stays at the end of each line, hence the "\r" in the expected texts.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QTemporaryDir m_dir;
    QByteArray m_oldData;
    // A new context per test makes ErrorCount start at 0, which the exact counts below rely on.
    AppContext m_ctx;
};

} // namespace

TEST_F(ErrorLog, LivesInThePerUserDataFolder)
{
    EXPECT_EQ(ErrorLogPath(), m_dir.path() + u"/moxdesk/MoxDeskError.log"_s);
    EXPECT_FALSE(ErrorLogExists());
    WriteErrorLog(u"x"_s, 1, u"t"_s);
    EXPECT_TRUE(ErrorLogExists());
    const auto perms = QFileInfo(m_dir.path() + u"/moxdesk"_s).permissions();
    EXPECT_TRUE(perms.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The folder is private to its owner: no group or other bit may be set, whatever else the mask
    // allows.
    EXPECT_FALSE(perms
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                    | QFile::ExeOther));
}

TEST_F(ErrorLog, HeaderOnlyForANewFileAndCrLfLines)
{
    WriteErrorLog(u"/daten/Projekt"_s, 70, u"Zugriff verweigert"_s, 0);
    WriteErrorLog(u"Grüße"_s, 5, u"Łódź"_s, 1);

    const QByteArray bytes = logBytes();
    const QRegularExpression header(u"^Start Logfile \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n"_s);
    // Latin-1 maps each byte to exactly one character, so the captured length can serve as a byte
    // offset into the raw data.
    const auto m = header.match(QString::fromLatin1(bytes));
    ASSERT_TRUE(m.hasMatch()) << bytes.toStdString();
    // The log holds one byte per character, and characters without a code, here Ł and ź, become
    // "?". The literals are split after \xF3 and \xDF because a hex escape takes every hex digit
    // that follows and would swallow the "d" or the "e".
    EXPECT_EQ(bytes.mid(m.capturedLength()), QByteArray(" Fehler: 70 - Zugriff verweigert -> /daten/Projekt\r\n"
                                                        " Warnung: 5 - ?\xF3"
                                                        "d? -> Gr\xFC\xDF"
                                                        "e\r\n"));
    EXPECT_EQ(m_ctx.op.ErrorCount, 2);

    // The header is written again only after the log was deleted.
    DeleteErrorLog();
    EXPECT_FALSE(ErrorLogExists());
    WriteErrorLog(u"s"_s, 1, u"t"_s);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Start Logfile "));
    EXPECT_EQ(lines[1], " Fehler: 1 - t -> s\r");
}

TEST_F(ErrorLog, EntryLineFormat)
{
    struct Case
    {
        QVariant subject, code, text;
        int severity;
        QString line;
    };
    // Severity 0 gives the word "Fehler:", 1 gives "Warnung:" and 2 gives no word while its blank
    // stays. The number 3000000000 does not fit into 32 signed bits and must still be written in
    // full.
    const Case cases[] = {
        {u"X"_s, 5, u"Y"_s, 1, u" Warnung: 5 - Y -> X"_s},
        {u"X"_s, 5, u"Y"_s, 2, u"  5 - Y -> X"_s}, // no word: two blanks
        {u"Abbruch durch Benutzer"_s, -1, u"CancelReq"_s, 0, u" Fehler: -1 - CancelReq -> Abbruch durch Benutzer"_s},
        {QVariant(), QVariant(), QVariant(), 0, u" Fehler:  -  -> "_s}, // empty values write nothing
        {12, qint64(3000000000LL), u"Text"_s, 0, u" Fehler: 3000000000 - Text -> 12"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatErrorLogEntry(c.subject, c.code, c.text, c.severity), c.line);
}

TEST_F(ErrorLog, ControlCharactersCannotForgeLines)
{
    WriteErrorLog(u"a\r\nAttachments=..\\x"_s, 1, u"t\x01\tu\nv"_s);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    // A run of control characters shrinks to one blank: "\x01\t" between t and u, and "\r\n" after
    // a. The log therefore keeps two lines, the header and one entry.
    EXPECT_EQ(lines[1], " Fehler: 1 - t u v -> a Attachments=..\\x\r");
}

TEST_F(ErrorLog, CancelIsLoggedOncePerOperation)
{
    ResetCancelRequest();
    EXPECT_FALSE(IsCancelRequested());
    EXPECT_FALSE(ErrorLogExists());

    m_ctx.op.CancelRequested = true;
    // The first call writes the entry and sets CancelLogged; the next two only return true, so the
    // count stays at 1.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(IsCancelRequested());
    EXPECT_EQ(m_ctx.op.ErrorCount, 1);
    EXPECT_TRUE(m_ctx.op.CancelLogged);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], " Fehler: -1 - CancelReq -> Abbruch durch Benutzer\r");

    // The next operation starts clean and logs its own cancel.
    ResetCancelRequest();
    EXPECT_FALSE(IsCancelRequested());
    m_ctx.op.CancelRequested = true;
    EXPECT_TRUE(IsCancelRequested());
    // One header and two cancel entries: the reset cleared the flags but left the log file alone.
    EXPECT_EQ(logLines().size(), 3);
}

TEST_F(ErrorLog, UnwritableFolderCountsButWritesNothing)
{
    // A plain file where the data folder should be: no user, not even root, can create the log.
    const QString blocker = m_dir.path() + u"/blocker"_s;
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_DATA_HOME", blocker.toUtf8());

    WriteErrorLog(u"s"_s, 1, u"t"_s);
    WriteErrorLog(u"s"_s, 2, u"t"_s);
    // Errors are counted even when no line can be stored, so the count may exceed the entries in
    // the log.
    EXPECT_EQ(m_ctx.op.ErrorCount, 2);
    EXPECT_FALSE(ErrorLogExists());
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
    EXPECT_FALSE(ReadErrorLog().has_value());
}

TEST_F(ErrorLog, LogThatCannotBeOpenedLosesTheEntrySilently)
{
    // A folder in the log's place: it "exists", yet opening it for appending fails.
    ASSERT_TRUE(QDir().mkpath(ErrorLogPath()));
    WriteErrorLog(u"s"_s, 1, u"t"_s);
    EXPECT_EQ(m_ctx.op.ErrorCount, 1);
    // Only a regular file counts as a log, so the folder in its place is reported as absent.
    EXPECT_FALSE(ErrorLogExists());
}

TEST_F(ErrorLog, ReadAndDelete)
{
    const auto missing = ReadErrorLog();
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().number, 53);
    DeleteErrorLog(); // nothing to delete: no effect

    WriteErrorLog(u"Ärger"_s, 7, u"t"_s);
    const auto text = ReadErrorLog();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(u"Start Logfile "_s));
    // Reading turns the line ends into plain line feeds and decodes the single bytes again, so the
    // umlaut comes back unchanged.
    EXPECT_TRUE(text->endsWith(u"\n Fehler: 7 - t -> Ärger\n"_s)) << text->toStdString();
    EXPECT_FALSE(text->contains(u'\r'));

    // A read-only log is not deleted.
    ASSERT_TRUE(QFile::setPermissions(ErrorLogPath(), QFile::ReadOwner | QFile::ReadUser));
    // On Unix, removing a file depends on the rights of its folder, so the refusal has to come
    // from a look at the log's own write permission.
    DeleteErrorLog();
    EXPECT_TRUE(ErrorLogExists());

    ASSERT_TRUE(QFile::setPermissions(ErrorLogPath(), QFile::ReadOwner | QFile::WriteOwner));
    DeleteErrorLog();
    EXPECT_FALSE(ErrorLogExists());
}
