/*
 * Exercises the HTML report writer at two levels: whole reports opened and closed as files in a
 * temporary folder, and single primitives written into a memory buffer. The file tests pin the
 * environment to constant values so that the output can be matched byte for byte with golden
 * copies, while a scripted UI supplies answers and keeps the questions asked. The buffer tests
 * attach a stream in place of a file and look at the bytes of one step at a time. Style settings
 * are state that later write calls pick up, so the order of settings and writes matters
 * throughout.
 */
#include "reports/htmlreport.h"

#include "common/appcontext.h"

#include "platform/ui/scriptedui.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a missing
// golden copy shows up as a difference from the written report.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares a written file with its golden copy; MOX_UPDATE_GOLDEN=1 rewrites the copy.
void expectGolden(const QString& written, const QString& goldenName)
{
    const QString golden = QStringLiteral(MOX_TEST_FIXTURES "/reports/") + goldenName;
    const QByteArray actual = readAll(written);
    // The file object closes at the end of this block, so the comparison below already reads the
    // rewritten copy.
    if (qEnvironmentVariableIsSet("MOX_UPDATE_GOLDEN")) {
        QFile f(golden);
        // A fatal assertion leaves this helper only; the calling test goes on after it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(actual);
    }
    EXPECT_EQ(actual.toStdString(), readAll(golden).toStdString()) << goldenName.toStdString();
}

class HtmlReportTest : public testing::Test
{
protected:
    HtmlReportTest()
    {
        // The UI has to be in the context before the environment is filled from it. Tests that
        // change the context later must fill the environment again.
        ctx.ui = &ui;
        FillReportEnvironment(ctx, report.env); // the boxes and the batch run
        report.env.MajorVersion = 1;
        report.env.MinorVersion = 52;
        report.env.ServerDescription = QStringLiteral("Zentrale Süd");
        report.env.UserName = QStringLiteral("Jörg Weiß");
        report.env.ArchiveFormCopyRight = QStringLiteral("© 2026 Quillwork & Partner");
        report.env.today = QDate(2026, 12, 14);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Members are destroyed in reverse order: the report goes before the folder it writes into and
    // before the UI. Keep the report last.
    AppContext ctx;
    ScriptedUi ui;
    QTemporaryDir dir;
    HtmlReport report;
};

// Lines written by the primitives into a buffer.
class PrimitivesTest : public testing::Test
{
protected:
    PrimitivesTest()
    {
        // The report gets a pointer to the buffer, which is declared first and therefore outlives
        // it.
        buffer.open(QIODevice::WriteOnly);
        report.attachStream(&buffer);
    }
    QByteArray take()
    {
        // The copy keeps its bytes when the buffer is cleared. Without the seek the next write
        // would start at the old offset and leave a gap in front of the new text.
        const QByteArray out = buffer.data();
        buffer.buffer().clear();
        buffer.seek(0);
        return out;
    }

    QBuffer buffer;
    HtmlReport report;
};

} // namespace

