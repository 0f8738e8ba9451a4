#include "mailarchive/mailarcimport.h"
#include "platform/ui/scriptedui.h"
#include "reports/htmlclean.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

/** What Chromium made of an address: the DOM after the page's scripts had their time, empty where
 *  it gave none; or a download it was offered, which it shows nothing of. */
struct Shown
{
    QString dom;
    bool download = false;
};

/** Each address opened in its own headless Chromium, a few at once; the listeners answer meanwhile.
 *  A download lands in the browser's own home, never the user's. */
QList<Shown> open(const QString& chromium, const QList<QUrl>& urls, const QStringList& extra = {})
{
    QList<Shown> shown(urls.size());
    std::vector<std::unique_ptr<QTemporaryDir>> profiles;
    std::vector<std::unique_ptr<QProcess>> running;
    QEventLoop loop;
    qsizetype next = 0;
    int busy = 0;
    std::function<void()> startMore = [&] {
        while (busy < 4 && next < urls.size()) {
            const qsizetype i = next++;
            profiles.push_back(std::make_unique<QTemporaryDir>());
            running.push_back(std::make_unique<QProcess>());
            QProcess* p = running.back().get();
            p->setProcessChannelMode(QProcess::SeparateChannels);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", profiles.back()->path());
            p->setProcessEnvironment(env);
            ++busy;
            // Offered a download, headless Chromium reports the load aborted and waits for good.
            QObject::connect(p, &QProcess::readyReadStandardError, &loop, [&, p, i] {
                if (p->readAllStandardError().contains("net::ERR_ABORTED")) {
                    shown[i].download = true;
                    p->kill();
                }
            });
            QObject::connect(p, &QProcess::finished, &loop, [&, p, i] {
                shown[i].dom = QString::fromUtf8(p->readAllStandardOutput());
                --busy;
                startMore();
                if (busy == 0)
                    loop.quit();
            });
            QTimer::singleShot(180000, p, [p] { p->kill(); });
            p->start(chromium,
                     QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profiles.back()->path(), "--virtual-time-budget=3000"}
                         + extra + QStringList{"--dump-dom", urls[i].toString(QUrl::FullyEncoded)});
        }
    };
    startMore();
    QTimer::singleShot(1200000, &loop, &QEventLoop::quit);
    if (!urls.isEmpty())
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
    return shown;
}

/** The DOM of each page from the disk (see open). */
QStringList browse(const QString& chromium, const QStringList& pages, const QStringList& extra = {})
{
    QList<QUrl> urls;
    for (const QString& p : pages)
        urls << QUrl::fromLocalFile(p);
    QStringList doms;
    for (const Shown& s : open(chromium, urls, extra))
        doms << s.dom;
    return doms;
}

/**
 * A web server of Python's own library on 127.0.0.1 over a folder, typing files by their names as
 * a server does and sending no type for a name it does not know; it keeps the path of every
 * request. Not running when Python is missing.
 */
class WebServer
{
public:
    explicit WebServer(const QString& folder)
    {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            return;
        // One line a request, written whole: the server answers on threads of its own.
        // A file of a name it has no type for goes out without one, as Apache sends it.
        const QString script = "import functools, http.server, mimetypes, sys, threading\n"
                               "lock = threading.Lock()\n"
                               "class H(http.server.SimpleHTTPRequestHandler):\n"
                               "    def guess_type(self, path):\n"
                               "        return mimetypes.guess_type(path)[0] or ''\n"
                               "    def send_header(self, key, value):\n"
                               "        if key.lower() != 'content-type' or value:\n"
                               "            super().send_header(key, value)\n"
                               "    def log_message(self, *args):\n"
                               "        with lock:\n"
                               "            sys.stdout.write('GET ' + self.path + '\\n')\n"
                               "            sys.stdout.flush()\n"
                               "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0),"
                               " functools.partial(H, directory=sys.argv[1]))\n"
                               "print('PORT %d' % s.server_address[1], flush=True)\n"
                               "s.serve_forever()\n";
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_out += QString::fromUtf8(m_process.readAllStandardOutput()); });
        m_process.start(python, {"-u", "-c", script, folder});
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (m_out.contains('\n') || m_process.state() == QProcess::NotRunning)
                wait.quit();
        });
        poll.start(20);
        QTimer::singleShot(30000, &wait, &QEventLoop::quit);
        wait.exec();
        const QString first = m_out.section('\n', 0, 0);
        if (first.startsWith("PORT "))
            m_port = first.mid(5).toInt();
    }
    ~WebServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_port > 0; }
    /** The address of a file below the folder, by its path there. */
    QUrl url(const QString& relative) const
    {
        return QUrl(QString("http://127.0.0.1:%1/").arg(m_port) + QUrl::toPercentEncoding(relative, "/"));
    }
    /** The paths asked for, as the requests gave them. */
    QStringList requests() const
    {
        QStringList out;
        for (const QString& line : m_out.split('\n'))
            if (line.startsWith("GET "))
                out << line.mid(4).trimmed();
        return out;
    }

