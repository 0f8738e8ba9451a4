#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcnav.h"
#include "platform/fs/filesig.h"
#include "platform/fs/filetimes.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "mailarcfixture.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

/** A root archive with two sub-archive folders A and B, mails exported into each. */
class MailArcNav : public MailArcFixture
{
protected:
    void SetUp() override
    {
        MailArcFixture::SetUp();
        writeBytes(dest + "/MoxDeskRootArc.qvr", MailArcDescriptorText(1, {"Firma", "common", "common", "", ""}));
        for (const char* sub : {"A", "B"}) {
            QDir().mkpath(dest + '/' + sub);
            writeBytes(dest + '/' + sub + "/MoxDeskSubArc.qvr",
                       MailArcDescriptorText(2, {sub, QString("common/") + sub, sub, "", ""}));
        }
        settings.designPath = options.DesignPath;
        settings.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0)); };
    }

    /** A mail with its ids in its SMTP header, minutes after 9:00. */
    qint64 mail(const QString& subject, const QString& id, const QString& replyTo, int minute)
    {
        MailSpec m;
        m.subject = subject;
        m.smtp = "Message-ID: <" + id + ">\r\n";
        if (!replyTo.isEmpty())
            m.smtp += "In-Reply-To: <" + replyTo + ">\r\nReferences:\r\n <" + replyTo + ">\r\n";
        m.date = QDateTime(QDate(2024, 3, 1), QTime(9, 0)).addSecs(minute * 60);
        return addMail(m);
    }

    void exportInto(const QString& sub, const QList<qint64>& keys)
    {
        MailArcWriter w(options, ctx.op, ctx.session.DvSession);
        w.setTarget(source, dest + '/' + sub);
        w.seams().now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
        w.ResetMailArcTemplateFlags();
        for (qint64 k : keys)
            w.WriteMailArcEntry(k, 0);
        ASSERT_OK(w.finish());
    }

    void index() { MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(dest, true, false, true); }

    /** The entry page of a subject in a sub folder, by the descriptors there. */
    QString pageOf(const QString& sub, const QString& subject) const
    {
        QDirIterator it(dest + '/' + sub, {"*.add"}, QDir::Files);
        while (it.hasNext()) {
            const QString add = it.next();
            const QString page = add.chopped(4) + ".htm";
            if (ReadMailArcEntryHeader(page)[0].toString() == subject)
                return QFileInfo(page).fileName();
        }
        return {};
    }
    QString page(const QString& sub, const QString& subject) const { return text(sub + '/' + pageOf(sub, subject)); }

    MailArcIndexSettings settings;
};

/** The entry pages a page links, in its order. */
QStringList rowsOf(const QString& html)
{
    QStringList out;
    static const QRegularExpression link(u"<li><a href=\"([^\"]+\\.htm)\">"_s);
    for (auto it = link.globalMatch(html); it.hasNext();)
        out << QUrl::fromPercentEncoding(it.next().captured(1).toLatin1());
    return out;
}

/** The target of each link of a class in a page's way on ("-" where there is none). */
QString wayOn(const QString& html)
{
    static const QRegularExpression nav(
        u"<span class=\"nachdatum\">(.*?)</span>\\r\\n<span class=\"nachdiskussion\">(.*?)</span>\\r\\n<span class=\"inhalt\">"_s);
    const auto m = nav.match(html);
    if (!m.hasMatch())
        return u"no way on"_s;
    static const QRegularExpression part(u"<a href=\"([^\"]+)\"[^>]*>|<span class=\"aus\">"_s);
    QStringList out;
    for (int g : {1, 2})
        for (auto it = part.globalMatch(m.captured(g)); it.hasNext();) {
            const auto p = it.next();
            out << (p.captured(1).isEmpty() ? u"-"_s : QUrl::fromPercentEncoding(p.captured(1).toLatin1()));
        }
    return out.join(u' ');
}

