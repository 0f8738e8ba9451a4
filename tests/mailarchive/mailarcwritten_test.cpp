#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcsearch.h"
#include "mailarchive/mailarcsearchindex.h"
#include "mailarchive/mailarcwritten.h"
#include "platform/fs/folderanchors.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "folder_swap.h"
#include "mailarcfixture.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

/** A root folder with sub-archive folders A and B, written by one run that keeps what it writes. */
class MailArcWrittenRun : public MailArcFixture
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

    qint64 mail(const QString& subject, const QString& id, const QString& replyTo, int minute, const QString& text,
                const QString& html = {})
    {
        MailSpec m;
        m.subject = subject;
        m.text = text;
        m.html = html;
        m.smtp = "Message-ID: <" + id + ">\r\n";
        if (!replyTo.isEmpty())
            m.smtp += "In-Reply-To: <" + replyTo + ">\r\nReferences: <" + replyTo + ">\r\n";
        m.date = QDateTime(QDate(2024, 3, 1), QTime(9, 0)).addSecs(minute * 60);
        return addMail(m);
    }

    /** One run: the keys into each sub folder, what it wrote kept for the index run. */
    std::shared_ptr<MailArcWritten> exportRun(const QList<std::pair<QString, QList<qint64>>>& into)
    {
        MailArcWriter w(options, ctx.op, ctx.session.DvSession);
        auto written = w.keepWritten();
        w.seams().now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
        for (const auto& [sub, keys] : into) {
            w.setTarget(source, dest + '/' + sub);
            w.ResetMailArcTemplateFlags();
            for (qint64 k : keys)
                w.WriteMailArcEntry(k, 0);
        }
        EXPECT_OK(w.finish());
        return written;
    }

    void index(std::shared_ptr<MailArcWritten> written)
    {
        MailArcIndexSettings s = settings;
        s.written = std::move(written);
        MailArcIndexWriter(s, ctx.op).UpdateMailArcIndex(dest, true, false, true);
    }

    /** Every file below dest by its relative path, with its bytes. */
    QMap<QString, QByteArray> tree() const
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(dest, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            out.insert(p.mid(dest.size() + 1), readBytes(p));
        }
        return out;
    }

    QString pageOf(const QString& sub, const QString& subject) const
    {
        QDirIterator it(dest + '/' + sub, {"*.add"}, QDir::Files);
        while (it.hasNext()) {
            const QString page = it.next().chopped(4) + ".htm";
            if (ReadMailArcEntryHeader(page)[0].toString() == subject)
                return page;
        }
        return {};
    }

    /** The subjects of the mails the search index on disk finds for a query. */
    QStringList found(const QString& query) const
    {
        auto rows = SearchIndexBuilder::readScript(readBytes(dest + "/suchindex.js"));
        EXPECT_TRUE(rows.has_value());
        QStringList out;
        for (const SearchMail& m : rows.value_or(QHash<QString, SearchMail>()))
            for (const QString& w : m.words)
                if (w.startsWith(query)) {
                    out << m.subject;
                    break;
                }
        out.sort();
        return out;
    }

    MailArcIndexSettings settings;
};

TEST_F(MailArcWrittenRun, TheIndexRunTakingWhatTheRunWroteMakesWhatReadingEveryFileMakes)
{
    const qint64 a = mail("Plan", "a@x", "", 0, "Kupfer und Zink");
    const qint64 b = mail("Re: Plan", "b@x", "a@x", 10, "Grüße von Jürgen Müller");
    const qint64 c = mail("Lieferung", "c@x", "a@x", 20, "alt", "<p>Lieferung <b>Kupferrohre</b> &amp; Flansche</p>");
    const qint64 d = mail("AW: Plan", "d@x", "a@x", 30, "Messing € ✓");
    auto written = exportRun({{"A", {c, a, b}}, {"B", {d}}});
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();
    EXPECT_EQ(written->size(), 4);
    // The words of each text were made with its bytes, and are of the bytes written: the index takes them.
    for (const auto& [sub, subject] : {std::pair{"A", "Plan"}, {"A", "Lieferung"}, {"B", "AW: Plan"}}) {
        SCOPED_TRACE(subject);
        const QFileInfo page(pageOf(sub, subject));
        const auto kept = written->find(FolderAnchors::Frame(page.path()), page.fileName());
        ASSERT_TRUE(kept && kept->textWords);
        if (kept->textWords->from == WrittenTextWords::From::Body)
            EXPECT_EQ(kept->textWords->bytes, kept->body);
        else
            EXPECT_EQ(EntryPageTextBytes(kept->page), kept->textWords->bytes);
        EXPECT_EQ(subject == QString("Lieferung"), kept->textWords->from == WrittenTextWords::From::Body);
    }
    index(written);
    const auto taken = tree();
    ASSERT_TRUE(taken.contains("suchindex.js"));
    ASSERT_TRUE(taken.contains("A/index4.html"));

    // The same tree indexed again from its files alone, the search index read anew from every page.
    ASSERT_TRUE(QFile::remove(dest + "/suchindex.js"));
    index(nullptr);
    const auto read = tree();
    ASSERT_EQ(read.keys(), taken.keys());
    for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(taken.value(it.key()).toStdString(), it->toStdString());
    }
    EXPECT_EQ(found("kupfer"), (QStringList{"Lieferung", "Plan"}));
    EXPECT_EQ(found("mueller"), QStringList{"Re: Plan"});
}

