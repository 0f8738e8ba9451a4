// A mail brought in from its file keeps what it says of itself: an export threads it by its ids and
// names its sender as it does the same mail received by the server, and an export read back in and
// exported again is the export it was.
#include "common/mailarcdescriptors.h"
#include "dvhost/dvmime.h"
#include "dvhost/fieldtable.h"
#include "mailarchive/importoptions.h"
#include "mailarchive/mailarcimport.h"
#include "mailarchive/mailarcthreads.h"
#include "panes/paneoptions.h"
#include "platform/mime/messageids.h"
#include "platform/ui/scriptedui.h"

#include <QDirIterator>
#include <QRegularExpression>

#include "mailarcfixture.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

struct Mail
{
    const char* file;
    QByteArray headers; ///< From, Subject and the thread's headers
    int minute;         ///< after 9:00
};

// A small thread: two answers to the first mail, and an answer to the first answer, whose subject
// alone ("Re: Re:") would put it beside that answer instead of below it.
const Mail kThread[] = {
    {"a.eml",
     "From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.invalid>\r\nSubject: Angebot\r\n"
     "Message-ID: <a@example.invalid>\r\n",
     0},
    {"b.eml",
     "From: \"Anna B\xC3\xA4"
     "cker\" <anna@example.invalid>\r\nSubject: Re: Angebot\r\n"
     "Message-ID: <b@example.invalid>\r\nIn-Reply-To: <a@example.invalid>\r\n"
     "References: <a@example.invalid>\r\n",
     10},
    {"c.eml",
     "From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.invalid>\r\nSubject: Re: Re: Angebot\r\n"
     "Message-ID: <c@example.invalid>\r\nIn-Reply-To: <b@example.invalid>\r\n"
     "References: <a@example.invalid>\r\n <b@example.invalid>\r\n",
     20},
    {"d.eml",
     "From: Chef <chef@example.invalid>\r\nSubject: Re: Angebot\r\n"
     "Message-ID: <d@example.invalid>\r\nIn-Reply-To: <a@example.invalid>\r\n"
     "References: <a@example.invalid>\r\n",
     30},
};

/** The mail of m; the last one with an attachment big enough that its source waits in a file. */
QByteArray emlOf(const Mail& m)
{
    const QDateTime at = QDateTime(QDate(2024, 3, 5), QTime(9, 0)).addSecs(m.minute * 60);
    const QByteArray head =
        m.headers + "To: einkauf@example.invalid\r\nDate: " + at.toString(u"ddd, dd MMM yyyy HH:mm:ss"_s).toLatin1()
        + " +0100\r\nMIME-Version: 1.0\r\n";
    const QByteArray text = "Text von " + QByteArray(m.file) + "\r\n";
    if (m.minute < 30)
        return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
    QByteArray data(1200 * 1024, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    QByteArray encoded;
    const QByteArray b64 = data.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 76)
        encoded += b64.mid(i, 76) + "\r\n";
    return head
           + "Content-Type: multipart/mixed; boundary=\"teil\"\r\n\r\n--teil\r\n"
             "Content-Type: text/plain; charset=utf-8\r\n\r\n"
           + text
           + "--teil\r\n"
             "Content-Type: application/octet-stream; name=\"Plan.bin\"\r\n"
             "Content-Disposition: attachment; filename=\"Plan.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + encoded + "--teil--\r\n";
}

/** An exported entry: its descriptor's lines by key, and its page's and mail's bytes. */
struct Exported
{
    QHash<QString, QString> lines;
    QByteArray page, eml;
};

} // namespace

class MailHeadersKept : public MailArcFixture
{
protected:
    void SetUp() override
    {
        MailArcFixture::SetUp();
        work = m_out.path() + u"/work/"_s;
        QDir().mkpath(work);
        ctx.session.TempFolder = work;
        ctx.ui = &ui;
        ctx.op.TargetArchive = archive(common());
        QDir().mkpath(m_out.path() + u"/eml"_s);
        for (const Mail& m : kThread) {
            const QString path = m_out.path() + u"/eml/"_s + QString::fromLatin1(m.file);
            writeBytes(path, emlOf(m));
            emls << path;
        }
    }