TEST_F(MailArcNav, EveryEntryPageShowsItsThreadAndAWayOnWithinItsFolder)
{
    const qint64 a = mail("Plan", "a@x", "", 0);
    const qint64 b = mail("Re: Plan", "b@x", "a@x", 10);
    const qint64 c = mail("Re: Re: Plan", "c@x", "b@x", 20);
    const qint64 z = mail("Anderes", "z@x", "", 15);
    const qint64 d = mail("AW: Plan", "d@x", "a@x", 30); // the same thread, in the other folder
    exportInto("A", {c, z, a, b});
    exportInto("B", {d});
    index();

    const QString pa = pageOf("A", "Plan"), pb = pageOf("A", "Re: Plan"), pc = pageOf("A", "Re: Re: Plan"),
                  pz = pageOf("A", "Anderes");
    // Date: a b z c. Thread: a > b > c, then z alone.
    const std::pair<QString, QString> cases[] = {
        {pa, "- " + pb + " - " + pb}, // first by date and in its thread
        {pb, pa + ' ' + pz + ' ' + pa + ' ' + pc},
        {pz, pb + ' ' + pc + " - -"}, // alone in its thread
        {pc, pz + " - " + pb + " -"}, // last by date and in its thread
    };
    for (const auto& [p, expected] : cases) {
        SCOPED_TRACE(p.toStdString());
        const QString html = text("A/" + p);
        EXPECT_EQ(wayOn(html), expected);
        for (const char* idx : {"index.html", "index2.html", "index3.html", "index4.html"})
            EXPECT_TRUE(html.contains(QString("<a href=\"") + idx + "\">")) << idx;
        EXPECT_FALSE(html.contains("<!--ARCMOX_NAVLINKS--><!--/ARCMOX_NAVLINKS-->"));
    }
    // The thread on a page: the others linked, the page itself not; a mail alone shows none.
    const QString threadOfB = page("A", "Re: Plan");
    EXPECT_TRUE(threadOfB.contains("<strong>Re: Plan</strong>"));
    EXPECT_TRUE(threadOfB.contains("<a href=\"" + QString(QUrl::toPercentEncoding(pc)) + "\">Re: Re: Plan</a>"));
    EXPECT_FALSE(page("A", "Anderes").contains("<h2>Diskussion</h2>"));

    // The reply in B stays in B: the only entry there, no link leaves its folder.
    const QString onlyD = page("B", "AW: Plan");
    EXPECT_EQ(wayOn(onlyD), u"- - - -"_s);
    EXPECT_FALSE(onlyD.contains("../"));
    EXPECT_FALSE(onlyD.contains("<h2>Diskussion</h2>"));

    // The thread index: nested, threads by date, replies below their parents.
    const QString threads = text("A/index4.html");
    static const QRegularExpression item(u"<li><a href=\"([^\"]+)\">|(<ul>)|(</ul>)"_s);
    QStringList shape;
    for (auto it = item.globalMatch(threads); it.hasNext();) {
        const auto m = it.next();
        shape << (m.captured(2).size()   ? u"("_s
                  : m.captured(3).size() ? u")"_s
                                         : QUrl::fromPercentEncoding(m.captured(1).toLatin1()));
    }
    EXPECT_EQ(shape.join(' '), QString(pa + " ( " + pb + " ( " + pc + " ) ) " + pz + " )")) << threads.toStdString();
    EXPECT_TRUE(text("A/index.html").contains("<a href=\"index4.html\">nach Diskussion</a>"));
    EXPECT_TRUE(QFileInfo::exists(dest + "/B/index4.html"));

    // One page written by itself threads the entries collected for it, not another folder's.
    MailArcIndexWriter single(settings, ctx.op);
    ASSERT_TRUE(single.CollectIndexEntries(dest + "/A"));
    ASSERT_TRUE(single.CollectIndexEntries(dest + "/B"));
    single.WriteIndexPage(4, "index4.html", dest + "/B", false, false, true);
    EXPECT_EQ(rowsOf(text("B/index4.html")), QStringList{pageOf("B", "AW: Plan")});

    // A page keeps the entry's date; a second run with nothing new rewrites no page.
    EXPECT_EQ(FileTimes::lastModified(dest + "/A/" + pa), QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    const FileSig before = FileSig::of(dest + "/A/" + pc);
    index();
    EXPECT_TRUE(FileSig::of(dest + "/A/" + pc) == before);

    // A page that became a link is neither written through nor replaced.
    const QString outside = m_out.path() + "/outside.htm";
    writeBytes(outside, readBytes(dest + "/A/" + pz));
    ASSERT_TRUE(QFile::remove(dest + "/A/" + pz));
    ASSERT_TRUE(QFile::link(outside, dest + "/A/" + pz));
    const QByteArray outsideBefore = readBytes(outside);
    exportInto("A", {mail("Zwischendurch", "y@x", "", 14)}); // z's neighbour by date changes
    index();
    EXPECT_EQ(readBytes(outside), outsideBefore);
    EXPECT_TRUE(QFileInfo(dest + "/A/" + pz).isSymLink());
    ASSERT_TRUE(QFile::remove(dest + "/A/" + pz));
    writeBytes(dest + "/A/" + pz, outsideBefore);
    index();

    // A new reply: the pages whose way on changed follow, the others stay as they were.
    const FileSig untouched = FileSig::of(dest + "/A/" + pz);
    exportInto("A", {mail("Nachtrag", "e@x", "a@x", 25)});
    index();
    const QString pe = pageOf("A", "Nachtrag");
    EXPECT_EQ(wayOn(text("A/" + pc)), pz + ' ' + pe + ' ' + pb + ' ' + pe);
    EXPECT_TRUE(FileSig::of(dest + "/A/" + pz) == untouched);
}

TEST_F(MailArcNav, ADesignWithoutTheNewVariablesExportsAsBefore)
{
    // The shipped design as it was before the way on: no variables, no thread template.
    const QString old = m_out.path() + "/AltesDesign";
    QDir().mkpath(old + "/img");
    for (const QString& name : QDir(options.DesignPath).entryList(QDir::Files))
        writeBytes(old + '/' + name, readBytes(options.DesignPath + '/' + name));
    writeBytes(old + "/img/logo.gif", readBytes(options.DesignPath + "/img/logo.gif"));
    for (const QString& name : QDir(old).entryList({"*.htm"}, QDir::Files)) {
        QByteArray t = readBytes(old + '/' + name);
        t.replace("%ARCMOX_NAVLINKS%\r\n", "").replace("%ARCMOX_THREAD%", "");
        t.replace(" | <a href=\"index4.html\">nach Diskussion</a>", "");
        writeBytes(old + '/' + name, t);
    }
    QByteArray ini = readBytes(old + "/Standard.ini");
    const qsizetype at = ini.indexOf("[MessageIndexByThread]");
    ASSERT_GE(at, 0);
    ini.remove(at, ini.indexOf("[Messages]") - at);
    writeBytes(old + "/Standard.ini", ini);
    // What start-up loads from that design: every template but a thread index.
    ctx.settings.DesignPath = old;
    ctx.settings.ArchiveDesign = "Standard";
    ctx.settings.CreateAutorunInf = false;
    DesignTemplates& t = ctx.options.mailArchive.templates;
    t.TreeIndexTemplate = "StdMoxDeskTreeIndexForm.htm";
    t.IndexByDateTemplate = "StdMoxDeskIndexForm.htm";
    t.IndexBySubjectTemplate = "StdMoxDeskIndex2Form.htm";
    t.IndexByAddressTemplate = "StdMoxDeskIndex3Form.htm";
    options.DesignPath = old;

    MailSpec m;
    m.subject = "Angebot für Müller";
    m.html = "x";
    m.comment = "Bitte bis Freitag prüfen.\r\nGruß";
    m.smtp = "Received: from mx.example.invalid\r\nMessage-ID: <1@example.invalid>";
    m.attachments = {{"Preisliste.pdf", "PDF-1"}, {"Preisliste.pdf", "PDF-2"}};
    const qint64 first = addMail(m);
    m.subject = "Re: Angebot";
    m.smtp = "Message-ID: <2@example.invalid>\r\nIn-Reply-To: <1@example.invalid>";
    const qint64 reply = addMail(m);
    options.MailArcComment = "Archiv\r\nVertrieb";
    options.MailArcCopyRight = "© Beispiel & Co";
    exportInto("A", {first, reply});
    const QString pagePath = dest + "/A/Angebot fuer Mueller_inf.htm";
    const FileSig written = FileSig::of(pagePath);
    UpdateMailArcIndex(ctx, dest, true, false, true);

    EXPECT_EQ(readBytes(pagePath).toStdString(),
              readBytes(MOX_TEST_FIXTURES "/mailarchive/mail_inf_olddesign.htm").toStdString());
    EXPECT_TRUE(FileSig::of(pagePath) == written) << "the index run leaves a page without places alone";
    EXPECT_FALSE(QFileInfo::exists(dest + "/A/index4.html"));
    EXPECT_TRUE(QFileInfo::exists(dest + "/A/index3.html"));
    EXPECT_FALSE(text("A/index.html").contains("index4"));
}

TEST(MailArcNavPlaces, FillsEveryMarkedPlaceAndOnlyWhenItChanges)
{
    const QList<std::pair<QString, QString>> places{{u"ARCMOX_PREVDATE"_s, u"<a href=\"a.htm\">&laquo;</a>"_s},
                                                    {u"ARCMOX_THREAD"_s, u"Grüße 会"_s}};
    struct Case
    {
        const char* name;
        QByteArray page;
        const char* expected; ///< nullptr: left as it is
    };
    const Case cases[] = {
        {"no place", "<p>%ARCMOX_PREVDATE%</p>", nullptr},
        {"an empty place, twice",
         "<!--ARCMOX_PREVDATE--><!--/ARCMOX_PREVDATE-->|<!--ARCMOX_PREVDATE--><!--/ARCMOX_PREVDATE-->",
         "<!--ARCMOX_PREVDATE--><a href=\"a.htm\">&laquo;</a><!--/ARCMOX_PREVDATE-->|"
         "<!--ARCMOX_PREVDATE--><a href=\"a.htm\">&laquo;</a><!--/ARCMOX_PREVDATE-->"},
        {"a stale place", "<!--ARCMOX_THREAD-->alt<!--/ARCMOX_THREAD-->",
         "<!--ARCMOX_THREAD-->Gr&#252;&#223;e &#20250;<!--/ARCMOX_THREAD-->"},
        {"filled already", "<!--ARCMOX_PREVDATE--><a href=\"a.htm\">&laquo;</a><!--/ARCMOX_PREVDATE-->", nullptr},
        {"a place without its end", "<!--ARCMOX_PREVDATE-->x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto filled = FillNavPlaces(c.page, places);
        ASSERT_EQ(filled.has_value(), c.expected != nullptr);
        if (filled) {
            EXPECT_EQ(filled->toStdString(), std::string(c.expected));
        }
    }
    DesignPage page(u"%ARCMOX_NAVLINKS%|%ARCMOX_CONTENT%|%ARCMOX_IDXBACK%"_s);
    MarkNavPlaces(page);
    EXPECT_EQ(page.text(), u"<!--ARCMOX_NAVLINKS--><!--/ARCMOX_NAVLINKS-->|%ARCMOX_CONTENT%|"
                           "<!--ARCMOX_IDXBACK--><!--/ARCMOX_IDXBACK-->"_s);
}

} // namespace

namespace {

/** Mails e00, e01, … at one a minute; parents[k] is the mail e<k> answers, -1 for none, -2 for a missing one. */
struct Thread
{
    QList<MailThreadInput> in;
    QList<NavEntry> entries;
    MailThreads t;
    QList<QList<int>> children;

    explicit Thread(const QList<int>& parents)
    {
        for (qsizetype k = 0; k < parents.size(); ++k) {
            const QString key = u"e%1"_s.arg(k, 2, 10, QChar(u'0'));
            MailThreadInput m;
            m.key = key + u".htm"_s;
            m.messageId = u'<' + key + u"@x>"_s;
            if (parents[k] >= 0)
                m.inReplyTo = u"<e%1@x>"_s.arg(parents[k], 2, 10, QChar(u'0'));
            else if (parents[k] == -2)
                m.inReplyTo = u"<fehlt@x>"_s;
            m.subject = key;
            m.date = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC).addSecs(k * 60);
            in << m;
            entries << NavEntry{m.key, key, {}, {}};
        }
        t = ThreadMails(in);
        children = ThreadChildren(t);
    }
};

/** A list's shape: "(" and ")" for its levels, each mail by its name, "*" the page's own, "…" a gap, "?" a missing one. */
QString shapeOf(const QString& html)
{
    static const QRegularExpression part(
        u"(<ul[ >])|(</ul>)|<a href=\"(e[0-9]+)\\.htm\">|(<strong>)|(class=\"mehr\")|(class=\"fehlt\")"_s);
    QStringList out;
    for (auto it = part.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out << (m.capturedLength(1)   ? u"("_s
                : m.capturedLength(2) ? u")"_s
                : m.capturedLength(3) ? m.captured(3)
                : m.capturedLength(4) ? u"*"_s
                : m.capturedLength(5) ? u"…"_s
                                      : u"?"_s);
    }
    return out.join(u' ');
}

} // namespace

