#include "common/rights.h"
#include "dvhost/entrynames.h"
#include "mailarchive/mailarcexport.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <sched.h>

#include "mailarcfixture.h"

using namespace Qt::StringLiterals;

namespace {

QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

/** Whether a thread of this process reads entries ahead (the reader names itself). */
bool readerRuns()
{
    QDirIterator it(u"/proc/self/task"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile comm(it.next() + u"/comm"_s);
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "moxreadahead")
            return true;
    }
    return false;
}

/** The calling thread on one core for its lifetime: nothing is read ahead of it, everything in turn. */
class OneCore
{
public:
    OneCore()
    {
        CPU_ZERO(&m_was);
        m_ok = ::sched_getaffinity(0, sizeof m_was, &m_was) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &m_was)) {
                CPU_SET(c, &one);
                break;
            }
        m_ok = m_ok && ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (m_ok)
            (void)::sched_setaffinity(0, sizeof m_was, &m_was);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    bool ok() const { return m_ok; }

private:
    cpu_set_t m_was;
    bool m_ok = false;
};

/** The tree export of "Export" (its own entries forwards, a sub-archive's backwards) into a folder of its own. */
struct MailArcReadAhead : MailArcFixture
{
    void SetUp() override
    {
        MailArcFixture::SetUp();
        ctx.session.UserRights = DvUserRight::Admin | DvUserRight::CopyMoveArchives;
        ctx.settings.DvItemFilter = 0x301FB;
        ctx.settings.DesignPath = options.DesignPath;
        ctx.session.LeftArchive = archive(common());
        ctx.settings.ArchiveDesign = "Standard";
        ctx.options.mailArchive.templates.MailFormTemplate = options.MailFormTemplate;
        seams.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
        options.AdminWarnings = true; // a broken entry is a line of the log
    }
    void run(const QString& to)
    {
        QDir().mkpath(to);
        ctx.session.FileViewPath = to;
        MailArcWriter w(options, ctx.op, ctx.session.DvSession);
        w.seams() = seams;
        MailArcTreeExport(ctx, w).ExportArchiveToMailArc(idOf(source), 0, false);
        (void)w.finish();
    }
    /** Every file below root, relative, with its bytes; an EML's id and boundaries, new with each export, masked. */
    static QMap<QString, QByteArray> filesBelow(const QString& root)
    {
        static const QRegularExpression madeAnew(u"Message-Id: <[^>]*>|=-[A-Za-z0-9+/]{20}"_s);
        QMap<QString, QByteArray> out;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            QByteArray bytes = readBytes(p);
            if (p.endsWith(u".eml"_s))
                bytes = QString::fromLatin1(bytes).replace(madeAnew, u"…"_s).toUtf8();
            out.insert(p.mid(root.size()), bytes);
        }
        return out;
    }
    /** The log so far, its folder named as "<ziel>", and cleared. */
    QStringList takeLog(const QString& to)
    {
        QStringList out;
        for (const auto& e : log.entries)
            out << QString(e.subject + u": "_s + e.text).replace(to, u"<ziel>"_s);
        log.entries.clear();
        return out;
    }
    QString dataFile(const DvArchive& a, qint64 number) const
    {
        return idOf(a) + u'/' + DvInternal::entryBase(quint32(number)) + u".001"_s;
    }
    MailArcSeams seams;
};

// What is read ahead of the export makes the very pages, files and log lines that each entry read in
// its turn makes, forwards and backwards, a broken entry in the middle reported in its place, entries
// of other kinds between the mails.
TEST_F(MailArcReadAhead, PagesAndLogLinesAreThoseOfEntriesReadInTurn)
{
    auto list = source.CreateSubArchive(u"Liste"_s);
    ASSERT_OK(list);
    QList<std::pair<DvArchive, qint64>> broken;
    for (DvArchive a : {source, *list}) {
        const DvArchive keep = source;
        source = a;
        for (int i = 0; i < 7; ++i) {
            MailSpec m;
            m.subject = u"Angebot %1 aus %2"_s.arg(i).arg(a.DisplayName().value_or(QString()));
            m.date = m.date.addSecs(3600 * i);
            if (i == 2)
                m.attachments = {{u"preise.txt"_s, QByteArrayLiteral("Preise")}};
            const qint64 n = addMail(m);
            if (i == 3)
                broken.append({a, n});
            if (i == 4) {
                // Entries of other kinds between the mails: what was read ahead for them is passed over.
                addFax(u"Fax aus %1"_s.arg(a.DisplayName().value_or(QString())));
                addCard(u"Karte aus %1"_s.arg(a.DisplayName().value_or(QString())));
            }
        }
        source = keep;
    }
    for (const auto& [a, n] : broken)
        writeBytes(dataFile(a, n), QByteArrayLiteral("DVEF kaputt"));
    // Settled: what was read ahead is taken only for files older than their stamps' tick.
    QThread::msleep(60);

    const QString ahead = m_out.path() + u"/voraus"_s;
    const QString inTurn = m_out.path() + u"/nacheinander"_s;
    run(ahead);
    const QStringList aheadLog = takeLog(ahead);
    const QString aheadError = std::exchange(ctx.op.LogErrText, QString());
    {
        const OneCore one;
        ASSERT_TRUE(one.ok());
        run(inTurn);
    }
    const QStringList inTurnLog = takeLog(inTurn);

    EXPECT_EQ(aheadLog, inTurnLog);
    EXPECT_EQ(aheadError, ctx.op.LogErrText);
    EXPECT_TRUE(aheadError.contains(DvInternal::entryBase(quint32(broken.at(1).second)))) << aheadError.toStdString();
    EXPECT_EQ(aheadLog.size(), 2) << aheadLog.join(u'\n').toStdString();
    const auto a = filesBelow(ahead), b = filesBelow(inTurn);
    EXPECT_EQ(a.keys(), b.keys());
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value().toStdString(), b.value(it.key()).toStdString());
    }
    EXPECT_EQ(ctx.op.OpMailCount, 2 * 12);
}

// A cancel ends the reader with the run: nothing of the store is read after the export returns.
TEST_F(MailArcReadAhead, ACancelEndsTheReaderWithTheRun)
{
    // More entries than the reader runs ahead: it is alive, waiting, when the first page is written.
    ASSERT_OK(DemoBuilder::addMails(source, 300));
    QThread::msleep(60);
    std::optional<bool> whileWritten;
    seams.writerThreads = 0;
    seams.entryWritten = [&](const QString&) {
        if (!whileWritten)
            whileWritten = readerRuns();
        ctx.op.CancelRequested = true;
    };
    const QString to = m_out.path() + u"/abgebrochen"_s;
    run(to);
    ASSERT_TRUE(whileWritten.has_value());
    EXPECT_TRUE(*whileWritten) << "the entries were read ahead";
    EXPECT_FALSE(readerRuns());
    EXPECT_LE(ctx.op.OpMailCount, 1);
}

} // namespace
