/*
 * Checks what the mail archive export writes, logs, counts and deletes, using entries stored in a
 * temporary archive and exported into a folder of their own. The tests share the fixture's state:
 * source is the archive read, dest the folder written, options the mode, while ctx.op and log
 * collect the counters and messages. exportAll() copies, exportAll(1) moves, and a seam set on
 * writer() just before it plays a failing disk or another program. Tests that loop over cases make
 * a new sub-archive and folder for each one and clear what the last one left. takenRun and
 * expectSameRun compare runs with different thread counts, and namedFiles follows an entry
 * descriptor back to its files. Checks that need Python modules or a browser come last in their
 * tests, so that the rest runs without them.
 */
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcnames.h"
#include "platform/excel/xlsreader.h"
#include "platform/fs/filetimes.h"
#include "python_reader.h"
#include "stored_entries.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <thread>
#include <unistd.h>

#include "folder_swap.h"
#include "mailarcfixture.h"

using namespace Qt::StringLiterals;

namespace {

/** Points the HTML of a saved mail at its attachments the way the store refers to them. */
void setHtmlWithReferences(const DvArchive& source, qint64 key, const QString& htmlTemplate)
{
    // The mail has to be stored already: the path its attachments are referred to by is only known
    // once the store has given the entry its place. Callers therefore add the mail with the HTML
    // "x" and have it replaced here.
    auto it = source.OpenItem(key);
    ASSERT_OK(it);
    const QString storage = it->Field(DvFld::FldFilePath)->toText();
    QString html = htmlTemplate;
    // Each STORE in the template becomes the storage path, so "STORE.$01" ends up as that path
    // followed by ".$01", the reference to the first attachment.
    html.replace("STORE", storage);
    // Both HTML fields get the same text, so the exported body does not hang on which of the two
    // is read.
    ASSERT_OK(it->SetField(DvFld::FldHtmlContent, DvValue::fromText(html)));
    ASSERT_OK(it->SetField(DvFld::FldHtmlDisplayContent, DvValue::fromText(html)));
    ASSERT_OK(it->Save());
}

/** What an export wrote, logged and counted, the parts made new for every run masked. */
struct ThreadsRun
{
    // Keyed by the path relative to the export folder, so that runs into different folders can be
    // compared.
    QMap<QString, QByteArray> files;
    QStringList log;
    // Voice mails and address cards have no counter here, as the runs compared this way hold mails
    // and a fax.
    int mails = 0, atts = 0, emls = 0, faxes = 0, errors = 0;
};

// Takes copies of everything, because the next run clears the same log and counters. It has to be
// called after the export ended and before anything is reset.
ThreadsRun takenRun(const QString& dest, const QStringList& files, const RecordingErrorLog& log, const OpState& op)
{
    ThreadsRun r;
    // MIME boundaries and the Message-Id of a mail that had none are made new for every EML written.
    static const QRegularExpression fresh(u"=-[A-Za-z0-9+/]{16,}|Message-Id: <[^>]*>"_s);
    // Latin-1 maps each byte to one character and back, so binary parts such as attachments come
    // through unchanged while the expression can still mask the generated values in the text
    // parts.
    for (const QString& f : files)
        r.files.insert(f, QString::fromLatin1(readBytes(dest + u'/' + f)).replace(fresh, u"*"_s).toLatin1());
    // The folder's path is cut off by its length, since each run has its own: a subject
    // "<dest>/Eml/Mail 4.eml" is kept as "/Eml/Mail 4.eml". The order of the entries is kept too,
    // as it is part of what is compared.
    for (const auto& e : log.entries)
        r.log << e.subject.mid(dest.size()) + u": "_s + e.text;
    r.mails = op.OpMailCount;
    r.atts = op.OpAttachmentCount;
    r.emls = op.OpEmlFileCount;
    r.faxes = op.OpFaxCount;
    r.errors = op.ErrorCount;
    return r;
}

// The run in "one" is the reference. The contents are compared file by file, so that a difference
// is reported with the name of the file it is in.
void expectSameRun(const ThreadsRun& many, const ThreadsRun& one)
{
    // Comparing the names first catches files that only the run with more threads wrote; the loop
    // below goes through the reference alone and would not see them. A file missing from that run
    // shows up there as empty contents.
    EXPECT_EQ(many.files.keys(), one.files.keys());
    for (auto it = one.files.constBegin(); it != one.files.constEnd(); ++it)
        EXPECT_EQ(many.files.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(std::tie(many.mails, many.atts, many.emls, many.faxes, many.errors),
              std::tie(one.mails, one.atts, one.emls, one.faxes, one.errors));
}

// Puts a message into one line for comparison: "W:" where the severity is not zero, "F:" where it
// is, then the text. The subject, which holds a path that differs from run to run, is left out.
QStringList logTexts(const RecordingErrorLog& log)
{
    QStringList out;
    for (const auto& e : log.entries)
        out << (e.severity ? "W:" : "F:") + e.text;
    return out;
}

using MailArcWriterTest = MailArcFixture;

TEST_F(MailArcWriterTest, HtmlMailWithAllComponentsMatchesTheGoldenFiles)
{
    MailSpec m;
    m.subject = "Angebot für Müller";
    // Some HTML is needed for the mail to be stored as an HTML mail. This text is replaced below,
    // once the storage path is known.
    m.html = "x";
    m.comment = "Bitte bis Freitag prüfen.\r\nGruß";
    m.smtp = "Received: from mx.example.invalid\r\nMessage-ID: <1@example.invalid>";
    // Two attachments of one name show the numbering: the second is written as Preisliste1.pdf,
    // and its contents tell that the two were not swapped.
    m.attachments = {{"Preisliste.pdf", "PDF-1"}, {"Preisliste.pdf", "PDF-2"}};
    const qint64 key = addMail(m);
    setHtmlWithReferences(source, key,
                          "<html><body><p>Grüße €</p><a href=\"STORE.$01\">1</a> <img src=\"STORE.$02\">"
                          "</body></html>");
    options.MailArcComment = "Archiv\r\nVertrieb";
    options.MailArcCopyRight = "© Beispiel & Co";
    exportAll();

    // An HTML mail has two pages: the entry page, marked "_inf", in the folder itself and the
    // mail's own body under the plain name in HTMLMails. The umlauts of the subject are spelled
    // out in the file names, "für Müller" becoming "fuer Mueller".
    EXPECT_EQ(
        files(),
        (QStringList{"Angebot fuer Mueller_inf.add", "Angebot fuer Mueller_inf.htm", "Attachments/MoxDeskDataArc.qvr",
                     "Attachments/Preisliste.pdf", "Attachments/Preisliste1.pdf", "Comments/Angebot fuer Mueller.txt",
                     "Comments/MoxDeskDataArc.qvr", "Eml/Angebot fuer Mueller.eml", "Eml/Angebot fuer Mueller.smtp",
                     "Eml/MoxDeskDataArc.qvr", "HTMLMails/Angebot fuer Mueller.htm", "HTMLMails/MoxDeskDataArc.qvr",
                     "img/logo.gif", "moxdesk.css"}));
    expectGolden(dest + "/Angebot fuer Mueller_inf.htm", "mail_inf.htm");
    expectGolden(dest + "/Angebot fuer Mueller_inf.add", "mail_inf.add");
    expectGolden(dest + "/HTMLMails/Angebot fuer Mueller.htm", "mail_body.htm");
    EXPECT_EQ(readBytes(dest + "/Attachments/Preisliste1.pdf"), "PDF-2");
    // The comment is written with one byte for each umlaut, 0xFC for the ü. The literal is split
    // after \xFC because a hex escape takes in all hex digits that follow it, and the "fe" of
    // "fen" would be read as part of the number.
    EXPECT_EQ(readBytes(dest + "/Comments/Angebot fuer Mueller.txt"), "Bitte bis Freitag pr\xFC"
                                                                      "fen.\r\nGru\xDF");
    EXPECT_TRUE(readBytes(dest + "/Eml/Angebot fuer Mueller.eml").contains("Subject:"));
    // The page's file time is set by the export, as a page just written would otherwise show the
    // time of the test run.
    EXPECT_EQ(FileTimes::lastModified(dest + "/Angebot fuer Mueller_inf.htm"),
              QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(ctx.op.OpMailCount, 1);
    EXPECT_EQ(ctx.op.OpAttachmentCount, 2);
    EXPECT_EQ(ctx.op.OpEmlFileCount, 1);
    EXPECT_EQ(log.count(), 0) << logTexts(log).join('\n').toStdString();
}

TEST_F(MailArcWriterTest, AnEntryWhoseDataFileIsBrokenIsReportedAndNotWritten)
{
    // The entry is read once for the listing values and the page: a data file that cannot be
    // parsed must still stop it, as opening it anew would.
    const qint64 broken = addMail(MailSpec{.subject = "Kaputt"});
    addMail(MailSpec{.subject = "Heil"});
    auto item = source.GetItem(broken);
    ASSERT_OK(item);
    // The entry's data lies beside the path in its file field, with ".001" added. The check that
    // the file is there keeps the test from writing a new, unrelated file and then passing or
    // failing for the wrong reason.
    const QString data = item->Field(DvFld::FldFilePath)->toText() + ".001";
    ASSERT_TRUE(QFileInfo(data).isFile()) << data.toStdString();
    writeBytes(data, "kein Eintrag");
    exportAll();
    // The broken entry is stored first, so the count and Heil.htm also show that the run goes on
    // after it.
    EXPECT_EQ(ctx.op.OpMailCount, 1);
    EXPECT_EQ(ctx.op.LogErrNumber, qint32(DvErr::ReadFailed));
    EXPECT_TRUE(QFileInfo(dest + "/Heil.htm").isFile());
    EXPECT_FALSE(QFileInfo(dest + "/Kaputt.htm").exists());
}

TEST_F(MailArcWriterTest, BodyReferencesReachTheAttachmentsWithoutComponentFolders)
{
    MailSpec m;
    m.html = "x";
    // Names that need changing on the way: the blank in "a b.pdf" stays in the file name but
    // becomes %20 in the link, and the inner dot of "Plan.v2.png" becomes an underscore in both.
    m.attachments = {{"a b.pdf", "A"}, {"Plan.v2.png", "P"}};
    const qint64 key = addMail(m);
    setHtmlWithReferences(source, key, "<a href=\"STORE.$01\">a</a><img src=\"STORE.$02\"><a href=\"STORE.$03\">");
    options.SeparateAttachmentsFolder = false;
    exportAll();
    // Without component folders all parts share one folder, and the body page takes "Angebot.htm".
    // The entry page keeps clear of it through its "_inf", and the descriptor follows the entry
    // page.
    EXPECT_EQ(files(), (QStringList{"Angebot.eml", "Angebot.htm", "Angebot_inf.add", "Angebot_inf.htm", "Plan_v2.png",
                                    "a b.pdf", "img/logo.gif", "moxdesk.css"}));
    // A reference to a number without an attachment stays as it was (a local path); links open no
    // window that could reach back.
    EXPECT_TRUE(text("Angebot.htm")
                    .contains("<a href=\"a%20b.pdf\" rel=\"noreferrer noopener\">a</a>"
                              "<img src=\"Plan_v2.png\"><a href=\"/"));
    EXPECT_TRUE(text("Angebot.htm").endsWith(".$03\" rel=\"noreferrer noopener\">"));
    EXPECT_TRUE(text("Angebot_inf.htm").contains("<a  target=\"_blank\" href=\"Angebot.htm\">[Angebot]</a><br>"));
    EXPECT_TRUE(text("Angebot_inf.add").endsWith("Attachments=\"a b.pdf\",\"Plan_v2.png\"\r\n"));
}

TEST_F(MailArcWriterTest, FaxAndVoicePagesMatchTheGoldenFiles)
{
    // The subject holds characters that are replaced in file names: "Angebot: 12.3/4" becomes
    // "Angebot- 12_3-4", with the colon and slash turned into hyphens and the dot into an
    // underscore. Page, descriptor, image and comment all share that name, with "Fax_" before it.
    addFax("Angebot: 12.3/4", "Rückruf erbeten");
    // A voice mail's files are named after more than its subject: the caller's number and the
    // called side are added, which is why the expected names run on after "Anfrage".
    addVoice("Anfrage", "Bitte zurückrufen");
    exportAll();
    EXPECT_EQ(
        files(),
        (QStringList{"Anfrage_Call-from-+49 89 1234-to-Zentrale.add", "Anfrage_Call-from-+49 89 1234-to-Zentrale.htm",
                     "Comments/Anfrage_Call-from-+49 89 1234-to-Zentrale.txt", "Comments/Fax_Angebot- 12_3-4.txt",
                     "Comments/MoxDeskDataArc.qvr", "FaxImages/Fax_Angebot- 12_3-4.tif", "FaxImages/MoxDeskDataArc.qvr",
                     "Fax_Angebot- 12_3-4.add", "Fax_Angebot- 12_3-4.htm",
                     "VoiceMails/Anfrage_Call-from-+49 89 1234-to-Zentrale.wav", "VoiceMails/MoxDeskDataArc.qvr",
                     "img/logo.gif", "moxdesk.css"}));
    expectGolden(dest + "/Fax_Angebot- 12_3-4.htm", "fax.htm");
    expectGolden(dest + "/Fax_Angebot- 12_3-4.add", "fax.add");
    expectGolden(dest + "/Anfrage_Call-from-+49 89 1234-to-Zentrale.htm", "voice.htm");
    expectGolden(dest + "/Anfrage_Call-from-+49 89 1234-to-Zentrale.add", "voice.add");
    EXPECT_EQ(ctx.op.OpFaxCount, 1);
    EXPECT_EQ(ctx.op.OpVoiceMailCount, 1);
    EXPECT_EQ(MailArcWriter::CounterText(ctx.op), "Mail:0/Att:0/Fax:1/Voice:1/Addr:0/Err:0");
}

TEST_F(MailArcWriterTest, HostileValuesAreEscapedAndStayInsideTheFolder)
{
    MailSpec m;
    // The line break in the subject is followed by text shaped like a descriptor line. Written
    // through as it is, it would add a second "Attachments=" line to the .add file, so the checks
    // below count exactly one line of each name.
    m.subject = "<script>x</script> & \"q\"\r\nAttachments=..\\..\\victim";
    m.from = "Name <a@b>";
    m.text = "a < b\r\n<script>alert(1)</script>";
    // Only the last part of an attachment's name may count, so the steps upwards are dropped and
    // the file lands in Attachments as x.exe.
    m.attachments = {{"../../x.exe", "MZ"}};
    addMail(m);
    exportAll();
    const QStringList written = files();
    // value(0) gives an empty string when no page was written; the assertion after it stops the
    // test there, before the folder itself would be read as a page.
    const QString page = written.filter(".htm").value(0);
    ASSERT_FALSE(page.isEmpty());
    const QString html = text(page);
    // Only the opening "<script" is looked for, so that a tag with attributes would be found as
    // well.
    EXPECT_FALSE(html.contains("<script")) << html.toStdString();
    EXPECT_TRUE(html.contains("&lt;script&gt;x&lt;/script&gt; &amp; &quot;q&quot;"));
    EXPECT_TRUE(html.contains("Name &lt;a@b&gt;"));
    EXPECT_TRUE(html.contains("a &lt; b<br>\r\n"));
    EXPECT_TRUE(written.contains("Attachments/x.exe"));
    EXPECT_FALSE(QFile::exists(m_out.path() + "/x.exe"));
    const QString add = text(written.filter(".add").value(0));
    const QStringList lines = add.split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression("^Subject=")).size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^Attachments=")).size(), 1);
    EXPECT_TRUE(add.endsWith("Attachments=\"Attachments\\x.exe\"\r\n"));
}

// One row of the table below: the entry's kind and status and the export's options first, then
// what the run must leave behind. The rows are filled in by position, so the members' order must
// stay as the rows have it.
struct ModeCase
{
    const char* name;
    int kind; // 2 mail, 3 fax, 5 voice
    bool onlyAtt, onlyEml, onlyCmt, withErr, inhibitOn;
    // The first is stored as the entry's send status, the second as the mail's status bits. Only
    // the mail rows use the second; faxes and voice mails are stored without it.
    qint32 sendStatus, status;
    // May be given in any order, since the test sorts the list before it compares.
    QStringList files;
    int mails, atts, emls, faxes, voices;
    // In the form logTexts gives, with "W:" or "F:" in front.
    QStringList log;
};

// Runs one entry for each row and compares files, counters, log and progress. The only-modes leave
// out page, descriptor and design files, and they can be combined: with all three set, a mail
// writes its EML and header, its comment and its attachments.
TEST_F(MailArcWriterTest, KindsModesAndSendStatusDecideWhatIsWritten)
{
    options.AdminWarnings = true;
    options.SeparateAttachmentsFolder = false;
    const QStringList design{"img/logo.gif", "moxdesk.css"};
    // The same send status leads to one of two messages: by default the entry is refused and
    // logged with "F:", and with CopyWithErr it is exported and logged with "W:".
    const QString err = "F:DvHost Mailstatus Error (nicht archiviert)";
    const QString warn = "W:DvHost Mailstatus Error (trotzdem archiviert)";
    // Some rows are worth knowing before a change. With comments and EML only, a fax counts 2,
    // once for its image and once for its comment; a voice mail with attachments and comments does
    // the same. With EML only, a voice mail is still written in full. Status 0x800 keeps a mail
    // out, but 0x820 does not, and DvInhibitItems set to true lets 0x800 through as well.
    const ModeCase cases[] = {
        {"mail normal",
         2,
         false,
         false,
         false,
         false,
         false,
         0,
         0,
         QStringList{"Angebot.add", "Angebot.eml", "Angebot.htm", "Angebot.smtp", "Angebot.txt", "Plan.pdf"} + design,
         1,
         1,
         1,
         0,
         0,
         {}},
        {"mail only eml",
         2,
         false,
         true,
         false,
         false,
         false,
         0,
         0,
         {"Angebot.eml", "Angebot.smtp"},
         0,
         0,
         1,
         0,
         0,
         {}},
        {"mail only att", 2, true, false, false, false, false, 0, 0, {"Plan.pdf"}, 0, 1, 0, 0, 0, {}},
        {"mail only cmt", 2, false, false, true, false, false, 0, 0, {"Angebot.txt"}, 0, 0, 0, 0, 0, {}},
        {"mail all three",
         2,
         true,
         true,
         true,
         false,
         false,
         0,
         0,
         {"Angebot.eml", "Angebot.smtp", "Angebot.txt", "Plan.pdf"},
         0,
         1,
         1,
         0,
         0,
         {}},
        {"mail send error", 2, false, false, false, false, false, 2, 0, {}, 0, 0, 0, 0, 0, {err}},
        {"mail send error with err",
         2,
         false,
         false,
         false,
         true,
         false,
         2,
         0,
         QStringList{"Angebot.add", "Angebot.eml", "Angebot.htm", "Angebot.smtp", "Angebot.txt", "Plan.pdf"} + design,
         1,
         1,
         1,
         0,
         0,
         {warn}},
        {"mail eml only with err",
         2,
         false,
         true,
         false,
         true,
         false,
         2,
         0,
         {"Angebot.eml", "Angebot.smtp"},
         0,
         0,
         1,
         0,
         0,
         {"W:DvHost-Error (trotzdem archiviert)"}},
        {"mail user inhibited", 2, false, false, false, false, false, 0, 0x800, {}, 0, 0, 0, 0, 0, {}},
        {"mail inhibited both bits",
         2,
         false,
         false,
         false,
         false,
         false,
         0,
         0x820,
         QStringList{"Angebot.add", "Angebot.eml", "Angebot.htm", "Angebot.smtp", "Angebot.txt", "Plan.pdf"} + design,
         1,
         1,
         1,
         0,
         0,
         {}},
        {"mail user inhibited, filter off",
         2,
         false,
         false,
         false,
         false,
         true,
         0,
         0x800,
         QStringList{"Angebot.add", "Angebot.eml", "Angebot.htm", "Angebot.smtp", "Angebot.txt", "Plan.pdf"} + design,
         1,
         1,
         1,
         0,
         0,
         {}},
        {"fax normal",
         3,
         false,
         false,
         false,
         false,
         false,
         0,
         0,
         QStringList{"Fax_Angebot.add", "Fax_Angebot.htm", "Fax_Angebot.tif", "Fax_Angebot.txt"} + design,
         0,
         0,
         0,
         1,
         0,
         {}},
        {"fax only att", 3, true, false, false, false, false, 0, 0, {}, 0, 0, 0, 0, 0, {}},
        {"fax only eml", 3, false, true, false, false, false, 0, 0, {"Angebot.tif"}, 0, 0, 0, 1, 0, {}},
        {"fax only cmt and eml",
         3,
         false,
         true,
         true,
         false,
         false,
         0,
         0,
         {"Angebot.tif", "Angebot.txt"},
         0,
         0,
         0,
         2,
         0,
         {}},
        {"fax send error with err",
         3,
         false,
         false,
         false,
         true,
         false,
         2,
         0,
         QStringList{"Fax_Angebot.add", "Fax_Angebot.htm", "Fax_Angebot.tif", "Fax_Angebot.txt"} + design,
         0,
         0,
         0,
         1,
         0,
         {warn}},
        {"voice only eml",
         5,
         false,
         true,
         false,
         false,
         false,
         0,
         0,
         QStringList{"Angebot_Call-from-+49 89 1234-to-Zentrale.add", "Angebot_Call-from-+49 89 1234-to-Zentrale.htm",
                     "Angebot_Call-from-+49 89 1234-to-Zentrale.txt", "Angebot_Call-from-+49 89 1234-to-Zentrale.wav"}
             + design,
         0,
         0,
         0,
         0,
         1,
         {}},
        {"voice only att and cmt",
         5,
         true,
         false,
         true,
         false,
         false,
         0,
         0,
         {"Angebot_Call-from-+49 89 1234-to-Zentrale.txt", "Angebot_Call-from-+49 89 1234-to-Zentrale.wav"},
         0,
         0,
         0,
         0,
         2,
         {}},
        {"voice send error", 5, false, false, false, false, false, 2, 0, {}, 0, 0, 0, 0, 0, {err}},
    };
    int row = 0;
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Fall%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/fall%1").arg(row);
        QDir().mkpath(dest);
        // The counters add up over exports, so each row has to start from zero for its expected
        // numbers to hold.
        ctx.op = OpState();
        log.entries.clear();
        // All five options are set in every round, so that no row inherits a mode from the one
        // before.
        options.CopyOnlyAtt = c.onlyAtt;
        options.CopyOnlyEml = c.onlyEml;
        options.CopyOnlyCmt = c.onlyCmt;
        options.CopyWithErr = c.withErr;
        options.DvInhibitItems = c.inhibitOn;
        qint64 key = 0;
        if (c.kind == 2) {
            MailSpec m;
            m.comment = "Notiz";
            m.smtp = "Received: x";
            m.attachments = {{"Plan.pdf", "P"}};
            m.sendStatus = c.sendStatus;
            m.status = c.status;
            key = addMail(m);
        } else if (c.kind == 3) {
            key = addFax("Angebot", "Notiz", c.sendStatus);
        } else {
            key = addVoice("Angebot", "Notiz");
            // addVoice is given no send status, so it is put into the stored entry afterwards, for
            // all voice rows, with 0 where none is wanted.
            auto it = source.OpenItem(key);
            ASSERT_OK(it->SetField(DvFld::FldSendStatus, DvValue::fromInt(c.sendStatus)));
            ASSERT_OK(it->Save());
        }
        // The entry is written directly, not through exportAll, so finish() has to end the run
        // before the folder and the counters are read.
        writer().WriteMailArcEntry(key, 1);
        finish();
        QStringList expected = c.files;
        expected.sort();
        EXPECT_EQ(files(), expected);
        EXPECT_EQ(ctx.op.OpMailCount, c.mails);
        EXPECT_EQ(ctx.op.OpAttachmentCount, c.atts);
        EXPECT_EQ(ctx.op.OpEmlFileCount, c.emls);
        EXPECT_EQ(ctx.op.OpFaxCount, c.faxes);
        EXPECT_EQ(ctx.op.OpVoiceMailCount, c.voices);
        EXPECT_EQ(logTexts(log), c.log);
        // Progress counts entries that were dealt with, not entries written: one refused for its
        // send status still counts 1. It stays 0 for a mail kept out by its status and for a fax
        // when only attachments are wanted, as a fax has none.
        EXPECT_EQ(ctx.op.ProgressMessagesDone,
                  c.status == 0x800 && !c.inhibitOn ? 0 : (c.kind == 3 && c.onlyAtt ? 0 : 1));
    }
}

TEST_F(MailArcWriterTest, AFailedPartKeepsTheMovedEntryWithOneLogLine)
{
    // Each pair names the part and the start of its path below the export folder. A start is
    // enough, and the recording needs it, because its file name goes on with the caller and the
    // called side after "Anruf".
    const std::pair<const char*, const char*> cases[] = {
        {"body", "HTMLMails/Angebot.htm"}, {"attachment", "Attachments/Plan.pdf"}, {"descriptor", "Angebot_inf.add"},
        {"eml", "Eml/Angebot.eml"},        {"image", "FaxImages/Fax_Angebot.tif"}, {"recording", "VoiceMails/Anruf"},
    };
    int row = 0;
    for (const auto& [part, failing] : cases) {
        SCOPED_TRACE(part);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Teil%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/teil%1").arg(row);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        const QString part_ = QString::fromUtf8(part);
        if (part_ == "image") {
            addFax("Angebot");
        } else if (part_ == "recording") {
            addVoice("Anruf");
        } else {
            MailSpec m;
            m.html = "<p>x</p>";
            // A second attachment shows that one failing part leads to one log line, even though
            // the entry has more parts to write.
            m.attachments = {{"Plan.pdf", "P"}, {"Zweiter.pdf", "Z"}};
            addMail(m);
        }
        const QString target = dest + "/" + failing;
        writer().seams().failWrite = [target](const QString& path) { return path.startsWith(target); };
        exportAll(1);
        // A move may delete an entry only when all its parts were written. Here one was not, so
        // the entry is still in the source, and the counters at the end of the loop stay at zero.
        EXPECT_EQ(entryCount(), 1);
        ASSERT_EQ(log.count(), 1) << logTexts(log).join('\n').toStdString();
        EXPECT_TRUE(log.entries[0].subject.startsWith(target)) << log.entries[0].subject.toStdString();
        EXPECT_EQ(ctx.op.OpMailCount + ctx.op.OpFaxCount + ctx.op.OpVoiceMailCount, 0);
    }
    // Nothing failing: the same mail moves.
    auto sub = archive(common()).CreateSubArchive(QStringLiteral("Heil"));
    source = *sub;
    dest = m_out.path() + "/heil";
    QDir().mkpath(dest);
    // A MailSpec left as it is has the subject "Angebot", which is where the file names checked in
    // this and other tests come from.
    addMail(MailSpec{});
    exportAll(1);
    EXPECT_EQ(entryCount(), 0);
    EXPECT_TRUE(QFileInfo(dest + "/Eml/Angebot.eml").isFile());
    // The EML goes straight to its place: nothing of it waits in the temp folder.
    const QString temp = ctx.session.DvSession.TempFolder().value_or(QString());
    // An empty path would make QDir list the current directory, and the check after it would say
    // nothing about the temp folder.
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_EQ(QDir(temp).entryList({"*.eml"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(MailArcWriterTest, AMoveKeepsAnEntryItsDescriptorDoesNotLeadBackTo)
{
    // A part that is not where the descriptor says once it is written (another program took it, a
    // file system that renames), or one that holds another entry's data: each entry stays, with one
    // line naming the file.
    const std::tuple<const char*, std::function<void(const QString& page)>, QString> cases[] = {
        {"comment gone",
         [](const QString& page) {
             // The seam is given the path of the entry's page, and the parts are found from the
             // folder it lies in.
             const QDir comments(QFileInfo(page).path() + "/Comments");
             for (const QString& name : comments.entryList({"*.txt"}, QDir::Files))
                 QFile::remove(comments.filePath(name));
         },
         "Comments\\"},
        {"parts holding another entry",
         [](const QString& page) {
             // The files stay where the descriptor says and only their contents change. The
             // read-back must therefore compare contents; finding a file of the right name is not
             // enough.
             const QString folder = QFileInfo(page).path();
             for (const char* sub : {"Comments", "Eml", "FaxImages", "VoiceMails"}) {
                 const QDir dir(folder + '/' + QString::fromLatin1(sub));
                 for (const QString& name : dir.entryList({"*.txt", "*.eml", "*.tif", "*.wav"}, QDir::Files))
                     writeBytes(dir.filePath(name), "ein anderer Eintrag");
             }
         },
         {}},
    };
    int row = 0;
    for (const auto& [name, change, named] : cases) {
        SCOPED_TRACE(name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Zurueck%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/zurueck%1").arg(row);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        // Each of the three entries has a comment, so that removing the comments hits every kind
        // and the test can expect three log lines.
        addFax("Angebot", "Kommentar");
        addVoice("Anruf", "Rückruf");
        addMail(MailSpec{.comment = "Notiz"});
        writer().seams().entryWritten = change;
        exportAll(1);
        EXPECT_EQ(entryCount(), 3);
        ASSERT_EQ(log.count(), 3) << logTexts(log).join('\n').toStdString();
        for (const auto& e : log.entries) {
            // The log text starts with a fixed sentence and, where the case gives one, the
            // beginning of the file's name as the descriptor writes it, with a backslash after the
            // folder.
            EXPECT_TRUE(e.text.startsWith("Eintrag im Mailarchiv nicht wieder lesbar: " + named))
                << e.text.toStdString();
            // The message is filed under the descriptor, since that is what no longer leads back
            // to the entry.
            EXPECT_TRUE(e.subject.endsWith(".add")) << e.subject.toStdString();
        }
        EXPECT_EQ(ctx.op.OpMailCount + ctx.op.OpFaxCount + ctx.op.OpVoiceMailCount, 0);
    }
}

TEST_F(MailArcWriterTest, AMoveKeepsAnEntryWhoseCopiedPartIsRewrittenBeforeItsReadBack)
{
    // Another process rewrites a part copied from the store right after it landed: the read-back
    // compares it with what was read from the store, so the entry stays, with one line naming it.
    struct Case
    {
        const char* name;
        std::function<void()> add;
        // Sets the export mode of the case. It works on the shared options, so the loop keeps a
        // copy and puts it back.
        std::function<void(MailArcExportOptions&)> mode;
    };
    auto mail = [this] { addMail(MailSpec{.attachments = {{"Plan.pdf", "Plan"}}}); };
    const Case cases[] = {
        {"attachment", mail, [](MailArcExportOptions&) {}},
        {"fax image", [this] { addFax("Angebot"); }, [](MailArcExportOptions&) {}},
        {"recording", [this] { addVoice("Anruf"); }, [](MailArcExportOptions&) {}},
        {"attachment only", mail, [](MailArcExportOptions& o) { o.CopyOnlyAtt = true; }},
        {"fax image only", [this] { addFax("Angebot"); }, [](MailArcExportOptions& o) { o.CopyOnlyEml = true; }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Fremd%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/fremd%1").arg(row);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        const MailArcExportOptions before = options;
        c.mode(options);
        c.add();
        QStringList rewritten;
        // Called with the path of a part as soon as it was copied from the store. Collecting the
        // paths lets the test check that the change really took place, and for one part only.
        writer().seams().partCopied = [&rewritten](const QString& path) {
            writeBytes(path, "ein anderer Inhalt");
            rewritten << path;
        };
        exportAll(1);
        options = before;
        // One path for each case: attachment, fax image and recording are copied from the store,
        // while the page, the descriptor and the EML of the same entry do not pass this seam.
        EXPECT_EQ(rewritten.size(), 1);
        EXPECT_EQ(entryCount(), 1);
        ASSERT_EQ(log.count(), 1) << logTexts(log).join('\n').toStdString();
        EXPECT_TRUE(log.entries[0].text.startsWith("Eintrag im Mailarchiv nicht wieder lesbar: "))
            << log.entries[0].text.toStdString();
        EXPECT_EQ(ctx.op.OpMailCount + ctx.op.OpFaxCount + ctx.op.OpVoiceMailCount, 0);
    }
}

TEST_F(MailArcWriterTest, AMoveKeepsASourceAnotherProcessChangedAfterItWasRead)
{
    // Between the move's read of "Aenderung" and its delete at the run's end, another process saves
    // it through the object API, patches its record or rewrites one of its files: it stays whole with
    // that change, one line says so, and "Danach" moves as ever.
    const DvServer other = logon("admin");
    // Opens the entry by the ids of its archive and itself. The lambda returns a value, so the
    // ASSERT macros cannot be used in it; on failure it notes the error and hands back an empty
    // item.
    auto otherEntry = [&](qint64 key) {
        auto a = other.GetArchive(source.ArchiveID().value());
        EXPECT_TRUE(a.has_value());
        auto it = a ? a->GetItem(key) : DvResult<DvItem>(std::unexpected(a.error()));
        EXPECT_TRUE(it.has_value());
        return it.value_or(DvItem());
    };
    struct Case
    {
        const char* name;
        bool onlyAttachments; // the change comes once the first attachment is written, else the descriptor
        std::function<void(qint64 key)> change;
        std::function<void(const DvItem& kept)> check;
    };
    const Case cases[] = {
        {"comment changed", false,
         [&](qint64 key) {
             DvItem it = otherEntry(key);
             ASSERT_OK(it.SetField(DvFld::FldComment, DvValue::fromText("Neu")));
             ASSERT_OK(it.Save());
         },
         [](const DvItem& kept) { EXPECT_EQ(kept.Field(DvFld::FldComment)->toText(), "Neu"); }},
        {"attachment added", true,
         [&](qint64 key) {
             DvItem it = otherEntry(key);
             ASSERT_OK(it.Attachments()->Add(inFile("Nachtrag.txt", "nachgereicht")));
             ASSERT_OK(it.Save());
         },
         [](const DvItem& kept) { EXPECT_EQ(kept.Attachments()->Count().value(), 2); }},
        {"record changed", false, [&](qint64 key) { ASSERT_TRUE(SetStoredStatusBits(source, key, DvStatus::Printed)); },
         [](const DvItem& kept) { EXPECT_TRUE(kept.Field(DvFld::FldStatus)->toInt() & DvStatus::Printed); }},
        {"attachment file rewritten", true,
         [&](qint64 key) {
             // Writes to the attachment's file in the store without saving the entry, so nothing
             // in the entry's record tells of it. The file then holds "Plan" and " und mehr".
             const QString path = otherEntry(key).Attachments()->Item(0)->FilePath().value();
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(" und mehr");
         },
         [](const DvItem& kept) { EXPECT_EQ(kept.Attachments()->Item(0)->Data().value(), "Plan und mehr"); }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Geaendert%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/geaendert%1").arg(row);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        const MailArcExportOptions before = options;
        options.CopyOnlyAtt = c.onlyAttachments;
        // Stored before "Danach", as the seam below makes its change at the first call, which has
        // to come from this entry.
        const qint64 changed = addMail(MailSpec{.subject = "Aenderung", .attachments = {{"Plan.pdf", "Plan"}}});
        addMail(MailSpec{.subject = "Danach", .attachments = {{"Liste.pdf", "Liste"}}});
        // With 0 the export writes on the calling thread, so the change happens at a fixed point
        // and the flag needs no lock.
        writer().seams().writerThreads = 0;
        bool done = false;
        auto seam = [&](const QString&) {
            // The seam is called again for "Danach". exchange returns the old value and sets the
            // flag, so only the first call changes anything.
            if (!std::exchange(done, true))
                c.change(changed);
        };
        if (c.onlyAttachments)
            writer().seams().partCopied = seam;
        else
            writer().seams().entryWritten = seam;
        exportAll(1);
        options = before;
        EXPECT_TRUE(done);
        // The lines after this take the first remaining entry, which must be the changed one. With
        // any other number the case is reported and left, and the next cases still run.
        if (entryCount() != 1) {
            ADD_FAILURE() << "the changed entry stays, the other moves: " << entryCount();
            continue;
        }
        const DvItem kept = *source.Items()->Item(0);
        EXPECT_EQ(kept.Subject().value(), "Aenderung");
        c.check(kept);
        ASSERT_EQ(log.count(), 1) << logTexts(log).join('\n').toStdString();
        EXPECT_EQ(log.entries[0].code.toInt(), DvErr::ItemChanged);
        EXPECT_TRUE(log.entries[0].subject.contains("Aenderung")) << log.entries[0].subject.toStdString();
        // With attachments only, mails are not counted at all, so the count of the one moved mail
        // can be checked only in the other mode.
        if (!c.onlyAttachments) {
            EXPECT_EQ(ctx.op.OpMailCount, 1);
        }
    }
}

// A comment is only part of an entry, so a move that writes comments alone deletes nothing: all
// four entries stay, the mail included. The fax without a comment and the voice mail, which was
// given none, write no file and are not counted.
TEST_F(MailArcWriterTest, CommentsOnlyMovesKeepFaxesAndVoiceMails)
{
    options.CopyOnlyCmt = true;
    addFax("Mit", "Kommentar");
    addFax("Ohne");
    addVoice("Anruf");
    addMail(MailSpec{.comment = "Notiz"});
    exportAll(1);
    EXPECT_EQ(entryCount(), 4);
    EXPECT_EQ(files(), (QStringList{"Angebot.txt", "Mit.txt"}));
    EXPECT_EQ(ctx.op.OpFaxCount, 1);
    EXPECT_EQ(ctx.op.OpVoiceMailCount, 0);
}

TEST_F(MailArcWriterTest, UniqueNamesProtectAnotherEntrysPageAndDescriptor)
{
    // Only the page and the descriptor of "x" are taken beforehand. The mail must still move to
    // "x1" with all its parts, body and comment too, although their own places were free, so that
    // one name leads to everything that belongs to the entry.
    writeBytes(dest + "/x_inf.htm", "fremd");
    writeBytes(dest + "/x_inf.add", "fremd");
    MailSpec m;
    m.subject = "x";
    m.html = "<p>x</p>";
    m.comment = "c";
    addMail(m);
    addFax("x", "c1");
    addFax("x", "c2");
    exportAll();
    EXPECT_EQ(readBytes(dest + "/x_inf.htm"), "fremd");
    EXPECT_EQ(readBytes(dest + "/x_inf.add"), "fremd");
    EXPECT_TRUE(QFile::exists(dest + "/x1_inf.htm"));
    EXPECT_TRUE(QFile::exists(dest + "/HTMLMails/x1.htm"));
    EXPECT_TRUE(text("x1_inf.add").contains("HTML=HTMLMails\\x1.htm\r\n"));
    EXPECT_TRUE(text("x1_inf.add").contains("COMMENT=Comments\\x1.txt\r\n"));
    // The faxes are numbered apart from the mail because their names start with "Fax_": the first
    // keeps the plain name and the second gets the 1.
    EXPECT_EQ(readBytes(dest + "/Comments/Fax_x.txt"), "c1");
    EXPECT_EQ(readBytes(dest + "/Comments/Fax_x1.txt"), "c2");
    EXPECT_TRUE(text("Fax_x1.add").contains("FAX=FaxImages\\Fax_x1.tif\r\nCOMMENT=Comments\\Fax_x1.txt\r\n"));
}

/** The files each entry descriptor in folder names (page and descriptor too), relative, in the descriptors' order. */
QList<QStringList> namedFiles(const QString& folder)
{
    QList<QStringList> out;
    for (const QString& add : QDir(folder).entryList({"*.add"}, QDir::Files)) {
        // The reader is given the page's path, which is the descriptor's with its last four
        // characters, ".add", replaced by ".htm".
        const auto parts = ReadMailArcEntryComponents(folder + '/' + add.chopped(4) + ".htm");
        QStringList names;
        // These positions hold one file each; a bool or an empty string there means that the entry
        // has no such part. Position 3 holds the attachments as one list, which is split below.
        for (int i : {5, 6, 0, 1, 2, 7})
            if (const QString v = parts[i].toString(); parts[i].typeId() != QMetaType::Bool && !v.isEmpty())
                names << BackslashToSlash(v);
        for (const QString& a : SplitAttachmentList(parts[3].toString()))
            names << BackslashToSlash(a);
        out << names;
    }
    return out;
}

TEST_F(MailArcWriterTest, EveryFileAnEntryNamesIsItsOwnWhateverItsKindFolderOrCase)
{
    struct Case
    {
        const char* name;
        bool componentFolders;
        std::function<void()> add;
        QList<std::pair<QString, QByteArray>> foreign; ///< files already in the folder
        int entries;
    };
    // Captured by reference by the lambdas and set back to 0 for each case, so that the numbers
    // start at 1 whenever add() runs.
    int marker = 0;
    // A mail whose comment and text name it, so its files show whose they are.
    auto mail = [&](const QString& subject, bool html, QList<std::pair<QString, QByteArray>> attachments = {}) {
        MailSpec m;
        m.subject = subject;
        m.html = html ? "<p>Seite</p>" : "";
        m.comment = u"Kommentar %1"_s.arg(++marker);
        m.text = u"Inhalt %1"_s.arg(marker);
        m.smtp = "Received: x";
        m.attachments = attachments;
        addMail(m);
    };
    const Case cases[] = {
        {"plain and HTML mail, fax and voice mail of one name",
         true,
         [&] {
             mail("Angebot", false);
             mail("Angebot", true);
             mail("Fax_Angebot", false);
             addFax("Angebot", u"Kommentar %1"_s.arg(++marker));
             mail("Anruf_Call-from-+49 89 1234-to-Zentrale", true);
             addVoice("Anruf", u"Kommentar %1"_s.arg(++marker));
         },
         {},
         6},
        {"names differing only by case",
         true,
         [&] {
             mail("Angebot", false, {{"Plan.pdf", "P1"}});
             mail("angebot", true, {{"plan.pdf", "P2"}});
             mail("ANGEBOT", false, {{"PLAN.PDF", "P3"}});
         },
         {},
         3},
        {"files of another entry already there",
         true,
         [&] {
             mail("Angebot", false, {{"Plan.pdf", "P1"}});
         },
         {{"Eml/angebot.EML", "fremd"}, {"Comments/ANGEBOT.txt", "fremd"}, {"Attachments/plan.PDF", "fremd"}},
         1},
        {"component folders of another letter case already there",
         true,
         [&] {
             mail("Angebot", true, {{"Plan.pdf", "P1"}});
         },
         {{"eml/ANGEBOT.eml", "fremd"}, {"ATTACHMENTS/plan.pdf", "fremd"}, {"htmlmails/angebot.htm", "fremd"}},
         1},
        {"without component folders",
         false,
         [&] {
             mail("X", false, {{"x.EML", "anhang"}, {"x_inf.htm", "anhang"}});
             mail("x", true);
         },
         {{"X.txt", "fremd"}},
         2},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Name%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/name%1").arg(row);
        QDir().mkpath(dest);
        for (const auto& [name, bytes] : c.foreign) {
            // The foreign files may lie in component folders that the export has not made yet, so
            // those come first. With "eml/ANGEBOT.eml" this also puts a folder there whose name
            // differs from "Eml" by case alone.
            QDir().mkpath(QFileInfo(dest + '/' + name).path());
            writeBytes(dest + '/' + name, bytes);
        }
        log.entries.clear();
        marker = 0;
        options.SeparateAttachmentsFolder = c.componentFolders;
        c.add();
        exportAll(1);
        EXPECT_EQ(log.count(), 0) << logTexts(log).join('\n').toStdString();
        EXPECT_EQ(entryCount(), 0);

        const QList<QStringList> named = namedFiles(dest);
        ASSERT_EQ(named.size(), c.entries);
        QSet<QString> all, comments;
        for (const QStringList& entry : named) {
            for (const QString& f : entry) {
                EXPECT_TRUE(QFileInfo(dest + '/' + f).isFile()) << f.toStdString();
                // Names are compared case-folded, so "Plan.pdf" and "plan.pdf" of two entries
                // count as one file, as they would on a file system that ignores case.
                EXPECT_FALSE(all.contains(f.toCaseFolded())) << "named twice: " << f.toStdString();
                all.insert(f.toCaseFolded());
            }
            // The comment and the mail's own EML are this entry's: the same marker.
            const QString comment = entry.filter(".txt").value(0);
            ASSERT_FALSE(comment.isEmpty());
            // Cuts off the ten characters of "Kommentar ", so "Kommentar 3" leaves "3". The mail's
            // text was given the same number, so its EML must hold "Inhalt 3".
            const QByteArray mark = readBytes(dest + '/' + comment).mid(10);
            comments.insert(QString::fromLatin1(mark));
            // Faxes and voice mails name no EML and are passed over. The expression is
            // case-sensitive, so the attachment "x.EML" is not taken for the mail's own file.
            if (const QString eml = entry.filter(QRegularExpression("\\.eml$")).value(0); !eml.isEmpty()) {
                EXPECT_TRUE(readBytes(dest + '/' + eml).contains(QByteArray(QByteArray("Inhalt ") + mark)))
                    << eml.toStdString();
            }
        }
        // As many different numbers as entries: no two descriptors lead to the same comment.
        EXPECT_EQ(comments.size(), c.entries);
        for (const auto& [name, bytes] : c.foreign)
            EXPECT_EQ(readBytes(dest + '/' + name), bytes) << name.toStdString();
        // Nothing in the folder would fall together where letter case does not count.
        QSet<QString> folded;
        // Looks at the whole folder, not just at what the descriptors name, so foreign files and
        // design files take part as well.
        for (const QString& f : files()) {
            EXPECT_FALSE(folded.contains(f.toCaseFolded())) << f.toStdString();
            folded.insert(f.toCaseFolded());
        }
    }
}

TEST_F(MailArcWriterTest, WithoutUniqueNamesOlderFilesAreOverwrittenButNoNameIsGivenTwiceInARun)
{
    // With this option off, a file from before the run does not push a name on to the next number.
    // Names given during the run still do.
    options.CopyDstNum = false;
    int marker = 0;
    auto mail = [&](const QString& subject, bool html, QList<std::pair<QString, QByteArray>> attachments = {}) {
        MailSpec m;
        m.subject = subject;
        m.html = html ? "<p>Seite</p>" : "";
        m.comment = u"Kommentar %1"_s.arg(++marker);
        m.text = u"Inhalt %1"_s.arg(marker);
        m.smtp = "Received: x";
        m.attachments = attachments;
        addMail(m);
    };
    mail("Angebot", false, {{"Plan.pdf", "P1"}, {"Plan.pdf", "P2"}});
    mail("Angebot", true, {{"plan.PDF", "P3"}});
    mail("angebot", false);
    mail("Fax_Angebot", false);
    addFax("Angebot", u"Kommentar %1"_s.arg(++marker));
    addFax("Angebot", u"Kommentar %1"_s.arg(++marker));
    QDir().mkpath(dest + "/Eml");
    // Left over from before, and to be overwritten: the first mail is to get the plain name and
    // not "Angebot1".
    writeBytes(dest + "/Angebot.htm", "alt");
    writeBytes(dest + "/Eml/Angebot.eml", "alt");

    // A copy, then a move into the same folder: the move's names are the copy's, their files overwritten.
    exportAll(0);
    const QStringList copied = files();
    exportAll(1);
    EXPECT_EQ(log.count(), 0) << logTexts(log).join('\n').toStdString();
    EXPECT_EQ(entryCount(), 0);
    // The move starts its numbering afresh and comes to the same names as the copy, so no file is
    // added. Had the copy's files counted as taken, the folder would hold two sets.
    EXPECT_EQ(files(), copied);
    EXPECT_NE(readBytes(dest + "/Angebot.htm"), "alt");
    EXPECT_TRUE(readBytes(dest + "/Eml/Angebot.eml").contains("Inhalt 1"));

    const QList<QStringList> named = namedFiles(dest);
    ASSERT_EQ(named.size(), 6);
    QSet<QString> all, comments;
    QList<QByteArray> attachments;
    for (const QStringList& entry : named) {
        for (const QString& f : entry) {
            EXPECT_TRUE(QFileInfo(dest + '/' + f).isFile()) << f.toStdString();
            EXPECT_FALSE(all.contains(f.toCaseFolded())) << "named twice: " << f.toStdString();
            all.insert(f.toCaseFolded());
            if (f.startsWith("Attachments/"))
                attachments << readBytes(dest + '/' + f);
        }
        // The whole comment serves as the entry's mark here; six different ones show that none was
        // overwritten by another entry of the run.
        comments.insert(QString::fromLatin1(readBytes(dest + '/' + entry.filter(".txt").value(0))));
    }
    EXPECT_EQ(comments.size(), 6);
    // The descriptors are listed by name, not in the order the mails were stored, so the contents
    // are sorted before they are compared.
    std::sort(attachments.begin(), attachments.end());
    EXPECT_EQ(attachments, (QList<QByteArray>{"P1", "P2", "P3"}));
}

/**
 * Plays a target file system that takes two names of one key for one file: a part written under a
 * name whose key another file of its folder has lands in that file.
 */
std::function<void(const QString&)> sameFileWhen(std::function<QString(const QString&)> key)
{
    // The rule is copied into the returned function, which is called after the function that made
    // it has returned.
    return [key](const QString& path) {
        const QFileInfo written(path);
        const QDir dir = written.dir();
        for (const QString& name : dir.entryList(QDir::Files)) {
            if (name != written.fileName() && key(name) == key(written.fileName())) {
                // The file already there is removed and the new one takes over its name.
                // Afterwards the older name holds the newer contents and the newer name is gone,
                // as if both had been one file from the start.
                QFile::remove(dir.filePath(name));
                QFile::rename(path, dir.filePath(name));
                return;
            }
        }
    };
}

TEST_F(MailArcWriterTest, WithoutUniqueNamesAMoveLosesNoPartToATargetThatTakesTwoNamesForOne)
{
    // Two mails, each with one attachment, moved without unique names into a target that takes
    // their names for one file: by the rules of shares, sticks and folding folders both get names
    // of their own; by a rule beyond those, the entry whose file was replaced keeps its source.
    const auto byKey = [](const QString& name) { return FileNameKey(name); };
    const auto shortNames = [](const QString& name) -> QString { // eight characters, as an old share keeps them
        const qsizetype dot = name.lastIndexOf(u'.');
        // Cuts the part before the last dot to eight capitals and keeps the ending:
        // "Rechnung_Januar.pdf" and "Rechnung_Februar.pdf" both give "RECHNUNG.pdf". The export
        // has no such rule, so it gives both names as they are.
        return name.left(std::min<qsizetype>(dot < 0 ? name.size() : dot, 8)).toUpper() + name.mid(dot);
    };
    struct Case
    {
        const char* name;
        QString first, second;
        bool onlyAttachments;
        std::function<QString(const QString&)> rule;
        // True where the export knows the two names for one and numbers them; false where it
        // cannot know, and both entries have to stay.
        bool bothMoved;
    };
    const Case cases[] = {
        {"sharp s", u"Stra\u00dfe.pdf"_s, u"STRASSE.pdf"_s, true, byKey, true},
        {"composed and decomposed", u"caf\u00e9.pdf"_s, u"cafe\u0301.pdf"_s, true, byKey, true},
        {"trailing dot", u"bericht."_s, u"BERICHT"_s, true, byKey, true},
        {"trailing dot in the attachment folder", u"bericht."_s, u"BERICHT"_s, false, byKey, true},
        {"a rule beyond those", u"Rechnung_Januar.pdf"_s, u"Rechnung_Februar.pdf"_s, false, shortNames, false},
        {"a rule beyond those, attachments only", u"Rechnung_Januar.pdf"_s, u"Rechnung_Februar.pdf"_s, true, shortNames,
         false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Eins%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/eins%1").arg(row);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        const MailArcExportOptions before = options;
        options.CopyDstNum = false;
        options.CopyOnlyAtt = c.onlyAttachments;
        const qint64 first = addMail(MailSpec{.subject = "Erste", .attachments = {{c.first, "Teil 1"}}});
        const qint64 second = addMail(MailSpec{.subject = "Zweite", .attachments = {{c.second, "Teil 2"}}});
        writer().seams().partCopied = sameFileWhen(c.rule);
        exportAll(1);
        options = before;

        // Holds the contents of every file, whatever its name, because the seam may have left a
        // part under the other entry's name.
        QList<QByteArray> held;
        for (const QString& f : files())
            held << readBytes(dest + '/' + f);
        int kept = 0;
        for (const auto& [key, bytes] :
             {std::pair{first, QByteArray("Teil 1")}, std::pair{second, QByteArray("Teil 2")}}) {
            const bool stays = source.GetItem(key).has_value();
            kept += stays ? 1 : 0;
            // The rule of the test: each attachment is still in the source or in the folder.
            EXPECT_TRUE(stays || held.contains(bytes)) << "lost: " << bytes.toStdString();
        }
        // Both stay in the last two cases. The second file replaced the first, so the first
        // entry's name now holds "Teil 2", and the second entry's name is no longer there. Each
        // fails its own read-back and gets its own log line.
        EXPECT_EQ(kept, c.bothMoved ? 0 : 2);
        EXPECT_EQ(log.count(), kept) << logTexts(log).join('\n').toStdString();
        if (!c.onlyAttachments) {
            EXPECT_EQ(ctx.op.OpMailCount, 2 - kept);
        }
    }
}

TEST_F(MailArcWriterTest, WithoutUniqueNamesExportOnlyFilesAndVCardsOfOneNameAreNumberedInARun)
{
    struct Case
    {
        const char* name;
        std::function<void()> add;
        QStringList files;
        int remaining; ///< entries a move leaves
    };
    // The same text goes into body, comment and SMTP header, so every file of a mail differs from
    // the matching file of another.
    auto mail = [&](const QString& subject, const QString& text, QList<std::pair<QString, QByteArray>> atts = {}) {
        MailSpec m;
        m.subject = subject;
        m.text = text;
        m.comment = text;
        m.smtp = "Received: " + text;
        m.attachments = atts;
        addMail(m);
    };
    // The number goes up over names that differ only by case: "Angebot", "Angebot1", "angebot2". A
    // mail's EML and header share one number. Comments alone do not let a move delete anything,
    // hence the 2 entries left in that case.
    const Case cases[] = {
        {"EML only",
         [&] {
             options.CopyOnlyEml = true;
             mail("Angebot", "eins");
             mail("Angebot", "zwei");
             mail("angebot", "drei");
             addFax("Angebot");
             addFax("Angebot");
         },
         {"Angebot.eml", "Angebot.smtp", "Angebot.tif", "Angebot1.eml", "Angebot1.smtp", "Angebot1.tif", "angebot2.eml",
          "angebot2.smtp"},
         0},
        {"attachments only",
         [&] {
             options.CopyOnlyAtt = true;
             mail("Angebot", "eins", {{"Plan.pdf", "P1"}, {"Plan.pdf", "P2"}});
             mail("Angebot", "zwei", {{"plan.PDF", "P3"}});
         },
         {"Plan.pdf", "Plan1.pdf", "plan2.PDF"},
         0},
        {"comments only",
         [&] {
             options.CopyOnlyCmt = true;
             mail("Angebot", "eins");
             mail("angebot", "zwei");
         },
         {"Angebot.txt", "angebot1.txt"},
         2},
        {"vCards",
         [&] {
             options.AddrExportFormat = 4;
             addCard("Müller", "Hauptstraße 5");
             addCard("Müller", "Nebenweg 1");
         },
         {"VCards/MoxDeskDataArc.qvr", "VCards/Mueller.vcf", "VCards/Mueller1.vcf"},
         0},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Nur%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/nur%1").arg(row);
        QDir().mkpath(dest);
        log.entries.clear();
        // Each case sets its mode itself in add(), so the options start from their defaults. That
        // drops the design folder as well, which is set again here.
        options = MailArcExportOptions();
        options.DesignPath = ProgramFolders::installFolder() + QStringLiteral("/Designs");
        options.CopyDstNum = false;
        c.add();
        exportAll(1);
        EXPECT_EQ(log.count(), 0) << logTexts(log).join('\n').toStdString();
        EXPECT_EQ(files(), c.files);
        EXPECT_EQ(entryCount(), c.remaining);
        // Each file holds what one entry gave it.
        QSet<QByteArray> contents;
        // Fax images hold the same picture and the .qvr files belong to no entry, so neither can
        // show whose file it is. The rest must all differ, so the set has to be as large as the
        // number of files left.
        for (const QString& f : c.files)
            if (!f.endsWith(".qvr") && !f.endsWith(".tif"))
                contents.insert(readBytes(dest + '/' + f));
        EXPECT_EQ(contents.size(), int(std::count_if(c.files.cbegin(), c.files.cend(), [](const QString& f) {
                      return !f.endsWith(".qvr") && !f.endsWith(".tif");
                  })));
    }
}

TEST_F(MailArcWriterTest, MissingTemplateLogsOncePerEntryAndWritesNothing)
{
    options.MailFormTemplate = "Fehlt.htm";
    addMail(MailSpec{});
    addMail(MailSpec{.subject = "Zweite"});
    exportAll(1);
    EXPECT_EQ(log.count(), 2);
    EXPECT_TRUE(log.entries[0].subject.endsWith("/Fehlt.htm"));
    // The design files do not depend on the entries and are there all the same; of the mails
    // themselves nothing was written, and both stay in the source.
    EXPECT_EQ(files(), (QStringList{"img/logo.gif", "moxdesk.css"}));
    EXPECT_EQ(entryCount(), 2);
    EXPECT_EQ(ctx.op.ProgressMessagesDone, 2);
}

TEST_F(MailArcWriterTest, PendingCancelWritesNothing)
{
    const qint64 key = addMail(MailSpec{});
    // Set before the entry is handed over. Not even the design files are written then, and the
    // entry is not counted as dealt with, unlike one that failed.
    ctx.op.CancelRequested = true;
    writer().WriteMailArcEntry(key, 0);
    finish();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(ctx.op.ProgressMessagesDone, 0);
}

// ---- address cards ------------------------------------------------------------------------

TEST_F(MailArcWriterTest, AddressBooksCollectCardsWithOneHeader)
{
    addCard("Jürgen Müller");
    addCard("Anna 'Ann' Schmidt", "Weg 1", "Zeile 1\r\nZeile 2\r\nZeile 3");
    // Each format is exported twice with two cards, so every book ends up with four cards and the
    // counter with 8.
    for (int format : {1, 3}) {
        SCOPED_TRACE(format);
        options.AddrExportFormat = qint16(format);
        exportAll();
        exportAll(); // a second export appends without a second header
    }
    EXPECT_EQ(ctx.op.OpAddressCount, 8);
    expectGolden(dest + "/Adressbuch.csv", "Adressbuch.csv");
    expectGolden(dest + "/Adressbuch.nab", "Adressbuch.nab");
    // One header line and four cards. The second card's note has line breaks of its own, and the
    // count shows that they do not reach the file as CR LF.
    EXPECT_EQ(text("Adressbuch.csv").count("\r\n"), 5);
    // In this format a card takes three lines, so the four cards and the header make 13.
    EXPECT_EQ(text("Adressbuch.nab").count("\r\n"), 1 + 4 * 3);
}

TEST_F(MailArcWriterTest, MovedCardsGoOnlyAfterTheirBookWasWritten)
{
    addCard("Eins");
    addCard("Zwei");
    options.AddrExportFormat = 1;
    // Cards are collected and written to the book together, so one failing write concerns both:
    // one log line, and neither card may be deleted.
    writer().seams().failWrite = [](const QString& path) { return path.endsWith(".csv"); };
    exportAll(1);
    EXPECT_EQ(entryCount(), 2);
    EXPECT_EQ(ctx.op.OpAddressCount, 0);
    EXPECT_EQ(log.count(), 1);
    // The seam holds for one run only, so this export writes the book, and the two cards that
    // stayed are moved and counted.
    exportAll(1);
    EXPECT_EQ(entryCount(), 0);
    EXPECT_EQ(ctx.op.OpAddressCount, 2);
}

TEST_F(MailArcWriterTest, AnEntryWhoseDeleteFailsAfterItsExportIsLoggedAndNotCountedAsMoved)
{
    struct Case
    {
        const char* name;
        int addressFormat;
        bool onlyEml;
    };
    const Case cases[] = {
        {"address book", 1, false}, {"workbook", 2, false}, {"vCards", 4, false}, {"EML only", 1, true}};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sub = archive(common()).CreateSubArchive(QStringLiteral("Bleibt%1").arg(++row));
        ASSERT_OK(sub);
        source = *sub;
        dest = m_out.path() + QStringLiteral("/bleibt%1").arg(row);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        // Only the card's target changes from row to row; mail, fax and voice mail are exported
        // the same way in the first three.
        options.AddrExportFormat = c.addressFormat;
        options.CopyOnlyEml = c.onlyEml;
        addMail(MailSpec{});
        addFax("Angebot");
        addVoice("Anruf");
        addCard("Müller");
        const int entries = entryCount();
        writer().seams().failDelete = [](qint64) { return true; };
        exportAll(1);
        EXPECT_EQ(entryCount(), entries);
        // One line for each entry: its files were written (with EML only, the mail's EML and the fax image).
        ASSERT_EQ(log.count(), 4) << logTexts(log).join('\n').toStdString();
        for (const auto& e : log.entries)
            EXPECT_EQ(e.text, "Zugriff verweigert");
        // In a move an entry counts once it has left the source, so the counters stay at zero
        // although the files were written.
        EXPECT_EQ(ctx.op.OpMailCount + ctx.op.OpFaxCount + ctx.op.OpVoiceMailCount + ctx.op.OpAddressCount, 0);
    }
}

TEST_F(MailArcWriterTest, WorkbookRowsAreStoredOnceAndReadableByXlrd)
{
    addCard("Jürgen Müller");
    addCard("Zweite Karte");
    options.AddrExportFormat = 2;
    exportAll(1);
    EXPECT_EQ(entryCount(), 0);
    EXPECT_EQ(ctx.op.OpAddressCount, 2);
    // What comes after this needs Python's xlrd. The checks on the move stand before it and count
    // even where the test is then skipped.
    const QString python = pythonWith("xlrd");
    if (python.isEmpty())
        GTEST_SKIP() << "python3-xlrd is not installed";
    // Opens the workbook with a reader that is not the program's own. Three rows are the header
    // and the two cards; the cells printed are a column title and values of the first card.
    EXPECT_EQ(pythonOutput(python,
                           "import sys, xlrd\n"
                           "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Adressen')\n"
                           "print(s.nrows, s.cell_value(0, 9), s.cell_value(1, 0), s.cell_value(1, 9), "
                           "s.cell_value(1, 23), sep='|')",
                           dest + "/Adressbuch.xls"),
              u"3|Straße|Jürgen Müller|Hauptstraße 5|1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0"_s);
}

// The run's folder swapped for a link as its first file is made there: the workbook is made, read,
// written and proved for the moved cards in the folder the run holds; the one the link leads to stays.
TEST_F(MailArcWriterTest, TheWorkbookGoesToTheFolderTheRunHolds)
{
    addCard("Jürgen Müller");
    addCard("Zweite Karte");
    options.AddrExportFormat = 2;
    const QString outside = m_out.path() + "/Draussen";
    ASSERT_TRUE(QDir().mkpath(outside));
    bool swapped = false;
    const FileIo::Faults faults =
        swapAtFirstWriteIn(dest, swapped, [&] { EXPECT_TRUE(replaceByLink(dest, "Draussen")); });
    {
        // The block ends the fault scope as soon as the export is done, so that the checks
        // afterwards read the files undisturbed.
        const FileIo::FaultScope scope(faults);
        exportAll(1);
    }
    // Without the swap the rest would pass without proving anything.
    ASSERT_TRUE(swapped);
    // The leading colons pick the free function that takes a folder, not the fixture's files(),
    // which lists dest.
    EXPECT_EQ(::files(outside).keys(), QStringList());
    // The folder the run began with now lies under the name with ".weg", while dest is the link.
    // The three rows checked below are the header and two cards.
    const auto sheets = XlsReader::read(dest + ".weg/Adressbuch.xls");
    ASSERT_TRUE(sheets.has_value()) << sheets.error().text.toStdString();
    ASSERT_EQ(sheets->size(), 1);
    EXPECT_EQ(sheets->first().rows.size(), 3);
    EXPECT_EQ(entryCount(), 0) << "the moved cards stayed in the source";
}

TEST_F(MailArcWriterTest, VCardsAreEncodedAndStampedInUtc)
{
    // The note has an equals sign and a line break, both of which must be encoded to stay within
    // one property of the card.
    addCard("Jürgen Müller", "Hauptstraße 1", "a=b\r\nzweite Zeile");
    // The same name once more, so that the second card needs a number for its file.
    addCard("Jürgen Müller");
    options.AddrExportFormat = 4;
    exportAll(1);
    EXPECT_EQ(files(),
              (QStringList{"VCards/Juergen Mueller.vcf", "VCards/Juergen Mueller1.vcf", "VCards/MoxDeskDataArc.qvr"}));
    expectGolden(dest + "/VCards/Juergen Mueller.vcf", "Juergen Mueller.vcf");
    EXPECT_EQ(entryCount(), 0);
    EXPECT_EQ(ctx.op.OpAddressCount, 2);

    const QString python = pythonWith("vobject");
    if (python.isEmpty())
        GTEST_SKIP() << "python3-vobject is not installed";
    // Read as cp1252, the encoding the card is written in. The note must come back with its equals
    // sign and line break, and the Z at the end of the time stamp marks it as UTC.
    EXPECT_EQ(pythonOutput(python,
                           "import sys, vobject\n"
                           "c = vobject.readOne(open(sys.argv[1], encoding='cp1252').read())\n"
                           "print(c.adr.value.street, repr(c.note.value), c.rev.value, sep='|')",
                           dest + "/VCards/Juergen Mueller.vcf"),
              u"Hauptstraße 1|'a=b\\r\\nzweite Zeile'|20240701T080000Z"_s);
}

} // namespace

namespace {

/** The targets of every href and src of a page, decoded, relative to its folder. */
QStringList linkTargets(const QString& html)
{
    QStringList out;
    static const QRegularExpression attr(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    for (auto it = attr.globalMatch(html); it.hasNext();) {
        QString v = it.next().captured(1);
        v.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        // The entities are undone before the percent codes, in the order a browser reads an
        // attribute.
        out << QUrl::fromPercentEncoding(v.toUtf8());
    }
    return out;
}

TEST_F(MailArcWriterTest, PagesOpenInABrowserWithEveryLinkResolved)
{
    MailSpec m;
    m.subject = "<script>x</script> & \"q\" Grüße";
    m.from = "Name <a@b>";
    m.html = "<p>Hallo</p><script>document.title='owned'</script>";
    m.comment = "Kommentar";
    // Left as they are, "#" and "?" would end the path in a link, and the browser would ask for a
    // file of a shorter name. The check of the link targets depends on their being encoded.
    m.attachments = {{"a b#1?.pdf", "A"}};
    addMail(m);
    addFax("Fax & Co", "Notiz");
    addVoice("Anruf <1>");
    exportAll();
    // Lists the folder itself without its subfolders, so these are the three entry pages and not
    // the HTML mail's body.
    QStringList pages = QDir(dest).entryList({"*.htm"}, QDir::Files);
    ASSERT_EQ(pages.size(), 3) << files().join(' ').toStdString();
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString html = text(page);
        EXPECT_FALSE(html.contains("<script"));
        for (const QString& target : linkTargets(html))
            EXPECT_TRUE(QFileInfo::exists(dest + "/" + target)) << target.toStdString();
    }

    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    // A profile of its own keeps the browser away from the user's, and it is removed with the
    // object.
    QTemporaryDir profile;
    const QString mailPage = pages.filter("_inf.htm").value(0);
    QProcess p;
    p.start(chromium,
            {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile.path(),
             "--virtual-time-budget=2000", "--dump-dom", QUrl::fromLocalFile(dest + "/" + mailPage).toString()});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString dom = QString::fromUtf8(p.readAllStandardOutput());
    // The page is printed after the browser has parsed it and run what it would run, so a script
    // in the subject or mail that took effect would show in the title. Quotes are plain here
    // because text written out from a parsed page escapes only the angle brackets and the
    // ampersand.
    EXPECT_TRUE(dom.contains("<title>&lt;script&gt;x&lt;/script&gt; &amp; \"q\" Grüße</title>")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("<script"));
    // Takes a picture of the page for looking at, only when the variable names a folder; no check
    // depends on it.
    if (const QByteArray shots = qgetenv("MOX_SCREENSHOT_DIR"); !shots.isEmpty())
        QProcess::execute(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile.path(),
                                     "--window-size=900,700",
                                     "--screenshot=" + QString::fromLocal8Bit(shots) + "/mailarc_page.png",
                                     QUrl::fromLocalFile(dest + "/" + mailPage).toString()});
}

} // namespace

TEST_F(MailArcWriterTest, WriterThreadsWriteWhatOneThreadWritesWithTheSameLogInTheSameOrder)
{
    // Repeated subjects (numbered names), HTML bodies with attachments, comments, a fax, a mail refused
    // for its send status and failing writes between them: names, failures and their order all hang
    // on the order of the entries.
    for (int i = 0; i < 14; ++i) {
        MailSpec m;
        // Mails 0, 3, 6, 9 and 12 share the subject "Gleich" and need numbers. Mail 6 becomes
        // "Gleich2", the page made to fail below, and mail 9, an HTML mail, becomes "Gleich3" with
        // the page "Gleich3_inf.htm".
        m.subject = i % 3 == 0 ? u"Gleich"_s : u"Mail %1"_s.arg(i);
        if (i % 2)
            m.html = "<p>x</p>";
        if (i % 4 == 1)
            m.attachments = {{"Plan.pdf", "P"}, {"Plan.pdf", "Q"}};
        if (i % 5 == 2)
            m.comment = "Notiz";
        if (i == 13)
            m.sendStatus = 2;
        addMail(m);
        if (i == 5)
            addFax("Gleich", "c");
    }
    auto run = [&](int threads) {
        dest = m_out.path() + u"/threads%1"_s.arg(threads);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        writer().seams().writerThreads = threads;
        // May be called from several writer threads at once. It keeps no state, so it needs no
        // lock.
        writer().seams().failWrite = [](const QString& path) {
            if (path.endsWith("/Gleich2.htm")) {
                // Slow as well: the next mails of that name are planned while it is still queued.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return true;
            }
            return path.endsWith("/Eml/Mail 4.eml") || path.endsWith("/Attachments/Plan1.pdf");
        };
        exportAll();
        return takenRun(dest, files(), log, ctx.op);
    };
    // Zero threads gives the reference: everything is written in turn on the calling thread.
    const ThreadsRun one = run(0);
    expectSameRun(run(3), one);
    // The fixture did what it is for: a page whose write failed keeps its name from later mails (its
    // parts written before stay its own), and failures come from both threads' sides.
    EXPECT_EQ(one.log.filter(QRegularExpression(u"^/Gleich2\\.htm:"_s)).size(), 1) << one.log.join('\n').toStdString();
    EXPECT_TRUE(one.files.contains(u"Gleich3_inf.htm"_s));
    EXPECT_EQ(one.log.filter(u"/Eml/Mail 4.eml: "_s).size(), 1);
    // Mail 13, the one with the send status 2, is refused before anything is written; its line
    // must still come at its place among the failures.
    EXPECT_EQ(one.log.filter(u"nicht archiviert"_s).size(), 1);
    EXPECT_FALSE(one.log.filter(u"/Attachments/Plan1.pdf: "_s).isEmpty());
}

TEST_F(MailArcWriterTest, WaitingCopiesHaveTheirPartsWrittenAheadAsOneThreadWritesThem)
{
    // An index run follows: every page waits for the folder's way on, while the writers write the
    // parts of the mails read so far. More mails than a writer takes at once, so that they do; EML
    // and SMTP header, comments, HTML bodies with attachments, and failing parts and pages.
    options.FillWayOn = true;
    for (int i = 0; i < 150; ++i) {
        MailSpec m;
        m.subject = i % 7 == 0 ? u"Gleich"_s : u"Mail %1"_s.arg(i);
        // 37 and 150 have no common divisor, so each mail gets a minute of its own from 0 to 149,
        // in an order unlike the one they are stored in. Mail 1 comes at minute 37, mail 2 at 74
        // and mail 5 at 35.
        m.date = m.date.addSecs(60 * (i * 37 % 150));
        m.smtp = "Message-ID: <m" + QByteArray::number(i) + "@x>\r\n";
        // Every ninth mail answers the one stored four before it, 4 answers 0 and 13 answers 9, so
        // that the folder has threads as well.
        if (i % 9 == 4)
            m.smtp += "In-Reply-To: <m" + QByteArray::number(i - 4) + "@x>\r\n";
        if (i % 2)
            m.html = "<p>x</p>";
        if (i % 4 == 1)
            m.attachments = {{"Plan.pdf", "P"}};
        if (i % 5 == 2)
            m.comment = "Notiz";
        addMail(m);
    }
    auto run = [&](int threads) {
        dest = m_out.path() + u"/ahead%1"_s.arg(threads);
        QDir().mkpath(dest);
        EXPECT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest), 2,
                                             {u"Liste"_s, u"Liste"_s, {}, {}, {}}, true));
        ctx.op = OpState();
        log.entries.clear();
        writer().seams().writerThreads = threads;
        // One failure for each sort of part: EML, SMTP header, comment, HTML page and descriptor.
        // The paths are matched by their ends, since each run writes to another folder.
        writer().seams().failWrite = [](const QString& path) {
            return path.endsWith("/Eml/Mail 4.eml") || path.endsWith("/Eml/Mail 101.smtp")
                   || path.endsWith("/Comments/Mail 12.txt") || path.endsWith("/Gleich3.htm")
                   || path.endsWith("/Mail 99_inf.add");
        };
        exportAll();
        return takenRun(dest, files(), log, ctx.op);
    };
    const ThreadsRun one = run(0);
    // One thread is tested as well as three: a single writer already works beside the thread that
    // reads, unlike the reference with none.
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        expectSameRun(run(threads), one);
    }
    // The fixture did what it is for: every failure logged once, the pages filled in.
    const QString logText = one.log.join('\n');
    for (const char* failed : {"/Eml/Mail 4.eml: ", "/Eml/Mail 101.smtp: ", "/Comments/Mail 12.txt: ", "/Gleich3.htm: ",
                               "/Mail 99_inf.add: "})
        EXPECT_EQ(one.log.filter(QString::fromLatin1(failed)).size(), 1) << failed << "\n" << logText.toStdString();
    // Of the 150 mails only "Mail 4" has no EML. The failed header, comment, page and descriptor
    // do not take away from this count.
    EXPECT_EQ(one.emls, 149);
    // The way on goes by date. Mail 2 is at minute 74, and 75 times 37 is 2775, which leaves 75
    // when divided by 150, so mail 75 is the next one.
    EXPECT_TRUE(one.files.value(u"Mail 2.htm"_s).contains(R"(rel="next" title="Mail 75")")) << "no way on filled in";
}

TEST_F(MailArcWriterTest, AFileAtAnOlderBuildsTemporaryNameIsNeverWrittenThrough)
{
    // Another file hard-linked where an older build put its temporary file under a name anyone could
    // tell in advance: written through that name, it would hold the page under its own name as well.
    addMail(MailSpec{});
    const QString other = dest + "/fremd.txt";
    writeBytes(other, "fremd");
    for (const char* name : {"Angebot.htm", "Angebot.add"}) {
        // The export runs in this process, so its own process id is the one such a name would
        // hold.
        const QString planted = dest + u"/.%1.%2.tmp"_s.arg(QLatin1String(name)).arg(::getpid());
        ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(planted).constData()), 0);
    }
    exportAll();
    EXPECT_EQ(log.count(), 0) << logTexts(log).join('\n').toStdString();
    EXPECT_TRUE(text("Angebot.htm").contains("Angebot"));
    // Both links lead to the same data as this file, so a write through either of them would show
    // here.
    EXPECT_EQ(readBytes(other), "fremd");
}