TEST(MailArcThreadExcerpt, AnEntryPageShowsItsPartOfAThreadWithinABound)
{
    QList<int> chain{-1}, flat{-1};
    for (int k = 1; k < 40; ++k) {
        chain << k - 1;
        flat << 0;
    }
    const Thread chained(chain), many(flat), missing({-2, -2, 1}), alone({-1, -1});
    struct Case
    {
        const char* name;
        const Thread& thread;
        int entry;
        const char* shape;
    };
    const Case cases[] = {
        {"a chain: its first mail, a gap, the nearest parents, the page, its reply", chained, 30,
         "( e00 ( … ( e26 ( e27 ( e28 ( e29 ( * ( e31 ) ) ) ) ) ) ) )"},
        {"a chain's first mail: its reply", chained, 0, "( * ( e01 ) )"},
        {"near the top of a chain: no gap", chained, 5, "( e00 ( e01 ( e02 ( e03 ( e04 ( * ( e06 ) ) ) ) ) ) )"},
        {"a chain's last mail", chained, 39, "( e00 ( … ( e35 ( e36 ( e37 ( e38 ( * ) ) ) ) ) ) )"},
        {"many replies to one: the nearest siblings on each side", many, 20, "( e00 ( … e18 e19 * e21 e22 … ) )"},
        {"many replies to one: the first", many, 1, "( e00 ( * e02 e03 … ) )"},
        {"many replies to one: their parent shows the first of them", many, 0,
         "( * ( e01 e02 e03 e04 e05 e06 e07 e08 e09 e10 … ) )"},
        {"below a missing mail, beside another reply to it", missing, 0, "( ? ( * e01 ) )"},
        {"a reply to a reply to a missing mail", missing, 2, "( ? ( e01 ( * ) ) )"},
        {"a mail alone shows no thread", alone, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html =
            ThreadExcerptHtml(c.thread.entries, c.thread.t, c.thread.children, c.entry, u"index4.html#m-e00"_s);
        EXPECT_EQ(shapeOf(html), QString::fromUtf8(c.shape));
        EXPECT_EQ(html.contains(u"<a href=\"index4.html#m-e00\">"_s), *c.shape != 0);
    }
    // However long the thread, a page shows at most a fixed number of its mails.
    const int bound = 2 + kExcerptParents + 2 * kExcerptSiblings + 3 + kExcerptReplies + 1;
    for (const Thread* t : {&chained, &many})
        for (int i = 0; i < t->in.size(); ++i)
            EXPECT_LE(ThreadExcerptHtml(t->entries, t->t, t->children, i, {}).count(u"<li>"_s), bound) << i;
}

TEST(MailArcThreadExcerpt, TheThreadIndexNestsToItsBoundAndListsDeeperRepliesFlat)
{
    // A chain e00 … e13; e14 answers e11, deeper than the index nests, after e13 in thread order.
    QList<int> parents{-1};
    for (int k = 1; k <= 13; ++k)
        parents << k - 1;
    parents << 11;
    const Thread t(parents);
    const QString html = ThreadListHtml(t.entries, t.t, 0, t.t.order.size());
    QString expected = u"("_s;
    for (int k = 0; k <= kThreadIndexLevels; ++k)
        expected += u" e%1"_s.arg(k, 2, 10, QChar(u'0')) + (k < kThreadIndexLevels ? u" ("_s : QString());
    expected += u" e11 e12 e13 e14"_s + u" )"_s.repeated(kThreadIndexLevels + 1);
    ASSERT_EQ(kThreadIndexLevels, 10); // the chain above is made to reach past it
    EXPECT_EQ(shapeOf(html), expected);
    // Listed flat, a reply whose parent is not the mail above it names it; the others need not.
    EXPECT_EQ(html.count(u"class=\"auf\""_s), 1);
    EXPECT_TRUE(html.contains(u"<span class=\"auf\">auf <a href=\"index4.html#m-e11\">e11</a></span></li>"_s))
        << html.toStdString();
    EXPECT_TRUE(html.contains(u"<a href=\"e07.htm\"><span id=\"m-e07\">e07</span></a>"_s));
}
