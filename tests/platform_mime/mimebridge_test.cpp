#include "cpu_time.h"
#include "dvresult_assert.h"
#include "platform/core/chandles.h"
#include "platform/mime/mimebridge.h"
#include "python_reader.h"
#include "qstring_print.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(MOX_TEST_FIXTURES "/mime/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

QByteArray binaryBytes()
{
    QByteArray bytes("\x00\x01\r\n\n\r\xFF\xFE=\x80 ", 12);
    for (int i = 0; i < 3000; ++i)
        bytes.append(char(i * 7));
    return bytes;
}

MimeMessage sampleMessage()
{
    MimeMessage m;
    m.subject = u"Grüße aus Köln – Preis 5 € (Übersicht)"_s;
    m.from = {u"Jürgen Müller"_s, u"juergen@example.org"_s};
    m.to = {{u"Zoë Weiß"_s, u"zoe@example.org"_s}, {QString(), u"bob@example.org"_s}};
    m.cc = {{u"Ärger, Önne"_s, u"oenne@example.org"_s}};
    m.bcc = {{u"Geheim"_s, u"bcc@example.org"_s}};
    m.replyTo = {{QString(), u"antwort@example.org"_s}};
    m.date = QDateTime(QDate(2026, 7, 15), QTime(9, 30, 5));
    m.messageId = u"abc.123@example.org"_s;
    m.priority = MimePriority::High;
    m.readReceipt = true;
    m.otherHeaders = {{"X-Mailer", u"MOX Desk"_s}, {"X-Kommentar", u"Prüfung läuft"_s}};
    m.text = u"Hallo Zoë,\nanbei der Bericht für März.\n\n-- \nJürgen"_s;
    m.html = u"<p>Hallo Zoë,<br>anbei der Bericht für März.</p><img src=\"cid:logo@example.org\">"_s;
    m.charset = "iso-8859-1";
    m.attachments = {
        {u"Prüfbericht März 2026 – endgültig.pdf"_s, "application/pdf", {}, false, binaryBytes()},
        {u"logo.png"_s, "image/png", "logo@example.org", true, QByteArray("\x89PNG\r\n\x1A\n\0\0", 10)},
        {u"notiz.txt"_s, "text/plain", {}, false, QByteArray("Zeile 1\nZeile 2\r\nohne Ende")},
    };
    return m;
}

void expectSameValues(const MimeMessage& got, const MimeMessage& want)
{
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.cc, want.cc);
    EXPECT_EQ(got.bcc, want.bcc);
    EXPECT_EQ(got.replyTo, want.replyTo);
    EXPECT_EQ(got.date.date(), want.date.date());
    EXPECT_EQ(got.date.time(), want.date.time());
    EXPECT_EQ(got.messageId, want.messageId);
    EXPECT_EQ(got.priority, want.priority);
    EXPECT_EQ(got.readReceipt, want.readReceipt);
    EXPECT_EQ(got.deliveryReceipt, want.deliveryReceipt);
    EXPECT_EQ(got.otherHeaders, want.otherHeaders);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.html, want.html);
    EXPECT_EQ(got.charset, want.charset);
    ASSERT_EQ(got.attachments.size(), want.attachments.size());
    for (qsizetype i = 0; i < want.attachments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.attachments[i], want.attachments[i]);
    }
}

} // namespace

TEST(MimeBridge, BuiltMessageReadsBackToTheSameValues)
{
    const MimeMessage m = sampleMessage();
    const QByteArray eml = MimeBridge::build(m);

    // Well-formed on the wire: 7-bit only, CR LF throughout, the expected structure.
    for (char c : eml)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "8-bit byte in built message";
    EXPECT_EQ(eml.count("\n"), eml.count("\r\n"));
    EXPECT_TRUE(eml.contains("multipart/mixed"));
    EXPECT_TRUE(eml.contains("multipart/alternative"));
    EXPECT_TRUE(eml.contains("multipart/related"));
    EXPECT_TRUE(eml.contains("filename*"));
    EXPECT_TRUE(eml.contains("charset=iso-8859-1"));
    EXPECT_TRUE(eml.contains("Date: Wed, 15 Jul 2026 09:30:05 +0200"));

    auto back = MimeBridge::parse(eml);
    ASSERT_OK(back);
    // Inline parts come back in the order they were written: the related image leads.
    MimeMessage want = m;
    want.attachments = {m.attachments[1], m.attachments[0], m.attachments[2]};
    expectSameValues(*back, want);
}

TEST(MimeBridge, OnlyOneBodyOrNone)
{
    MimeMessage textOnly;
    textOnly.subject = u"Nur Text"_s;
    textOnly.text = u"Grüße"_s;
    const QByteArray a = MimeBridge::build(textOnly);
    EXPECT_FALSE(a.contains("multipart"));
    EXPECT_TRUE(a.contains("Content-Type: text/plain; charset=utf-8"));

    // A lone body keeps its line ends exactly, the last one included.
    for (const QString& text : {u"abc"_s, u"abc\n"_s, u"\n"_s, u"Grüße\n\n"_s, u"Grüße"_s}) {
        MimeMessage m;
        m.text = text;
        auto back = MimeBridge::parse(MimeBridge::build(m));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->text, text);
    }

    MimeMessage htmlOnly;
    htmlOnly.html = u"<b>fett</b>"_s;
    htmlOnly.attachments = {{u"a.bin"_s, {}, {}, false, QByteArray("x")}};
    auto b = MimeBridge::parse(MimeBridge::build(htmlOnly));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->html, htmlOnly.html);
    EXPECT_TRUE(b->text.isEmpty());
    ASSERT_EQ(b->attachments.size(), 1);
    EXPECT_EQ(b->attachments[0].contentType, "application/octet-stream");

    auto empty = MimeBridge::parse(MimeBridge::build(MimeMessage()));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->text.isEmpty());
    EXPECT_FALSE(empty->messageId.isEmpty()); // generated
    EXPECT_FALSE(empty->date.isValid());
}