private:
    QProcess m_process;
    QString m_out;
    int m_port = 0;
};

/** The pages below root and every file inside root that one of them links to or shows. */
QStringList linkedFiles(const QString& root)
{
    static const QRegularExpression reference(R"re((?:href|src|background)\s*=\s*"([^"]*)")re",
                                              QRegularExpression::CaseInsensitiveOption);
    QSet<QString> out;
    QDirIterator it(root, {"*.htm", "*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString page = it.next();
        out.insert(page);
        const QString text = QString::fromLatin1(readBytes(page));
        for (const QRegularExpressionMatch& m : reference.globalMatch(text)) {
            const QUrl target = QUrl::fromLocalFile(page).resolved(QUrl(m.captured(1).replace("&amp;", "&")));
            const QString path = QDir::cleanPath(target.toLocalFile());
            if (target.isLocalFile() && path.startsWith(root + '/') && QFileInfo(path).isFile())
                out.insert(path);
        }
    }
    QStringList sorted(out.cbegin(), out.cend());
    sorted.sort();
    return sorted;
}

// A script that runs writes this into the page's title; the mail's text never holds the word.
const QString kRun = "document.title=String.fromCharCode(80,87,78,69,68)";
const QString kMark = "PWNED";

// A 2 x 1 PNG.
const QByteArray kPng =
    QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAEElEQVR4nGP4z8DAwMDAAAAHBwH/"
                           "g7HpCAAAAABJRU5ErkJggg==");

struct Part
{
    QString name;
    QString type;
    QByteArray bytes;
    QString contentId;
};

/** Attachments a browser would run, each calling out to `out`, and two it shows as they are. */
QList<Part> activeParts(const QString& out)
{
    const QByteArray run = kRun.toLatin1();
    const QByteArray o = out.toLatin1();
    return {
        {"rechnung.html",
         "text/html; charset=utf-8",
         "<html><head><title>Rechnung</title></head><body><p>Summe: 100 \xE2\x82\xAC</p><script>" + run
             + "</script><img src=\"" + o + "/tracker/rechnung.gif\"><img src=\"/tracker/rechnung-root.gif\">"
             + "</body></html>",
         {}},
        {"bild.svg",
         "image/svg+xml",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" onload=\"" + run
             + "\"><script>" + run + "</script><image xlink:href=\"" + o
             + "/tracker/svg.gif\" width=\"1\" height=\"1\"/></svg>",
         {}},
        {"seite.xhtml",
         "application/xhtml+xml",
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Seite</title></head>"
         "<body><script>"
             + run + "</script><img src=\"" + o + "/tracker/xhtml.gif\"/></body></html>",
         {}},
        {"daten.xml",
         "application/xml",
         "<?xml version=\"1.0\"?><daten xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:script>" + run
             + "</h:script><h:img src=\"" + o + "/tracker/xml.gif\"/></daten>",
         {}},
        {"info.htm",
         "application/octet-stream",
         "<p>Info</p><script>" + run + "</script><img src=\"" + o + "/tracker/info.gif\">",
         {}},
        // Neither name nor type tells: a server may send it without a type, and a browser then looks inside.
        {"Beilage",
         "application/octet-stream",
         "\r\n<HTML><script>" + run + "</script><img src=\"" + o + "/tracker/beilage.gif\"></HTML>",
         {}},
        {"logo.png", "image/png", kPng, "<logo@mox.invalid>"},
        {"notiz.txt", "text/plain", "<script>" + run + "</script>", {}},
    };
}

} // namespace

