// Runs cut off at every write, as a killed export leaves them, and the update after them.
#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcnames.h"
#include "platform/fs/fileio.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/cp1252.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <sys/wait.h>
#include <unistd.h>

#include "mailarcfixture.h"

using namespace Qt::StringLiterals;

namespace {

// Runs the export in a forked child that ends at a chosen write, then updates the folder in this
// process and checks that no mail is missing or doubled. The two share the disk but not memory, so
// the update sees just what the child left there.
class CutExport : public MailArcFixture
{
protected:
    void SetUp() override
    {
        MailArcFixture::SetUp();
        options.CopyDstNum = true;
        options.CopySaveEml = true;
        options.CopySaveCmt = true;
        options.CopySaveAtt = true;
        options.SeparateAttachmentsFolder = true;
        log = m_out.path() + u"/cutlog"_s;
    }
    // Runs in the parent, so writing this descriptor does not count towards the cut.
    void freshFolder()
    {
        ASSERT_TRUE(QDir(dest).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dest));
        ASSERT_TRUE(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest), 2,
                                               {u"Archiv"_s, u"Archiv"_s, {}, {}, {}}, true)
                        .has_value());
    }
    /** A text mail with a comment, an HTML mail, a second text mail of the first one's subject, a fax and a voice mail. */
    void mails(const QString& word)
    {
        // Each call adds five entries to the source, the number the tests count in; a second call
        // with another word makes ten.
        addFax(word + u" Fax"_s, u"Bitte ablegen"_s);
        addVoice(word + u" Anruf"_s, u"Zurückrufen"_s);
        MailSpec text;
        text.subject = word;
        text.comment = u"Rückruf erbeten"_s;
        text.attachments = {{u"Preise.pdf"_s, "%PDF-1.4 Preise"}};
        addMail(text);
        MailSpec html;
        html.subject = word + u" HTML"_s;
        html.html = u"<p>Gr&uuml;&szlig;e</p>"_s;
        addMail(html);
        // The same spec once more: two mails with equal subject, comment and attachment must still
        // count as two.
        addMail(text);
    }
    /** An export (addOnly: an update) in a child cut off just before its cut-th write (0: never); its exit status. */
    int runCut(qint64 cut, bool addOnly)
    {
        QDir(log).removeRecursively();
        QDir().mkpath(log);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            const FileIo::FaultScope faults({.powerLossLog = log, .powerCutAt = cut});
            // Set for each run, because update() leaves AddOnly true in the parent. The child
            // changes its own copy.
            options.AddOnly = addOnly;
            // After a fork just the calling thread exists in the child, and the cut counts writes,
            // so the run asks for no writer threads.
            writer().seams().writerThreads = 0;
            // The _exit that follows skips destructors and the test framework's ending, which
            // would otherwise run in the child too and could remove the parent's temporary
            // folders.
            exportAll();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal, such as the alarm after 60 seconds, gives -1. That is neither
        // 0 nor the cut's status, so the calling test fails.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void update()
    {
        options.AddOnly = true;
        exportAll();
        MailArcIndexSettings s;
        s.designPath = options.DesignPath;
        s.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
        MailArcIndexWriter(s, ctx.op).UpdateMailArcIndex(dest, false, false, true);
    }
    /** Each of the source's mails on one page with its descriptor, listed once by the index; no page without one. */
    void expectEachMailOnce(int count)
    {
        QMap<QString, int> bySource;
        QStringList pages;
        const FolderAnchors::Frame folder(dest);
        // The pattern does not match index.html, so index pages are not counted as mails.
        for (const QString& f : QDir(dest).entryList({u"*.htm"_s}, QDir::Files)) {
            pages << f;
            const QString descriptor = EntryDescriptorPath(dest + u'/' + f);
            EXPECT_TRUE(QFile::exists(descriptor)) << "a page without its descriptor: " << f.toStdString();
            EntryDescriptorExtras extras;
            (void)ReadMailArcEntryHeader(folder, f, extras);
            ++bySource[extras.source];
        }
        EXPECT_EQ(pages.size(), count) << pages.join(u" | "_s).toStdString();
        // Needed beside the page count: five pages from four sources would pass the check above,
        // though one mail is doubled and another missing.
        EXPECT_EQ(bySource.size(), count);
        for (auto it = bySource.cbegin(); it != bySource.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        static const QRegularExpression link(u"href=\"([^\"/]+\\.htm)\""_s);
        QMap<QString, int> listed;
        const QString index = Cp1252::decode(readBytes(dest + u"/index.html"_s));
        for (auto m = link.globalMatch(index); m.hasNext();)
            ++listed[QUrl::fromPercentEncoding(m.next().captured(1).toUtf8())];
        // Both lists come sorted, the map's by key and QDir's by name, so they can be compared
        // directly.
        EXPECT_EQ(listed.keys(), pages);
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    }

    QString log;
};

} // namespace