    DvArchive made(const QString& name)
    {
        auto a = archive(common()).CreateSubArchive(name);
        EXPECT_OK(a);
        return a ? *a : DvArchive();
    }

    /** The archive exported into folder, a sub-archive folder of a mail archive root. */
    void exportInto(const DvArchive& from, const QString& folder)
    {
        QDir().mkpath(folder);
        ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), 2,
                                             {u"Export"_s, u"Export"_s, u"EXPORT"_s, {}, {}}, true));
        MailArcWriter w(options, ctx.op, ctx.session.DvSession);
        w.setTarget(from, folder);
        w.seams().now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
        w.ResetMailArcTemplateFlags();
        auto items = from.Items();
        ASSERT_OK(items);
        for (quint32 k : items->numbers())
            w.WriteMailArcEntry(k, 0);
        ASSERT_OK(w.finish());
    }

    /** An entry's name here: its subject and its sender's address, which tell this thread's mails apart. */
    static QString nameOf(const QHash<QString, QString>& lines)
    {
        return DecodeDescriptorValue(lines.value(u"Subject"_s)) + u" / "_s + lines.value(u"From"_s);
    }

    /** The entries of an exported folder by nameOf. */
    static QHash<QString, Exported> exported(const QString& folder)
    {
        QHash<QString, Exported> out;
        QDirIterator it(folder, {u"*.add"_s}, QDir::Files);
        while (it.hasNext()) {
            const QString add = it.next();
            Exported e;
            for (const QString& line : QString::fromLatin1(readBytes(add)).split(u"\r\n"_s, Qt::SkipEmptyParts))
                e.lines.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
            e.page = readBytes(folder + u'/' + e.lines.value(u"MailArcEntry"_s));
            e.eml = readBytes(folder + u'/' + QString(e.lines.value(u"EML"_s)).replace(u'\\', u'/'));
            out.insert(nameOf(e.lines), e);
        }
        return out;
    }

    /** Each entry's parent as the index threads the folder, by nameOf ("" for a thread's first mail). */
    static QHash<QString, QString> parents(const QHash<QString, Exported>& entries)
    {
        QList<MailThreadInput> in;
        QStringList names;
        for (const Exported& e : entries) {
            MailThreadInput m;
            m.key = e.lines.value(u"MailArcEntry"_s);
            m.messageId = e.lines.value(u"MessageID"_s);
            m.inReplyTo = e.lines.value(u"InReplyTo"_s);
            m.references = ParseMessageIdList(e.lines.value(u"References"_s));
            m.subject = DecodeDescriptorValue(e.lines.value(u"Subject"_s));
            m.date = ParseMailArcDate(e.lines.value(u"Date"_s));
            in << m;
            names << nameOf(e.lines);
        }
        const MailThreads t = ThreadMails(in);
        QHash<QString, QString> out;
        for (qsizetype i = 0; i < in.size(); ++i)
            out.insert(names[i], t.parent[i] < 0 ? QString() : names[t.parent[i]]);
        return out;
    }

    ScriptedUi ui;
    QString work;
    QStringList emls;
};

const QHash<QString, QString> kParents = {
    {u"Angebot / joerg@example.invalid"_s, QString()},
    {u"Re: Angebot / anna@example.invalid"_s, u"Angebot / joerg@example.invalid"_s},
    {u"Re: Re: Angebot / joerg@example.invalid"_s, u"Re: Angebot / anna@example.invalid"_s},
    {u"Re: Angebot / chef@example.invalid"_s, u"Angebot / joerg@example.invalid"_s},
};

