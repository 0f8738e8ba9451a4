// An export whose index run follows writes each entry page once, its way on filled in as the index
// run would fill it: the same bytes as an export whose index run fills the places afterwards.
#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcnav.h"
#include "platform/fs/faultseam.h"

#include <QMap>
#include <gtest/gtest.h>

#include <mutex>

#include "file_bytes.h"
#include "mailarcfixture.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

class WayOnOnce : public MailArcFixture
{
protected:
    void SetUp() override
    {
        MailArcFixture::SetUp();
        ctx.settings.DesignPath = options.DesignPath;
        auto& t = ctx.options.mailArchive.templates;
        t.MailFormTemplate = u"StdMoxDeskMailForm.htm"_s;
        t.FaxFormTemplate = u"StdMoxDeskFaxForm.htm"_s;
        t.VoiceMailFormTemplate = u"StdMoxDeskVoiceMailForm.htm"_s;
    }

    /** A mail with its ids in its SMTP header, minutes after 9:00; a reply names its parent's id. */
    qint64 mail(const QString& subject, const QString& id, const QString& replyTo, int minute, bool html = false)
    {
        MailSpec m;
        m.subject = subject;
        if (!id.isEmpty())
            m.smtp = "Message-ID: <" + id + ">\r\n";
        if (!replyTo.isEmpty())
            m.smtp += "In-Reply-To: <" + replyTo + ">\r\nReferences: <" + replyTo + ">\r\n";
        if (html)
            m.html = u"<p>Gr&uuml;&szlig;e zu "_s + subject.toHtmlEscaped() + u"</p>"_s;
        m.date = QDateTime(QDate(2024, 3, 1), QTime(9, 0)).addSecs(minute * 60);
        return addMail(m);
    }

    void freshFolder()
    {
        ASSERT_TRUE(QDir(dest).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dest));
        ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest), 2,
                                             {u"Liste"_s, u"Liste"_s, {}, {}, {}}, true));
    }

    /**
     * An export with the program's options (the index run following: fill) and then the index run,
     * as the export command runs them; how often each entry page of the folder was written.
     */
    QMap<QString, int> run(bool fill, bool addOnly, std::optional<int> threads)
    {
        ctx.options.mailArchive.CopyMakeIdx = fill;
        options = MailArcExportOptionsFrom(ctx);
        options.AddrExportFormat = 1;
        options.AddOnly = addOnly;
        QMap<QString, int> writes;
        std::mutex counting;
        FileIo::Faults faults;
        const QString folder = QFileInfo(dest).absoluteFilePath();
        faults.beforeAtomicRename = [&](const QString& path) {
            const QFileInfo f(path);
            if (f.absolutePath() == folder && f.fileName().endsWith(u".htm"_s) && !IsMailArcIndexPage(f.fileName())) {
                const std::lock_guard lock(counting);
                ++writes[f.fileName()];
            }
        };
        const FileIo::FaultScope scope(faults);
        writer().seams().writerThreads = threads;
        exportAll();
        MailArcIndexSettings s = MailArcIndexSettingsFrom(ctx);
        s.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
        MailArcIndexWriter(s, ctx.op).UpdateMailArcIndex(dest, true, false, true);
        return writes;
    }

    /** The folder's pages, entry and index pages, by name. */
    QMap<QString, QByteArray> pages() const
    {
        QMap<QString, QByteArray> out;
        for (const QString& name : QDir(dest).entryList({u"*.htm"_s, u"*.html"_s}, QDir::Files))
            out.insert(name, readBytes(dest + u'/' + name));
        return out;
    }
};

void expectSamePages(const QMap<QString, QByteArray>& filled, const QMap<QString, QByteArray>& reference)
{
    EXPECT_EQ(filled.keys(), reference.keys());
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(filled.value(it.key()).toStdString(), it.value().toStdString());
    }
}

} // namespace