TEST_F(HtmlReportTest, DocumentationReportByteForByte)
{
    const QString file = path(QStringLiteral("doku.htm"));
    report.SetReportStyleDefaults();
    // With false as the second argument an existing file leads to a question, with true it is
    // replaced at once.
    ASSERT_TRUE(report.OpenHtmlReport(file, false, HtmlReport::Documentation, true));
    EXPECT_TRUE(ui.calls().isEmpty()); // no question for a new file
    EXPECT_EQ(report.ReportBaseName, file);

    // Colour and font size apply to what is written next, so they are set for the bar here and set
    // back before the tables.
    report.ReportBgColor = QStringLiteral("#99CCFF");
    report.ReportFontSize = QStringLiteral("3");
    report.WriteHtmlBoldTextBar(report.MakeHtmlAnchor(QStringLiteral("arc12")) + QStringLiteral("Archiv Übersicht")
                                + report.MakeHtmlLinkEnd());
    report.ReportBgColor = QStringLiteral("#FFFFFF");
    report.ReportFontSize = QStringLiteral("2");
    report.SetColWidths3();
    report.WriteHtmlTableHead(QStringLiteral("Größen"), 3);
    // This row covers an empty cell, markup characters, the euro sign and letters outside Latin-1;
    // the next one passes ready markup, whose tag must survive.
    report.WriteHtmlRow3(QStringLiteral("Name"), QString(), QStringLiteral("A&B <1> €5 Łódź"));
    report.WriteHtmlRow3(HtmlMarkup(QStringLiteral("a<BR>b")), QStringLiteral("ß"), QStringLiteral("x"));
    report.WriteHtmlTableEnd();
    report.WriteHtmlTableHead(QString(), 4);
    // The first four arguments are the cells, the last four their alignments in the same order.
    report.WriteHtmlRow4(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QString(),
                         QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right"),
                         QStringLiteral("left"));
    report.WriteHtmlTableEnd();
    report.WriteHtmlPairTable(QStringLiteral("Server"), QString());
    report.WriteHtmlCellTable(report.MakeHtmlLink(QStringLiteral("#siteprop")) + QStringLiteral("Site")
                              + report.MakeHtmlLinkEnd());
    report.WriteHtmlRule();
    report.WriteHtmlBreak(0);
    report.WriteHtmlBreak(3);
    report.WriteHtmlTocStart();
    report.WriteHtmlListItem(QStringLiteral("Benutzerliste"));
    report.WriteHtmlListItem(QString());
    report.WriteHtmlTocEnd();
    report.CloseHtmlReport(false);
    EXPECT_FALSE(report.isOpen());

    expectGolden(file, QStringLiteral("documentation.htm"));
    const QByteArray bytes = readAll(file);
    EXPECT_TRUE(bytes.endsWith("\r\n</BODY></HTML>\r\n\r\n"));
    // An empty line still has a CR between its two LFs, so two adjacent LFs can only come from a
    // line ended without CR.
    EXPECT_FALSE(bytes.contains("\n\n")); // every line ends in CR LF
}

TEST_F(HtmlReportTest, StatisticsReportWithEmptyFooter)
{
    const QString file = path(QStringLiteral("stat.htm"));
    report.env.ArchiveFormCopyRight.clear();
    report.SetReportStyleDefaults();
    ASSERT_TRUE(report.OpenHtmlReport(file, true, HtmlReport::Statistics, true));
    report.CloseHtmlReport(true); // no next file: no link bar
    expectGolden(file, QStringLiteral("statistics.htm"));
    EXPECT_EQ(report.ReportKind, HtmlReport::Statistics);
}

