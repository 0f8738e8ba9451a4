/*
 * Checks the user list from its building blocks (folder names, field names, header line) up to the
 * files ExportUserList writes as CSV and as a workbook. The UserListExport fixture points the
 * export settings at the temporary directory and collects the users once, and the tests measure
 * each written file against that collection. The last argument of ExportUserList matters for the
 * order of calls: a first export with true writes the header, a following one with false adds rows
 * to the same file. Failures and cancellation are judged by the returned row count together with
 * the log or the bytes left on disk.
 */
#include "addressbook/userlist.h"
#include "common/errorlog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "addrfixture.h"
#include "recording_errorlog.h"

using namespace Qt::StringLiterals;
using namespace addrtest;

namespace {

// A file that cannot be opened reads as empty, so a missing export shows up as a failed comparison
// in the test.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(UserList, FolderIsRootIdAndSeparator)
{
    // The id becomes eight upper-case hex digits: 26 is 0x1A and gives 0000001A, while -1 shows
    // its 32-bit pattern FFFFFFFF. A root that already ends in a slash does not get a second one.
    const std::tuple<const char*, qint32, const char*> cases[] = {
        {"/srv/root", 26, "/srv/root/0000001A/"},
        {"/srv/root/", 26, "/srv/root/0000001A/"},
        {"/srv/root", 0, "/srv/root/00000000/"},
        {"/srv/root", -1, "/srv/root/FFFFFFFF/"},
    };
    for (const auto& [root, id, folder] : cases) {
        SCOPED_TRACE(root);
        EXPECT_EQ(UserFolder(root, id), folder);
    }
    EXPECT_EQ(UserListFieldNames(), QStringList({"Name", "UserID", "EMail", "UserDir"}));
    EXPECT_EQ(UserListHeaderLine("\t"), "\"Name\"\t\"UserID\"\t\"EMail\"\t\"UserDir\"");
}

class UserListExport : public AddrFixture
{
protected:
    QString csv() const { return out.path() + "/DvUserList.csv"; }
    QList<UserRow> users;