class MailArcSafeTest : public MailArcFixture
{
protected:
    /** An HTML mail with its parts, each sent as its type says. */
    void addWithParts(const QString& subject, const QString& html, const QList<Part>& parts)
    {
        auto it = source.NewItem(DvKind::EMail);
        ASSERT_OK(it);
        ASSERT_OK(it->SetSubject(subject));
        ASSERT_OK(it->SetField(DvFld::FldSender, DvValue::fromText("verkauf@example.invalid")));
        ASSERT_OK(it->SetField(DvFld::FldDate, DvValue::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))));
        ASSERT_OK(it->SetField(DvFld::FldHtmlContent, DvValue::fromText(html)));
        ASSERT_OK(it->SetField(DvFld::FldHtmlDisplayContent, DvValue::fromText(html)));
        for (const Part& p : parts)
            ASSERT_OK(it->Attachments()->AddPart(inFile(p.name, p.bytes), p.name, p.type, p.contentId));
        ASSERT_OK(it->Save());
    }
};

TEST_F(MailArcSafeTest, HostileMailsRunNothingAndFetchNothingWhenOpened)
{
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    Listener listener;
    const QString out = listener.base();
    const QString otherHost = out.mid(5); // "//127.0.0.1:port"
    struct Case
    {
        QString subject;
        QString html;
        QList<Part> parts;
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
        // Paths of the host outside the export: from its root, climbing out of it, on another host.
        {"Hostpfade", "<img src=\"/tracker/rootrel.gif?u=anna\"><table background=\"/tracker/table.gif\"><tr>"
                      "<td style=\"background:url(/tracker/style.gif);height:20px\">x</td></tr></table>"
                      "<img src=\"../../../../../../tracker/climb.gif\"><img src=\""
                          + otherHost + "/protorel.gif\"><div style=\"background:url(" + otherHost
                          + "/protostyle.gif);height:20px\">y</div>"},
        // Attachments a browser would run, one of them sent as application/octet-stream.
        {"Anlagen", "<p>Anbei</p><img id=\"logo\" src=\"cid:logo@mox.invalid\">", activeParts(out)},
    };
    for (const Case& c : cases) {
        if (c.parts.isEmpty())
            addMail(MailSpec{.subject = c.subject, .html = c.html});
        else
            addWithParts(c.subject, c.html, c.parts);
    }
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

    // Every file the pages link to, opened as a reader clicks it: from the disk, and from a web
    // server that serves the export below a folder of its own, so that a request for any other
    // path of the host is seen.
    const QStringList linked = linkedFiles(dest);
    for (const QString name :
         {"rechnung.html.bin", "rechnung.html", "bild.svg.bin", "seite.xhtml.bin", "seite.html", "daten.xml.bin",
          "info.htm.bin", "info.html", "Beilage.bin", "Beilage.html", "logo.png", "notiz.txt"})
        EXPECT_TRUE(linked.contains(dest + "/Attachments/" + name)) << name.toStdString();
    QList<QUrl> urls;
    for (const QString& path : linked)
        urls << QUrl::fromLocalFile(path);
    WebServer server(m_out.path());
    if (server.running())
        for (const QString& path : linked)
            urls << server.url(path.mid(m_out.path().size() + 1));
    const QList<Shown> shown = open(chromium, urls);
    for (qsizetype i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i].toString().toStdString());
        EXPECT_FALSE(shown[i].dom.contains(kMark)) << shown[i].dom.toStdString();
        // An active attachment's own bytes are offered to save, never shown.
        if (urls[i].path().endsWith(".bin")) {
            EXPECT_TRUE(shown[i].download) << shown[i].dom.toStdString();
        }
    }
    EXPECT_EQ(listener.connections(), 0) << listener.requests().join('\n').toStdString();
    if (!server.running())
        GTEST_SKIP() << "python3 is missing: the export was not opened from a web server";
    QStringList requests = server.requests();
    // The one the browser makes of itself, for the site's icon: no page asks for it.
    requests.removeAll("/favicon.ico");
    for (const QString& r : std::as_const(requests))
        EXPECT_TRUE(r.startsWith("/Archiv/")) << r.toStdString();
    // The mail's own picture shows.
    EXPECT_TRUE(requests.contains("/Archiv/Attachments/logo.png")) << requests.join('\n').toStdString();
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