TEST(MimeBridge, MultipartMailReadsAndRebuilds)
{
    const QByteArray original = fixture("multipart-umlauts.eml");
    auto parsed = MimeBridge::parse(original);
    ASSERT_TRUE(parsed.has_value());
    const MimeMessage& m = *parsed;
    EXPECT_EQ(m.subject, u"Grüße aus Köln – Bericht"_s);
    EXPECT_EQ(m.from, (MimeAddress{u"Jürgen Müller"_s, u"juergen@example.org"_s}));
    EXPECT_EQ(m.to, (QList<MimeAddress>{{u"Zoë Weiß"_s, u"zoe@example.org"_s}, {{}, u"bob@example.org"_s}}));
    // Group syntax is flattened into its members.
    EXPECT_EQ(m.cc, (QList<MimeAddress>{{{}, u"anna@example.org"_s}, {u"Ben B"_s, u"ben@example.org"_s}}));
    EXPECT_EQ(MimeBridge::addressText(m.to), u"Zoë Weiß <zoe@example.org>, bob@example.org"_s);
    EXPECT_EQ(m.date, QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9)));
    EXPECT_EQ(m.messageId, u"20260303140509.1234@example.org"_s);
    EXPECT_EQ(m.priority, MimePriority::High);
    EXPECT_TRUE(m.readReceipt);
    EXPECT_EQ(m.text, u"Hallo Jürgen,\nanbei der Bericht für März."_s);
    EXPECT_EQ(m.html, u"<p>Hallo Jürgen,<br>anbei der Bericht für März.</p>"_s);
    EXPECT_EQ(m.charset, "iso-8859-1");
    ASSERT_EQ(m.attachments.size(), 1);
    EXPECT_EQ(m.attachments[0].fileName, u"Prüfbericht März.pdf"_s);
    EXPECT_EQ(m.attachments[0].contentType, "application/pdf");
    EXPECT_EQ(m.attachments[0].data, fixture("report.pdf.bin"));
    EXPECT_TRUE(m.rawHeaders.startsWith(u"Return-Path: <juergen@example.org>\r\n"_s));
    EXPECT_TRUE(m.rawHeaders.endsWith(u"boundary=\"outer\"\r\n"_s));
    const QList<QByteArray> kept = {"Return-Path", "Received", "X-Mailer"};
    ASSERT_EQ(m.otherHeaders.size(), kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_EQ(m.otherHeaders[i].name, kept[i]);
    EXPECT_EQ(m.otherHeaders[2].value, u"Testprüfer 1.0"_s);

    // Rebuilt from the values alone, the mail reads back the same.
    MimeMessage values = m;
    values.dropSource();
    const QByteArray rebuilt = MimeBridge::build(values);
    EXPECT_NE(rebuilt, original);
    auto again = MimeBridge::parse(rebuilt);
    ASSERT_TRUE(again.has_value());
    expectSameValues(*again, values);
}

TEST(MimeBridge, StoredSourceIsWrittenUnchangedWhileCurrent)
{
    const QByteArray original = fixture("multipart-umlauts.eml");
    auto parsed = MimeBridge::parse(original);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->isSourceCurrent());
    EXPECT_EQ(MimeBridge::build(*parsed), original);

    QTemporaryDir dir;
    auto path = MimeBridge::writeEmlFile(*parsed, dir.path());
    ASSERT_TRUE(path.has_value());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);

    // A changed value makes the source stale: the mail is rebuilt and carries the change.
    MimeMessage changed = *parsed;
    changed.subject = u"Neuer Betreff"_s;
    EXPECT_FALSE(changed.isSourceCurrent());
    auto rebuilt = MimeBridge::parse(MimeBridge::build(changed));
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(rebuilt->subject, u"Neuer Betreff"_s);
    EXPECT_EQ(rebuilt->attachments.value(0).data, parsed->attachments[0].data);

    MimeMessage attachmentChanged = *parsed;
    attachmentChanged.attachments[0].data.append('!');
    EXPECT_FALSE(attachmentChanged.isSourceCurrent());

    // An owner that tracks currency itself hands in values plus source and marks them.
    MimeMessage owner;
    owner.subject = u"Anders als die Quelle"_s;
    owner.source = original;
    EXPECT_FALSE(owner.isSourceCurrent());
    owner.markSourceCurrent();
    EXPECT_EQ(MimeBridge::build(owner), original);
    owner.dropSource();
    EXPECT_NE(MimeBridge::build(owner), original);
}

TEST(MimeBridge, BodyCharsetFitsTheText)
{
    struct Case
    {
        const char* name;
        QString text;
        QByteArray preferred;
        QByteArray expected;
    };
    const Case cases[] = {
        {"no preference", u"Grüße"_s, "", "utf-8"},
        {"latin-1 fits", u"Grüße"_s, "ISO-8859-1", "iso-8859-1"},
        {"latin-1 outgrown by euro", u"5 €"_s, "iso-8859-1", "windows-1252"},
        {"ascii outgrown", u"Grüße"_s, "us-ascii", "iso-8859-1"},
        {"nothing western fits", u"Łódź ✓"_s, "windows-1252", "utf-8"},
        {"other charset kept", u"Привет"_s, "koi8-r", "koi8-r"},
        {"unknown charset", u"abc"_s, "x-no-such-charset", "utf-8"},
        {"not ascii-compatible", u"abc"_s, "utf-16", "utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MimeBridge::bodyCharset(c.text, c.preferred), c.expected);
        MimeMessage m;
        m.text = c.text;
        m.charset = c.preferred;
        auto back = MimeBridge::parse(MimeBridge::build(m));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->text, c.text);
        EXPECT_EQ(back->charset, c.expected);
    }
}

