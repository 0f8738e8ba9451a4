// Batch runs on a demo server: the three commands, their early stops, the report mail, rights.
#include "batch/batchrunner.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvarchive.h"
#include "dvhost/dvitem.h"
#include "dvhost/fieldtable.h"
#include "platform/core/programfolders.h"
#include "platform/fs/faultseam.h"
#include "platform/ui/silentui.h"

#include "demo_session.h"
#include "dvresult_assert.h"
#include "env_scope.h"
#include "file_bytes.h"
#include "panes/paneoptions.h"
#include "python_reader.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs batch control files against a demo server and compares what they leave behind with what is
// expected. The fixture logs on an administrator, prepares an export folder and fixes the clock;
// run() then writes key=value text to a file and hands it to BatchRunner together with the shared
// AppContext. Results are read back from the outcome's status, reason and notes, the export
// folder, the archives, the out box and the error log. Options and session live in that context,
// so runs within one test build on each other, and counts or listings must be taken before the run
// they judge.
const QString kVertrieb = u"Archive/Allgemein/Vertrieb"_s;

// GoogleTest builds a new fixture for each test, so server tree, context and folders are not
// carried from one test to the next. Within a test they are: looped cases share the out box, the
// export folder and the options the previous run set.
class BatchRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves that helper; the macro makes SetUp stop as
        // well, so nothing below works on a session that was not opened.
        ASSERT_NO_FATAL_FAILURE(demo.logOn(ctx, &ui));
        logOnAs(demo.tree.admin);
        dst = work.path() + u"/export"_s;
        // Stands in for the folder the file pane showed last, which a run takes when its control
        // file names no destination. The file put into it is a marker: if a run empties the wrong
        // folder, the marker is gone.
        fallback = work.path() + u"/zuletzt"_s;
        QDir().mkpath(dst);
        QDir().mkpath(fallback);
        writeBytes(fallback + u"/bleibt.txt"_s, "x");
        ctx.session.FileViewPath = fallback + u'/';
        // What the start-up's settings load gives a batch run.
        ctx.settings.DesignPath = ProgramFolders::installFolder() + u"/Designs"_s;
        ctx.settings.ArchiveDesign = u"Standard"_s;
        ctx.settings.DvItemFilter = DvFilter::All;
        auto& t = ctx.options.mailArchive.templates;
        t.MailFormTemplate = u"StdMoxDeskMailForm.htm"_s;
        t.FaxFormTemplate = u"StdMoxDeskFaxForm.htm"_s;
        t.VoiceMailFormTemplate = u"StdMoxDeskVoiceMailForm.htm"_s;
        // Fixed time and host name make the report's placeholders predictable: %1 becomes
        // 09.03.2026 and %3 becomes ARCHIVHOST.
        clock.now = [] { return QDateTime(QDate(2026, 3, 9), QTime(7, 5, 4)); };
        clock.computerName = [] { return u"ARCHIVHOST"_s; };
    }

    // Fills the session by hand from an opened server. Rights that cannot be read count as 0, so
    // the user then has none. The root archive is dereferenced unchecked, so the server must have
    // the one chosen here: type 0 with right bit 0x10, otherwise type 100.
    void logOnAs(const DvServer& server)
    {
        Session& s = ctx.session;
        s.BatchMode = true;
        s.DvSession = server;
        s.UserRights = server.CurrentUser()->Rights().value_or(0);
        s.RootArchive = s.UserRights & 0x10 ? *server.GetArchiveByType(0) : *server.GetArchiveByType(100);
        s.LeftArchive = s.RightArchive = s.RootArchive;
    }

    // Opens the same tree again under another login and replaces the administrator's session. The
    // assertion can end this method early, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
    // otherwise they would go on with the administrator's rights.
    void logOnAs(const char* login)
    {
        auto server = DvHostAPI::OpenRoot(demo.tree.root, {}, QString::fromLatin1(login));
        ASSERT_OK(server);
        logOnAs(*server);
    }

    // Writes the text as Latin-1, one byte per character, so an umlaut in a query is a single
    // byte; characters beyond Latin-1 would be lost. The name is the same on each call, so a test
    // has one control file at a time, and the statistics test expects just this path in its mail.
    QString controlFile(const QString& text)
    {
        const QString path = work.path() + u"/job.txt"_s;
        QFile::remove(path);
        writeBytes(path, text.toLatin1());
        return path;
    }

    // The runner is new on each call, but the context is not: options applied by one run are still
    // there when the next one starts.
    BatchOutcome run(const QString& text) { return BatchRunner(ctx, clock).RunBatchFile(controlFile(text)); }

    // Gives -1 when the out box cannot be opened, so a failed lookup is not mistaken for an empty
    // box.
    int outBoxCount()
    {
        auto out = ctx.session.DvSession.GetArchiveByType(102);
        return out ? out->Items()->Count() : -1;
    }

    // Takes the item with the highest index, which is the newest as long as the box appends. The
    // box must not be empty, because the index would then be -1.
    DvEMailItem lastMail()
    {
        auto items = ctx.session.DvSession.GetArchiveByType(102)->Items();
        return *items->Item(items->Count() - 1)->AsEMailItem();
    }

    // Hidden entries are included, so a temporary dot file left in the export folder also breaks a
    // comparison with the empty list.
    QStringList exported() const
    {
        return QDir(dst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // A missing archive gives the one entry "<fehlt>", an existing empty one gives an empty list.
    // Comparing with QStringList() therefore also proves that the archive is still there. An item
    // without a readable subject adds an empty string, so the number of entries still matches the
    // items.
    QStringList subjectsOf(const QString& fullPath)
    {
        QStringList out;
        auto archive = ctx.session.DvSession.GetArchive(fullPath);
        if (!archive)
            return {u"<fehlt>"_s};
        auto items = archive->Items();
        for (int i = 0; items && i < items->Count(); ++i)
            out << items->Item(i)->Subject().value_or(QString());
        return out;
    }

    // Members are destroyed in reverse order: being first, the demo session outlives the context,
    // whose session refers to the server opened on its tree.
    DemoSession demo;
    AppContext ctx;
    SilentUi ui;
    // Created below the folder MOX_TEST_ROOT names and removed with its contents when the fixture
    // goes. The destinations and the control file lie in it.
    QTemporaryDir work{qEnvironmentVariable("MOX_TEST_ROOT") + u"/batch-XXXXXX"_s};
    QString dst;
    QString fallback;
    BatchClock clock;
};

/** Every file and folder below root, links not followed, with a digest of each file's bytes. */
QMap<QString, QByteArray> filesWithContent(const QString& root)
{
    QMap<QString, QByteArray> out;
    // Hidden and System bring in dot files, broken links and special files, so nothing can appear
    // or vanish unnoticed because of its kind.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // isFile() follows links, hence the extra isSymLink() test, which keeps a link from being
        // read through to its target. A SHA-256 digest has 32 bytes and so can never equal the
        // words "link" or "dir": a file replaced by a folder or link shows up as a change.
        out.insert(path, info.isFile() && !info.isSymLink()
                             ? QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256)
                             : QByteArray(info.isSymLink() ? "link" : "dir"));
    }
    return out;
}

