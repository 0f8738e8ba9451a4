// The held-out check of an export: realistic threaded mails imported, exported with every index and
// read back by html5lib (every link leads to a file, every entry page has its way on), threaded as
// MHonArc threads the same mails. 1,000 mails by default; MOX_HELDOUT_MAILS=5000 for the full run.
#include "common/mailarcdescriptors.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvmime.h"
#include "mailarchive/mailarcindex.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "../../bench/benchmails.h"
#include "mailarcfixture.h"
#include "python_reader.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

class MailArcHeldOut : public MailArcFixture
{
protected:
    /** The mail files received into an archive "Liste" and exported with every index into dest/Liste. */
    void receiveAndExport(const QStringList& paths)
    {
        DvArchive list;
        ASSERT_NO_FATAL_FAILURE(receiveInto(u"Liste"_s, paths, list));
        writeBytes(dest + "/MoxDeskRootArc.qvr", MailArcDescriptorText(1, {"Liste", "common", "common", "", ""}));
        QDir().mkpath(dest + "/Liste");
        writeBytes(dest + "/Liste/MoxDeskSubArc.qvr", MailArcDescriptorText(2, {"Liste", "common/Liste", "L", "", ""}));
        MailArcWriter w(options, ctx.op, ctx.session.DvSession);
        w.setTarget(list, dest + "/Liste");
        w.ResetMailArcTemplateFlags();
        auto items = list.Items();
        ASSERT_OK(items);
        for (quint32 k : items->numbers())
            w.WriteMailArcEntry(k, 0);
        ASSERT_OK(w.finish());
        MailArcIndexSettings settings;
        settings.designPath = options.DesignPath;
        MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(dest, true, false, true);
    }
};

/** The mails as one mbox file, as MHonArc reads a list's archive. */
void writeMbox(const QString& path, const QList<benchmails::ThreadedMail>& mails)
{
    QByteArray out;
    for (const auto& m : mails) {
        QByteArray b = m.bytes;
        b.replace("\r\n", "\n").replace("\nFrom ", "\n>From ");
        out += "From list@example.invalid Fri Mar  1 08:00:00 2024\n" + b + (b.endsWith('\n') ? "\n" : "\n\n");
    }
    writeBytes(path, out);
}