TEST(MimeBridge, DateHeaderBecomesMachineWallClock)
{
    // The tests run in Europe/Berlin.
    struct Case
    {
        const char* header;
        QDateTime expected;
    };
    const Case cases[] = {
        {"Date: Tue, 03 Mar 2026 14:05:09 +0100\r\n", QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9))},
        {"Date: Wed, 15 Jul 2026 12:00:00 +0000\r\n", QDateTime(QDate(2026, 7, 15), QTime(14, 0, 0))},
        {"Date: Sat, 31 Oct 2026 22:30:00 -0500\r\n", QDateTime(QDate(2026, 11, 1), QTime(4, 30, 0))},
        {"Date: gestern\r\n", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        auto m = MimeBridge::parse(QByteArray("Subject: x\r\n") + c.header + "\r\nText\r\n");
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->date.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(m->date.date(), c.expected.date());
            EXPECT_EQ(m->date.time(), c.expected.time());
        }
    }
    // Writing takes the fields as the machine's wall clock, whatever spec the caller used.
    MimeMessage out;
    out.date = QDateTime(QDate(2026, 1, 2), QTime(8, 0, 0));
    EXPECT_TRUE(MimeBridge::build(out).contains("Date: Fri, 02 Jan 2026 08:00:00 +0100"));
    out.date = QDateTime(QDate(2026, 7, 2), QTime(8, 0, 0), Qt::UTC);
    EXPECT_TRUE(MimeBridge::build(out).contains("Date: Thu, 02 Jul 2026 08:00:00 +0200"));
    // A moment the clock change skips still gets a Date header.
    out.date = QDateTime(QDate(2026, 3, 29), QTime(2, 30, 0), Qt::UTC);
    EXPECT_TRUE(MimeBridge::build(out).contains("Date: Sun, 29 Mar 2026 02:30:00 +0"));
}

TEST(MimeBridge, PriorityHeaders)
{
    const std::pair<const char*, MimePriority> cases[] = {
        {"X-Priority: 1 (Highest)", MimePriority::High}, {"X-Priority: 2", MimePriority::High},
        {"X-Priority: 3", MimePriority::Normal},         {"X-Priority: 4", MimePriority::Low},
        {"X-Priority: 5 (Lowest)", MimePriority::Low},   {"Importance: low", MimePriority::Low},
        {"Importance: High", MimePriority::High},        {"X-Priority: egal", MimePriority::Normal},
    };
    for (const auto& [header, expected] : cases) {
        SCOPED_TRACE(header);
        auto m = MimeBridge::parse(QByteArray("Subject: x\r\n") + header + "\r\n\r\nText\r\n");
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->priority, expected);
    }
    MimeMessage low;
    low.priority = MimePriority::Low;
    low.deliveryReceipt = true;
    low.from = {{}, u"a@example.org"_s};
    auto back = MimeBridge::parse(MimeBridge::build(low));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->priority, MimePriority::Low);
    EXPECT_TRUE(back->deliveryReceipt);
    EXPECT_FALSE(back->readReceipt);
}

TEST(MimeBridge, AttachmentNamesFromOutsideStayOneComponent)
{
    auto m = MimeBridge::parse(fixture("attachment-names.eml"));
    ASSERT_TRUE(m.has_value());
    QStringList names;
    for (const MimeAttachment& a : m->attachments)
        names << a.fileName;
    EXPECT_EQ(names, (QStringList{u"passwd"_s, u"evil.exe"_s, u"Anhang03"_s, u"Anhang04.png"_s, u"Grüße.txt"_s,
                                  u"Übersicht (neu).txt"_s}));
    EXPECT_EQ(m->text, u"Text"_s);

    // Names handed in for writing are reduced the same way; an overlong one keeps its extension.
    MimeMessage out;
    out.attachments = {{u"../../bild.png"_s, {}, {}, false, QByteArray("\x89PNG")},
                       {QString(300, u'ä') + u".pdf"_s, "application/pdf; name=x", {}, false, QByteArray("%PDF")}};
    auto back = MimeBridge::parse(MimeBridge::build(out));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->attachments.size(), 2);
    EXPECT_EQ(back->attachments[0].fileName, u"bild.png"_s);
    EXPECT_EQ(back->attachments[0].contentType, "image/png"); // guessed from the name
    const QString longName = back->attachments[1].fileName;
    EXPECT_TRUE(longName.startsWith(u"ää"_s));
    EXPECT_TRUE(longName.endsWith(u".pdf"_s));
    EXPECT_LE(longName.toUtf8().size(), 200);
    EXPECT_EQ(back->attachments[1].contentType, "application/pdf");
}

TEST(MimeBridge, AnOverlongAttachmentNameCostsTimeInLineWithItsLength)
{
    auto mail = [](int length) -> QByteArray {
        return "From: a@example.org\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nText\r\n"
               "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\""
               + QByteArray(length, 'x') + ".pdf\"\r\n\r\ndata\r\n--b--\r\n";
    };
    // Large enough that a run costs milliseconds: below that, a burst of load decides the ratio.
    const QByteArray small = mail(100 * 1024);
    const QByteArray large = mail(400 * 1024);
    QString name;
    const auto [smallSeconds, largeSeconds] = leastCpuSecondsOfBoth(
        [&] {
            auto m = MimeBridge::parse(small);
            ASSERT_TRUE(m.has_value());
            ASSERT_EQ(m->attachments.size(), 1);
            name = m->attachments[0].fileName;
        },
        [&] { (void)MimeBridge::parse(large); }, 6);
    EXPECT_TRUE(name.endsWith(u".pdf"_s)) << name.toStdString();
    EXPECT_LE(name.toUtf8().size(), 200);
    // Four times the name: about four times the time, never sixteen.
    EXPECT_LT(largeSeconds, 6 * std::max(smallSeconds, 0.001)) << smallSeconds << " s, then " << largeSeconds << " s";
}