/** The paths added, removed or changed between two listings of filesWithContent. */
QStringList changedPaths(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList out;
    // Finds removed and changed paths in one pass. A path missing from the second listing yields
    // an empty value, which no recorded entry has. With a=1, b=2 before and b=3, c=4 after, this
    // loop gives a and b, and the next one adds c.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != it.value())
            out << it.key();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            out << it.key();
    return out;
}

} // namespace

// The full path of an export: files, index pages on three levels and the report mail with its
// placeholders filled.
TEST_F(BatchRun, ArchiveCopyMoveExportsIndexesAndMailsItsSummary)
{
    const int before = outBoxCount();
    // The archive is written with a trailing slash on purpose of the check below, which expects it
    // without one, while the destination keeps its slash. The doubled backslash puts the two
    // characters \n into the control file; the runner turns them into a line break.
    const BatchOutcome outcome =
        run(u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb + u"/\r\ndstdirectory="_s + dst
            + u"/\r\nmakeidx=y\r\nsendmail=y\r\nmailto=chef@example.invalid, "_s
              u"ops@example.invalid\r\nmailsubject=Export %1 %3\r\n"_s
              u"mailbody=%8 nach %6:\\n%5\\n%9\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
    EXPECT_TRUE(QFile::exists(dst + u"/index.html"_s));
    EXPECT_TRUE(QFile::exists(dst + u"/Vertrieb/index.html"_s));
    EXPECT_TRUE(QFile::exists(dst + u"/Vertrieb/2024/index.html"_s)) << exported().join(u' ').toStdString();
    // The file pane's folder was not touched.
    EXPECT_TRUE(QFile::exists(fallback + u"/bleibt.txt"_s));

    ASSERT_EQ(outBoxCount(), before + 1);
    DvEMailItem mail = lastMail();
    EXPECT_EQ(mail.Subject().value(), u"Export 09.03.2026 ARCHIVHOST"_s);
    // The address list is split at the comma and the blank after it is dropped, so the second
    // recipient compares equal without trimming.
    ASSERT_EQ(mail.To()->Count(), 2);
    EXPECT_EQ(mail.To()->Item(1)->Address(), u"ops@example.invalid"_s);
    const QString body = mail.Content()->Text().value();
    // Traced through the template: %8 is "Copy", %6 the destination, and %5 lists the archives,
    // each line ending in CRLF. The \n after %5 adds a second CRLF, which makes the blank line
    // before the log text of %9 begins with "Copy" and the archive.
    EXPECT_TRUE(
        body.startsWith(u"Copy nach "_s + dst + u"/:\r\n"_s + kVertrieb + u"\r\n\r\nCopy "_s + kVertrieb + u"\r\n"_s))
        << body.toStdString();
    EXPECT_TRUE(body.contains(u" Mail(s)\r\n"_s));
    EXPECT_TRUE(body.endsWith(u" Fehler(n)\r\n"_s));
}

TEST_F(BatchRun, ARootMarkThatCannotBeWrittenIsAnErrorOfTheArchivesBlock)
{
    // A folder occupying the mark's file name makes writing it fail whatever rights the test runs
    // with. The export itself goes on, so the run ends as Done and the failure shows only in the
    // error count and the error log.
    QDir().mkpath(dst + u"/MoxDeskRootArc.qvr"_s);
    const BatchOutcome outcome =
        run(u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb + u"\r\ndstdirectory="_s + dst
            + u"\r\nmakeidx=y\r\nsendmail=y\r\nmailto=chef@example.invalid\r\nmailbody=%9\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
    const QString body = lastMail().Content()->Text().value();
    EXPECT_TRUE(body.endsWith(u"\r\n1 Fehler(n)\r\n"_s)) << body.toStdString();
    EXPECT_TRUE(ReadErrorLog().value_or(QString()).contains(dst + u"/MoxDeskRootArc.qvr"_s));
}

TEST_F(BatchRun, ArchivesOfOneNameMovedWithoutUniqueNamesKeepEveryEntry)
{
    // Two archives of one name: the second gets a folder of its own, and no entry takes another's name.
    QStringList paths;
    // The parents lie on different levels, so both archives are called "Eingang" but have
    // different full paths. Their mails share the subject and differ in the text, which later
    // tells them apart.
    for (const auto& [parent, text] :
         {std::pair{kVertrieb, u"Text eins"_s}, {u"Archive/Allgemein"_s, u"Text zwei"_s}}) {
        auto holder = ctx.session.DvSession.GetArchive(parent);
        ASSERT_OK(holder);
        auto inbox = holder->CreateSubArchive(u"Eingang"_s);
        ASSERT_OK(inbox);
        auto mail = inbox->NewItem(DvKind::EMail);
        ASSERT_OK(mail);
        ASSERT_OK(mail->SetSubject(u"Angebot"_s));
        ASSERT_OK(mail->SetField(DvFld::FldTextContent, DvValue::fromText(text)));
        ASSERT_OK(mail->Save());
        paths << inbox->FullPath().value_or(QString());
    }
    // With dstnum=n the entries get no number to set them apart, so a clash of names has to be
    // solved by the folders. delarcs=n leaves the emptied source archives in place, which is why
    // the two checks after the run expect an empty list and not "<fehlt>".
    const BatchOutcome outcome =
        run(u"command=archivecopymove\r\nsrcarchive="_s + paths[0] + u"\r\nsrcarchive="_s + paths[1]
            + u"\r\ndstdirectory="_s + dst + u"\r\ncopymode=mov\r\ndstnum=n\r\ndelarcs=n\r\nsaveeml=y\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
    EXPECT_EQ(subjectsOf(paths[0]), QStringList());
    EXPECT_EQ(subjectsOf(paths[1]), QStringList());
    // The first archive takes the folder "Eingang", the second "Eingang1", and both hold an
    // "Angebot.htm". Finding the right text in each shows that neither mail replaced the other.
    for (const auto& [name, text] : {std::pair{u"Eingang"_s, "Text eins"}, {u"Eingang1"_s, "Text zwei"}}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = dst + u'/' + name + u'/';
        const QString eml = ReadMailArcEntryComponents(folder + u"Angebot.htm"_s)[1].toString();
        ASSERT_FALSE(eml.isEmpty());
        // The entry stores the path of its mail file relative to its folder and with backslashes,
        // so they are turned round before the file is opened. The copy is needed because replace()
        // changes the string it is called on.
        EXPECT_TRUE(readBytes(folder + QString(eml).replace(u'\\', u'/')).contains(text));
    }
}

namespace {

/** The archive in folder and every plain sub-archive in a folder below: full path, entries, whether its folder is there. */
QStringList archiveTree(const DvServer& server, const QString& folder)
{
    QStringList out;
    auto archive = server.GetArchive(folder);
    if (!archive)
        return {folder + u": fehlt"_s};
    auto items = archive->Items();
    // Items that cannot be read count as -1, and a missing folder adds its own words, so a lost
    // item list or a deleted folder changes the line even if the archive still answers.
    out << archive->FullPath().value_or(QString()) + u": "_s + QString::number(items ? items->Count() : -1)
               + (QFileInfo(folder).isDir() ? u""_s : u" ohne Ordner"_s);
    auto subs = archive->SubArchives();
    for (int i = 0; subs && i < subs->Count(); ++i)
        if (auto sub = subs->Item(i); sub && !sub->IsLink()) {
            // Only what lies below: the demo's 2024 names Vertrieb again.
            const QString subFolder = sub->ArchiveID().value_or(QString());
            // The added separator stops a sibling whose name merely begins alike from passing as a
            // sub-folder. It also makes each recursion go to a longer path, so archives that name
            // each other cannot keep it running forever.
            if (subFolder.startsWith(AddBackslash(folder)))
                out << archiveTree(server, subFolder);
        }
    return out;
}

/** Sets or clears the immutable flag of a folder; false where the file system or the caller cannot. */
bool setImmutable(const QString& folder, bool on)
{
    // The flag calls need an open descriptor; O_DIRECTORY makes the open fail for anything that is
    // not a folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Reads the flags first and changes the one bit, so other flags of the folder are kept.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        // Linux lets only a privileged process change this flag, so without that privilege the
        // result is false and the caller skips its case.
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

TEST_F(BatchRun, AMoveIntoAFolderThatCannotBeWrittenKeepsEveryArchive)
{
    // Whatever refuses the archive's folder: one line with the cause, one error, and nothing of the
    // tree is deleted, not even its empty archives.
    struct Case
    {
        const char* name;
        int makeFolderFails; ///< errno of the seam; 0: the real refusal below
        bool immutable;
        bool longName;
        // The reason in words, as the error log must show it in parentheses.
        QString cause;
    };
    // The first two cases get their errno from the fault seam, while the folder itself stays
    // writable; the other two are refused by the file system. The long name has to come last: it
    // is saved into the demo tree and never set back, so cases after it would fail for that reason
    // too.
    const Case cases[] = {
        {"read-only mount", EROFS, false, false, u"Datenträger schreibgeschützt"_s},
        {"no write right", EACCES, false, false, u"Zugriff verweigert"_s},
        {"immutable folder", 0, true, false, u"Vorgang nicht zulässig"_s},
        {"name too long", 0, false, true, u"Name zu lang"_s},
    };
    // The source is addressed by its folder, which stays the same when a case below changes the
    // archive's display name.
    const QString srcFolder = demo.tree.vertrieb;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An é takes two bytes in UTF-8, so 140 of them make 280 bytes.
        if (c.longName) {
            auto vertrieb = ctx.session.DvSession.GetArchive(srcFolder);
            ASSERT_OK(vertrieb);
            // Within what a record holds, beyond the 255 bytes a file system gives a name.
            vertrieb->SetDisplayName(QString(140, u'\u00e9'));
            ASSERT_OK(vertrieb->Save());
        }
        const QStringList before = archiveTree(ctx.session.DvSession, srcFolder);
        // A missing archive would give the same single "fehlt" line before and after, and the
        // comparison would pass. Requiring four lines makes sure there is a tree that could be
        // lost.
        ASSERT_GE(before.size(), 4) << before.join(u'\n').toStdString();
        // Starts each case with an empty log, since exactly one line is expected from its run.
        DeleteErrorLog();
        BatchOutcome outcome;
        {
            if (c.immutable && !setImmutable(dst, true)) {
                std::cout << "[  SKIPPED ] the file system keeps no immutable flag\n";
                continue;
            }
            // Clears the flag when the block ends, however it ends. An immutable folder would
            // otherwise disturb the following cases and could not be removed with the work folder.
            // In cases that never set the flag, clearing it changes nothing.
            const auto thaw = qScopeGuard([&] { (void)setImmutable(dst, false); });
            // Limits the fault to this block, so the lookups and log reading that follow work
            // normally. 0 injects nothing.
            const FileIo::FaultScope faults({.makeFolderFailsWith = c.makeFolderFails});
            // delarcs=y is what puts the tree at risk, as it asks for the moved archives to be
            // deleted. makeidx=n leaves index pages out, so the refused folder is the only error
            // to count.
            outcome = run(u"command=archivecopymove\r\nsrcarchive="_s + srcFolder + u"\r\ndstdirectory="_s + dst
                          + u"\r\ncopymode=mov\r\ndelarcs=y\r\nmakeidx=n\r\nsendmail=y\r\nmailbody=%9\r\n"_s);
        }
        EXPECT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
        EXPECT_EQ(archiveTree(ctx.session.DvSession, srcFolder), before);
        EXPECT_EQ(exported(), QStringList());
        // Only lines containing " - " are counted as log entries; the rest of the log's text is
        // dropped.
        const QStringList lines = ReadErrorLog().value_or(QString()).split(u"\r\n"_s).filter(u" - "_s);
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].contains(u"("_s + c.cause + u")"_s)) << lines[0].toStdString();
        EXPECT_TRUE(lastMail().Content()->Text().value().endsWith(u"\r\n1 Fehler(n)\r\n"_s));
    }
}

TEST_F(BatchRun, EarlyStopsWriteAndSendNothing)
{
    struct Case
    {
        const char* name;
        QString text;
        int status;
    };
    // Appended to the cases so that each one asks for a mail and names a recipient. An unchanged
    // out box then comes from the early stop and not from a missing request. The leading CRLF ends
    // the line it is appended to.
    const QString mail = u"\r\nsendmail=y\r\nmailto=chef@example.invalid\r\n"_s;
    // Two statuses are told apart: NoCommand when no valid command results, even if a valid one
    // stood before the unknown one, and Stopped when the command is known but something it needs
    // is missing or refused. 2024-02-30 has the form of a date but is not in the calendar.
    const Case cases[] = {
        {"comments only", u";command=archivecopymove\r\n\r\n"_s + mail, BatchExit::NoCommand},
        {"unknown command after a valid one",
         u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb + u"\r\ndstdirectory="_s + dst + mail
             + u"command=foo\r\n"_s,
         BatchExit::NoCommand},
        {"destination folder missing",
         u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb + u"\r\ndstdirectory="_s + dst + u"/fehlt"_s + mail,
         BatchExit::Stopped},
        {"statsarchive alone names nothing to export",
         u"command=archivecopymove\r\nstatsarchive="_s + kVertrieb + u"\r\ndstdirectory="_s + dst + mail,
         BatchExit::Stopped},
        {"logs without a target", u"command=copydorvanlogs\r\nlogtype=bothlogs"_s + mail, BatchExit::Stopped},
        {"statistics of a missing archive",
         u"command=archivestatistics\r\nstatsarchive=Archive/Gibtsnicht\r\nstatdstfile="_s + dst + u"/s.html"_s + mail,
         BatchExit::Stopped},
        {"statistics without an archive", u"command=archivestatistics\r\nstatdstfile="_s + dst + u"/s.html"_s + mail,
         BatchExit::Stopped},
        {"search without a query", u"command=search\r\ndstfile="_s + dst + u"/s.csv"_s + mail, BatchExit::Stopped},
        {"search with a bad date", u"command=search\r\nquery=datum:2024-02-30\r\ndstfile="_s + dst + u"/s.csv"_s + mail,
         BatchExit::Stopped},
        {"search without a file", u"command=search\r\nquery=rechnung"_s + mail, BatchExit::Stopped},
        {"search in a missing archive",
         u"command=search\r\nquery=rechnung\r\nsrcarchive=Archive/Gibtsnicht\r\ndstfile="_s + dst + u"/s.csv"_s + mail,
         BatchExit::Stopped},
        {"search list into the server's tree",
         u"command=search\r\nquery=rechnung\r\ndstfile="_s + demo.tree.root + u"/treffer.csv"_s + mail,
         BatchExit::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = outBoxCount();
        const BatchOutcome outcome = run(c.text);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_FALSE(outcome.reason.isEmpty());
        EXPECT_EQ(outBoxCount(), before);
        EXPECT_EQ(exported(), QStringList());
    }
    // The last case names a file outside the export folder, so exported() would not notice it.
    EXPECT_FALSE(QFileInfo::exists(demo.tree.root + u"/treffer.csv"_s));
}

TEST_F(BatchRun, SearchWritesItsHitsAsCsvInTheNarrowestEncodingAndMailsThem)
{
    // Points the cache folder into the work folder, so the search does not meet cached data of
    // other tests.
    EnvScope cache("XDG_CACHE_HOME", QFile::encodeName(work.path() + u"/cache"_s));
    // Without a usable Python the name is empty. The row checks are then left out, while those on
    // the file's first bytes, the status and the mail still run.
    const QString python = pythonWith(u"csv"_s);
    // An independent reader: the header and each row, fields joined by "|", in the encoding the file says.
    const QString script = uR"(import csv, sys
raw = open(sys.argv[1], 'rb').read()
enc = 'utf-8-sig' if raw.startswith(b'\xef\xbb\xbf') else 'cp1252'
print(enc)
for row in csv.reader(raw.decode(enc).splitlines(), delimiter=';'):
    print('|'.join(row)))"_s;
    const QString file = dst + u"/treffer.csv"_s;
    const int before = outBoxCount();
    // An empty srcarchive means the whole tree, which the mail calls "gesamter Archivbaum". Both
    // conditions of the query have to hold, and one mail in the demo meets them.
    BatchOutcome outcome = run(u"command=search\r\nquery=müller von:jürgen\r\nsrcarchive=\r\ndstfile="_s + file
                               + u"\r\nsendmail=y\r\nmailto=chef@example.invalid\r\nmailbody=%5|%6|%7|%8\r\n"_s);
    ASSERT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
    EXPECT_FALSE(readBytes(file).startsWith("\xEF\xBB\xBF"));
    auto adminIn = ctx.session.DvSession.GetArchiveByDir(demo.tree.adminIn);
    ASSERT_OK(adminIn);
    const QString inPath = GetArchiveFullPathOrId(*adminIn);
    if (!python.isEmpty()) {
        const QStringList lines = pythonOutput(python, script, file).split(u'\n');
        // Three lines are the encoding, the header and the single hit.
        ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines[0], u"cp1252"_s);
        EXPECT_EQ(lines[1], u"Archiv|Nr|Betreff|Absender|Empfänger|Datum"_s);
        EXPECT_TRUE(lines[2].startsWith(inPath + u'|')) << lines[2].toStdString();
        // Checking start and end separately leaves the number in the second column open.
        EXPECT_TRUE(lines[2].endsWith(u"|Angebot für Müller & Söhne|Jürgen Müller <einkauf@mueller.invalid>|"
                                      u"anna@example.invalid|03.06.2024 09:15"_s))
            << lines[2].toStdString();
    }
    ASSERT_EQ(outBoxCount(), before + 1);
    DvEMailItem mail = lastMail();
    // Placeholders depend on the command: for a search, %5 is the query, %6 the scope, %7 the file
    // and %8 the number of hits, whereas the copy command uses %6 for the destination and %8 for
    // "Copy".
    EXPECT_EQ(mail.Content()->Text().value(), u"müller von:jürgen|gesamter Archivbaum|"_s + file + u"|1"_s);
    EXPECT_EQ(mail.Attachments()->Count(), 1);

    // A text the code page cannot hold makes the list UTF-8 with its mark; the scope keeps to its archive.
    auto vertrieb = ctx.session.DvSession.GetArchive(kVertrieb);
    ASSERT_OK(vertrieb);
    auto item = vertrieb->NewItem(DvKind::EMail);
    ASSERT_OK(item);
    // Ł and ź do not exist in Windows-1252, so one such subject forces the whole list into UTF-8.
    ASSERT_OK(item->SetSubject(u"Müller in Łódź"_s));
    ASSERT_OK(item->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 7, 1), QTime(8, 0)))));
    ASSERT_OK(item->Save());
    // Writes to the same file again, so the check for the mark also proves that the first list was
    // replaced.
    outcome = run(u"command=search\r\nquery=müller\r\nsrcarchive="_s + kVertrieb + u"\r\ndstfile="_s + file);
    ASSERT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
    EXPECT_TRUE(readBytes(file).startsWith("\xEF\xBB\xBF"));
    if (!python.isEmpty()) {
        const QStringList lines = pythonOutput(python, script, file).split(u'\n');
        ASSERT_GE(lines.size(), 3) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines[0], u"utf-8-sig"_s);
        EXPECT_TRUE(lines[2].startsWith(kVertrieb + u'|')) << lines[2].toStdString();
        EXPECT_TRUE(lines[2].contains(u"|Müller in Łódź|"_s)) << lines[2].toStdString();
        // Skips the encoding and the header; the rows left must lie in the archive searched or
        // below it.
        for (const QString& line : lines.mid(2))
            EXPECT_TRUE(line.startsWith(kVertrieb)) << line.toStdString();
    }
}