// Nothing of an active attachment is lost: its bytes lie under its name with ".bin", an HTML one has
// a cleaned copy beside it to read, the descriptor lists both, and our import of the export brings
// every attachment back with its own name and bytes.
TEST_F(MailArcSafeTest, ActiveAttachmentsAreKeptWholeAndComeBackByImport)
{
    const QList<Part> parts = activeParts("http://127.0.0.1:9");
    addWithParts("Anlagen", "<p>Anbei</p><img src=\"cid:logo@mox.invalid\">", parts);
    exportAll();
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(ctx.op.OpAttachmentCount, parts.size());

    const QStringList saved = {"rechnung.html",   "rechnung.html.bin", "bild.svg.bin", "seite.html",
                               "seite.xhtml.bin", "daten.xml.bin",     "info.html",    "info.htm.bin",
                               "Beilage.html",    "Beilage.bin",       "logo.png",     "notiz.txt"};
    QStringList attachments;
    for (const QString& name : saved)
        attachments << "\"Attachments\\" + name + '"';
    EXPECT_TRUE(text("Anlagen_inf.add").contains("\r\nAttachments=" + attachments.join(',') + "\r\n"))
        << text("Anlagen_inf.add").toStdString();
    QStringList onDisk = QDir(dest + "/Attachments").entryList(QDir::Files);
    onDisk.removeAll("MoxDeskDataArc.qvr");
    QStringList expected = saved;
    expected.sort();
    EXPECT_EQ(onDisk, expected);
    const QString page = text("Anlagen_inf.htm");
    for (const QString& name : saved)
        EXPECT_TRUE(page.contains("href=\"Attachments/" + name + "\">" + name + "</a>")) << name.toStdString();

    for (const Part& p : parts) {
        SCOPED_TRACE(p.name.toStdString());
        const bool active = !p.name.endsWith(".png") && !p.name.endsWith(".txt");
        EXPECT_EQ(readBytes(dest + "/Attachments/" + p.name + (active ? ".bin" : "")), p.bytes);
    }
    // The copies to read run nothing and load nothing, and show the text in its own characters.
    for (const QString copy : {"rechnung.html", "seite.html", "info.html", "Beilage.html"}) {
        SCOPED_TRACE(copy.toStdString());
        const QString cleaned = text("Attachments/" + copy);
        EXPECT_TRUE(cleaned.startsWith(PagePolicyMeta())) << cleaned.toStdString();
        for (const char* gone : {"<script", "127.0.0.1", "tracker", "PWNED"})
            EXPECT_FALSE(cleaned.contains(gone, Qt::CaseInsensitive)) << gone << " in " << cleaned.toStdString();
    }
    EXPECT_TRUE(text("Attachments/rechnung.html").contains("Summe: 100 &#8364;"));
    EXPECT_TRUE(text("HTMLMails/Anlagen.htm").contains("<img src=\"../Attachments/logo.png\">"));

    // Back into an archive from the export's own files.
    const QString work = m_out.path() + "/work/";
    QDir().mkpath(work);
    ctx.session.TempFolder = work;
    ScriptedUi ui;
    ctx.ui = &ui;
    auto target = archive(common()).CreateSubArchive("Ziel");
    ASSERT_OK(target);
    MailArcImporter(ctx).ImportMailArcEntry(dest + "/Anlagen_inf.htm", target->ArchiveID().value_or(QString()));
    EXPECT_EQ(log.count(), 0) << (log.count() ? log.entries[0].text.toStdString() : std::string());
    auto items = target->Items();
    ASSERT_OK(items);
    ASSERT_EQ(items->numbers().size(), 1u);
    auto back = target->OpenItem(items->numbers().front());
    ASSERT_OK(back);
    auto atts = back->Attachments();
    ASSERT_OK(atts);
    ASSERT_EQ(atts->Count().value_or(0), parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].name.toStdString());
        auto a = atts->Item(i);
        ASSERT_OK(a);
        EXPECT_EQ(a->Name().value_or(QString()), parts[i].name);
        EXPECT_EQ(a->Data().value_or(QByteArray()), parts[i].bytes);
    }
}

// A moved mail goes only once every file of its attachments is there as written, the cleaned copies too.
TEST_F(MailArcSafeTest, AMovedMailWithActiveAttachmentsGoesWithAllItsFiles)
{
    addWithParts("Anlagen", "<p>Anbei</p>", activeParts("http://127.0.0.1:9"));
    exportAll(1);
    EXPECT_EQ(log.count(), 0) << (log.count() ? log.entries[0].text.toStdString() : std::string());
    EXPECT_EQ(entryCount(), 0);
    EXPECT_EQ(ctx.op.OpMailCount, 1);
    for (const char* name : {"rechnung.html", "rechnung.html.bin", "info.html", "bild.svg.bin"})
        EXPECT_TRUE(QFileInfo(dest + "/Attachments/" + name).isFile()) << name;
}