TEST_F(MailHeadersKept, AnImportedMailThreadsAndNamesItsSenderAsTheSameMailReceived)
{
    DvArchive imported = made(u"Eingelesen"_s), received = made(u"Empfangen"_s);
    MailArcImporter importer(ctx);
    for (const QString& path : std::as_const(emls)) {
        EXPECT_TRUE(importer.ImportFileAsItem(path, imported, 0, 2, QString()));
        auto mail = DVMailItemFromEml(path, received);
        ASSERT_OK(mail);
        ASSERT_OK(mail->Save());
    }
    EXPECT_EQ(log.count(), 0);
    exportInto(imported, m_out.path() + u"/ausImport"_s);
    exportInto(received, m_out.path() + u"/ausEmpfang"_s);
    const auto fromImport = exported(m_out.path() + u"/ausImport"_s);
    const auto fromStore = exported(m_out.path() + u"/ausEmpfang"_s);
    ASSERT_EQ(fromImport.size(), 4);
    ASSERT_EQ(fromStore.size(), 4);

    const std::pair<QString, QString> senders[] = {{u"Angebot / joerg@example.invalid"_s, u"Jörg Müller"_s},
                                                   {u"Re: Angebot / anna@example.invalid"_s, u"Anna Bäcker"_s},
                                                   {u"Re: Re: Angebot / joerg@example.invalid"_s, u"Jörg Müller"_s},
                                                   {u"Re: Angebot / chef@example.invalid"_s, u"Chef"_s}};
    for (const auto& [name, sender] : senders) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(fromImport.contains(name));
        ASSERT_TRUE(fromStore.contains(name));
        const Exported& e = fromImport[name];
        EXPECT_EQ(DecodeDescriptorValue(e.lines.value(u"FromName"_s)), sender);
        for (const QString& key : {u"FromName"_s, u"MessageID"_s, u"InReplyTo"_s, u"References"_s})
            EXPECT_EQ(e.lines.value(key), fromStore[name].lines.value(key)) << key.toStdString();
        // The mail written out is the mail read in.
        EXPECT_EQ(e.eml.toStdString(), fromStore[name].eml.toStdString());
    }
    // By their ids: "Re: Re:" below the answer it answers, not beside it.
    EXPECT_EQ(parents(fromImport), kParents);
    EXPECT_EQ(parents(fromStore), kParents);
}

TEST_F(MailHeadersKept, AnExportReadBackInAndExportedAgainIsTheSameExport)
{
    DvArchive imported = made(u"Eingelesen"_s);
    MailArcImporter importer(ctx);
    for (const QString& path : std::as_const(emls))
        EXPECT_TRUE(importer.ImportFileAsItem(path, imported, 0, 2, QString()));
    const QString root = m_out.path() + u"/Mailarchiv"_s;
    QDir().mkpath(root);
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, root), 1,
                                         {u"Mailarchiv"_s, u"Mailarchiv"_s, u"ROOT"_s, {}, {}}, true));
    exportInto(imported, root + u"/Export"_s);
    const auto first = exported(root + u"/Export"_s);

    // Back in through the mail-archive import, then out again.
    DvArchive back = made(u"Zurueck"_s);
    ctx.op.TargetArchive = back;
    ImportSelection sel;
    sel.folder = m_out.path();
    sel.items.append({2, root, u"Mailarchiv"_s, true});
    sel.current = 0;
    ctx.options.panes->SelectedFSItemCount = 1;
    MailArcImporter(ctx).ImportMailArcToMOX(sel, {});
    EXPECT_EQ(log.count(), 0)
        << (log.count() ? log.entries[0].subject + u" "_s + log.entries[0].text : QString()).toStdString();
    auto top = archive(back.ArchiveID().value_or(QString()) + u"/ROOT"_s);
    auto again = archive(top.ArchiveID().value_or(QString()) + u"/EXPORT"_s);
    exportInto(again, m_out.path() + u"/Nochmal"_s);
    const auto second = exported(m_out.path() + u"/Nochmal"_s);

    ASSERT_EQ(second.size(), first.size());
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(second.contains(it.key()));
        const Exported& e = second[it.key()];
        // The page's last line marks which entry it came from, as the descriptor's Source says.
        static const QRegularExpression entryMark(uR"(<!--moxdesk-entry:[^>]*-->\r\n$)"_s);
        EXPECT_EQ(QString(e.page).remove(entryMark).toStdString(), QString(it->page).remove(entryMark).toStdString());
        EXPECT_EQ(e.eml.toStdString(), it->eml.toStdString());
        QHash<QString, QString> lines = e.lines, was = it->lines;
        lines.remove(u"Source"_s); // which archive and record it came from
        was.remove(u"Source"_s);
        EXPECT_EQ(lines, was);
    }
    EXPECT_EQ(parents(second), kParents);
}