TEST(MimeBridge, ForwardedMailIsAnAttachment)
{
    auto m = MimeBridge::parse(fixture("forwarded.eml"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->text, u"Zur Kenntnis."_s);
    ASSERT_EQ(m->attachments.size(), 1);
    const MimeAttachment inner = m->attachments[0];
    EXPECT_EQ(inner.contentType, "message/rfc822");
    EXPECT_EQ(inner.fileName, u"Angebot für 2027.eml"_s);
    auto innerMail = MimeBridge::parse(inner.data);
    ASSERT_TRUE(innerMail.has_value());
    EXPECT_EQ(innerMail->from.name, u"Händler"_s);
    EXPECT_EQ(innerMail->text, u"Preis: 100 Euro."_s);

    // Written again it stays a message part, and one that is no mail becomes plain bytes.
    MimeMessage out;
    out.attachments = {inner, {u"kaputt.eml"_s, "message/rfc822", {}, false, QByteArray()}};
    const QByteArray eml = MimeBridge::build(out);
    EXPECT_EQ(eml.count("message/rfc822"), 1);
    auto back = MimeBridge::parse(eml);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->attachments.size(), 2);
    EXPECT_EQ(back->attachments[0].fileName, u"Angebot für 2027.eml"_s);
    EXPECT_EQ(MimeBridge::parse(back->attachments[0].data)->subject, u"Angebot für 2027"_s);
    EXPECT_EQ(back->attachments[1].contentType, "application/octet-stream");
}

TEST(MimeBridge, ContentIdReferencesPointAtFiles)
{
    const QList<MimeAttachment> attachments = {
        {u"a.png"_s, "image/png", "img1@x", true, {}},
        {u"b.txt"_s, "text/plain", {}, false, {}},
        {u"c.png"_s, "image/png", "img10@x", true, {}},
    };
    const QString html = u"<img src=\"cid:img10@x\"><img src='CID:img1%40x'><img src=\"cid:fremd\">cid:img1@x"_s;
    const QString out = MimeBridge::replaceContentIds(
        html, attachments, [](qsizetype i) { return u"/a/M0000002A.$%1"_s.arg(i + 1, 2, 10, QChar(u'0')); });
    EXPECT_EQ(out,
              u"<img src=\"/a/M0000002A.$03\"><img src='/a/M0000002A.$01'><img src=\"cid:fremd\">/a/M0000002A.$01"_s);
}

TEST(MimeBridge, LongHeaderFieldsKeepTheirValues)
{
    // Far beyond a line: the subject goes out as many encoded words, and every field keeps its place.
    const QString subject = u" "_s + QString(20000, u'x') + u" Grüße "_s;
    MimeMessage m;
    m.subject = subject;
    m.text = u"Text"_s;
    m.otherHeaders = {{"X-Eins", u"1"_s}, {"X-Lang", QString(20000, u'y')}, {"X-Zwei", u"2"_s}};
    const QByteArray eml = MimeBridge::build(m);
    auto back = MimeBridge::parse(eml);
    ASSERT_OK(back);
    EXPECT_EQ(back->subject, subject);
    EXPECT_EQ(back->otherHeaders, m.otherHeaders);
    EXPECT_EQ(back->text.trimmed(), u"Text"_s);

    // As other programs write them: one long line, or many folded words of another charset.
    QByteArray folded = "Subject:";
    for (int i = 0; i < 2000; ++i)
        folded += " =?iso-8859-1?q?Gr=FC=DFe_?=\r\n";
    const QByteArray plain = "Subject: " + QByteArray(30000, 'a') + " \r\n";
    for (const auto& [head, expected] :
         {std::pair{folded, u"Grüße "_s.repeated(2000)}, std::pair{plain, QString(30000, u'a')}}) {
        auto parsed = MimeBridge::parse(head + "\r\nText\r\n");
        ASSERT_OK(parsed);
        EXPECT_EQ(parsed->subject, expected);
        EXPECT_EQ(parsed->text.trimmed(), u"Text"_s);
    }
}

namespace {

/** The header field as written, folded lines included; "" when the message has none. */
QByteArray headerField(const QByteArray& eml, const QByteArray& name)
{
    const QByteArray head = eml.left(eml.indexOf("\r\n\r\n") + 2);
    const QByteArray label = name + ':';
    const qsizetype start = head.startsWith(label) ? 0 : head.indexOf(QByteArray("\r\n" + label));
    if (start < 0)
        return {};
    const qsizetype from = start == 0 ? 0 : start + 2;
    qsizetype end = from;
    do
        end = head.indexOf("\r\n", end) + 2;
    while (end < head.size() && (head[end] == ' ' || head[end] == '\t'));
    return head.mid(from, end - from);
}

/** Mailboxes of every kind a header meets: umlauts and other scripts, specials, no name, many to fold. */
QList<MimeAddress> recipients(int n, const QString& tag)
{
    const QList<MimeAddress> kinds = {
        {u"Jürgen Müller"_s, u"j@example.org"_s},
        {u"Müller, Hans"_s, u"hans@example.org"_s},
        {u"Der \"Chef\""_s, u"chef@example.org"_s},
        {u"Dr. A. Bauer"_s, u"bauer@example.org"_s},
        {QString(), u"ohne.name@example.org"_s},
        {u"山田 太郎"_s, u"yamada@example.jp"_s},
        {u"  Leer  "_s, u" rand@example.org "_s},
        {u"Zeile\r\nzwei"_s, u"zeilen@example.org"_s},
        {u""_s, u""_s},
        {u"Łukasz Ż."_s, u"l@example.pl"_s},
    };
    QList<MimeAddress> out;
    for (int i = 0; i < n; ++i) {
        MimeAddress a = kinds[i % kinds.size()];
        if (!a.address.trimmed().isEmpty())
            a.address = tag + QString::number(i) + u'.' + a.address.trimmed();
        out << a;
    }
    return out;
}

} // namespace