TEST_F(CutExport, AFirstExportCutAtAnyWriteAndThenUpdatedHoldsEachMailOnce)
{
    mails(u"Angebot"_s);
    int cuts = 0;
    // The number of writes is not known beforehand, so the loop runs until a child exits with 0,
    // its cut lying past the last write.
    for (qint64 cut = 1;; ++cut) {
        SCOPED_TRACE(cut);
        freshFolder();
        const int status = runCut(cut, false);
        if (status == 0)
            break; // the run got past its last write
        ASSERT_EQ(status, FileIo::PowerLoss::CutExit);
        ++cuts;
        update();
        expectEachMailOnce(5);
        ASSERT_FALSE(HasFailure()) << "cut before write " << cut;
    }
    // Every write of three mails with their parts and the folders' marks, each cut before and after.
    EXPECT_GE(cuts, 12);
}

TEST_F(CutExport, AnUpdateCutAtAnyWriteAndRunAgainHoldsEachMailOnce)
{
    mails(u"Angebot"_s);
    freshFolder();
    ASSERT_EQ(runCut(0, false), 0);
    // The finished export is set aside and copied back for each cut, so the rounds start from the
    // same state.
    const QString first = m_out.path() + u"/erstes"_s;
    ASSERT_TRUE(QDir().rename(dest, first));
    mails(u"Nachtrag"_s);
    int cuts = 0;
    for (qint64 cut = 1;; ++cut) {
        SCOPED_TRACE(cut);
        QDir(dest).removeRecursively();
        // dest must be gone by now, or cp would put the copy inside it as erstes.
        ASSERT_EQ(QProcess::execute(u"cp"_s, {u"-a"_s, first, dest}), 0);
        const int status = runCut(cut, true);
        if (status == 0)
            break;
        ASSERT_EQ(status, FileIo::PowerLoss::CutExit);
        ++cuts;
        update();
        expectEachMailOnce(10);
        ASSERT_FALSE(HasFailure()) << "cut before write " << cut;
    }
    EXPECT_GE(cuts, 12);
}

TEST(EntryPageMark, NamesItsSourceAtThePagesEndAndNothingElseMakesIt)
{
    struct Case
    {
        const char* name;
        QByteArray page;
        QString source;
    };
    // Two hyphens followed by a greater-than sign end an HTML comment, so this key would close the
    // mark early if written as it is.
    const QString key = u"a-b--c>d#12"_s;
    const QByteArray mark = EntryPageMark(key).toLatin1();
    const Case cases[] = {
        {"at the end", "<html></html>\r\n" + mark, key},
        {"without its line end", "<html></html>" + mark.trimmed(), key},
        {"none", "<html></html>\r\n", {}},
        {"not at the end", mark + "<html></html>\r\n", {}},
        {"escaped in the text", "&lt;!--moxdesk-entry:x#1--&gt;", {}},
    };
    // Chopping three characters takes off the comment's own closing; no other greater-than sign
    // may be left, nor the key's raw double hyphen.
    EXPECT_FALSE(mark.contains("--c") || mark.trimmed().chopped(3).contains('>'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryPageSource(c.page), c.source);
    }
}