    void SetUp() override
    {
        // A failed logon has to stop this SetUp too, because CollectUsers below works on the
        // session.
        ASSERT_NO_FATAL_FAILURE(AddrFixture::SetUp());
        ctx.settings.CSVUserListPath = out.path();
        ctx.settings.CSVUserListForm = "DvUserList.csv";
        ctx.settings.ExcelUserListPath = out.path();
        ctx.settings.ExcelUserListForm = "DvUserList.xls";
        users = CollectUsers(ctx);
        // With fewer rows the checks on sorting and appending would prove little.
        ASSERT_GE(users.size(), 3);
    }
};

TEST_F(UserListExport, UsersCarryTheirFoldersBelowTheUserRoot)
{
    const QString root = UserRootFolder(ctx);
    // Needed before the loop: an empty root would agree with itself in every comparison below.
    ASSERT_FALSE(root.isEmpty());
    for (const UserRow& u : users) {
        SCOPED_TRACE(u.name.toStdString());
        EXPECT_EQ(u.idText, FormatHexId(u.id));
        EXPECT_EQ(u.folder, UserFolder(root, u.id));
    }
}

TEST_F(UserListExport, CsvIsSortedAndAppendsWithoutASecondHeader)
{
    ctx.options.addressBook.UserCsvSeparator = ";";
    EXPECT_EQ(ExportUserList(ctx, UserListFormat::Csv, true), users.size());
    // Splitting at LF leaves the CR on each piece, which is why the expected header ends in \r,
    // and the final line break adds one empty piece. Three users thus give five pieces.
    QList<QByteArray> lines = bytesOf(csv()).split('\n');
    ASSERT_EQ(lines.size(), users.size() + 2) << "header, one line per user, nothing after the last CR LF";
    EXPECT_EQ(lines[0], "\"Name\";\"UserID\";\"EMail\";\"UserDir\"\r");
    QStringList names;
    // The name is whatever precedes the first separator, so this holds only while no demo user's
    // name contains a semicolon.
    for (qsizetype i = 1; i <= users.size(); ++i)
        names << QString::fromLatin1(lines[i].split(';')[0]).remove('"');
    QStringList sorted = names;
    // The order ignores case. Names that differ only in case keep their order from the file, so
    // such a tie cannot fail the comparison.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(names, sorted);
    // The first collected user need not be the first line, so its row is searched for anywhere in
    // the file. An empty address is expected without quotes, leaving two separators side by side.
    const UserRow& u = users[0];
    const QString expected = u"\""_s + u.name + u"\";\""_s + u.idText + u"\";"_s
                             + (u.address.isEmpty() ? QString() : u'"' + u.address + u'"') + u";\""_s + u.folder
                             + u"\"\r"_s;
    EXPECT_TRUE(bytesOf(csv()).contains(Cp1252::encode(expected).chopped(1))) << expected.toStdString();

    ctx.options.addressBook.UserCsvSeparator = "\t";
    ExportUserList(ctx, UserListFormat::Csv, false);
    const QByteArray both = bytesOf(csv());
    // The header was written with semicolons, so the tabs counted next come from the appended rows
    // alone: four fields and three tabs each, nine tabs for three users.
    EXPECT_EQ(both.count("\"Name\""), 1);
    EXPECT_EQ(both.count('\t'), 3 * users.size()) << "the new lines use the separator chosen now";
}

TEST_F(UserListExport, WorkbookHoldsOneRowPerUserAndAppends)
{
    EXPECT_EQ(ExportUserList(ctx, UserListFormat::Workbook, true), users.size());
    EXPECT_EQ(ExportUserList(ctx, UserListFormat::Workbook, false), users.size());
    const QString python = pythonWith("xlrd");
    // The returned counts are already checked at this point; only reading the workbook back
    // depends on Python.
    if (python.isEmpty())
        GTEST_SKIP() << "python3-xlrd missing";
    // join accepts strings only, so a cell stored as a number would make the script fail instead
    // of being printed.
    const char* script = R"(import xlrd, sys
s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Benutzer')
print(s.nrows)
print('|'.join(s.row_values(0)))
print('|'.join(s.row_values(1)))
)";
    const QStringList lines = pythonOutput(python, script, out.path() + "/DvUserList.xls").split('\n');
    // One header and two exports: three users give 1 + 2 * 3 = 7 rows.
    EXPECT_EQ(lines.value(0), QString::number(1 + 2 * users.size())) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(1), "Name|UserID|EMail|UserDir");
    EXPECT_EQ(lines.value(2).count(u'|'), 3);
}

TEST_F(UserListExport, FailuresAndUnknownFormatsAreLogged)
{
    struct Case
    {
        const char* name;
        int format;
        QString form;
    };
    // The empty form leaves the directory itself as the target, and the last one names a
    // subdirectory that does not exist. The unknown format keeps a usable file name, so that only
    // the format can be the reason for its failure.
    const Case cases[] = {
        {"unknown format", 3, "DvUserList.csv"},
        {"target is a folder", UserListFormat::Csv, ""},
        {"missing folder", UserListFormat::Csv, "nicht/da.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.settings.CSVUserListForm = c.form;
        // Created inside the loop and before the export, so the count belongs to this case alone.
        RecordingErrorLog log;
        EXPECT_EQ(ExportUserList(ctx, c.format, true), 0);
        EXPECT_EQ(log.count(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(csv()));
}

TEST_F(UserListExport, CancelStopsBeforeTheNextRow)
{
    // The export lets events run once the progress starts: the cancel arrives before the first row.
    QTimer::singleShot(0, [this] { ctx.op.CancelRequested = true; });
    EXPECT_EQ(ExportUserList(ctx, UserListFormat::Csv, true), 0);
    // The header is already on disk when the cancel takes effect. Its semicolons are the default,
    // as this test sets no separator.
    EXPECT_EQ(bytesOf(csv()), "\"Name\";\"UserID\";\"EMail\";\"UserDir\"\r\n");
}

} // namespace