TEST(MimeBridge, AddressHeadersAreThoseOfMailboxesAddedOneByOne)
{
    MimeMessage m;
    m.from = {u"Jürgen Müller"_s, u"juergen@example.org"_s};
    m.replyTo = recipients(3, u"r"_s);
    m.to = recipients(1000, u"t"_s);
    m.cc = recipients(25, u"c"_s);
    m.bcc = recipients(12, u"b"_s);
    m.date = QDateTime(QDate(2026, 7, 15), QTime(9, 30, 5));
    m.messageId = u"viele@example.org"_s;
    m.text = u"Text"_s;
    const QByteArray eml = MimeBridge::build(m);

    // The reference: each mailbox added to the message on its own, as GMime's own call does it.
    GObjectPtr<GMimeMessage> ref(g_mime_message_new(TRUE));
    auto oneLine = [](const QString& v) {
        QString t = v.trimmed();
        t.replace(u'\r', u' ').replace(u'\n', u' ');
        return t.toUtf8();
    };
    const std::pair<GMimeAddressType, const QList<MimeAddress>*> lists[] = {
        {GMIME_ADDRESS_TYPE_FROM, nullptr}, {GMIME_ADDRESS_TYPE_REPLY_TO, &m.replyTo}, {GMIME_ADDRESS_TYPE_TO, &m.to},
        {GMIME_ADDRESS_TYPE_CC, &m.cc},     {GMIME_ADDRESS_TYPE_BCC, &m.bcc},
    };
    for (const auto& [type, list] : lists)
        for (const MimeAddress& a : list ? *list : QList<MimeAddress>{m.from})
            if (!a.address.trimmed().isEmpty() || !a.name.trimmed().isEmpty())
                g_mime_message_add_mailbox(ref.get(), type, oneLine(a.name).constData(),
                                           oneLine(a.address).constData());
    const std::unique_ptr<GMimeFormatOptions, decltype(&g_mime_format_options_free)> options(
        g_mime_format_options_new(), &g_mime_format_options_free);
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    GCharsPtr refText(g_mime_object_to_string(GMIME_OBJECT(ref.get()), options.get()));
    const QByteArray refEml(refText.get());
    for (const char* name : {"From", "Reply-To", "To", "Cc", "Bcc"}) {
        SCOPED_TRACE(name);
        const QByteArray field = headerField(eml, name);
        EXPECT_GT(field.count("\r\n"), QByteArray(name) == "To" ? 100 : 0) << "folded";
        EXPECT_EQ(field, headerField(refEml, name));
    }

    // An independent reader finds every mailbox in its place (white space in a name folds to one blank).
    const QString python = pythonWith("email");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    QTemporaryDir dir;
    const QString path = dir.filePath(u"viele.eml"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(eml) == eml.size());
    f.close();
    const char* script = R"(import email, email.policy, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
for name in ('To', 'Cc', 'Bcc'):
    for a in msg[name].addresses:
        print(name, a.display_name + '|' + a.addr_spec)
)";
    QStringList expected;
    for (const auto& [name, list] : {std::pair{"To", &m.to}, std::pair{"Cc", &m.cc}, std::pair{"Bcc", &m.bcc}})
        for (const MimeAddress& a : *list)
            if (!a.address.trimmed().isEmpty())
                expected << QString::fromLatin1(name) + u' ' + QString::fromUtf8(oneLine(a.name)).simplified() + u'|'
                                + a.address.trimmed();
    const QStringList read = pythonOutput(python, QString::fromUtf8(script), path).split(u'\n');
    ASSERT_EQ(read.size(), expected.size()) << read.value(0).toStdString();
    for (qsizetype i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], expected[i]) << "mailbox " << i;
}

TEST(MimeBridge, LineBreaksInValuesCannotAddHeaders)
{
    MimeMessage m;
    m.subject = u"Hallo\r\nBcc: opfer@example.org"_s;
    m.to = {{u"Name\nX-Evil: 1"_s, u"a@example.org"_s}};
    m.otherHeaders = {{"X-Ok", u"eins\r\nX-Evil: 2"_s}, {"Bad Name", u"x"_s}, {"X-Bad:", u"y"_s}};
    const QByteArray eml = MimeBridge::build(m);
    auto back = MimeBridge::parse(eml);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->bcc.isEmpty());
    EXPECT_FALSE(eml.contains("\nX-Evil"));
    EXPECT_FALSE(eml.contains("Bad Name"));
    ASSERT_EQ(back->otherHeaders.size(), 1);
    EXPECT_EQ(back->otherHeaders[0].name, "X-Ok");
}