TEST_F(MailArcWrittenRun, WhatTheRunWroteIsNotReadAgainButAPageReplacedSinceIs)
{
    const qint64 a = mail("Angebot", "a@x", "", 0, "Kupfer");
    const qint64 b = mail("Bestellung", "b@x", "", 10, "Kupfer");
    auto written = exportRun({{"A", {a, b}}});
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();
    const QString pa = pageOf("A", "Angebot"), pb = pageOf("A", "Bestellung");
    ASSERT_FALSE(pa.isEmpty());
    ASSERT_FALSE(pb.isEmpty());

    // Changed on the disk behind the run's back: a's descriptor (its page as written), b's page (another size).
    const QString da = EntryDescriptorPath(pa);
    QByteArray descriptor = readBytes(da);
    ASSERT_TRUE(descriptor.contains("Subject=Angebot"));
    writeBytes(da, descriptor.replace("Subject=Angebot", "Subject=Ausrede"));
    QByteArray page = readBytes(pb);
    ASSERT_TRUE(page.contains("Kupfer"));
    const QDateTime stamp = QFileInfo(pb).lastModified();
    writeBytes(pb, page.replace("Kupfer", "Kupfer Zinnober"));
    QFile f(pb);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(stamp, QFileDevice::FileModificationTime));
    f.close();

    index(written);
    const QString dateIndex = text("A/index.html");
    EXPECT_TRUE(dateIndex.contains(">Angebot</a>")) << "a's descriptor was taken as written, not read";
    EXPECT_FALSE(dateIndex.contains("Ausrede"));
    EXPECT_EQ(found("angebot"), QStringList{"Angebot"});
    EXPECT_EQ(found("zinnober"), QStringList{"Bestellung"}) << "b's page, replaced since, was read";
    EXPECT_TRUE(readBytes(pb).contains("Kupfer Zinnober")) << "and its way on filled into what it holds now";

    // Read from the disk, as any later run reads it, a's descriptor says what it says now.
    ASSERT_TRUE(QFile::remove(dest + "/suchindex.js"));
    index(nullptr);
    EXPECT_TRUE(text("A/index.html").contains(">Ausrede</a>"));
}

// The two folders exchanged between the run and its index run, their pages alike in name, size and
// time: each folder is taken for what the run wrote into it, not for what it wrote under its name.
TEST_F(MailArcWrittenRun, FoldersExchangedSinceAreTakenForWhatTheyHold)
{
    const qint64 a = mail("Plan", "a@x", "", 0, "Kupfer");
    const qint64 b = mail("Plan", "b@x", "", 0, "Zinkes");
    auto written = exportRun({{"A", {a}}, {"B", {b}}});
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();
    const QFileInfo pa(pageOf("A", "Plan")), pb(pageOf("B", "Plan"));
    ASSERT_EQ(pa.fileName(), pb.fileName());
    ASSERT_EQ(pa.size(), pb.size());
    ASSERT_EQ(pa.lastModified(), pb.lastModified());
    ASSERT_TRUE(exchangeFolders(dest + "/A", dest + "/B"));

    index(written);
    const auto rows = SearchIndexBuilder::readScript(readBytes(dest + "/suchindex.js"));
    ASSERT_TRUE(rows.has_value());
    QMap<QString, QStringList> words;
    for (const SearchMail& m : *rows)
        words[m.folder] << m.words;
    EXPECT_TRUE(words["A/"].contains("zinkes")) << words["A/"].join(' ').toStdString();
    EXPECT_FALSE(words["A/"].contains("kupfer"));
    EXPECT_TRUE(words["B/"].contains("kupfer")) << words["B/"].join(' ').toStdString();
    EXPECT_TRUE(readBytes(dest + "/A/" + pa.fileName()).contains("Zinkes"));
}

} // namespace