// Sets a named but unknown archive apart from a control file that names none: here the report is
// sent although the run ends as Stopped.
TEST_F(BatchRun, ArchivesNotFoundAreListedInTheReportButTheRunFails)
{
    const int before = outBoxCount();
    const BatchOutcome outcome = run(u"command=archivecopymove\r\nsrcarchive=Archive/Gibtsnicht/\r\ndstdirectory="_s
                                     + dst + u"\r\nsendmail=y\r\nmailbody=%5|%9\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Stopped);
    EXPECT_EQ(exported(), QStringList());
    ASSERT_EQ(outBoxCount(), before + 1);
    // %5 lists the archive without its trailing slash and with a CRLF, and %9 is empty because
    // nothing was copied.
    EXPECT_EQ(lastMail().Content()->Text().value(), u"Archive/Gibtsnicht\r\n|"_s);
}

TEST_F(BatchRun, MissingControlFileIsUnreadable)
{
    const BatchOutcome outcome = BatchRunner(ctx, clock).RunBatchFile(work.path() + u"/nicht-da.txt"_s);
    EXPECT_EQ(outcome.status, BatchExit::Unreadable);
    EXPECT_TRUE(outcome.reason.contains(u"nicht-da.txt"_s));
    // An existing path is not enough; it has to be readable as a file.
    EXPECT_EQ(BatchRunner(ctx, clock).RunBatchFile(work.path()).status, BatchExit::Unreadable); // a folder
}

TEST_F(BatchRun, NameWithoutSlashIsReadFromTheDataFolder)
{
    // Only a bare name is moved to the data folder. One slash anywhere leaves the name as given,
    // so "jobs/job.txt" stays relative to the current folder. The files need not exist for this.
    EXPECT_EQ(ResolveBatchFileName(u"job.txt"_s),
              AddBackslash(qEnvironmentVariable("XDG_DATA_HOME")) + u"moxdesk/job.txt"_s);
    EXPECT_EQ(ResolveBatchFileName(u"/srv/jobs/job.txt"_s), u"/srv/jobs/job.txt"_s);
    EXPECT_EQ(ResolveBatchFileName(u"jobs/job.txt"_s), u"jobs/job.txt"_s);
}

TEST_F(BatchRun, DeleteDstOnlyEmptiesAFolderTheFileNamed)
{
    // Without "dstdirectory" the folder is the file pane's last one: its files stay, the export runs.
    BatchOutcome outcome = run(u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb + u"\r\ndeletedst=y\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
    EXPECT_TRUE(QFile::exists(fallback + u"/bleibt.txt"_s));
    EXPECT_TRUE(QFileInfo(fallback + u"/Vertrieb"_s).isDir());
    // The single note reports that the deletion asked for was not carried out.
    EXPECT_EQ(outcome.notes.size(), 1);

    // Named: emptied first.
    writeBytes(dst + u"/alt.txt"_s, "alt");
    outcome =
        run(u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb + u"\r\ndeletedst=y\r\ndstdirectory="_s + dst);
    EXPECT_EQ(outcome.status, BatchExit::Done);
    EXPECT_FALSE(QFile::exists(dst + u"/alt.txt"_s));
    EXPECT_TRUE(QFileInfo(dst + u"/Vertrieb"_s).isDir());
}

TEST_F(BatchRun, DeleteDstNeverEmptiesRootsHomeOrProgramFolders)
{
    // The data folder is protected both as a whole and at the program's own folder in it, since
    // emptying either would remove the program's data.
    for (const QString& folder : QStringList{u"/"_s, QDir::homePath(), qEnvironmentVariable("XDG_DATA_HOME"),
                                             qEnvironmentVariable("XDG_DATA_HOME") + u"/moxdesk"_s}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(IsProtectedBatchFolder(folder));
    }
    EXPECT_FALSE(IsProtectedBatchFolder(dst));

    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + u"/moxdesk"_s;
    QDir().mkpath(data);
    writeBytes(data + u"/eigen.txt"_s, "x");
    // Goes through a real run, not just the predicate. Only the surviving file and the one note
    // are checked; the status is left open.
    const BatchOutcome outcome = run(u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb
                                     + u"\r\ndeletedst=y\r\nonlyatt=y\r\ndstdirectory="_s + data);
    EXPECT_TRUE(QFile::exists(data + u"/eigen.txt"_s));
    EXPECT_EQ(outcome.notes.size(), 1);
}

TEST_F(BatchRun, DeleteDstNeverTouchesTheServerTree)
{
    const QString root = demo.tree.root;
    const QString link = work.path() + u"/zum-server"_s;
    // A second way into the server's tree, whose path text does not contain the root.
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(link).constData()), 0);
    struct Case
    {
        const char* name;
        QString folder;
        int status;
    };
    // Reaches the same tree directly, from above, from inside, through a link and through "..", so
    // comparing path texts would not do. The folder above counts as well, because emptying it
    // would take the tree along. The last case is the counter-check that an ordinary folder really
    // is emptied.
    const Case cases[] = {
        {"the server's root", root, BatchExit::Stopped},
        {"its archive folder", root + u"/archive"_s, BatchExit::Stopped},
        {"the folder holding it", QFileInfo(root).path(), BatchExit::Stopped},
        {"an archive folder in it", demo.tree.vertrieb2024, BatchExit::Stopped},
        {"a link to the root", link, BatchExit::Stopped},
        {"a link's sub-folder", link + u"/archive/common"_s, BatchExit::Stopped},
        {"\"..\" into the root", dst + u"/../"_s + QDir(work.path()).relativeFilePath(root + u"/archive"_s),
         BatchExit::Stopped},
        {"a plain export folder", dst, BatchExit::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a change is reported under the case that caused it.
        const auto before = filesWithContent(root);
        writeBytes(dst + u"/alt.txt"_s, "alt");
        const BatchOutcome outcome = run(u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb
                                         + u"\r\ndeletedst=y\r\ndstdirectory="_s + c.folder);
        EXPECT_EQ(outcome.status, c.status) << outcome.reason.toStdString();
        EXPECT_EQ(changedPaths(before, filesWithContent(root)), QStringList());
        // The marker lies in the plain export folder: it must be gone after the one run that names
        // this folder and still be there after the stopped ones.
        EXPECT_EQ(QFile::exists(dst + u"/alt.txt"_s), c.status != BatchExit::Done);
    }
}

TEST_F(BatchRun, DeleteDstEmptiesOnlyOnceEveryArchiveIsFound)
{
    struct Case
    {
        const char* name;
        QString archives;
        int status;
        bool emptied;
    };
    // The middle case is the subtle one: a single missing archive does not stop the export, but it
    // keeps the previous one from being deleted, because the new export would not fully replace
    // it.
    const Case cases[] = {
        {"none found", u"srcarchive=Archive/Gibtsnicht\r\n"_s, BatchExit::Stopped, false},
        {"one of two found", u"srcarchive=Archive/Gibtsnicht\r\nsrcarchive="_s + kVertrieb + u"\r\n"_s, BatchExit::Done,
         false},
        {"all found", u"srcarchive="_s + kVertrieb + u"\r\n"_s, BatchExit::Done, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dst + u"/letzter-export.html"_s, "gut");
        const BatchOutcome outcome =
            run(u"command=archivecopymove\r\n"_s + c.archives + u"deletedst=y\r\ndstdirectory="_s + dst);
        EXPECT_EQ(outcome.status, c.status) << outcome.reason.toStdString();
        EXPECT_EQ(QFile::exists(dst + u"/letzter-export.html"_s), !c.emptied);
        // A note is written exactly when the emptying was skipped.
        EXPECT_EQ(outcome.notes.isEmpty(), c.emptied);
    }
}

TEST_F(BatchRun, OptionsTheFileDoesNotSetAreOffOrFromTheSettings)
{
    // The three settings serve as defaults for the options of the same purpose. NoDuplicateFiles
    // is set against the file's dstnum=y, so the check on CopyDstNum proves that the file wins.
    ctx.settings.MakeIndex = true;
    ctx.settings.NoDuplicateFiles = false;
    ctx.settings.DeleteArchive = true;
    ctx.options.mailArchive.CopySaveEml = true; // the window's start value: not a batch run's
    // Text left in the options from before must be cleared when the control file does not set it.
    ctx.options.mailArchive.MailArcCopyRight = u"(c) Vorgabe"_s;
    BatchRunner runner(ctx, clock);
    // Applies the options without a run, so no command is needed. CopyDelArcs comes out true here
    // because the administrator may move archives; the next test shows the same option without
    // that right.
    runner.ApplyBatchOptions(ParseBatchControl(u"savecmt=y\r\ndstnum=y"_s));
    const auto& m = ctx.options.mailArchive;
    EXPECT_TRUE(m.CopyMakeIdx);
    EXPECT_TRUE(ctx.options.copyMove.CopyDstNum);
    EXPECT_TRUE(ctx.options.copyMove.CopyDelArcs);
    EXPECT_FALSE(m.CopySaveEml);
    EXPECT_TRUE(m.CopySaveCmt);
    EXPECT_TRUE(m.MailArcCopyRight.isEmpty());
    EXPECT_EQ(ctx.options.panes->CopyMode, 0);
}

TEST_F(BatchRun, MovingNeedsTheRightToMoveArchives)
{
    ASSERT_NO_FATAL_FAILURE(logOnAs("clara")); // no 0x1000
    const QStringList before = subjectsOf(kVertrieb);
    BatchRunner runner(ctx, clock);
    // The missing right switches the option off even when the file asks for it and no move is
    // under way.
    runner.ApplyBatchOptions(ParseBatchControl(u"delarcs=y"_s));
    EXPECT_FALSE(ctx.options.copyMove.CopyDelArcs);

    // A move is refused as a whole and does not fall back to copying, so the export folder stays
    // empty too.
    const BatchOutcome outcome = run(u"command=archivecopymove\r\nsrcarchive="_s + kVertrieb
                                     + u"\r\ncopymode=mov\r\ndelarcs=y\r\ndstdirectory="_s + dst);
    EXPECT_EQ(outcome.status, BatchExit::Stopped);
    EXPECT_EQ(subjectsOf(kVertrieb), before);
    EXPECT_TRUE(QFileInfo(demo.tree.vertrieb2024).isDir());
    EXPECT_EQ(exported(), QStringList());
}

TEST_F(BatchRun, ArchiveStatisticsWritesTheReportAndAttachesIt)
{
    const QString report = dst + u"/statistik.html"_s;
    // An older report already in place, to see that the run replaces it.
    writeBytes(report, "alt");
    const int before = outBoxCount();
    const BatchOutcome outcome =
        run(u"command=archivestatistics\r\nstatsarchive="_s + kVertrieb + u"\r\nstatdstfile="_s + report
            + u"\r\nsendmail=y\r\nmailto=chef@example.invalid"_s + u"\r\nmailbody=%5 in %6 (%7) %8\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
    EXPECT_NE(readBytes(report), QByteArray("alt")); // overwritten without a question
    EXPECT_TRUE(readBytes(report).contains("Vertrieb"));
    ASSERT_EQ(outBoxCount(), before + 1);
    DvEMailItem mail = lastMail();
    EXPECT_EQ(mail.Attachments()->Count(), 1);
    // A statistics run fills %5 with the archive, %6 with the report file and %7 with the control
    // file's path. It has no %8, so those two characters stay in the text.
    EXPECT_EQ(mail.Content()->Text().value(),
              kVertrieb + u" in "_s + report + u" ("_s + work.path() + u"/job.txt) %8"_s);
}

TEST_F(BatchRun, ReportMailThatCannotBeSpooledFailsTheRun)
{
    const QString spool = demo.tree.root + u"/spool/out"_s;
    // A plain file takes the place of the spool folder, so no mail can be written below it,
    // whatever the user's rights.
    ASSERT_TRUE(QDir(spool).removeRecursively());
    writeBytes(spool, "kein Ordner");
    const QString report = dst + u"/statistik.html"_s;
    const BatchOutcome outcome = run(u"command=archivestatistics\r\nstatsarchive="_s + kVertrieb + u"\r\nstatdstfile="_s
                                     + report + u"\r\nsendmail=y\r\nmailto=chef@example.invalid\r\n"_s);
    // The statistics are finished before the mail is tried, so the report exists although the run
    // ends as Failed. The reason must fit on one line even if the error beneath it has several.
    EXPECT_EQ(outcome.status, BatchExit::Failed);
    EXPECT_TRUE(outcome.reason.startsWith(u"Berichtsmail nicht gesendet: "_s)) << outcome.reason.toStdString();
    EXPECT_FALSE(outcome.reason.contains(u'\n'));
    EXPECT_TRUE(QFile::exists(report)) << "the statistics themselves were written";
}

TEST_F(BatchRun, CopyDorvanLogsTwiceLeavesOnlyTheLogs)
{
    // For this command srcarchive names the archive that receives the logs, not one to export.
    const QString control = u"command=copydorvanlogs\r\nsrcarchive="_s + kVertrieb + u"\r\nlogtype=bothlogs\r\n"_s;
    // The second round meets the archives made by the first. The same subjects must appear once
    // each, so the logs are replaced and not appended.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const BatchOutcome outcome = run(control);
        EXPECT_EQ(outcome.status, BatchExit::Done) << outcome.reason.toStdString();
        EXPECT_EQ(
            subjectsOf(kVertrieb + u"/Eingangsprotokoll"_s),
            (QStringList{u"Angebot für Müller & Söhne"_s, u"Fax von +49 221 4711"_s, u"Reklamation Lieferung 4711"_s}));
        EXPECT_EQ(subjectsOf(kVertrieb + u"/Ausgangsprotokoll"_s),
                  (QStringList{u"Rundschreiben Juni"_s, u"Auftragsbestätigung"_s}));
    }
    // Created in the folders the identifiers name, each holding the log alone.
    EXPECT_EQ(QDir(demo.tree.vertrieb + u"/LogRx"_s).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"Archive.dat"_s});
    // The log is taken over byte for byte from the server's code folder.
    EXPECT_EQ(readBytes(demo.tree.vertrieb + u"/LogTx/Archive.dat"_s),
              readBytes(demo.tree.root + u"/code/dorvan.log"_s));
}

