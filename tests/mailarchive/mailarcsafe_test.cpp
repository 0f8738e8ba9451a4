#include "reports/htmlclean.h"

#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "mailarcfixture.h"

// Exported mails opened in a real browser: a hostile mail's code does not run and nothing it
// names outside the export is fetched. Every outside reference points at a listener of the test,
// which counts what reaches it; a script that runs leaves a mark in the page.

namespace {

/** Answers every request with an empty page and keeps its first line. */
class Listener
{
public:
    Listener()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->canReadLine())
                        return;
                    m_requests << QString::fromLatin1(s->readLine()).trimmed();
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n");
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connections() const { return m_connections; }
    QStringList requests() const { return m_requests; }

private:
    QTcpServer m_server;
    int m_connections = 0;
    QStringList m_requests;
};

/** The DOM of each page after its scripts had their time, a few browsers at once; the listener
 *  answers meanwhile. An empty text where Chromium gave none. */
QStringList browse(const QString& chromium, const QStringList& pages, const QStringList& extra = {})
{
    QStringList doms(pages.size());
    std::vector<std::unique_ptr<QTemporaryDir>> profiles;
    std::vector<std::unique_ptr<QProcess>> running;
    QEventLoop loop;
    qsizetype next = 0;
    int busy = 0;
    std::function<void()> startMore = [&] {
        while (busy < 4 && next < pages.size()) {
            const qsizetype i = next++;
            profiles.push_back(std::make_unique<QTemporaryDir>());
            running.push_back(std::make_unique<QProcess>());
            QProcess* p = running.back().get();
            p->setProcessChannelMode(QProcess::SeparateChannels);
            ++busy;
            QObject::connect(p, &QProcess::finished, &loop, [&, p, i] {
                doms[i] = QString::fromUtf8(p->readAllStandardOutput());
                --busy;
                startMore();
                if (busy == 0)
                    loop.quit();
            });
            p->start(chromium,
                     QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profiles.back()->path(), "--virtual-time-budget=3000"}
                         + extra + QStringList{"--dump-dom", QUrl::fromLocalFile(pages[i]).toString()});
        }
    };
    startMore();
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    for (auto& p : running) {
        p->disconnect();
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // Requests sent just before the end are taken in too.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    return doms;
}

// A script that runs writes this into the page's title; the mail's text never holds the word.
const QString kRun = "document.title=String.fromCharCode(80,87,78,69,68)";
const QString kMark = "PWNED";

} // namespace

using MailArcSafeTest = MailArcFixture;