TEST(MimeBridge, BrokenInputGivesErrorOrBestEffort)
{
    QByteArray deep = "Subject: tief\r\n";
    for (int i = 0; i < 3000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
                + QByteArray::number(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\ninnen\r\n";
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 131 + 17) % 256));
    const QByteArray hugeHeader =
        "Subject: " + QByteArray(1024 * 1024, 'a') + "\r\nX-Long: " + QByteArray(100, 'b') + "\r\n\r\nText\r\n";

    enum Expect
    {
        Error,
        Message
    };
    struct Case
    {
        const char* name;
        QByteArray eml;
        Expect expect;
        QString text;    // checked when not null
        QString subject; // checked when not null
    };
    const Case cases[] = {
        {"empty", QByteArray(), Error, {}, {}},
        {"blank lines", "\r\n\r\n  \r\n", Error, {}, {}},
        {"binary junk", binary, Error, {}, {}},
        {"nul bytes only", QByteArray(512, '\0'), Error, {}, {}},
        {"broken boundaries", fixture("broken-boundary.eml"), Message, {}, u"Kaputt"_s},
        {"missing boundary", "Subject: ohne\r\nContent-Type: multipart/mixed\r\n\r\n--x\r\n\r\nText\r\n--x--\r\n",
         Message, u"--x\n\nText\n--x--"_s, u"ohne"_s},
        {"boundary never used",
         "Subject: x\r\nContent-Type: multipart/mixed; boundary=zz\r\n\r\nNur Text\r\n",
         Message,
         u"Nur Text"_s,
         {}},
        {"junk in base64 body",
         "Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\nR3LDvMOfZ!!Q\r\n",
         Message,
         u"Grüß"_s,
         {}},
        {"unknown charset",
         "Subject: x\r\nContent-Type: text/plain; charset=x-unbekannt\r\n\r\nGr\xFC\xDF"
         "e\r\n",
         Message,
         u"Grüße"_s,
         {}},
        {"charset lies",
         "Subject: x\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nGr\xC3\xBC\xC3\x9F"
         "e\r\n",
         Message,
         u"Grüße"_s,
         {}},
        {"windows text labelled latin-1",
         "Subject: x\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n\x84Zitat\x93 5 \x80, Gr\xFC\xDF"
         "e\r\n",
         Message,
         u"„Zitat“ 5 €, Grüße"_s,
         {}},
        {"utf-8 labelled latin-1",
         "Subject: x\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nM\xC3\xBChe\r\n",
         Message,
         u"Mühe"_s,
         {}},
        {"bad utf-8",
         "Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nGr\xC3\xBC\xFF\r\n",
         Message,
         u"Grü\uFFFD"_s,
         {}},
        {"8-bit header",
         "Subject: Gr\xFC\xDF"
         "e \x80\r\nFrom: M\xFCller <m@example.org>\r\n\r\nText\r\n",
         Message, u"Text"_s, u"Grüße €"_s},
        {"bad encoded word", "Subject: =?utf-8?B?!!!?= =?x-none?Q?a?=\r\n\r\nText\r\n", Message, u"Text"_s, {}},
        {"mbox From line", "From someone@example.org Mon Dec 14 09:00:00 2026\r\nSubject: mbox\r\n\r\nText\r\n",
         Message, u"Text"_s, u"mbox"_s},
        {"damaged header line",
         "Subject: heil\r\nX-Kap\x01utt: 1\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nInnen\r\n--b--\r\n",
         Message, u"Innen"_s, u"heil"_s},
        {"only damaged headers", "Kaputt\r\nX-Y: z\r\n\r\nText\r\n", Error, {}, {}},
        {"huge header", hugeHeader, Message, u"Text"_s, {}},
        {"truncated base64", fixture("truncated-base64.eml"), Message, u"Siehe Anhang"_s, u"Abgeschnitten"_s},
        {"deep nesting", deep, Message, {}, u"tief"_s},
        {"headers only", "Subject: nur Kopf", Message, QString(u""_s), u"nur Kopf"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MimeBridge::parse(c.eml);
        if (c.expect == Error) {
            ASSERT_FALSE(m.has_value());
            EXPECT_EQ(m.error().number, MimeBridge::ConversionFailed);
            EXPECT_TRUE(m.error().text.startsWith(u"MIME-Konvertierung fehlgeschlagen"_s));
            continue;
        }
        ASSERT_OK(m);
        if (!c.text.isNull()) {
            EXPECT_EQ(m->text.trimmed(), c.text);
        }
        if (!c.subject.isNull()) {
            EXPECT_EQ(m->subject, c.subject);
        }
        // Whatever was read can be written again and read back.
        MimeMessage values = *m;
        values.dropSource();
        EXPECT_TRUE(MimeBridge::parse(MimeBridge::build(values)).has_value());
    }
}