TEST_F(BatchRun, FailedLogCopyKeepsThePreviousCopy)
{
    const QString control = u"command=copydorvanlogs\r\nsrcarchive="_s + kVertrieb + u"\r\nlogtype=rxlog\r\n"_s;
    // The first run creates the copy that the failing second run must not damage.
    ASSERT_EQ(run(control).status, BatchExit::Done);
    const QByteArray previous = readBytes(demo.tree.vertrieb + u"/LogRx/Archive.dat"_s);
    ASSERT_FALSE(previous.isEmpty());
    // Takes away the source of the received log, so the second run has nothing to copy from.
    ASSERT_TRUE(QFile::remove(demo.tree.root + u"/code/dorvan.rec"_s));

    // Created only now, so it counts the error of the second run alone.
    RecordingErrorLog log;
    const BatchOutcome outcome = run(control);
    EXPECT_EQ(outcome.status, BatchExit::Failed);
    EXPECT_EQ(readBytes(demo.tree.vertrieb + u"/LogRx/Archive.dat"_s), previous);
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(QDir(demo.tree.vertrieb + u"/LogRx"_s).entryList(QDir::Files | QDir::Hidden).size(),
              QDir(demo.tree.vertrieb + u"/LogRx"_s).entryList(QDir::Files).size()); // no temporary left
}