TEST_F(MailArcHeldOut, RealisticThreadsExportReadBackAndThreadAsMHonArcDoes)
{
    const QString python = pythonWith(u"html5lib"_s);
    if (python.isEmpty())
        GTEST_SKIP() << "python3-html5lib is not installed";
    const int n = qEnvironmentVariableIntValue("MOX_HELDOUT_MAILS") > 0
                      ? qEnvironmentVariableIntValue("MOX_HELDOUT_MAILS")
                      : 1000;
    if (qEnvironmentVariableIsSet("MOX_HELDOUT_KEEP")) { // to look at the export afterwards
        m_out.setAutoRemove(false);
        std::fprintf(stderr, "export kept in %s\n", qPrintable(dest));
    }
    const QString mailsDir = m_out.path() + u"/mails"_s;
    const auto mails = benchmails::writeThreadedMailFiles(mailsDir, n, 87);

    QElapsedTimer clock;
    clock.start();
    // Received as the server receives them: every header field kept.
    QStringList paths;
    for (qsizetype i = 0; i < mails.size(); ++i)
        paths << mailsDir + u"/%1.eml"_s.arg(i, 5, 10, QLatin1Char('0'));
    DvArchive list;
    ASSERT_NO_FATAL_FAILURE(receiveInto(u"Liste"_s, paths, list));
    const qint64 imported = clock.restart();

    writeBytes(dest + "/MoxDeskRootArc.qvr", MailArcDescriptorText(1, {"Liste", "common", "common", "", ""}));
    QDir().mkpath(dest + "/Liste");
    writeBytes(dest + "/Liste/MoxDeskSubArc.qvr", MailArcDescriptorText(2, {"Liste", "common/Liste", "L", "", ""}));
    ctx.op = {};
    {
        MailArcWriter w(options, ctx.op, ctx.session.DvSession);
        w.setTarget(list, dest + "/Liste");
        w.ResetMailArcTemplateFlags();
        auto items = list.Items();
        ASSERT_OK(items);
        for (quint32 k : items->numbers())
            w.WriteMailArcEntry(k, 0);
        ASSERT_OK(w.finish());
    }
    const qint64 written = clock.restart();
    MailArcIndexSettings settings;
    settings.designPath = options.DesignPath;
    MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(dest, true, false, true);
    const qint64 exported = clock.restart();
    ASSERT_EQ(ctx.op.OpMailCount, mails.size())
        << (log.entries.isEmpty() ? QString()
                                  : QString(log.entries.first().subject + u" "_s + log.entries.first().text))
               .toStdString();
    EXPECT_EQ(log.count(), 0);

    QStringList args{QStringLiteral(MOX_TEST_FIXTURES "/mailarchive/heldout_check.py"), dest};
    const QString mhonarc = QStandardPaths::findExecutable(u"mhonarc"_s);
    if (!mhonarc.isEmpty()) {
        const QString mbox = m_out.path() + u"/liste.mbox"_s;
        const QString out = m_out.path() + u"/mhonarc"_s;
        writeMbox(mbox, mails);
        QDir().mkpath(out);
        QProcess p;
        p.start(mhonarc, {u"-outdir"_s, out, u"-quiet"_s, mbox});
        ASSERT_TRUE(p.waitForFinished(600000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        args << out;
    }
    QProcess reader;
    reader.start(python, args);
    ASSERT_TRUE(reader.waitForFinished(900000));
    const QByteArray json = reader.readAllStandardOutput();
    const QJsonObject r = QJsonDocument::fromJson(json).object();
    ASSERT_FALSE(r.isEmpty()) << reader.readAllStandardError().toStdString();
    const qint64 read = clock.elapsed();
    std::fprintf(stderr, "%d mails: import %.1f s, export %.1f s, indexes %.1f s, read back %.1f s\n", n,
                 imported / 1e3, written / 1e3, exported / 1e3, read / 1e3);

    EXPECT_EQ(r["entries"].toInt(), mails.size());
    EXPECT_GT(r["pages"].toInt(), mails.size());
    EXPECT_EQ(r["parse_errors"].toInt(), 0) << QJsonDocument(r["error_samples"].toArray()).toJson().toStdString();
    EXPECT_EQ(r["broken"].toInt(), 0) << QJsonDocument(r["broken_samples"].toArray()).toJson().toStdString();
    EXPECT_EQ(r["no_way_on"].toArray().size(), 0) << QJsonDocument(r["no_way_on"].toArray()).toJson().toStdString();

    // Our threads as the headers give them: each mail with an id under its nearest delivered ancestor.
    const QJsonObject ours = r["ours"].toObject();
    int withId = 0, byHeaders = 0;
    for (const auto& m : mails) {
        if (m.messageId.isEmpty() || m.duplicate)
            continue;
        ++withId;
        const QString id = QString::fromLatin1(m.messageId);
        ASSERT_TRUE(ours.contains(id)) << id.toStdString();
        if (m.subjectOnly)
            continue;
        ++byHeaders;
        EXPECT_EQ(ours[id].toString(), QString::fromLatin1(m.parentId)) << id.toStdString();
    }
    EXPECT_GT(byHeaders, withId / 2);

    if (mhonarc.isEmpty()) {
        std::fprintf(stderr, "mhonarc is not installed: threads not compared with it\n");
        return;
    }
    // MHonArc's parents: by the references on its message pages, and for a reply known only by its
    // subject, by its place in its thread index; MHonArc knows only the English reply prefix there.
    const QJsonObject theirs = r["mhonarc"].toObject();
    const QJsonObject theirIndex = r["mhonarc_index"].toObject();
    // The reply prefixes MHonArc strips by default; "AW:" and "WG:" are plain subject text to it. It
    // compares subjects as written, MIME words undecoded (a "Re:" inside one is not seen), so it is
    // asked to agree only where a subject is written plain.
    static const QRegularExpression theirReply(u"^\\s*(re|sv|fwd|fw)[\\[\\]\\d]*[:>-]+\\s*"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    QStringList differ, differBySubject;
    int bySubject = 0;
    for (const auto& m : mails) {
        if (m.messageId.isEmpty() || m.duplicate)
            continue;
        const QString id = QString::fromLatin1(m.messageId);
        if (!m.subjectOnly) {
            if (!theirs.contains(id) || ours[id].toString() != theirs[id].toString())
                differ << id + u": "_s + ours[id].toString() + u" / mhonarc "_s + theirs[id].toString();
            continue;
        }
        if (benchmails::headerWord(m.subject, 0).startsWith("=?") || !theirReply.match(m.subject).hasMatch())
            continue;
        ++bySubject;
        // A parent without a Message-ID is named by neither (MHonArc makes one up).
        QString their = theirIndex[id].toString();
        if (their.endsWith(u"@NO-ID-FOUND.mhonarc.org"_s))
            their.clear();
        if (ours[id].toString() != their)
            differBySubject << id + u": "_s + ours[id].toString() + u" / mhonarc "_s + their;
    }
    std::fprintf(stderr, "threads: %d mails by their ids as MHonArc, %d of %d replies by subject alike\n",
                 int(ours.size() - differ.size()), int(bySubject - differBySubject.size()), bySubject);
    EXPECT_TRUE(differ.isEmpty()) << differ.size() << " of " << ours.size() << " differ, e.g.\n"
                                  << differ.mid(0, 10).join(u'\n').toStdString();
    EXPECT_GT(bySubject, 0);
    EXPECT_TRUE(differBySubject.isEmpty()) << differBySubject.size() << " of " << bySubject << " differ, e.g.\n"
                                           << differBySubject.mid(0, 10).join(u'\n').toStdString();
}

/** The threads of a report ("ours_thread" or "mhonarc_thread": each mail to its thread's first), as sorted groups. */
QStringList threadGroups(const QJsonObject& threads)
{
    QMap<QString, QStringList> groups;
    for (auto it = threads.begin(); it != threads.end(); ++it)
        groups[it.value().toString()] << it.key();
    QStringList out;
    for (QStringList& g : groups) {
        g.sort();
        out << g.join(u' ');
    }
    out.sort();
    return out;
}

TEST_F(MailArcHeldOut, RepliesToMissingMailsThreadAsMHonArcDoes)
{
    const QString python = pythonWith(u"html5lib"_s);
    if (python.isEmpty())
        GTEST_SKIP() << "python3-html5lib is not installed";
    const QString mhonarc = QStandardPaths::findExecutable(u"mhonarc"_s);
    if (mhonarc.isEmpty())
        GTEST_SKIP() << "mhonarc is not installed";
    struct Mail
    {
        const char* id;
        const char* subject;
        const char* inReplyTo;
        const char* references;
        int hour;
    };
    // angebot@ and lieferung@ are answered twice, preis@ and termin@ once each; none is here.
    const Mail mails[] = {
        {"a1", "Re: Angebot", "angebot", "angebot", 8},
        {"p1", "Re: Preis", "preis", "", 9},
        {"t1", "Re: Termin", "termin", "termin", 10},
        {"a2", "Re: Angebot", "angebot", "angebot", 11},
        {"a3", "Re: Angebot", "", "", 12}, // known by its subject alone
        {"l1", "Re: Lieferung", "lieferung", "lieferung", 13},
        {"l2", "Re: Lieferung", "l1", "lieferung l1", 14}, // the reply's reply
        {"l3", "Re: Lieferung", "", "lieferung", 15},
    };
    QList<benchmails::ThreadedMail> box;
    QStringList paths;
    for (const Mail& m : mails) {
        QByteArray head = "From: \"Erika Muster\" <erika@example.invalid>\r\nTo: liste@example.invalid\r\nSubject: "
                          + QByteArray(m.subject) + "\r\nDate: "
                          + QDateTime(QDate(2024, 3, 1), QTime(m.hour, 0), Qt::UTC).toString(Qt::RFC2822Date).toLatin1()
                          + "\r\nMessage-ID: <" + m.id + "@x>\r\n";
        if (*m.inReplyTo)
            head += "In-Reply-To: <" + QByteArray(m.inReplyTo) + "@x>\r\n";
        if (*m.references) {
            head += "References:";
            for (const QByteArray& r : QByteArray(m.references).split(' '))
                head += " <" + r + "@x>";
            head += "\r\n";
        }
        benchmails::ThreadedMail t;
        t.bytes = head + "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nText\r\n";
        box << t;
        paths << inFile(QString::fromLatin1(m.id) + u".eml"_s, t.bytes);
    }
    receiveAndExport(paths);
    ASSERT_EQ(ctx.op.OpMailCount, std::size(mails));

    const QString mbox = m_out.path() + u"/liste.mbox"_s;
    const QString out = m_out.path() + u"/mhonarc"_s;
    writeMbox(mbox, box);
    QDir().mkpath(out);
    QProcess p;
    p.start(mhonarc, {u"-outdir"_s, out, u"-quiet"_s, mbox});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    QProcess reader;
    reader.start(python, {QStringLiteral(MOX_TEST_FIXTURES "/mailarchive/heldout_check.py"), dest, out});
    ASSERT_TRUE(reader.waitForFinished(120000));
    const QJsonObject r = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    ASSERT_FALSE(r.isEmpty()) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(r["parse_errors"].toInt(), 0);
    EXPECT_EQ(r["broken"].toInt(), 0) << QJsonDocument(r["broken_samples"].toArray()).toJson().toStdString();

    // The same threads as MHonArc's: the replies to one missing mail in one, to different ones apart.
    const QStringList ours = threadGroups(r["ours_thread"].toObject());
    EXPECT_EQ(ours, threadGroups(r["mhonarc_thread"].toObject()));
    EXPECT_EQ(ours, QStringList({u"a1@x a2@x a3@x"_s, u"l1@x l2@x l3@x"_s, u"p1@x"_s, u"t1@x"_s}));
    // The same parent wherever ours is a mail: MHonArc shows no placeholder, it joins them by subject.
    const QJsonObject parents = r["ours"].toObject(), theirs = r["mhonarc_index"].toObject();
    for (auto it = parents.begin(); it != parents.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        if (!it.value().toString().isEmpty()) {
            EXPECT_EQ(it.value().toString(), theirs[it.key()].toString());
        }
    }
    EXPECT_EQ(parents["l2@x"].toString(), u"l1@x"_s);
    EXPECT_EQ(parents["a2@x"].toString(), QString()); // below the placeholder
    EXPECT_EQ(r["placeholders"].toInt(), 2);

    // Next and previous in the thread lead through each thread's mails, past the placeholder.
    const QJsonObject way = r["thread_way"].toObject();
    QStringList walked;
    for (auto it = way.begin(); it != way.end(); ++it) {
        if (!it.value().toArray()[0].toString().isEmpty())
            continue; // not the first of its thread
        QStringList thread;
        for (QString at = it.key(); !at.isEmpty() && thread.size() <= way.size();
             at = way[at].toArray()[1].toString()) {
            if (!thread.isEmpty()) {
                EXPECT_EQ(way[at].toArray()[0].toString(), thread.last()) << at.toStdString();
            }
            thread << at;
        }
        thread.sort();
        walked << thread.join(u' ');
    }
    walked.sort();
    EXPECT_EQ(walked, ours);
}

} // namespace
