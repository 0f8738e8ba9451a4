#include "reports/htmlreport.h"

#include "recording_errorlog.h"
#include "reports/htmlescape.h"

#include "qstring_print.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Renders a page in headless Chromium and returns the DOM after its scripts ran.
std::optional<QString> dumpDom(const QString& file)
{
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    if (!QFileInfo(chromium).isExecutable())
        return std::nullopt;
    QTemporaryDir profile;
    QProcess proc;
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.start(chromium,
               {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path(),
                QStringLiteral("--dump-dom"), QUrl::fromLocalFile(file).toString()});
    if (!proc.waitForFinished(60000)) {
        proc.kill();
        proc.waitForFinished(5000);
        return QString();
    }
    return QString::fromUtf8(proc.readAllStandardOutput());
}

} // namespace

// Names from the server that hold markup must show as text: no script runs, the title stays.
TEST(HostilePage, DataCannotChangeThePage)
{
    RecordingErrorLog errorLog;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doku.htm"));
    const QString script = QStringLiteral("<script>document.title=String.fromCharCode(72,65,67,75)</script>");

    HtmlReport report;
    report.env.ServerDescription = QStringLiteral("Zentrale</TITLE>") + script;
    report.env.UserName = script + QStringLiteral("<b>x</b>");
    report.env.today = QDate(2026, 12, 14);
    report.SetReportStyleDefaults();
    ASSERT_TRUE(report.OpenHtmlReport(file, true, HtmlReport::Documentation, true));
    report.WriteHtmlTableHead(QStringLiteral("Archive"), 2);
    report.WriteHtmlRow2(
        EscapeHtmlData(u"Betreff"),
        EscapeHtmlData(QString(
            QStringLiteral("<img src=x onerror=\"document.title=String.fromCharCode(72,65,67,75)\"> & ") + script)));
    report.WriteHtmlTableEnd();
    report.WriteHtmlCellTable(report.MakeHtmlAnchor(QStringLiteral("x' onclick='y")) + QStringLiteral("a")
                              + report.MakeHtmlLinkEnd());
    report.CloseHtmlReport(false);

    const auto dom = dumpDom(file);
    if (!dom)
        GTEST_SKIP() << "chromium is not installed";
    ASSERT_FALSE(dom->isEmpty()) << "chromium gave no DOM";

    EXPECT_FALSE(dom->contains(QStringLiteral("HACK")));
    EXPECT_FALSE(dom->contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(dom->contains(QStringLiteral("<img"), Qt::CaseInsensitive));
    EXPECT_TRUE(dom->contains(QStringLiteral("<a name=\"x'&nbsp;onclick='y\">"))) << dom->toStdString();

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
    EXPECT_TRUE(dom->contains(QStringLiteral(
        "&lt;img src=x onerror=\"document.title=String.fromCharCode(72,65,67,75)\"&gt; &amp; &lt;script&gt;")));
}