TEST_F(BatchRun, LogArchiveThatIsALinkIsLeftAlone)
{
    // "Eingangsprotokoll" of Vertrieb is a link to 2024.
    ASSERT_OK(DemoBuilder::addLink(ctx.session.DvSession, demo.tree.vertrieb, demo.tree.vertrieb2024,
                                   u"Eingangsprotokoll"_s));
    // Writing through the link would put the log into 2024 and replace that archive's own data, so
    // its listing must be the same afterwards.
    const QStringList before = QDir(demo.tree.vertrieb2024).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    RecordingErrorLog log;
    const BatchOutcome outcome =
        run(u"command=copydorvanlogs\r\nsrcarchive="_s + kVertrieb + u"\r\nlogtype=rxlog\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Failed);
    EXPECT_EQ(QDir(demo.tree.vertrieb2024).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(log.count(), 1);
}

TEST_F(BatchRun, OrdinaryUserCopiesNoLogs)
{
    ASSERT_NO_FATAL_FAILURE(logOnAs("bernd"));
    // Both log folders would be created directly below this one, so an unchanged listing shows
    // that neither was.
    const QStringList before = QDir(demo.tree.vertrieb).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const BatchOutcome outcome =
        run(u"command=copydorvanlogs\r\nsrcarchive="_s + kVertrieb + u"\r\nlogtype=bothlogs\r\nsendmail=y\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Stopped);
    EXPECT_EQ(QDir(demo.tree.vertrieb).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(BatchRun, CopyDorvanLogsWithoutLogTypeDoesNothingAndSaysSo)
{
    const int before = outBoxCount();
    // The archive is named and only the log type is missing. That still sends the report, whereas
    // a control file without a target archive sends none.
    const BatchOutcome outcome =
        run(u"command=copydorvanlogs\r\nsrcarchive="_s + kVertrieb + u"\r\nsendmail=y\r\nmailbody=[%7]\r\n"_s);
    EXPECT_EQ(outcome.status, BatchExit::Stopped);
    EXPECT_FALSE(QFileInfo::exists(demo.tree.vertrieb + u"/LogRx"_s));
    // The report still goes out, with an empty log text.
    ASSERT_EQ(outBoxCount(), before + 1);
    EXPECT_EQ(lastMail().Content()->Text().value(), u"[]"_s);
}