TEST_F(WayOnOnce, EachEntryPageIsWrittenOnceAndAsTheIndexRunFillsIt)
{
    // Threads with replies, a placeholder for a missing mail, mails of one minute, an HTML mail,
    // a subject that names the way on's variables and marks, one a descriptor keeps in its own
    // form, a fax and a voice mail.
    const QList<qint64> first = {
        mail("Plan", "a@x", "", 0),
        mail("Re: Plan", "b@x", "a@x", 10),
        mail("Re: Re: Plan", "c@x", "b@x", 20),
        mail("Frage", "f@x", "", 10, true),
        mail("AW: Lieferung", "l1@x", "fehlt@x", 30),
        mail("AW: Lieferung", "l2@x", "fehlt@x", 31),
        mail("%ARCMOX_THREAD% <!--ARCMOX_NAVLINKS--><!--/ARCMOX_NAVLINKS-->", "", "", 40),
        mail("Re: Frage", "g@x", "f@x", 45),
        mail(u" Привет\r\n&#38; &amp; ✓ Grüße\t "_s, "h@x", "", 50),
        addFax(u"Bestellung"_s, u"Bitte ablegen"_s),
        addVoice(u"Rückruf"_s),
    };
    struct Case
    {
        const char* name;
        int idxSize;
        bool threadIndex;
        std::optional<int> threads;
    };
    const Case cases[] = {
        {"one index page", 0, true, std::nullopt},
        {"on this thread alone", 0, true, 0},
        {"three rows a page", 3, true, std::nullopt},
        {"no thread index", 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.options.mailArchive.IdxSize = c.idxSize;
        ctx.options.mailArchive.templates.IndexByDateTemplate =
            c.threadIndex ? QString() : u"StdMoxDeskIndexForm.htm"_s;
        ctx.options.mailArchive.templates.IndexByThreadTemplate = QString();

        // The reference: the pages written with empty places, filled in by the index run.
        freshFolder();
        (void)run(false, false, c.threads);
        const QString reference = m_out.path() + u"/vorher"_s;
        QDir(reference).removeRecursively();
        ASSERT_TRUE(QDir().rename(dest, reference));
        freshFolder();
        const QMap<QString, int> writes = run(true, false, c.threads);
        const QMap<QString, QByteArray> filled = pages();
        ASSERT_EQ(writes.size(), first.size());
        for (auto it = writes.cbegin(); it != writes.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        QDir(m_out.path() + u"/nachher"_s).removeRecursively();
        ASSERT_TRUE(QDir().rename(dest, m_out.path() + u"/nachher"_s));
        ASSERT_TRUE(QDir().rename(reference, dest));
        expectSamePages(filled, pages());

        // Two new mails: a reply in a thread and a mail between others by date. Only their pages
        // and those whose neighbours changed are written, each once.
        const qint64 reply = mail("Re: Plan", "d@x", "a@x", 12);
        const qint64 between = mail("Zwischendurch", "z@x", "", 35);
        const QMap<QString, int> before = run(false, true, c.threads);
        const QMap<QString, QByteArray> referenceUpdate = pages();
        ASSERT_TRUE(QDir(dest).removeRecursively());
        ASSERT_TRUE(QDir().rename(m_out.path() + u"/nachher"_s, dest));
        const QMap<QString, int> update = run(true, true, c.threads);
        expectSamePages(pages(), referenceUpdate);
        for (auto it = update.cbegin(); it != update.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        // The old pages written again are the same as when the index run fills in every page.
        QStringList oldAgain, oldAgainBefore;
        for (auto it = update.cbegin(); it != update.cend(); ++it)
            if (filled.contains(it.key()))
                oldAgain << it.key();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (filled.contains(it.key()))
                oldAgainBefore << it.key();
        EXPECT_EQ(oldAgain, oldAgainBefore);
        EXPECT_EQ(update.size() - oldAgain.size(), 2);
        EXPECT_FALSE(oldAgain.isEmpty());

        for (qint64 n : {reply, between})
            if (auto it = source.GetItem(n))
                ASSERT_OK(it->Delete());
    }
    EXPECT_EQ(log.count(), 0);
}