TEST_F(MailArcWriterTest, AFileThatTakesAFreeNameBeforeItIsWrittenStaysAsItIs)
{
    // The names were free when the entry got them; another process puts a file at one of them
    // before the entry's file is written there. That file is not replaced: the entry is logged.
    addMail(MailSpec{});
    for (const char* name : {"Angebot.htm", "Angebot.add", "Eml/Angebot.eml"}) {
        SCOPED_TRACE(name);
        // The folder is named after the ending, "frei-htm", "frei-add" and "frei-eml". The mail is
        // stored once and only copied, so it is still there for each round.
        dest = m_out.path() + u"/frei-"_s + QString::fromLatin1(name).section(u'.', -1);
        QDir().mkpath(dest);
        ctx.op = OpState();
        log.entries.clear();
        const QString planted = dest + u'/' + QLatin1String(name);
        // The seam is used here for its moment and not to fail: it is called just before a file is
        // written, puts the other file there and returns false, so the export goes on and meets
        // it.
        writer().seams().failWrite = [planted](const QString& path) {
            if (path == planted)
                writeBytes(path, "fremd");
            return false;
        };
        exportAll();
        EXPECT_EQ(readBytes(planted), "fremd");
        EXPECT_EQ(log.count(), 1) << logTexts(log).join('\n').toStdString();
        // An entry with one part not written does not count as exported, whichever part it was.
        EXPECT_EQ(ctx.op.OpMailCount, 0);
    }
}