TEST(MimeBridge, SkippingUnstoredHeadersChangesNoStoredValue)
{
    // The store reads mails in without Reply-To and the other headers: what it keeps, and whether
    // the input is a mail at all, must be as a whole read finds them.
    const MimeMessage sample = sampleMessage();
    const QByteArray built = MimeBridge::build(sample);
    const struct
    {
        const char* name;
        QByteArray eml;
    } cases[] = {
        {"built", built},
        {"multipart", fixture("multipart-umlauts.eml")},
        {"forwarded", fixture("forwarded.eml")},
        {"attachment names", fixture("attachment-names.eml")},
        {"broken boundary", fixture("broken-boundary.eml")},
        {"truncated base64", fixture("truncated-base64.eml")},
        {"damaged header line first", "X-Kap\x01utt: 1\r\nSubject: heil\r\n\r\nText\r\n"},
        {"only damaged headers", "Kaputt\r\nX-Y: z\r\n\r\nText\r\n"},
        {"blank", "\r\n \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = MimeBridge::parse(c.eml, MimeBridge::SourceTracking::None);
        const auto skipped =
            MimeBridge::parse(c.eml, MimeBridge::SourceTracking::None, MimeBridge::UnstoredHeaders::Skip);
        ASSERT_EQ(skipped.has_value(), whole.has_value());
        if (!whole) {
            EXPECT_EQ(skipped.error(), whole.error());
            continue;
        }
        EXPECT_TRUE(skipped->replyTo.isEmpty());
        EXPECT_TRUE(skipped->otherHeaders.isEmpty());
        MimeMessage want = *whole;
        want.replyTo.clear();
        want.otherHeaders.clear();
        expectSameValues(*skipped, want);
        EXPECT_EQ(skipped->rawHeaders, whole->rawHeaders);
        EXPECT_EQ(skipped->source, whole->source);
    }
    // The sample does carry both, so the skip above was a real one.
    const auto whole = MimeBridge::parse(built);
    ASSERT_OK(whole);
    EXPECT_EQ(whole->replyTo, sample.replyTo);
    EXPECT_FALSE(whole->otherHeaders.isEmpty());
}

TEST(MimeBridge, Utf8BodiesReadTheSameWhetherWellFormedOrNot)
{
    // Well-formed UTF-8 takes a short way round iconv; the edges of "well-formed" must read as before.
    const struct
    {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"umlauts", "Gr\xC3\xBC\xC3\x9F"
                    "e"},
        {"four bytes", "Hallo \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"byte order mark first", "\xEF\xBB\xBFText"},
        {"noncharacter", "a\xEF\xBF\xBF"
                         "b"},
        {"overlong", "a\xC0\xAF"
                     "b"},
        {"surrogate", "a\xED\xA0\x80"
                      "b"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80"
                           "b"},
        {"cut off at the end", "a\xE2\x82"},
        {"lone continuation byte", "a\x80"
                                   "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MimeBridge::parse("Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + c.body + "\r\n");
        ASSERT_OK(m);
        EXPECT_EQ(m->text, QString::fromUtf8(c.body));
        EXPECT_EQ(m->charset, "utf-8");
    }
}

TEST(MimeBridge, BodyLineEndsBecomeLfAndLoneCrsStay)
{
    // Base64 carries the bytes exactly: only CR LF pairs become LF, a CR of its own is text.
    const struct
    {
        const char* name;
        QByteArray body;
        QString text;
    } cases[] = {
        {"cr lf", "a\r\nb\r\n", u"a\nb\n"_s},
        {"no cr", "a\nb", u"a\nb"_s},
        {"cr before cr lf", "a\r\r\nb", u"a\r\nb"_s},
        {"lone cr", "a\rb\r", u"a\rb\r"_s},
        {"cr lf cr lf", "\r\n\r\n", u"\n\n"_s},
        {"lf cr", "a\n\rb", u"a\n\rb"_s},
        {"umlaut before cr lf", "Gr\xC3\xBC\xC3\x9F\r\n", u"Grüß\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MimeBridge::parse("Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                   "Content-Transfer-Encoding: base64\r\n\r\n"
                                   + c.body.toBase64() + "\r\n");
        ASSERT_OK(m);
        EXPECT_EQ(m->text, c.text);
    }
}

TEST(MimeBridge, BodyLineEndsBecomeLfInEveryCharset)
{
    // Where CR and LF are single bytes of their own the pairs go before decoding; elsewhere (UTF-16)
    // after it: the text is the same either way.
    const struct
    {
        const char* charset;
        QByteArray body;
        QString text;
    } cases[] = {
        {"", "a\r\nb\rc\r\n\r\n", u"a\nb\rc\n\n"_s},
        {"iso-8859-1", "caf\xE9\r\n\r\nx\r", u"café\n\nx\r"_s},
        {"ISO-8859-1", "Gr\xC3\xBC\xC3\x9F\r\r\n", u"Grüß\r\n"_s}, // UTF-8 under a Latin-1 label
        {"windows-1252", "\x80\r\n\x84x\x93", u"€\n„x“"_s},
        {"utf-8", "\xC3\r\n\xBC", u"\uFFFD\n\uFFFD"_s}, // broken UTF-8 stays readable around the line end
        {"utf-16le", QByteArray("a\0\r\0\n\0\r\0b\0", 10), u"a\n\rb"_s},
        {"koi8-r", "\xE1\r\n", u"\u0410\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const QByteArray type = *c.charset ? QByteArray("text/plain; charset=") + c.charset : QByteArray("text/plain");
        auto m = MimeBridge::parse("Subject: x\r\nContent-Type: " + type
                                   + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + c.body.toBase64() + "\r\n");
        ASSERT_OK(m);
        EXPECT_EQ(m->text, c.text);
    }
}

namespace {
/** The attachment's bytes as parse() reads them from a base64 body written as given. */
QByteArray attachmentFrom(const QByteArray& base64Body)
{
    const QByteArray eml = "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                           "Content-Type: text/plain\r\n\r\ntext\r\n--b\r\nContent-Type: application/octet-stream; "
                           "name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                           + base64Body + "\r\n--b--\r\n";
    auto m = MimeBridge::parse(eml);
    if (!m || m->attachments.size() != 1)
        return "(no attachment)";
    return m->attachments[0].data;
}

/** GMime's own decoder over the whole body, as its filter runs it. */
QByteArray gmimeBase64(const QByteArray& body)
{
    QByteArray out(body.size() + 3, Qt::Uninitialized);
    int state = 0;
    guint32 save = 0;
    const size_t n = g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(body.constData()),
                                                        size_t(body.size()),
                                                        reinterpret_cast<unsigned char*>(out.data()), &state, &save);
    out.truncate(qsizetype(n));
    return out;
}
} // namespace

TEST(MimeBridge, Base64BodiesDecodeToTheirBytesInEveryLayout)
{
    QRandomGenerator random(96);
    for (const int length : {0, 1, 2, 3, 4, 5, 57, 58, 59, 100, 1000, 4103, 40000})
        for (const int width : {76, 64, 4, 0})
            for (const char* lineEnd : {"\r\n", "\n"}) {
                SCOPED_TRACE(testing::Message() << length << " bytes, lines of " << width << ", " << lineEnd[0]);
                QByteArray data(length, Qt::Uninitialized);
                for (char& c : data)
                    c = char(random.bounded(256));
                const QByteArray encoded = data.toBase64();
                QByteArray body;
                for (qsizetype i = 0; i<encoded.size(); i += width> 0 ? width : encoded.size())
                    body += encoded.mid(i, width > 0 ? width : -1) + lineEnd;
                EXPECT_EQ(attachmentFrom(body), data);
            }
}

TEST(MimeBridge, Base64BodiesOutOfTheCommonFormReadAsGMimeReadsThem)
{
    // Blanks, stray characters, missing or early padding, data behind the end: GMime's reading holds.
    const char* bodies[] = {
        "QUJD\r\n RE\r\n",
        "QUJDRA",
        "QUJDRA=",
        "QUI=QUI=",
        "QQ==\r\n=\r\n",
        "QUJ*DRA==",
        "Q===",
        "QQ==QQ==",
        "=QQ==",
        "QUJD\tRA==",
        "QU\r\nJD\r\nRA==\r\n",
        "\r\n\r\nQUJDRA==",
        "QUJDRA==\r\nQQ==",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(attachmentFrom(body), gmimeBase64(body));
    }
}

TEST(MimeBridge, BrokenStructureKeepsWhatIsThere)
{
    auto broken = MimeBridge::parse(fixture("broken-boundary.eml"));
    ASSERT_TRUE(broken.has_value());
    EXPECT_TRUE(broken->text.contains(u"Erster Teil"_s));

    auto truncated = MimeBridge::parse(fixture("truncated-base64.eml"));
    ASSERT_TRUE(truncated.has_value());
    ASSERT_EQ(truncated->attachments.size(), 1);
    EXPECT_EQ(truncated->attachments[0].fileName, u"daten.bin"_s);
    // The 33 whole bytes of the cut-off stream survive.
    const QByteArray data = truncated->attachments[0].data;
    ASSERT_GE(data.size(), 33);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(data[i], char(i));
}

TEST(MimeBridge, EmlFiles)
{
    QTemporaryDir dir;
    MimeMessage m;
    m.subject = u"Datei"_s;
    m.text = u"Inhalt"_s;

    auto first = MimeBridge::writeEmlFile(m, dir.path(), u"dvmime-17"_s);
    auto second = MimeBridge::writeEmlFile(m, dir.path(), u"dvmime-17"_s);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, dir.filePath(u"dvmime-17-1.eml"_s));
    EXPECT_EQ(*second, dir.filePath(u"dvmime-17-2.eml"_s));

    auto read = MimeBridge::readEmlFile(*second);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->subject, u"Datei"_s);

    // A stem with path parts cannot leave the folder.
    auto escaped = MimeBridge::writeEmlFile(m, dir.path(), u"../weg"_s);
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(QFileInfo(*escaped).absolutePath(), QDir(dir.path()).absolutePath());

    const QString missing = dir.filePath(u"fehlt.eml"_s);
    auto notThere = MimeBridge::readEmlFile(missing);
    ASSERT_FALSE(notThere.has_value());
    EXPECT_EQ(notThere.error(), (DvError{1022, u"MIME-Konvertierung fehlgeschlagen: "_s + missing}));

    EXPECT_FALSE(MimeBridge::readEmlFile(dir.path()).has_value());

    QFile empty(dir.filePath(u"leer.eml"_s));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    auto emptyRead = MimeBridge::readEmlFile(empty.fileName());
    ASSERT_FALSE(emptyRead.has_value());
    EXPECT_TRUE(emptyRead.error().text.endsWith(empty.fileName()));

    // A folder that cannot exist fails instead of pretending.
    QFile blocker(dir.filePath(u"datei"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto refused = MimeBridge::writeEmlFile(m, blocker.fileName() + u"/unter"_s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().number, 1022);
}

TEST(MimeBridge, MutatedMailsNeverBreakTheBridge)
{
    const QList<QByteArray> seeds = {fixture("multipart-umlauts.eml"), fixture("forwarded.eml"),
                                     fixture("attachment-names.eml"), fixture("truncated-base64.eml")};
    const QList<QByteArray> tokens = {"\r\n",       "--",
                                      "=?",         "?=",
                                      "*=",         "'",
                                      "\"",         ";",
                                      ":",          QByteArray(1, '\0'),
                                      "\xFF",       "boundary=",
                                      "multipart/", "message/rfc822\r\n\r\n",
                                      "%",          "\t"};
    QRandomGenerator random(4711);
    for (int round = 0; round < 1500; ++round) {
        QByteArray eml = seeds[random.bounded(int(seeds.size()))];
        for (int edit = random.bounded(1, 8); edit > 0 && !eml.isEmpty(); --edit) {
            const int pos = random.bounded(int(eml.size()));
            switch (random.bounded(4)) {
            case 0: eml[pos] = char(random.bounded(256)); break;
            case 1: eml.remove(pos, random.bounded(40)); break;
            case 2: eml.insert(pos, tokens[random.bounded(int(tokens.size()))]); break;
            default: eml.truncate(pos); break;
            }
        }
        auto m = MimeBridge::parse(eml);
        if (!m) {
            ASSERT_EQ(m.error().number, MimeBridge::ConversionFailed) << round;
            continue;
        }
        MimeMessage values = *m;
        values.dropSource();
        ASSERT_TRUE(MimeBridge::parse(MimeBridge::build(values)).has_value()) << round;
    }
}

TEST(MimeBridge, MalformedPartsKeepWhatCanBeKept)
{
    // An address without angle brackets behind a name still is the sender's address.
    auto noBrackets = MimeBridge::parse("From: no-brackets user@host\r\nSubject: x\r\n\r\nText\r\n");
    ASSERT_TRUE(noBrackets.has_value());
    EXPECT_EQ(noBrackets->from.address, u"user@host"_s);

    // A forwarded mail is stored as its own bytes, line ends included.
    const QByteArray inner = "From: a@b.invalid\nSubject: innen\n\nZeile 1\nZeile 2\n";
    const QByteArray outerLf = "From: c@d.invalid\nSubject: aussen\nMIME-Version: 1.0\n"
                               "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\n"
                               "Text\n--B\nContent-Type: message/rfc822\n\n"
                               + inner + "--B--\n";
    auto fwd = MimeBridge::parse(outerLf);
    ASSERT_TRUE(fwd.has_value());
    ASSERT_EQ(fwd->attachments.size(), 1);
    EXPECT_EQ(fwd->attachments[0].data, inner.chopped(1));

    // A last part without its closing boundary gains nothing.
    auto open = MimeBridge::parse("Subject: offen\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                                  "--B\r\nContent-Type: text/plain\r\n\r\nText\r\n--B\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\nabc\r\n");
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->attachments.size(), 1);
    EXPECT_EQ(open->attachments[0].data, QByteArray("abc"));

    // A long subject keeps its trailing space through a write and a read.
    MimeMessage m;
    m.subject = QString(120, u'w').replace(u"wwwww"_s, u"Wort "_s);
    ASSERT_TRUE(m.subject.endsWith(u' '));
    m.text = u"x"_s;
    auto back = MimeBridge::parse(MimeBridge::build(m));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->subject, m.subject);
}