TEST_F(HtmlReportTest, SplitModeSectionFiles)
{
    report.env.MultiPartFiles = true;
    // The name has two dots to show that the section number goes before the last one: a.b.htm
    // becomes a.b_001.htm.
    const QString main = path(QStringLiteral("a.b.htm"));
    report.SetReportStyleDefaults();
    ASSERT_TRUE(report.OpenHtmlReport(main, false, HtmlReport::Documentation, true));
    report.InitDocSections();
    // Index 0 holds the main file and 1 to 10 the sections, so an index is also the number in the
    // name, padded to three digits.
    ASSERT_EQ(report.SectionFileNames.size(), 11);
    EXPECT_EQ(report.SectionFileNames[0], "a.b.htm");
    EXPECT_EQ(report.SectionFileNames[1], "a.b_001.htm");
    EXPECT_EQ(report.SectionFileNames[10], "a.b_010.htm");
    // The list holds bare names; this call puts the name into the folder of the main file.
    EXPECT_EQ(report.GetSectionFilePath(main, 3), path(QStringLiteral("a.b_003.htm")));
    report.CloseHtmlReport(false);

    // An existing section file is replaced without a question.
    QFile old(path(QStringLiteral("a.b_003.htm")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // A bare section name is enough: the file lands beside the main one. The false as fourth
    // argument leaves ReportBaseName on the main file, and the 3 is the section index.
    ASSERT_TRUE(report.OpenHtmlReport(report.SectionFileNames[3], true, report.ReportKind, false, 3));
    EXPECT_EQ(report.ReportBaseName, main);
    // The next file and its index must be set before closing, because the link bar is written by
    // the close call.
    report.NavNextFile = report.SectionFileNames[4];
    report.NavNextIndex = 4;
    report.CloseHtmlReport(true);
    EXPECT_TRUE(ui.calls().isEmpty());
    expectGolden(path(QStringLiteral("a.b_003.htm")), QStringLiteral("section_003.htm"));
}

TEST_F(HtmlReportTest, MainFileWithoutDotHasNoSectionFiles)
{
    report.env.MultiPartFiles = true;
    ASSERT_TRUE(report.OpenHtmlReport(path(QStringLiteral("Doku")), true, HtmlReport::Documentation, true));
    report.InitDocSections();
    // Without a dot there is no place for the number, so the section name stays empty. Opening
    // that name then fails and counts exactly one error.
    EXPECT_EQ(report.SectionFileNames[1], "");
    report.CloseHtmlReport(false);
    const int errors = ctx.op.ErrorCount;
    EXPECT_FALSE(report.OpenHtmlReport(report.SectionFileNames[1], true, report.ReportKind, false, 1));
    EXPECT_EQ(ctx.op.ErrorCount, errors + 1);
}

TEST_F(HtmlReportTest, ExistingFileKeptOnNein)
{
    const QString file = path(QStringLiteral("doku.htm"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();

    // The answer has to be queued before the call that asks.
    ui.answerMsgBox(VbMsg::No);
    EXPECT_FALSE(report.OpenHtmlReport(file, false, HtmlReport::Statistics, true));
    EXPECT_FALSE(report.isOpen());
    EXPECT_EQ(readAll(file), "keep me");
    // A refusal by the user is not counted as an error, although the call returns false.
    EXPECT_EQ(ctx.op.ErrorCount, 0);
    EXPECT_EQ(report.ReportKind, HtmlReport::Statistics); // stored before the question
    ASSERT_EQ(ui.calls().size(), 1);
    EXPECT_EQ(ui.calls()[0].title, "Dokumentation schreiben");
    EXPECT_EQ(ui.calls()[0].text, QStringLiteral("Eine Dokumentationsdatei ") + file
                                      + QStringLiteral(" existiert bereits.\r\nDatei überschreiben ?"));
    // The second button of a Yes/No box is No, so confirming the default keeps the file.
    EXPECT_EQ(ui.calls()[0].style, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2);

    ui.answerMsgBox(VbMsg::Yes);
    ASSERT_TRUE(report.OpenHtmlReport(file, false, HtmlReport::Documentation, true));
    report.CloseHtmlReport(false);
    EXPECT_TRUE(readAll(file).startsWith("<HTML>\r\n"));

    // Without a question the file is replaced at once.
    ASSERT_TRUE(report.OpenHtmlReport(file, true, HtmlReport::Documentation, true));
    report.CloseHtmlReport(false);
    // The recorded calls add up over the test: one for No, one for Yes, and none for the last
    // opening.
    EXPECT_EQ(ui.calls().size(), 2);
}

// A batch run asks nothing and replaces the file; with nobody to ask, the file is kept.
TEST_F(HtmlReportTest, OverwriteWithoutAnswerer)
{
    const QString file = path(QStringLiteral("doku.htm"));
    // Puts the old content back before each half, since the first half replaces it. The local file
    // object closes when the lambda returns.
    auto seed = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    };

    seed();
    ctx.session.BatchMode = true;
    // The constructor filled the environment before the batch flag was set, so a second fill is
    // needed to carry it over.
    FillReportEnvironment(ctx, report.env);
    ASSERT_TRUE(report.OpenHtmlReport(file, false, HtmlReport::Documentation, true));
    report.CloseHtmlReport(false);
    EXPECT_TRUE(ui.calls().isEmpty());
    EXPECT_NE(readAll(file), "old");

    seed();
    ctx.session.BatchMode = false;
    // With neither batch mode nor a UI, the answer falls to the side that loses no data: the call
    // fails and the old content stays.
    ctx.ui = nullptr;
    FillReportEnvironment(ctx, report.env);
    EXPECT_FALSE(report.OpenHtmlReport(file, false, HtmlReport::Documentation, true));
    EXPECT_EQ(readAll(file), "old");
}

TEST_F(HtmlReportTest, CreationFailureIsLoggedAndNothingIsWritten)
{
    report.SetReportStyleDefaults();
    const QString missing = path(QStringLiteral("no/such/folder/doku.htm"));
    EXPECT_FALSE(report.OpenHtmlReport(missing, false, HtmlReport::Documentation, true));
    EXPECT_EQ(ctx.op.ErrorCount, 1);
    EXPECT_FALSE(report.isOpen());
    EXPECT_EQ(report.ReportBgColor, "#99CCFF"); // style untouched
    EXPECT_EQ(report.ReportBorder, "1");
    // Writing without an open report is silently dropped, so callers need not check before each
    // row.
    report.WriteHtmlRow1(QStringLiteral("lost"));
    report.CloseHtmlReport(false); // no report open: only the style changes
    // Closing resets font size and alignment even when the opening failed, so the style after a
    // close does not depend on success.
    EXPECT_EQ(report.ReportFontSize, "1");
    EXPECT_EQ(report.ReportAlign, "left");
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A report asked onto a read-only medium: the log names that, not a missing right; the number
// callers test stays 70.
TEST_F(HtmlReportTest, AReadOnlyMediumIsToldAsSuch)
{
    const QString ro = path(QStringLiteral("nurlesen"));
    ASSERT_TRUE(QDir().mkpath(ro));
    // A read-only mount refuses new files even to root, which mere folder permissions would not.
    // Mounting itself needs privileges, hence the skip.
    if (::mount("tmpfs", QFile::encodeName(ro).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "no read-only mount allowed here";
    // The destructor also runs when an assertion leaves the test early, and before the fixture
    // removes its folder. The lazy detach works even if something still holds the mount.
    struct Unmount
    {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(ro)};
    RecordingErrorLog log;
    report.SetReportStyleDefaults();
    EXPECT_FALSE(report.OpenHtmlReport(ro + QStringLiteral("/statistik.htm"), false, HtmlReport::Documentation, true));
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].code.toInt(), 70);
    EXPECT_EQ(log.entries[0].text, QStringLiteral("Datenträger schreibgeschützt"));
}

TEST(BoolToJaNein, Values)
{
    // An invalid variant and a null string count as false, and -1 counts as true just like a real
    // bool.
    EXPECT_EQ(HtmlReport::BoolToJaNein(QVariant()), "Nein");
    EXPECT_EQ(HtmlReport::BoolToJaNein(-1), "Ja");
    EXPECT_EQ(HtmlReport::BoolToJaNein(0), "Nein");
    EXPECT_EQ(HtmlReport::BoolToJaNein(true), "Ja");
    EXPECT_EQ(HtmlReport::BoolToJaNein(QString()), "Nein");
}

TEST_F(PrimitivesTest, BreaksAndTableHeads)
{
    // Each call ends its line even for a count of 0, so three breaks and none give three tags and
    // two line ends.
    report.WriteHtmlBreak(3);
    report.WriteHtmlBreak(0);
    EXPECT_EQ(take(), "<BR><BR><BR>\r\n\r\n");

    report.SetColWidths5();
    report.WriteHtmlTableHead(QString(), 5);
    const QByteArray five = take();
    EXPECT_TRUE(five.contains("<colgroup>\r\n\t<col width='39%'>\r\n\t<col width='19%'>\r\n\t<col width='5%'>\r\n"
                              "\t<col width='7%'>\r\n\t<col width='7%'>\r\n</colgroup>\r\n<TBODY>\r\n"));

    // Column counts of 0 and 8 get no column group; the head shrinks to three lines.
    for (int columns : {0, 8}) {
        report.WriteHtmlTableHead(QStringLiteral("T"), columns);
        const QByteArray head = take();
        EXPECT_EQ(head.count("\r\n"), 3) << columns;
        EXPECT_FALSE(head.contains("colgroup")) << columns;
    }

    // The three-column presets are not part of the defaults.
    report.WriteHtmlTableHead(QString(), 3);
    // Unset widths still give one entry per column, each with an empty width.
    EXPECT_EQ(take().count("\t<col width=''>\r\n"), 3);
}

TEST_F(PrimitivesTest, CellsAndTexts)
{
    // An empty cell is written as one blank rather than nothing.
    report.WriteHtmlRow2(QString(), QStringLiteral("Größe"));
    EXPECT_EQ(take(), "<TR><TD ALIGN='left'> <FONT face='Arial' color='#000000' size='4'> </FONT></TD>\r\n"
                      "<TD ALIGN='left'> <FONT face='Arial' color='#000000' size='4'>Gr&ouml;&szlig;e</FONT></TD>\r\n"
                      "</TR>\r\n");

    // Text is escaped unless it comes as markup; umlauts become entities either way.
    report.ReportFontSize = QStringLiteral("1");
    // The title bar comes out at size 4 although the style's font size is now 1.
    report.WriteHtmlTitleBar(HtmlMarkup(QStringLiteral("a<BR>b & ä")));
    EXPECT_TRUE(take().contains("size='4'><B>a<BR>b & &auml;</B>"));
    report.WriteHtmlTitleBar(QStringLiteral("a<BR>b & ä"));
    EXPECT_TRUE(take().contains("size='4'><B>a&lt;BR&gt;b &amp; &auml;</B>"));
    // Joining a link with plain text keeps the tags and escapes only the text between them.
    report.WriteHtmlRow1(report.MakeHtmlLink(QStringLiteral("#x")) + QStringLiteral("<i>\"'")
                         + report.MakeHtmlLinkEnd());
    EXPECT_TRUE(take().contains("'><A href='#x'>&lt;i&gt;&quot;&#39;</A></FONT>"));

    // Characters without a named entity here use their decimal code: the euro sign is U+20AC,
    // which is 8364, and the L with stroke is U+0141, which is 321.
    report.WriteHtmlTextBar(QStringLiteral("€ and Ł"));
    EXPECT_TRUE(take().contains("'>&#8364; and &#321;</FONT>"));
}

TEST_F(PrimitivesTest, NoStreamWritesNothing)
{
    report.detachStream();
    report.WriteHtmlRow1(QStringLiteral("x"));
    report.WriteHtmlTocStart();
    EXPECT_TRUE(buffer.data().isEmpty());
}

TEST(HtmlBuilders, AnchorsAndLinks)
{
    // The anchor drops a leading # and the link keeps it, so one string can serve for both ends of
    // a jump.
    EXPECT_EQ(HtmlReport::MakeHtmlAnchor(QStringLiteral("#siteprop")).html(), "<A name='siteprop'>");
    EXPECT_EQ(HtmlReport::MakeHtmlAnchor(QStringLiteral("arc") + QString::number(12)).html(), "<A name='arc12'>");
    EXPECT_EQ(HtmlReport::MakeHtmlLink(QStringLiteral("#siteprop")).html(), "<A href='#siteprop'>");
    EXPECT_EQ(HtmlReport::MakeHtmlLinkEnd().html(), "</A>");
    // A file name keeps its blank as %20, so the link opens the file.
    EXPECT_EQ(HtmlReport::MakeHtmlLink(QStringLiteral("System Doku_001.htm")).html(),
              "<A href='System%20Doku_001.htm'>");
    // An apostrophe cannot end the attribute.
    EXPECT_EQ(HtmlReport::MakeHtmlAnchor(QStringLiteral("x' onmouseover='y")).html(),
              "<A name='x&#39;&nbsp;onmouseover=&#39;y'>");
    // In a jump target the blank becomes the same entity as in the anchor name above, not %20, so
    // both sides still match.
    EXPECT_EQ(HtmlReport::MakeHtmlLink(QStringLiteral("#x' y")).html(), "<A href='#x&#39;&nbsp;y'>");
    EXPECT_EQ(HtmlReport::WrapHtmlText(QStringLiteral("a long text"), 3), "a long text");
}
