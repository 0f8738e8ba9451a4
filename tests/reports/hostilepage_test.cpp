/*
 * Writes real report files with HtmlReport into a temporary folder, loads them in headless
 * Chromium and checks the DOM the browser built from them. Looking at the DOM instead of the
 * written bytes shows what the escaping means to a browser. One test feeds markup through server
 * name, user name, cell text and anchor name; the other builds a documentation in several files
 * and follows its links on disk. A report has to be closed before its page is dumped. Without
 * Chromium the tests skip.
 */
#include "reports/htmlreport.h"

#include "headless_chromium.h"
#include "recording_errorlog.h"

#include "qstring_print.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>

// Names from the server that hold markup must show as text: no script runs, the title stays.
TEST(HostilePage, DataCannotChangeThePage)
{
    RecordingErrorLog errorLog;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doku.htm"));
    // The character codes spell HACK, a word that appears nowhere in the source text. Finding it
    // in the DOM therefore means that the script ran, not that its text was shown.
    const QString script = QStringLiteral("<script>document.title=String.fromCharCode(72,65,67,75)</script>");

    HtmlReport report;
    // The closing tag would end the title element early if it were written raw, and the script
    // behind it would become a live element.
    report.env.ServerDescription = QStringLiteral("Zentrale</TITLE>") + script;
    report.env.UserName = script + QStringLiteral("<b>x</b>");
    report.env.today = QDate(2026, 12, 14);
    report.SetReportStyleDefaults();
    ASSERT_TRUE(report.OpenHtmlReport(file, true, HtmlReport::Documentation, true));
    report.WriteHtmlTableHead(QStringLiteral("Archive"), 2);
    // Cell texts are escaped without being asked.
    report.WriteHtmlRow2(QStringLiteral("Betreff"),
                         QStringLiteral("<img src=x onerror=\"document.title=String.fromCharCode(72,65,67,75)\"> & ")
                             + script);
    report.WriteHtmlTableEnd();
    // The quotes in the name try to close a single-quoted attribute and add an onclick handler of
    // their own.
    report.WriteHtmlCellTable(report.MakeHtmlAnchor(QStringLiteral("x' onclick='y")) + QStringLiteral("a")
                              + report.MakeHtmlLinkEnd());
    report.CloseHtmlReport(false);

    // A null result means there is no browser and skips the test; an empty DOM means the browser
    // failed and is an error.
    const auto dom = dumpDom(file);
    if (!dom)
        GTEST_SKIP() << "chromium is not installed";
    ASSERT_FALSE(dom->isEmpty()) << "chromium gave no DOM";

    EXPECT_FALSE(dom->contains(QStringLiteral("HACK")));
    // Text that merely shows a tag is serialised with &lt;, so a literal "<script" here would
    // point to a real element.
    EXPECT_FALSE(dom->contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(dom->contains(QStringLiteral("<img"), Qt::CaseInsensitive));
    // Chromium writes attributes in double quotes and leaves apostrophes bare. The whole string is
    // still one name value, and its blank has become a non-breaking space.
    EXPECT_TRUE(dom->contains(QStringLiteral("<a name=\"x'&nbsp;onclick='y\">"))) << dom->toStdString();

    // The match is greedy and runs to the last closing title tag, so a second title element would
    // end up in the capture and fail the comparison below.
    const auto title =
        QRegularExpression(QStringLiteral("<title>(.*)</title>"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption)
            .match(*dom);
    ASSERT_TRUE(title.hasMatch());
    EXPECT_EQ(
        title.captured(1),
        QStringLiteral(
            "System Dokumentation "
            "Zentrale&lt;/TITLE&gt;&lt;script&gt;document.title=String.fromCharCode(72,65,67,75)&lt;/script&gt;"));
    // The user name shows as its text, markup and all.
    EXPECT_TRUE(dom->contains(QStringLiteral(
        "<b>&lt;script&gt;document.title=String.fromCharCode(72,65,67,75)&lt;/script&gt;&lt;b&gt;x&lt;/b&gt;</b>")))
        << dom->toStdString();
    // In DOM text only the angle brackets and the ampersand are escaped, so the quotes appear bare
    // although the cell is plain text.
    EXPECT_TRUE(dom->contains(QStringLiteral(
        "&lt;img src=x onerror=\"document.title=String.fromCharCode(72,65,67,75)\"&gt; &amp; &lt;script&gt;")));
}

// A split documentation whose name and texts hold characters beyond ASCII: every page shows them as
// written, whatever encoding the browser would guess, and every link between the files opens its file.
TEST(HostilePage, SplitPagesShowTheirTextAndEveryLinkResolves)
{
    RecordingErrorLog errorLog;
    QTemporaryDir dir;
    const QString text = QStringLiteral("Rechnung 12,50 € – „bezahlt“");
    // Little text and two euro signs in a row: a guessing browser takes such a page for IBM866.
    const QString sparse = QStringLiteral("€€ Łódź ") + QString::fromUcs4(U"\U0001F600");
    // Blank, euro sign and # each need encoding in a link. A raw # would start a fragment and cut
    // the file name off after "€ ".
    const QString main = dir.filePath(QStringLiteral("Doku 12,50 € #1.htm"));

    HtmlReport report;
    report.env.MultiPartFiles = true;
    report.env.ServerDescription = text;
    report.env.today = QDate(2026, 12, 14);
    report.SetReportStyleDefaults();
    ASSERT_TRUE(report.OpenHtmlReport(main, true, HtmlReport::Documentation, true));
    report.InitDocSections();
    report.WriteHtmlTocStart();
    // Starts at 1 because entry 0 is the contents page itself, the target of each section's way
    // back.
    for (int k = 1; k < HtmlReport::SectionCount; ++k)
        report.WriteHtmlListItem(HtmlReport::MakeHtmlLink(report.SectionFileNames[k]) + report.SectionTitles[k]
                                 + HtmlReport::MakeHtmlLinkEnd());
    report.WriteHtmlTocEnd();
    // The link to the next file has to be set before the close of the page that carries it.
    report.NavNextFile = report.SectionFileNames[1];
    report.NavNextIndex = 1;
    report.CloseHtmlReport(true);
    for (int k = 1; k < HtmlReport::SectionCount; ++k) {
        ASSERT_TRUE(report.OpenHtmlReport(report.SectionFileNames[k], true, report.ReportKind, false, k));
        report.WriteHtmlTextBar(QStringLiteral("%1: ").arg(k) + sparse);
        report.WriteHtmlCellTable(HtmlReport::MakeHtmlLink(report.SectionFileNames[0]) + QStringLiteral("Inhalt")
                                  + HtmlReport::MakeHtmlLinkEnd());
        // The last section gets an empty name and thus no onward link: sections 1 to 9 have one,
        // section 10 has none.
        report.NavNextFile = k + 1 < HtmlReport::SectionCount ? report.SectionFileNames[k + 1] : QString();
        report.NavNextIndex = k + 1;
        report.CloseHtmlReport(true);
    }

    const QRegularExpression titleRe(QStringLiteral("<title>(.*)</title>"),
                                     QRegularExpression::CaseInsensitiveOption
                                         | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression hrefRe(QStringLiteral("<a href=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    // Counts resolved links over all pages, so that links missing from a page fail the test as
    // well. The contents page adds its own step to section 1 to its ten entries, which gives 30 in
    // total.
    int links = 0;
    for (int k = 0; k < HtmlReport::SectionCount; ++k) {
        const QString page = report.GetSectionFilePath(main, k);
        SCOPED_TRACE(page.toStdString());
        // Only ASCII bytes: no browser's guess at the encoding can change what the page says.
        QFile bytes(page);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        const QByteArray raw = bytes.readAll();
        // The cast matters where char is signed: a byte such as 0xE2 would be negative there and
        // pass as less than 0x80.
        EXPECT_TRUE(std::all_of(raw.cbegin(), raw.cend(), [](char c) { return quint8(c) < 0x80; }));
        const auto dom = dumpDom(page);
        if (!dom)
            GTEST_SKIP() << "chromium is not installed";
        ASSERT_FALSE(dom->isEmpty()) << "chromium gave no DOM";

        const QString title = titleRe.match(*dom).captured(1);
        if (k == 0) {
            EXPECT_EQ(title, QStringLiteral("System Dokumentation ") + text);
            EXPECT_TRUE(dom->contains(QStringLiteral("Postfächer"))) << dom->toStdString();
        } else {
            EXPECT_EQ(title, QStringLiteral("System Dokumentation Fortsetzung"));
            EXPECT_TRUE(dom->contains(QStringLiteral("%1: ").arg(k) + sparse)) << dom->toStdString();
        }
        const QUrl base = QUrl::fromLocalFile(page);
        for (auto it = hrefRe.globalMatch(*dom); it.hasNext();) {
            // The DOM shows an ampersand in an attribute as a reference; it has to be undone
            // before the text is a URL again.
            const QString href = it.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            // Resolving against the page's own URL does what a click would do. Percent codes are
            // decoded on the way back to a path, so %231 finds a file with #1 in its name.
            const QString target = base.resolved(QUrl(href)).toLocalFile();
            EXPECT_TRUE(QFileInfo::exists(target)) << href.toStdString() << " -> " << target.toStdString();
            ++links;
        }
    }
    // Ten in the contents, and from each section its way back and on to the next.
    EXPECT_EQ(links, 10 + 1 + 10 + 9);
}