TEST_F(MailArcSafeTest, HostileMailsRunNothingAndFetchNothingWhenOpened)
{
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    Listener listener;
    const QString out = listener.base();
    struct Case
    {
        QString subject;
        QString html;
    };
    const QList<Case> cases = {
        {"Skript", "<p>Text</p><script>" + kRun + "</script><SCRIPT type=text/javascript>" + kRun + "</SCRIPT>"},
        {"Ereignisse", "<body onload=\"" + kRun + "\"><img src=\"fehlt.gif\" onerror=\"" + kRun
                           + "\"><input autofocus onfocus=\"" + kRun + "\"><details open ontoggle=\"" + kRun
                           + "\"><summary>s</summary></details><svg onload=\"" + kRun + "\"></svg></body>"},
        {"Javascript", "<a href=\"javascript:" + kRun + "\">k</a><iframe src=\"javascript:parent." + kRun
                           + "\"></iframe><object data=\"javascript:parent." + kRun + "\"></object>"},
        {"Bild", "<body background=\"" + out + "/background.gif\"><img src=\"" + out
                     + "/tracker/pixel.gif?u=anna\" width=\"1\" height=\"1\"><img srcset=\"" + out
                     + "/srcset.png 1x\"><table background=\"" + out + "/table.gif\"><tr><td>x</td></tr></table>"
                     + "<video poster=\"" + out + "/poster.png\"></video><audio src=\"" + out
                     + "/audio.wav\" autoplay></audio></body>"},
        {"Stil", "<style>@import url(" + out + "/import.css); body { background-image: url('" + out
                     + "/style-bg.png') } @font-face { font-family: Fremd; src: url(" + out
                     + "/font.woff) } p { font-family: Fremd }</style><link rel=\"stylesheet\" href=\"" + out
                     + "/link.css\"><p style=\"background:url(" + out + "/inline.png);height:20px\">Text</p>"
                     + "<div style=\"background:u\\72l(" + out + "/escaped.png);height:20px\">x</div>"},
        {"Rahmen", "<iframe src=\"" + out + "/frame\"></iframe><frameset><frame src=\"" + out
                       + "/frame2\"></frameset><object data=\"" + out + "/object\"></object><embed src=\"" + out
                       + "/embed\">"},
        {"Formular", "<form action=\"" + out + "/form\" method=\"post\"><input name=\"a\" value=\"b\">"
                         + "<input type=\"image\" src=\"" + out + "/input.png\"></form><script>document.forms[0]."
                         + "submit()</script>"},
        {"Weiterleitung", "<meta http-equiv=\"refresh\" content=\"0;url=" + out + "/refresh\"><p>Moment</p>"},
        {"Basis", "<base href=\"" + out + "/base/\"><img src=\"relativ.gif\"><link rel=\"prefetch\" href=\"" + out
                      + "/prefetch\">"},
        {"Tricks", "<scr<script>ipt>" + kRun + "</script><IMG SRC=x OnErRoR=" + kRun + "><!--><img src=x onerror=\""
                       + kRun + "\">--><noscript><p title=\"</noscript><img src=x onerror=" + kRun
                       + ">\"></noscript><img src=x onerror=&#100;ocument.title=String.fromCharCode(80,87,78,69,68)>"
                       + "<img src=\"&#104;ttp://127.0.0.1:" + out.section(':', 2) + "/entity.gif\">" + "<img src=\" "
                       + out + "/blank.gif\"><img src=\"h\ttp:" + out.mid(5) + "/tab.gif\">"},
    };
    for (const Case& c : cases)
        addMail(MailSpec{.subject = c.subject, .html = c.html});
    exportAll();
    ASSERT_EQ(ctx.op.OpMailCount, cases.size());

    QStringList pages;
    for (const Case& c : cases)
        pages << dest + "/HTMLMails/" + c.subject + ".htm";
    const QStringList doms = browse(chromium, pages);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].subject.toStdString());
        ASSERT_TRUE(QFileInfo(pages[i]).isFile()) << files().join(' ').toStdString();
        ASSERT_FALSE(doms[i].isEmpty()) << "chromium gave no DOM";
        EXPECT_FALSE(doms[i].contains(kMark)) << doms[i].toStdString();
        // The entry page that links the body carries the policy too.
        EXPECT_TRUE(text(cases[i].subject + "_inf.htm").contains(PagePolicyMeta()));
    }
    EXPECT_EQ(listener.connections(), 0) << listener.requests().join('\n').toStdString();
    // The original stays as it came, for whoever wants it.
    EXPECT_TRUE(readBytes(dest + "/Eml/Skript.eml").contains("<script>"));
}

// Pictures the mail carries itself still show: its "cid:" references lead to the exported parts.
TEST_F(MailArcSafeTest, InlinePicturesStillShow)
{
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    // A 2 x 1 PNG.
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDAAAAHBwH/"
                               "g7HpCAAAAABJRU5ErkJggg==");
    auto it = source.NewItem(DvKind::EMail);
    ASSERT_OK(it);
    ASSERT_OK(it->SetSubject("Bildgruss"));
    ASSERT_OK(it->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))));
    const QString html = "<p>Gruss</p><img id=\"bild\" src=\"cid:bild1@mox.invalid\" alt=\"Bild\">";
    ASSERT_OK(it->SetField(DvFld::FldHtmlContent, DvValue::fromText(html)));
    ASSERT_OK(it->SetField(DvFld::FldHtmlDisplayContent, DvValue::fromText(html)));
    ASSERT_OK(it->Attachments()->AddPart(inFile("bild.png", png), "bild.png", "image/png", "<bild1@mox.invalid>"));
    ASSERT_OK(it->Save());
    exportAll();
    const QString body = text("HTMLMails/Bildgruss.htm");
    EXPECT_TRUE(body.contains("<img id=\"bild\" src=\"../Attachments/bild.png\" alt=\"Bild\">")) << body.toStdString();

    // A page of the test, outside the export and without its policy, looks into the body as it shows.
    QTemporaryDir harness;
    const QString look = harness.filePath("look.html");
    writeBytes(look, "<html><body><iframe id=\"f\" src=\""
                         + QUrl::fromLocalFile(dest + "/HTMLMails/Bildgruss.htm").toEncoded()
                         + "\"></iframe><script>document.getElementById('f').onload = function() {"
                           "var d = this.contentDocument; var i = d && d.getElementById('bild');"
                           "document.title = i ? 'Bild ' + i.complete + ' ' + i.naturalWidth : 'kein Bild'; };"
                           "</script></body></html>");
    const QString dom = browse(chromium, {look}, {"--allow-file-access-from-files"}).value(0);
    EXPECT_TRUE(dom.contains("<title>Bild true 2</title>")) << dom.toStdString();
}
