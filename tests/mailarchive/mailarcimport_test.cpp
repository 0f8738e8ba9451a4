/*
 * Runs mail archive folders, loose files and directory trees through the importers into an empty
 * archive and checks the entries, log lines, counters and files left behind. The fixtures share
 * one context: each operation reads its target, options and cancel flag there and leaves its
 * counters there. A test lays out files, builds a selection, calls an importer and then reads the
 * target archive back. Hooks called seams refuse an attachment, raise a cancel at a chosen file or
 * set the number of read-ahead threads. In moves, a source file may go only once its entry is
 * stored.
 */
#include "addressbook/addressimport.h"
#include "common/addressformats.h"
#include "common/mailarcdescriptors.h"
#include "common/rights.h"
#include "dvhost/dvbatch.h"
#include "dvhost/fieldtable.h"
#include "mailarchive/fsimport.h"
#include "mailarchive/mailarcexport.h"
#include "mailarchive/mailarcimport.h"
#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"
#include "platform/ui/scriptedui.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include "mailarcfixture.h"
#include "mailarchive/importoptions.h"
#include "panes/paneoptions.h"

using namespace Qt::StringLiterals;

namespace {

// The sender, the single Cc address and the date are the same in each mail, so tests can compare
// against fixed values, such as one Cc recipient. Umlauts stand unencoded in the headers and the
// body, and toUtf8 makes the bytes agree with the declared charset.
QByteArray emlText(const QString& subject, const QString& body = "Hallo Anna")
{
    return ("From: Jörg Müller <joerg@example.invalid>\r\n"
            "To: Anna <anna@example.invalid>\r\n"
            "Cc: c@example.invalid\r\n"
            "Subject: "
            + subject
            + "\r\n"
              "Date: Tue, 05 Mar 2024 14:07:09 +0100\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\n"
            + body + "\r\n")
        .toUtf8();
}

// A field that cannot be read gives -1, so a test that expects 0 also proves that the field is
// there.
qint64 intField(const DvItem& it, quint32 id)
{
    auto v = it.Field(id);
    return v ? v->toInt64() : -1;
}
// A field that cannot be read gives a null string, which compares equal to an empty one: a
// comparison of two entries does not tell a missing text from an empty text.
QString textField(const DvItem& it, quint32 id)
{
    auto v = it.Field(id);
    return v ? v->toText() : QString();
}

} // namespace

/** A demo tree with a source archive to export from, an empty target archive and a folder of srcDir. */
class MailArcImportTest : public MailArcFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the paths and the archive made below are built on
        // its output folder and its context.
        MailArcFixture::SetUp();
        // Work files go under the output folder but outside srcDir, so tests can look for
        // leftovers here without meeting their own sources. The closing slash matters: names are
        // appended directly, as in work + "uebergabe.dat".
        work = m_out.path() + "/work/";
        QDir().mkpath(work);
        ctx.session.TempFolder = work;
        ctx.ui = &ui;
        auto t = archive(common()).CreateSubArchive("Ziel");
        ASSERT_OK(t);
        target = *t;
        // The importers take their target from the operation state. A test that resets ctx.op
        // loses this setting and has to assign a target again before it imports.
        ctx.op.TargetArchive = target;
        srcDir = m_out.path() + "/srcDir";
        QDir().mkpath(srcDir);
    }

    // The path is relative to srcDir and may name sub-folders, which are made on the way:
    // "Baum/Unter/zwei.txt" creates both levels. The returned full path can be given straight to
    // ImportFileAsItem.
    QString file(const QString& relative, const QByteArray& bytes)
    {
        const QString p = srcDir + '/' + relative;
        QDir().mkpath(QFileInfo(p).path());
        writeBytes(p, bytes);
        return p;
    }

    // Entries come in the order of the archive's number list, and tests take last() as the entry
    // stored most recently. An entry that cannot be opened is left out without a message, so tests
    // compare the number of entries as well as their contents.
    static QList<DvItem> entriesOf(const DvArchive& a)
    {
        QList<DvItem> out;
        auto items = a.Items();
        if (items)
            for (quint32 k : items->numbers())
                if (auto it = a.OpenItem(k))
                    out << *it;
        return out;
    }
    // Returns the first sub-archive with this display name, which matters where two share one.
    // When the list cannot be read the loop does not run, and the result is empty just as for an
    // unknown name.
    static std::optional<DvArchive> subNamed(const DvArchive& a, const QString& name)
    {
        auto subs = a.SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i)
            if (auto s = subs->Item(i); s && s->DisplayName().value_or("") == name)
                return *s;
        return std::nullopt;
    }
    static QStringList subNames(const DvArchive& a)
    {
        QStringList out;
        auto subs = a.SubArchives();
        for (int i = 0; subs && i < subs->Count(); ++i)
            if (auto s = subs->Item(i))
                out << s->DisplayName().value_or("");
        return out;
    }
    // Walks from the entry to its attachment list, the attachment and its file, carrying an error
    // on through each step. A failure at any of them ends in an empty array, the same as an
    // attachment without content; tests that expect content therefore compare against known bytes
    // or sizes.
    static QByteArray attachmentBytes(const DvItem& it, int i)
    {
        auto atts = it.Attachments();
        auto a = atts ? atts->Item(i) : DvResult<DvAttachment>(std::unexpected(DvError{}));
        auto p = a ? a->FilePath() : DvResult<QString>(std::unexpected(DvError{}));
        return p ? readBytes(*p) : QByteArray();
    }

    // Builds what the file pane would hand over. The entries must exist on disk before this call,
    // because a name that is not a directory is taken for a file. It also sets the pane's count of
    // selected items, so a selection built here replaces the count of an earlier one.
    ImportSelection selectionOf(const QStringList& names, const QString& folder)
    {
        ImportSelection s;
        s.folder = folder;
        for (const QString& n : names) {
            const QString path = folder + '/' + n;
            const bool dir = QFileInfo(path).isDir();
            // A folder is entered as 2 with its full path, a file as 3 with its bare name, which
            // is resolved against s.folder.
            s.items.append({dir ? 2 : 3, dir ? path : n, n, true});
        }
        // With no names there is no current row, hence -1; otherwise the first row is current.
        s.current = s.items.isEmpty() ? -1 : 0;
        ctx.options.panes->SelectedFSItemCount = int(names.size());
        return s;
    }

    // ctx.ui points at this object, which answers in place of real windows and keeps the message
    // boxes for the tests to query.
    ScriptedUi ui;
    DvArchive target;
    QString work;
    QString srcDir;
};

TEST_F(MailArcImportTest, ExportedArchiveComesBackWithEveryKindAndField)
{
    // Control bytes and bytes outside ASCII in both attachments would show any text conversion on
    // the way out or back. The PNG signature is built with an explicit length of 8, and 300 filler
    // bytes follow it.
    const QByteArray pdf = "%PDF-1.4 Anhang ä\x01\x02";
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\x7f');
    MailSpec plain;
    plain.subject = "Grüße aus Köln";
    plain.text = "Schöne Grüße,\r\nJörg";
    plain.comment = "Rückruf erbeten";
    plain.smtp = "Received: from mx.example.invalid\r\nX-Test: ü";
    plain.to = "Anna Bäcker <anna@example.invalid>";
    const qint64 plainKey = addMail(plain);
    MailSpec html;
    html.subject = "HTML mit Anhängen";
    html.html = "<html><body><p>Grüße <b>fett</b></p></body></html>";
    html.text = "Grüße fett";
    html.attachments = {{"Bericht.pdf", pdf}, {"Bild.png", png}};
    addMail(html);
    MailSpec doc;
    doc.subject = "Dokument";
    doc.sendStatus = 72;
    addMail(doc);
    MailSpec note;
    note.subject = "Notiz";
    note.sendStatus = 72;
    const qint64 noteKey = addMail(note);
    MailSpec dfml;
    dfml.subject = "DFML";
    dfml.sendStatus = 72;
    const qint64 dfmlKey = addMail(dfml);
    // The note and the DFML entry start as ordinary mails with send status 72. One more field
    // makes each its kind: document type 68 for the note, flag 0x100000 for the DFML entry. It has
    // to be saved before the export reads the archive.
    for (auto [key, field, value] :
         {std::tuple{noteKey, DvFld::FldDocType, 68}, {dfmlKey, DvFld::FldMsgFlags, 0x100000}}) {
        auto it = source.OpenItem(key);
        ASSERT_OK(it);
        ASSERT_OK(it->SetField(field, DvValue::fromInt(value)));
        ASSERT_OK(it->Save());
    }
    // Recipients as the tables hold them; the recipient text is what the To header says.
    for (const DvItem& it : entriesOf(source)) {
        DvItem m = it;
        auto mail = m.AsEMailItem();
        ASSERT_OK(mail);
        if (it.RecordNumber() == plainKey) {
            EXPECT_OK(mail->To()->Add("anna@example.invalid", "Anna Bäcker"));
            EXPECT_OK(mail->Cc()->Add("c@example.invalid", "Name"));
            EXPECT_OK(mail->Bcc()->Add("b@example.invalid", ""));
        } else {
            EXPECT_OK(mail->To()->Add("einkauf@example.invalid", ""));
        }
        ASSERT_OK(m.Save());
    }
    addFax("Fax über Zölle", "Fax-Kommentar");
    addVoice("Anruf", "Bitte zurückrufen");

    // The mail archive: a root folder holding the exported sub-archive.
    const QString root = m_out.path() + "/Mailarchiv";
    // dest has to point at the sub-folder before the export runs, so that the exported pages end
    // up one level below the folder selected for the import.
    dest = root + "/Export";
    QDir().mkpath(dest);
    exportAll();
    // The two descriptors make both levels readable as archives. Their first text becomes the
    // archive's display name and their third the folder name in the store: "Mailarchiv" is found
    // by name below and its folder is called "ROOT".
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, root), 1,
                                         {"Mailarchiv", "Archive/Mailarchiv", "ROOT", {}, {}}, true));
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest), 2,
                                         {"Export", "Archive/common/Export", "EXPORTDIR", {}, {}}, true));

    ImportSelection sel = selectionOf({"Mailarchiv"}, m_out.path());
    ctx.options.panes->SelectedFSItemCount = 1;
    MailArcImporter(ctx).ImportMailArcToMOX(sel, {});
    EXPECT_EQ(log.count(), 0)
        << (log.count() ? log.entries[0].subject + " " + log.entries[0].text : QString()).toStdString();
    // Documents, notes and DFML entries are e-mail items too, so the count is 5: plain, HTML,
    // document, note and DFML.
    EXPECT_EQ(ctx.op.OpMailCount, 5);
    EXPECT_EQ(ctx.op.OpFaxCount, 1);
    EXPECT_EQ(ctx.op.OpVoiceMailCount, 1);

    auto top = subNamed(target, "Mailarchiv");
    ASSERT_TRUE(top);
    // The root level holds no pages of its own, so the entries must all have gone one level down,
    // into "Export".
    EXPECT_TRUE(entriesOf(*top).isEmpty());
    auto back = subNamed(*top, "Export");
    ASSERT_TRUE(back);
    // Folder names come back from the descriptors.
    EXPECT_EQ(QFileInfo(top->ArchiveID().value_or("")).fileName(), "ROOT");
    EXPECT_EQ(QFileInfo(back->ArchiveID().value_or("")).fileName(), "EXPORTDIR");

    // Keyed by subject, two entries of one subject would fall together. The expected size of 7
    // (five mails, a fax and a voice mail) therefore also shows that no subject came back twice.
    QHash<QString, DvItem> imported;
    for (const DvItem& it : entriesOf(*back))
        imported.insert(it.Subject().value_or(""), it);
    ASSERT_EQ(imported.size(), 7) << imported.keys().join('|').toStdString();

    for (const DvItem& orig : entriesOf(source)) {
        const QString subject = orig.Subject().value_or("");
        const int kind = orig.ItemKind().value_or(0);
        SCOPED_TRACE(subject.toStdString());
        // The only differences the format gives: a voice mail's subject returns as its call title,
        // and the read state follows "Als gelesen markieren".
        const QString key = kind == DvKind::Voice ? imported.keys().filter("Anruf").value(0) : subject;
        ASSERT_TRUE(imported.contains(key));
        const DvItem& copy = imported[key];
        EXPECT_EQ(copy.ItemKind().value_or(-1), kind);
        EXPECT_EQ(textField(copy, DvFld::FldSender), textField(orig, DvFld::FldSender));
        EXPECT_EQ(textField(copy, DvFld::FldReceiver), textField(orig, DvFld::FldReceiver));
        EXPECT_EQ(copy.Field(DvFld::FldDate)->toDateTime(), orig.Field(DvFld::FldDate)->toDateTime());
        EXPECT_EQ(textField(copy, DvFld::FldComment).replace("\r\n", "\n"),
                  textField(orig, DvFld::FldComment).replace("\r\n", "\n"));
        if (kind == DvKind::EMail) {
            // Line ends of a text body follow the MIME source.
            EXPECT_EQ(textField(copy, DvFld::FldTextContent).replace("\r\n", "\n").trimmed(),
                      textField(orig, DvFld::FldTextContent).replace("\r\n", "\n").trimmed());
            EXPECT_EQ(textField(copy, DvFld::FldHtmlContent).trimmed(),
                      textField(orig, DvFld::FldHtmlContent).trimmed());
            EXPECT_EQ(textField(copy, DvFld::FldSmtpHeader), textField(orig, DvFld::FldSmtpHeader));
            // The kind: document (72), note (68), DFML (0x100000).
            EXPECT_EQ(intField(copy, DvFld::FldSendStatus), intField(orig, DvFld::FldSendStatus));
            EXPECT_EQ(intField(copy, DvFld::FldDocType), intField(orig, DvFld::FldDocType));
            // Only this one bit decides the kind, so the mask keeps other message flags from
            // failing the comparison.
            EXPECT_EQ(intField(copy, DvFld::FldMsgFlags) & 0x100000, intField(orig, DvFld::FldMsgFlags) & 0x100000);
            auto a = orig.AsEMailItem();
            auto b = copy.AsEMailItem();
            for (auto [la, lb] : {std::pair{a->To(), b->To()}, {a->Cc(), b->Cc()}, {a->Bcc(), b->Bcc()}}) {
                // The fallbacks differ on purpose: if both counts failed, -1 against -2 would
                // still be reported instead of passing as equal. The assertion also keeps the loop
                // from indexing past the copy's list.
                ASSERT_EQ(lb->Count().value_or(-1), la->Count().value_or(-2));
                for (int i = 0; i < la->Count().value_or(0); ++i) {
                    EXPECT_EQ(lb->Item(i)->Address(), la->Item(i)->Address());
                    EXPECT_EQ(lb->Item(i)->Name(), la->Item(i)->Name());
                }
            }
            const int n = orig.Attachments()->Count().value_or(0);
            ASSERT_EQ(copy.Attachments()->Count().value_or(-1), n);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(copy.Attachments()->Item(i)->Name().value_or(""),
                          orig.Attachments()->Item(i)->Name().value_or(""));
                EXPECT_EQ(attachmentBytes(copy, i), attachmentBytes(orig, i));
            }
            EXPECT_EQ(intField(copy, DvFld::FldStatus) & DvStatus::Viewed, DvStatus::Viewed);
        } else {
            // Fax and voice bodies lie beside the entry as its ".001".
            const QString body = kind == DvKind::Fax ? copy.AsFaxItem()->ImagePath().value_or("")
                                                     : copy.AsVoiceItem()->RecordingPath().value_or("");
            // Which accessor gives the body depends on the kind, but both must lead to a ".001"
            // file holding exactly the bytes the demo builder wrote.
            EXPECT_TRUE(body.endsWith(".001")) << body.toStdString();
            EXPECT_EQ(readBytes(body), kind == DvKind::Fax ? DemoBuilder::tinyTiff() : DemoBuilder::tinyWav());
        }
    }
    // The exported srcDir are untouched.
    EXPECT_TRUE(QFileInfo::exists(dest));
    EXPECT_FALSE(files().filter(".eml").isEmpty());
}

namespace {

/** What a round trip has to bring back of an entry, taken before the entry leaves the store. */
struct EntrySnapshot
{
    // Everything is held as plain values and not as a DvItem, because after a move the entries in
    // the source archive are gone and could not be read for the comparison. Members that a kind
    // does not have keep their defaults.
    int kind = 0;
    QString subject, sender, receiver, comment, text, html, smtp;
    QDateTime date;
    QList<std::pair<QString, QString>> to; ///< address, name
    QList<std::pair<QString, QByteArray>> attachments;
    QByteArray body; ///< fax image or recording
    // Filled for address entries only; for those it is compared in place of the sender, date, text
    // and attachment members.
    AddrRecord card;
};

} // namespace

/** Entries of every kind whose names and texts Windows-1252 lacks, out through a mail archive and back. */
class MailArcRoundTrip : public MailArcImportTest
{
protected:
    void SetUp() override
    {
        MailArcImportTest::SetUp();
        // These settings hold for copies and moves alike. In move mode the run is expected to
        // remove the emptied source archive as well, which roundTrip checks by looking it up
        // again.
        ctx.session.UserRights = DvUserRight::Admin | DvUserRight::CopyMoveArchives;
        ctx.settings.DvItemFilter = 0x301FB;
        ctx.options.copyMove.CopyDelArcs = true;
        options.AddrExportFormat = 2; // the workbook holds any script; CSV and vCard files are ANSI

        MailSpec mail;
        mail.subject = u"会议纪要 😀 Q3"_s;
        mail.to = u"李雷 <li@example.invalid>"_s;
        mail.text = u"你好,\r\n附件 😀 Grüße"_s;
        mail.html = u"<html><body><p>你好 <b>😀</b> Grüße</p></body></html>"_s;
        mail.comment = u"评论 😀 Rückruf"_s;
        mail.smtp = u"Received: from mx.example.invalid\r\nX-Test: ü"_s;
        // Two names that differ only in characters the code page lacks, and one it holds.
        mail.attachments = {{u"报告.pdf"_s, "%PDF-1.4 eins"},
                            {u"图.pdf"_s, "%PDF-1.4 zwei"},
                            {u"表.pdf"_s, "%PDF-1.4 drei"},
                            {u"😀.png"_s, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\x7f')},
                            {u"Bericht.pdf"_s, "%PDF-1.4 vier"}};
        // Recipients are added to the stored entry and saved before the snapshots are taken, so
        // that the recipient table, the recipient text and the exported To header agree.
        const qint64 key = addMail(mail);
        auto it = source.OpenItem(key);
        ASSERT_OK(it);
        ASSERT_OK(it->AsEMailItem()->To()->Add(u"li@example.invalid"_s, u"李雷"_s));
        ASSERT_OK(it->Save());
        MailSpec plain;
        plain.subject = u"Angebot \\ Preise"_s;
        auto second = source.OpenItem(addMail(plain));
        ASSERT_OK(second);
        // The recipient text comes back from the To header, which the recipient table makes.
        ASSERT_OK(second->AsEMailItem()->To()->Add(plain.to, QString()));
        ASSERT_OK(second->Save());
        addFax(u"传真 😀"_s, u"传真评论 😀"_s);
        addVoice(u"语音 😀"_s, u"请回电 😀"_s);
        addCard(u"李小龙 😀"_s, u"北京路 5"_s, u"Stammkunde seit 1998"_s);

        // One subject for entries of every kind, and names that differ only in letter case: each
        // keeps files of its own, wherever the archive is read.
        const auto addMail = [this](const MailSpec& m) {
            auto stored = source.OpenItem(MailArcFixture::addMail(m));
            ASSERT_OK(stored);
            ASSERT_OK(stored->AsEMailItem()->To()->Add(m.to, QString()));
            ASSERT_OK(stored->Save());
        };
        // "Preise" is used three times, by two mails that differ in text and HTML and by a fax;
        // "preise" and "PREISE" follow with attachments whose names differ in letter case too. On
        // a file system that ignores case these would collide unless the export gives each its own
        // file names.
        addMail({.subject = u"Preise"_s, .text = u"einfach"_s, .comment = u"eins"_s, .smtp = u"X-A: 1"_s});
        addMail({.subject = u"Preise"_s, .text = u"mit Seite"_s, .html = u"<p>Seite</p>"_s, .comment = u"zwei"_s});
        addMail({.subject = u"Fax_Preise"_s, .text = u"wie ein Fax"_s, .comment = u"drei"_s});
        addFax(u"Preise"_s, u"vier"_s);
        addMail({.subject = u"preise"_s, .text = u"klein"_s, .attachments = {{u"Plan.pdf"_s, "P1"}}});
        addMail({.subject = u"PREISE"_s, .text = u"gross"_s, .attachments = {{u"plan.PDF"_s, "P2"}}});
        // A character of every class in names and values that come back from the descriptor.
        const QString table[] = {
            u"\x01"_s,   u"\x7f"_s,   u"\x85"_s,   u"\x81"_s,   u"\u2028"_s,
            u"\u00a0"_s, u"\u3000"_s, u"\ufeff"_s, u"\ufffe"_s, QString::fromUcs4(U"\U0001FFFE", 1),
            u"Ω"_s,      u"😀"_s};
        for (const QString& c : table)
            addFax(u"Zeichen "_s + c + u" Ende"_s, u"Kommentar"_s);
        // All twelve attachments hang on one mail, and the content of each is its own name without
        // the ending. Two that were swapped or merged would differ in their bytes even if the
        // names looked right.
        addMail({.subject = u"Anhänge"_s, .text = u"Zeichen in Namen"_s, .attachments = [&] {
                     QList<std::pair<QString, QByteArray>> atts;
                     for (const QString& c : table)
                         atts.append({u"Beleg"_s + c + u".pdf"_s, (u"Beleg"_s + c).toUtf8()});
                     return atts;
                 }()});
        // Taken last, so that it covers all entries made above, and before any export can delete
        // them. That gives 24 snapshots: 8 mails, 14 faxes, one voice mail and one address card.
        for (const DvItem& item : entriesOf(source))
            before << snapshot(item);
    }

    // Called for the originals and for the imported copies, so both sides pass through the same
    // normalising. Line ends in comment and text become plain newlines, and text and HTML lose
    // surrounding white space; the SMTP header is kept as it is and has to match exactly.
    static EntrySnapshot snapshot(const DvItem& item)
    {
        EntrySnapshot e;
        e.kind = item.ItemKind().value_or(0);
        e.subject = item.Subject().value_or(QString());
        e.sender = textField(item, DvFld::FldSender);
        e.receiver = textField(item, DvFld::FldReceiver);
        e.comment = textField(item, DvFld::FldComment).replace(u"\r\n"_s, u"\n"_s);
        e.text = textField(item, DvFld::FldTextContent).replace(u"\r\n"_s, u"\n"_s).trimmed();
        e.html = textField(item, DvFld::FldHtmlContent).trimmed();
        e.smtp = textField(item, DvFld::FldSmtpHeader);
        if (auto d = item.Field(DvFld::FldDate))
            e.date = d->toDateTime();
        DvItem copy = item;
        // For a kind other than e-mail this conversion yields nothing, and the recipient list
        // stays empty.
        if (auto mail = copy.AsEMailItem())
            if (auto to = mail->To())
                for (int i = 0; i < to->Count().value_or(0); ++i)
                    e.to << std::pair{to->Item(i)->Address(), to->Item(i)->Name()};
        if (auto atts = item.Attachments())
            for (int i = 0; i < atts->Count().value_or(0); ++i)
                e.attachments << std::pair{atts->Item(i)->Name().value_or(QString()), attachmentBytes(item, i)};
        if (e.kind == DvKind::Fax)
            e.body = readBytes(copy.AsFaxItem()->ImagePath().value_or(QString()));
        if (e.kind == DvKind::Voice)
            e.body = readBytes(copy.AsVoiceItem()->RecordingPath().value_or(QString()));
        if (e.kind == DvKind::Address)
            e.card = AddrRecordFromCard(*copy.AsAddressItem());
        return e;
    }

    /** Exports the source archive into dest (a move deletes what it exported), imports dest back, compares. */
    void roundTrip(int mode)
    {
        // Read before the export, since after a move the archive can no longer be asked for its
        // own id.
        const QString sourceId = source.ArchiveID().value_or(QString());
        ctx.session.FileViewPath = dest;
        {
            // The block ends the writer's life before the import starts reading. finish() is
            // checked inside it, so an export that could not be completed stops the run here and
            // not as a confusing mismatch later.
            MailArcWriter w(options, ctx.op, ctx.session.DvSession);
            MailArcTreeExport(ctx, w).ExportArchiveToMailArc(sourceId, mode, false);
            ASSERT_OK(w.finish());
        }
        EXPECT_EQ(log.count(), 0) << (log.count()
                                          ? QString(log.entries[0].subject + " " + log.entries[0].text).toStdString()
                                          : std::string());
        // A move took everything: the emptied archive is gone.
        EXPECT_EQ(srv.GetArchive(sourceId).has_value(), mode != 1);

        // Every name the export wrote is one its descriptors can hold, and they hold no "?".
        QDirIterator files(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Each ".add" file describes one exported entry. The address card goes into the workbook
        // instead, so 24 entries with one card among them make 23 descriptors.
        int descriptors = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            const QString name = QFileInfo(path).fileName();
            EXPECT_EQ(Cp1252::decode(Cp1252::encode(name)), name) << path.toStdString();
            if (name.endsWith(u".add"_s)) {
                ++descriptors;
                EXPECT_FALSE(readBytes(path).contains('?')) << path.toStdString();
            }
        }
        const auto ofKind = [&](int kind) {
            return int(
                std::count_if(before.cbegin(), before.cend(), [&](const EntrySnapshot& e) { return e.kind == kind; }));
        };
        EXPECT_EQ(descriptors, int(before.size()) - ofKind(DvKind::Address));

        // The counters belong to the shared operation state; they start again from zero so that
        // the checks below count the import alone.
        ctx.op.OpMailCount = ctx.op.OpFaxCount = ctx.op.OpVoiceMailCount = 0;
        // The export describes its own sub-folder "Export". The folder above it has no descriptor
        // yet, and the import needs one to take it as the root "Mailarchiv".
        ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest), 1,
                                             {u"Mailarchiv"_s, u"Mailarchiv"_s, u"ROOT"_s, {}, {}}, true));
        MailArcImporter(ctx).ImportMailArcToMOX(selectionOf({QFileInfo(dest).fileName()}, m_out.path()), {});
        EXPECT_EQ(log.count(), 0) << (log.count()
                                          ? QString(log.entries[0].subject + " " + log.entries[0].text).toStdString()
                                          : std::string());
        EXPECT_EQ(ctx.op.OpMailCount, ofKind(DvKind::EMail));
        EXPECT_EQ(ctx.op.OpFaxCount, ofKind(DvKind::Fax));
        EXPECT_EQ(ctx.op.OpVoiceMailCount, ofKind(DvKind::Voice));
        auto top = subNamed(target, u"Mailarchiv"_s);
        ASSERT_TRUE(top);
        auto back = subNamed(*top, u"Export"_s);
        ASSERT_TRUE(back);
        // The card comes back through the address import of its workbook.
        EXPECT_EQ(ImportAddressFile(ctx, back->ArchiveID().value_or(QString()), dest + u"/Export/Adressbuch.xls"_s), 1);

        QList<EntrySnapshot> after;
        for (const DvItem& item : entriesOf(*back))
            after << snapshot(item);
        ASSERT_EQ(after.size(), before.size());
        for (const EntrySnapshot& o : std::as_const(before)) {
            SCOPED_TRACE(o.subject.toStdString());
            // A voice mail comes back under its call title, as the export names it; faxes and voice
            // mails with their subject as the descriptor holds it, a mail with its own.
            const QString subject =
                o.kind == DvKind::Voice
                    ? DescriptorReadBack(o.subject + u"_Call-from-"_s + o.sender + u"-to-"_s + o.receiver)
                : o.kind == DvKind::EMail ? o.subject
                                          : DescriptorReadBack(o.subject);
            // Each entry comes back once: entries of one subject are told apart by their text.
            const auto c = std::find_if(after.begin(), after.end(), [&](const EntrySnapshot& a) {
                return a.kind == o.kind && a.subject == subject && a.text == o.text && a.html == o.html;
            });
            ASSERT_NE(c, after.end()) << o.text.toStdString();
            if (o.kind == DvKind::Address) {
                EXPECT_EQ(c->card, o.card);
                continue;
            }
            EXPECT_EQ(c->sender, o.sender);
            EXPECT_EQ(c->receiver, o.receiver);
            EXPECT_EQ(c->date, o.date);
            EXPECT_EQ(c->comment, o.comment);
            if (o.kind == DvKind::EMail) {
                EXPECT_EQ(c->text, o.text);
                EXPECT_EQ(c->html, o.html);
                EXPECT_EQ(c->smtp, o.smtp);
                EXPECT_EQ(c->to, o.to);
                EXPECT_EQ(c->attachments, o.attachments);
            } else {
                EXPECT_EQ(c->body, o.body);
            }
            // A matched entry is taken out so that it cannot serve as partner for a second
            // original. Together with the equal sizes checked above, an entry that came back twice
            // in place of another is noticed.
            after.erase(c);
        }
    }

    QList<EntrySnapshot> before;
};

TEST_F(MailArcRoundTrip, NamesAndTextsOutsideTheCodePageComeBackFromACopy) { roundTrip(0); }

TEST_F(MailArcRoundTrip, NamesAndTextsOutsideTheCodePageComeBackFromAMove) { roundTrip(1); }

// Without unique names a run still gives no name twice: entries of one subject, of both mail kinds
// and of names differing only in letter case each come back, and a move loses none of them.
TEST_F(MailArcRoundTrip, EntriesOfOneNameComeBackFromACopyWithoutUniqueNames)
{
    // Set after SetUp and before the export reads the options. The source archive holds the same
    // names as in the other runs, so the collisions have to be resolved without this option.
    options.CopyDstNum = false;
    roundTrip(0);
}

TEST_F(MailArcRoundTrip, EntriesOfOneNameComeBackFromAMoveWithoutUniqueNames)
{
    options.CopyDstNum = false;
    roundTrip(1);
}

TEST_F(MailArcImportTest, EmlKindDecidesTheKindFieldsAndStatus)
{
    // Each row gives the kind passed to the import and the six fields it must produce. The two
    // rows of kind 2 differ only in markRead, 265 against 9, which shows that marking as read adds
    // 256 to the status.
    struct Case
    {
        int kind;
        bool markRead;
        int errorStatus, status, subType, msgFlags, statusFlags, msgFlags2;
    } cases[] = {
        {2, true, 0, 265, 0, 0, 0, 0},
        {2, false, 0, 9, 0, 0, 0, 0},
        {3, true, 0, 265, 0, 0, 0, 0}, // the sort mark alone: a plain mail
        {17, true, 72, 257, 0, 0, 0x2000, 0},
        {32, true, 72, 257, 68, 0x380, 0x2100, 0x101000},
        {65, false, 72, 1, 0, 0x100000, 0x2000, 0},
        {128, true, 0, 265, 0, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The option is read from the shared context, so it has to be set for each row before the
        // import call.
        ctx.options.import->ExtMarkRead = c.markRead;
        // The running number keeps the files apart, because kind 2 appears twice and the sources
        // stay in place. The third argument of the import is the mode: 0 copies, 1 moves.
        const QString path = file(u"kind%1.eml"_s.arg(++n), emlText(u"Art %1"_s.arg(c.kind)));
        ASSERT_TRUE(MailArcImporter(ctx).ImportFileAsItem(path, target, 0, qint16(c.kind), {}));
        const DvItem it = entriesOf(target).last();
        EXPECT_EQ(it.Subject().value_or(""), u"Art %1"_s.arg(c.kind));
        EXPECT_EQ(intField(it, DvFld::FldErrorStatus), c.errorStatus);
        EXPECT_EQ(intField(it, DvFld::FldStatus), c.status);
        EXPECT_EQ(intField(it, DvFld::FldSubType), c.subType);
        EXPECT_EQ(intField(it, DvFld::FldMsgFlags), c.msgFlags);
        EXPECT_EQ(intField(it, DvFld::FldStatusFlags), c.statusFlags);
        EXPECT_EQ(intField(it, DvFld::FldMsgFlags2), c.msgFlags2);
        EXPECT_EQ(textField(it, DvFld::FldSender), "joerg@example.invalid");
        EXPECT_EQ(it.AsEMailItem()->Cc()->Count().value_or(0), 1);
        EXPECT_TRUE(QFileInfo::exists(path)); // copy mode keeps the file
    }
    EXPECT_EQ(log.count(), 0);
}

TEST_F(MailArcImportTest, TheExtensionChoosesWhatAFileBecomes)
{
    // This pair is there before the loop: the header file beside its mail is skipped when imported
    // by itself, and its content ends up in the mail's SMTP header field. "y.smtp" has no mail
    // next to it and becomes a document.
    file("x.eml", emlText("Mit Kopf"));
    file("x.smtp", "Received: by test\r\n");
    struct Case
    {
        QString name;
        QByteArray bytes;
        bool stored;
        QString subject, extension; // extension empty for a message
    } cases[] = {
        {"Report.final.PDF", "%PDF-1.4", true, "Report.final", "pdf"},
        {"MAIL.EML", emlText("Groß geschrieben"), true, "Groß geschrieben", {}},
        {"x.smtp", {}, false, {}, {}},
        {"y.smtp", "Received: allein\r\n", true, "y", "smtp"},
        {"README", "lies mich", true, "", "readme"},
        {"x.eml", {}, true, "Mit Kopf", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = c.bytes.isEmpty() ? srcDir + '/' + c.name : file(c.name, c.bytes);
        const int before = int(entriesOf(target).size());
        EXPECT_EQ(MailArcImporter(ctx).ImportFileAsItem(path, target, 0, 2, {}), c.stored);
        const QList<DvItem> now = entriesOf(target);
        // The return value and the number of entries must agree, so a skipped file may not leave
        // an entry behind.
        ASSERT_EQ(now.size(), before + (c.stored ? 1 : 0));
        if (!c.stored)
            continue;
        const DvItem& it = now.last();
        EXPECT_EQ(it.Subject().value_or("?"), c.subject);
        if (c.extension.isEmpty()) {
            EXPECT_EQ(intField(it, DvFld::FldErrorStatus), 0);
        } else {
            EXPECT_EQ(textField(it, DvFld::FldExternalExtension), c.extension);
            EXPECT_EQ(intField(it, DvFld::FldErrorStatus), 72);
            EXPECT_EQ(attachmentBytes(it, 0), c.bytes);
        }
        if (c.name == "x.eml") {
            EXPECT_EQ(textField(it, DvFld::FldSmtpHeader), "Received: by test\r\n");
        }
    }
    EXPECT_EQ(log.count(), 0);
    // A file that vanished between listing and import: one line naming it, nothing else.
    EXPECT_FALSE(MailArcImporter(ctx).ImportFileAsItem(srcDir + "/weg.txt", target, 1, 2, {}));
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].subject, "Import " + srcDir + "/weg.txt");
}

TEST_F(MailArcImportTest, AMoveDeletesTheSourceOnlyAfterItsEntryWasStored)
{
    // A source stays for different reasons. A refused attachment and a mail that cannot be
    // converted store nothing and log one line; the read-only file is stored without a log line
    // but is not deleted. In the other two rows the entry is stored and the file goes.
    struct Case
    {
        QString name;
        bool refuseAttachment, readOnly;
        bool sourceStays;
        int entries, logLines;
    } cases[] = {
        {"abgelehnt.pdf", true, false, true, 0, 1}, {"schreibgeschuetzt.pdf", false, true, true, 1, 0},
        {"normal.pdf", false, false, false, 1, 0},  {"kaputt.eml", false, false, true, 0, 1},
        {"gut.eml", false, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        log.entries.clear();
        // Two empty lines are no mail that can be converted. The other rows use ordinary mail
        // text, even for a ".pdf" name, since the extension and not the content decides.
        const QByteArray bytes = c.name == "kaputt.eml" ? QByteArray("\r\n\r\n") : emlText(c.name);
        const QString path = file(c.name, bytes);
        const QString smtp = file(QFileInfo(c.name).completeBaseName() + ".smtp", "Received: x\r\n");
        if (c.readOnly)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
        const int before = int(entriesOf(target).size());
        MailArcImporter importer(ctx);
        // Returning an error from the hook stands for an attachment that cannot be read; returning
        // an empty optional lets the import go on. The hook belongs to this importer object and
        // does not reach the next row.
        if (c.refuseAttachment)
            importer.seams().refuseAttachment = [](const QString&) {
                return std::optional<DvError>(DvError{1015, "Lesefehler"});
            };
        importer.ImportFileAsItem(path, target, 1, 2, {});
        EXPECT_EQ(QFileInfo::exists(path), c.sourceStays);
        EXPECT_EQ(entriesOf(target).size() - before, c.entries);
        EXPECT_EQ(log.count(), c.logLines);
        if (c.name.endsWith(".eml")) {
            EXPECT_EQ(QFileInfo::exists(smtp), c.sourceStays); // the header file goes with its mail
        }
        if (c.entries) {
            // For a document the attachment is the file itself, so the sizes must match. The mail
            // has no attachment, and the helper then returns an empty array, hence 0.
            EXPECT_EQ(attachmentBytes(entriesOf(target).last(), 0).size(), c.name.endsWith(".pdf") ? bytes.size() : 0);
        }
    }
}

TEST_F(MailArcImportTest, InABatchAMovedFileGoesOnlyOnceItsEntryIsDurable)
{
    for (const bool syncFails : {false, true}) {
        SCOPED_TRACE(syncFails);
        const QString name = syncFails ? u"bleibt.eml"_s : u"geht.eml"_s;
        const QString path = file(name, emlText(name));
        {
            // While the batch is open, a stored entry may still be lost, so the source file is
            // kept until finish() has synced. The import inside it has already reported success by
            // then.
            DvBatch batch(ctx.session.DvSession);
            ASSERT_TRUE(MailArcImporter(ctx).ImportFileAsItem(path, target, 1, 2, {}));
            EXPECT_TRUE(QFileInfo::exists(path)); // stored, but not yet on the disk
            // The fault is set up after the import so that it hits the sync in finish() and not
            // the saving. The value 0 means no fault. If the sync fails, the moved file must
            // survive, being possibly the only copy.
            const FileIo::FaultScope faults({.flushFailsWith = syncFails ? EIO : 0});
            EXPECT_EQ(batch.finish().has_value(), !syncFails);
        }
        EXPECT_EQ(QFileInfo::exists(path), syncFails);
    }
}

namespace {

/** The peak resident size of this process in KiB ("VmHWM"); -1 when unknown. */
qint64 peakResidentKiB()
{
    // Linux keeps this high-water mark in the process status file. It only rises until it is
    // reset, so it also catches memory that the import took and had already given back when it is
    // read.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

/** Sets the peak back to what is resident now; false where the kernel does not offer it. */
bool resetPeakResident()
{
    // Writing "5" to this file resets the high-water mark on Linux. Without that, an earlier peak
    // could hide what the import takes, so the caller skips the memory check when this fails.
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

TEST_F(MailArcImportTest, BigDocumentsGoInPiecesAndTooBigOnesAreRefusedForTheirSize)
{
    // Above what the store reads back whole: refused before anything is stored, and said why.
    const QString huge = srcDir + "/gross.iso";
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(3) << 30)); // sparse: no 3 GiB on the disk
    }
    EXPECT_FALSE(MailArcImporter(ctx).ImportFileAsItem(huge, target, 1, 2, {}));
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].subject, "Import " + huge);
    EXPECT_TRUE(log.entries[0].text.contains("größer als 1 GiB")) << log.entries[0].text.toStdString();
    EXPECT_TRUE(entriesOf(target).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(huge));
    QFile::remove(huge);

    // A big document is copied in pieces: the import does not take its size in memory.
    constexpr qint64 size = qint64(64) << 20;
    const QString big = srcDir + "/gross.pdf";
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray piece(1 << 20, 'x');
        for (qint64 done = 0; done < size; done += piece.size())
            ASSERT_EQ(f.write(piece), piece.size());
    }
    const bool measured = resetPeakResident();
    // Read after the reset, this is the amount resident now; the difference afterwards is what the
    // import added at its peak.
    const qint64 start = peakResidentKiB();
    EXPECT_TRUE(MailArcImporter(ctx).ImportFileAsItem(big, target, 1, 2, {}));
    const qint64 grown = peakResidentKiB() - start;
    // The one line still comes from the refused file above, so the big document itself must log
    // nothing.
    EXPECT_EQ(log.count(), 1);
    ASSERT_EQ(entriesOf(target).size(), 1);
    EXPECT_EQ(entriesOf(target)[0].Attachments()->Item(0)->Size().value_or(0), size);
    EXPECT_FALSE(QFileInfo::exists(big));
    if (!measured || start < 0)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    // The limit is a quarter of the document: 65536 KiB / 4 = 16384 KiB. One full copy in memory
    // would go past it by far.
    EXPECT_LT(grown, size / 1024 / 4) << grown << " KiB more resident for a " << size / 1024 << " KiB document";
}

TEST_F(MailArcImportTest, LinkNamesFollowTheirPattern)
{
    // Each pair below gives a pattern and the name that FormatLinkName must make of
    // "Bericht.2004.pdf" at this moment. %f is the name up to its first dot, %l the full name and
    // %d the date, with an optional format in brackets. An empty pattern counts as %f, the second
    // %d of a pattern stays as it is, and capital letters are not recognised.
    const QDateTime when(QDate(2004, 3, 5), QTime(14, 7, 9));
    const std::pair<QString, QString> cases[] = {
        {"", "Bericht"},
        {"%f", "Bericht"},
        {"%l", "Bericht.2004.pdf"},
        {"Archiv %l", "Archiv Bericht.2004.pdf"},
        {"%f vom %d", "Bericht vom 05.03.2004"},
        {"%f (%d(yyyy-mm-dd))", "Bericht (2004-03-05)"},
        {"%d(yyyy) %d(mm)", "2004 %d(mm)"},
        {"%d", "05.03.2004"},
        {"Name %d(yyyy", "Name 0465"}, // unclosed: the format loses its last character ("yyy": year, day of year)
        {"Name %d(", "Name 05.03.2004"},
        {"%d(hh:nn:ss)", "14:07:09"},
        {"%F %L", "%F %L"},
    };
    for (const auto& [pattern, name] : cases) {
        SCOPED_TRACE(pattern.toStdString());
        EXPECT_EQ(FormatLinkName(pattern, "Bericht.2004.pdf", when), name);
    }
    // A name holding "%d" is itself taken for the placeholder after "%l" put it in.
    EXPECT_EQ(FormatLinkName("%l", "a%d.txt", when), "a05.03.2004.txt");
    // The part before the first dot is empty here, so the default pattern gives an empty link
    // name.
    EXPECT_EQ(FormatLinkName("", ".profile", when), "");
}

TEST_F(MailArcImportTest, LinksAreMadeAfterAStaleCancelAndSummariseOnlySeveralItems)
{
    file("links/a.txt", "a");
    file("links/b.txt", "b");
    file("links/Unter/c.txt", "c");
    // CreateLinks gets its archive through the session's left side here, not through a parameter.
    ctx.session.LeftArchive = target;
    ctx.options.import->LinkRoot = "http://intranet.example";
    // A folder brings up the summary even with one link in it, while a single file does not. Link
    // counts are per run: the second row expects 2, although one link was stored before it.
    struct Case
    {
        QStringList names;
        int links;
        bool summary;
    } cases[] = {
        {{"a.txt"}, 1, false},
        {{"a.txt", "b.txt"}, 2, true},
        {{"Unter"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(',').toStdString());
        ui.clear();
        // The operation has to clear this flag itself at its start; otherwise no link would be
        // made and the counts below would be 0.
        ctx.op.CancelRequested = true; // left by an earlier operation
        FsImporter(ctx).CreateLinks(selectionOf(c.names, srcDir + "/links"), {});
        EXPECT_EQ(ctx.op.OpLinkCount, c.links);
        EXPECT_EQ(!ui.calls(ScriptedUi::Kind::MsgBox).isEmpty(), c.summary);
    }
    auto unter = subNamed(target, "Unter");
    ASSERT_TRUE(unter);
    const QList<DvItem> links = entriesOf(*unter);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].Subject().value_or(""), "c");
    // The target is the configured root followed by the path inside the selected folder. The
    // folder's own name "Unter" does not appear in it.
    EXPECT_EQ(links[0].AsLinkItem()->LinkTarget().value_or(""), "http://intranet.example/c.txt");
    const QList<DvItem> top = entriesOf(target);
    // "a" from the first row, then "a" and "b" from the second: linking a file again adds another
    // entry.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0].ItemKind().value_or(0), DvKind::Link);
    EXPECT_EQ(log.count(), 0);
}

TEST_F(MailArcImportTest, SameNamedArchivesAreReusedOnlyWhenAsked)
{
    file("Baum/eins.txt", "1");
    file("Baum/Unter/zwei.txt", "2");
    file("Baum/archive.dir", "fremd"); // the store's own name: never copied into an archive folder
    ctx.options.import->FSOrgDirNames = true;
    // The first run creates "Baum", the second finds and reuses it, and the third creates another
    // beside it. That is why exactly two remain in the end.
    for (bool reuse : {true, true, false}) {
        SCOPED_TRACE(reuse);
        ctx.options.copyMove.CopyDblArcNames = reuse;
        ctx.options.import->FSOverwriteFiles = true;
        FsImporter(ctx).CopyFSTreeToMOX(selectionOf({"Baum"}, srcDir), {});
        // Each run counts anew: the two folders "Baum" and "Unter", and the two text files without
        // the refused "archive.dir".
        EXPECT_EQ(ctx.op.OpFolderCount, 2);
        EXPECT_EQ(ctx.op.OpFileCount, 2);
    }
    EXPECT_EQ(subNames(target), QStringList({"Baum", "Baum"}));
    // This finds the first of the two archives called "Baum". With FSOrgDirNames its folder on
    // disk keeps the name of the source folder.
    auto baum = subNamed(target, "Baum");
    ASSERT_TRUE(baum);
    const QString folder = baum->ArchiveID().value_or("");
    EXPECT_EQ(QFileInfo(folder).fileName(), "Baum");
    EXPECT_EQ(readBytes(folder + "/eins.txt"), "1");
    auto unter = subNamed(*baum, "Unter");
    ASSERT_TRUE(unter);
    EXPECT_EQ(readBytes(unter->ArchiveID().value_or("") + "/zwei.txt"), "2");
    // The folder has the store's own file under this name, so what counts is that the foreign
    // content did not replace it.
    EXPECT_NE(readBytes(folder + "/archive.dir"), "fremd");
    EXPECT_EQ(log.count(), 3); // the refused name, once per run
}

TEST_F(MailArcImportTest, TheSummaryOfSelectedDocumentsCountsEveryFileStored)
{
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const QString folder = srcDir + u"/Auswahl%1"_s.arg(n);
        QStringList names;
        for (int i = 1; i <= n; ++i) {
            names << u"d%1.pdf"_s.arg(i);
            file(u"Auswahl%1/d%2.pdf"_s.arg(n).arg(i), "%PDF-1.4 Dokument");
        }
        auto into = target.CreateSubArchive(u"Auswahl%1"_s.arg(n));
        ASSERT_OK(into);
        // Resetting the operation state clears the counters of the previous round and with them
        // the target, which must be set again before the import.
        ctx.op = {};
        ctx.op.TargetArchive = *into;
        ctx.options.import->ExtCopyMode = 0;
        ui.clear();
        FsImporter(ctx).ImportExtFilesToMOX(selectionOf(names, folder), {});
        EXPECT_EQ(entriesOf(*into).size(), n);
        const QStringList boxes = ui.messages();
        // One file goes in without a summary; several end with the box that counts each of them.
        if (n == 1) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
        } else {
            ASSERT_EQ(boxes.size(), 1);
            // The number must be that of all files: for n = 3 the box says "3 Datei(en)". A
            // summary put together before the last file was counted would show one less.
            EXPECT_TRUE(boxes[0].contains(u"\r\n%1 Datei(en)\r\n"_s.arg(n))) << boxes[0].toStdString();
            EXPECT_EQ(ctx.op.ProgressFilesDone, n);
        }
    }
}

TEST_F(MailArcImportTest, ACancelMidImportLeavesOnlyCompleteEntries)
{
    // The sizes differ, 1000 to 5000 bytes, so a document saved under another's entry or cut short
    // can be told by its length.
    for (int i = 1; i <= 5; ++i)
        file(u"Ordner/d%1.pdf"_s.arg(i), QByteArray(1000 * i, 'x'));
    file("Ordner/m.eml", emlText("Mail"));
    ctx.options.import->ExtCopyMode = 1;
    ctx.options.panes->SelectedFSItemCount = 1;
    FsImporter importer(ctx);
    int seen = 0;
    // The hook serves as a clock here: it is called once for each attachment being stored and lets
    // all of them pass. The flag rises at the third, which is still completed, and the import
    // stops before the fourth.
    importer.entries().seams().refuseAttachment = [&](const QString&) {
        if (++seen == 3)
            ctx.op.CancelRequested = true; // the progress window's Abbrechen during the third file
        return std::optional<DvError>();
    };
    importer.ImportExtFilesToMOX(selectionOf({"Ordner"}, srcDir), {});
    auto ordner = subNamed(target, "Ordner");
    ASSERT_TRUE(ordner);
    const QList<DvItem> stored = entriesOf(*ordner);
    EXPECT_EQ(stored.size(), 3);
    for (const DvItem& it : stored) {
        const QString name = it.Subject().value_or("") + ".pdf";
        EXPECT_EQ(attachmentBytes(it, 0).size(), it.Attachments()->Item(0)->Size().value_or(-1));
        EXPECT_FALSE(QFileInfo::exists(srcDir + "/Ordner/" + name)) << name.toStdString();
    }
    // Six files went in, five documents and one mail. Three were stored and moved away, so d4, d5
    // and the mail remain.
    EXPECT_EQ(PlainFilesOf(srcDir + "/Ordner").size(), 3); // the rest stays where it was
}

TEST_F(MailArcImportTest, GarbageIsLoggedAndNothingOutsideTheMailArchiveIsRead)
{
    const QString victim = file("victim.eml", emlText("Opfer"));
    const QString arc = srcDir + "/Arc";
    QDir().mkpath(arc);
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, arc), 2,
                                         {"Arc", "", "ARC", {}, {}}, true));
    // Writes a page and its descriptor under one base name. The import takes both together, and
    // the EML line in the descriptor names the file that holds the mail.
    auto page = [&](const QString& name, const QByteArray& add) {
        file("Arc/" + name + ".htm", "<html></html>");
        file("Arc/" + name + ".add", add);
    };
    page("broken", "HTML=broken.html\r\nEML=broken.eml\r\nFlags=2\r\n");
    file("Arc/broken.eml", "");
    // The length is given because the first byte is zero, and a plain literal would end there and
    // leave the descriptor empty.
    page("junk", QByteArray("\x00\xff\x13garbage\x00", 11));
    // The path climbs out of the archive folder with backslashes, the separators such a descriptor
    // uses. It must be refused with a log line that names the file, not opened.
    page("escape", "HTML=x.html\r\nEML=..\\..\\victim.eml\r\nFlags=2\r\n");
    page("unknown", "HTML=x.html\r\nEML=ok.eml\r\nFlags=129\r\n");
    page("ok", "HTML=x.html\r\nEML=ok.eml\r\nFlags=3\r\n");
    file("Arc/ok.eml", emlText("Gut"));
    // This descriptor and the one with Flags=129 point at the same good mail as "ok". If either
    // were imported, "Gut" would appear more than once in the list of subjects.
    page("UPPER", "HTML=x.html\r\nEML=ok.eml\r\nFlags=2\r\n");
    QFile::rename(arc + "/UPPER.htm", arc + "/UPPER.HTM");
    file("Arc/binary.htm", QByteArray(4096, '\xee'));
    // A folder that leads back to its parent, one without a descriptor holding a page, and a picture folder.
    file("Arc/Leer/seite.htm", "<html></html>");
    file("Arc/img/logo.gif", "GIF89a");
    // Following this link would walk the same folder again without end, so the import has to
    // notice that it leads back to its parent.
    QFile::link(arc, arc + "/Schleife");

    ctx.options.panes->SelectedFSItemCount = 1;
    MailArcImporter(ctx).ImportMailArcToMOX(selectionOf({"Arc"}, srcDir), {});
    auto imported = subNamed(target, "Arc");
    ASSERT_TRUE(imported);
    QStringList subjects;
    for (const DvItem& it : entriesOf(*imported))
        subjects << it.Subject().value_or("");
    EXPECT_EQ(subjects, QStringList({"Gut"}));
    QStringList lines;
    for (const auto& e : log.entries)
        lines << e.subject.mid(e.subject.lastIndexOf('/') + 1) + ": " + e.text;
    lines.sort();
    EXPECT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("victim").size(), 1);
    EXPECT_EQ(lines.filter("Leer: Verzeichnis ist kein Mailarchiv").size(), 1);
    EXPECT_EQ(readBytes(victim), emlText("Opfer"));
    EXPECT_EQ(ctx.op.OpMailCount, 1);
}

/** An exported folder of n mail pages "p00" …, each mail with an attachment "a.txt" of its own text. */
class MailArcReadAheadTest : public MailArcImportTest
{
protected:
    // The attachment has the same file name in each mail but a numbered text, so an attachment
    // attached to the wrong mail shows in its content. The number is padded to two digits.
    static QByteArray mailWithAttachment(int n)
    {
        return u"From: a@example.invalid\r\nSubject: Mail %1\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nText\r\n"
               "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\n"
               "Inhalt %1\r\n--B--\r\n"_s.arg(n, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    }
    // The callback supplies the mail for each page, and an empty array makes a broken one.
    // Two-digit names keep the sorted order equal to the number order for up to 100 pages.
    void exportedFolder(int n, const std::function<QByteArray(int)>& emlOf)
    {
        QDir().mkpath(srcDir + "/Arc");
        ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, srcDir + "/Arc"), 2,
                                             {"Arc", "", "ARC", {}, {}}, true));
        for (int i = 0; i < n; ++i) {
            const QString name = u"p%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            file("Arc/" + name + ".htm", "<html></html>");
            file("Arc/" + name + ".add", ("HTML=x.html\r\nEML=" + name + ".eml\r\nFlags=2\r\n").toUtf8());
            file("Arc/" + name + ".eml", emlOf(i));
        }
    }
    /** Subject and attachment text of each stored entry, in the order of their numbers. */
    QStringList storedMails()
    {
        QStringList out;
        if (auto arc = subNamed(target, "Arc"))
            for (const DvItem& it : entriesOf(*arc))
                out << it.Subject().value_or("") + ": " + QString::fromUtf8(attachmentBytes(it, 0)).trimmed();
        return out;
    }
};

TEST_F(MailArcReadAheadTest, EntriesAndFailuresComeInPageOrderEachWithItsOwnAttachment)
{
    // More pages than are read ahead at once, every attachment of the same name, broken mails between.
    const int n = 40;
    // Broken are the pages 3, 10, 17, 24, 31 and 38. Page 20 would be a good mail, but its file is
    // removed below, which gives a different message. That leaves 33 mails to be stored.
    exportedFolder(n, [](int i) { return i % 7 == 3 ? QByteArray() : mailWithAttachment(i); });
    QFile::remove(srcDir + "/Arc/p20.eml");
    ctx.options.panes->SelectedFSItemCount = 1;
    MailArcImporter(ctx).ImportMailArcToMOX(selectionOf({"Arc"}, srcDir), {});

    // Both lists are built in page order and compared without sorting, so results that the
    // read-ahead finishes out of turn must still be stored and logged in turn.
    QStringList expected, failures;
    for (int i = 0; i < n; ++i) {
        const QString nn = u"%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        if (i == 20)
            failures << "p20.eml: Datei nicht gefunden";
        else if (i % 7 == 3)
            failures << "p" + nn + ".eml: MIME-Konvertierung fehlgeschlagen: " + srcDir + "/Arc/p" + nn + ".eml";
        else
            expected << "Mail " + nn + ": Inhalt " + nn;
    }
    EXPECT_EQ(storedMails(), expected);
    QStringList lines;
    for (const auto& e : log.entries)
        lines << e.subject.mid(e.subject.lastIndexOf('/') + 1) + ": " + e.text;
    EXPECT_EQ(lines, failures);
    EXPECT_EQ(ctx.op.OpMailCount, expected.size());
    // The file count includes the seven pages that failed: 40 files, against 33 in the mail count.
    EXPECT_EQ(ctx.op.OpFileCount, n);
}

TEST_F(MailArcReadAheadTest, ACancelStoresOnlyThePagesBeforeItAndLeavesNoWorkFiles)
{
    exportedFolder(40, mailWithAttachment);
    ctx.options.panes->SelectedFSItemCount = 1;
    MailArcImporter importer(ctx);
    int seen = 0;
    // Each mail has one attachment, so the tenth call belongs to the tenth mail, number 09. It is
    // still stored whole, and number 10 must not follow, although it may have been read already.
    importer.seams().refuseAttachment = [&](const QString&) {
        if (++seen == 10)
            ctx.op.CancelRequested = true; // Abbrechen while the tenth mail is being saved
        return std::optional<DvError>();
    };
    importer.ImportMailArcToMOX(selectionOf({"Arc"}, srcDir), {});
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << u"Mail %1: Inhalt %1"_s.arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(storedMails(), expected);
    // The mails read ahead of the cancel took their attachment copies with them.
    QStringList left;
    for (QDirIterator it(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        left << it.next();
    EXPECT_EQ(left, QStringList());
}

TEST_F(MailArcImportTest, FolderImportsClearOnlyTheirOwnWorkFiles)
{
    // One file lies outside the work folder and one directly inside it. Neither was made by this
    // import, so both must survive its cleaning up.
    const QString userFile = m_out.path() + "/benutzer.txt";
    writeBytes(userFile, "meins");
    const QString handOver = work + "uebergabe.dat";
    writeBytes(handOver, "wartet");
    file("Dokumente/a.txt", "a");
    ctx.options.panes->SelectedFSItemCount = 1;
    FsImporter(ctx).ImportExtFilesToMOX(selectionOf({"Dokumente"}, srcDir), {});
    EXPECT_EQ(readBytes(userFile), "meins");
    EXPECT_EQ(readBytes(handOver), "wartet");
    auto docs = subNamed(target, "Dokumente");
    ASSERT_TRUE(docs);
    EXPECT_EQ(entriesOf(*docs).size(), 1);
    // The import may have switched the session's archive on its way into the sub-folder and has to
    // put the target back. The two fallbacks differ, so two failed lookups would not pass as
    // equal.
    EXPECT_EQ(ctx.session.LeftArchive.ArchiveID().value_or(""), target.ArchiveID().value_or("-"));
}

TEST(ImportNames, NamesAndPathsFromOutsideStayInsideTheirFolder)
{
    // What remains is the last part after a slash or backslash, without line breaks and colons. If
    // that is empty or "..", the given fallback name is used instead.
    const std::pair<QString, QString> names[] = {
        {"../../x.exe", "x.exe"}, {"a\\b.txt", "b.txt"}, {"x./../y", "y"},         {"..", "Anhang01"},
        {"", "Anhang01"},         {"ok.pdf", "ok.pdf"},  {"a\r\nb.txt", "ab.txt"}, {"c:evil", "cevil"},
    };
    for (const auto& [name, safe] : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(SafeComponentName(name, "Anhang01"), safe);
    }
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Arc";
    QDir().mkpath(folder + "/sub");
    writeBytes(dir.path() + "/victim.eml", "x");
    // The link's own name lies inside the folder but its target does not, so comparing path texts
    // is not enough: links must be resolved.
    QFile::link(dir.path() + "/victim.eml", folder + "/link.eml");
    // The files "a.eml" and "sub\a.eml" do not exist and are still accepted, since the question is
    // the place and not the presence. A detour such as "sub/../a.eml" is accepted as long as it
    // ends inside, while absolute and empty paths are not.
    const std::pair<QString, bool> paths[] = {
        {"a.eml", true},
        {"sub\\a.eml", true},
        {"sub/../a.eml", true},
        {"..\\..\\victim.eml", false},
        {"../victim.eml", false},
        {"/etc/passwd", false},
        {"", false},
        {"link.eml", false},
    };
    for (const auto& [relative, inside] : paths) {
        SCOPED_TRACE(relative.toStdString());
        EXPECT_EQ(PathInsideFolder(folder, relative).has_value(), inside);
    }
}

namespace {

// Linux lists one directory per thread here, so the number of directories is the number of living
// threads.
qsizetype threadsOfThisProcess()
{
    return QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

/** A folder of external files imported with and without reading the mails ahead. */
class ExtImportReadAheadTest : public MailArcImportTest
{
protected:
    /** A dated mail with an attachment "a.txt" of its own text; every seventh is broken. */
    static QByteArray mail(int n)
    {
        if (n % 7 == 3)
            return {};
        // The number also serves as the minutes of the date, so each mail has its own time; it
        // must stay below 60. The attachment name is the same throughout, as in the class for mail
        // archives.
        return u"From: Jörg <j@example.invalid>\r\nTo: a@example.invalid\r\nSubject: Mail %1\r\n"
               "Date: Tue, 05 Mar 2024 14:%1:09 +0100\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
               "Grüße %1\r\n--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\n"
               "Inhalt %1\r\n--B--\r\n"_s.arg(n, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    }

    /** More files than are read ahead at once: mails, broken ones, documents, side files, a sub-folder. */
    void makeFolder(const QString& root)
    {
        // Fills the file first and sets its time afterwards, because writing would move the time
        // on again.
        const auto put = [&](const QString& relative, const QByteArray& bytes) {
            const QString p = root + '/' + relative;
            QDir().mkpath(QFileInfo(p).path());
            writeBytes(p, bytes);
            // Documents take the file's time as their date: the same in every run.
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                f.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC), QFileDevice::FileModificationTime));
        };
        for (int i = 0; i < 30; ++i)
            put(u"Ordner/m%1.eml"_s.arg(i, 2, 10, QLatin1Char('0')), mail(i));
        // One header file has a mail beside it, and the other has none and becomes a document.
        // "GROSS.EML" covers the extension in capitals, and its place in the order does not depend
        // on letter case.
        put("Ordner/m11.smtp", "X-Kopf: elf\r\n");
        put("Ordner/einsam.smtp", "X-Kopf: ohne Mail\r\n");
        put("Ordner/bericht.pdf", "%PDF-1.4 Bericht");
        put("Ordner/GROSS.EML", mail(41));
        put("Ordner/Unter/u1.eml", mail(42));
        put("Ordner/Unter/u2.eml", mail(43));
        put("Ordner/Unter/notiz.txt", "Notiz");
    }

    /**
     * Everything the import leaves: entries by archive, log lines, counters and the sources still there.
     * The folder is selected, or with filesAlone each of its files.
     */
    QStringList importOnce(int moveMode, int threads, bool filesAlone = false)
    {
        const QString root = srcDir + u"/lauf%1%2%3"_s.arg(moveMode).arg(threads).arg(filesAlone);
        makeFolder(root);
        auto into = target.CreateSubArchive(u"Ziel%1%2%3"_s.arg(moveMode).arg(threads).arg(filesAlone));
        // An EXPECT and not an ASSERT, because the ASSERT macros need a function that returns
        // nothing.
        EXPECT_TRUE(into.has_value());
        ctx.op = {};
        ctx.op.TargetArchive = *into;
        ctx.options.import->ExtCopyMode = moveMode;
        log.entries.clear();
        FsImporter importer(ctx);
        // With 0 threads the files are read one after the other in the importing thread, which is
        // the reference for the runs with 3.
        importer.entries().seams().readAheadThreads = threads;
        QStringList names;
        for (const FileSystem::File& f : PlainFilesOf(root + "/Ordner"))
            names << f.Name;
        importer.ImportExtFilesToMOX(filesAlone ? selectionOf(names, root + "/Ordner") : selectionOf({"Ordner"}, root),
                                     {});

        QStringList out;
        // Held in a std::function because it calls itself for the sub-archives. The file path
        // field is left out, since it names the archive folder and differs between two runs with
        // the same result.
        const std::function<void(const DvArchive&, const QString&)> walk = [&](const DvArchive& a,
                                                                               const QString& name) {
            out << "Archiv " + name;
            for (const DvItem& it : entriesOf(a)) {
                auto fields = it.Fields();
                for (int i = 0; fields && i < fields->Count().value_or(0); ++i)
                    if (auto f = fields->ItemAt(i); f && f->Id() != DvFld::FldFilePath)
                        out << "  " + f->Name() + " = " + f->Value().value_or(DvValue()).toText();
                auto atts = it.Attachments();
                for (int i = 0; atts && i < atts->Count().value_or(0); ++i)
                    out << "  Anhang " + atts->Item(i)->Name().value_or("?") + ": "
                               + QString::fromUtf8(attachmentBytes(it, i));
            }
            for (const QString& sub : subNames(a))
                walk(*subNamed(a, sub), sub);
        };
        walk(*into, "Ziel");
        // The source folder contains the run's arguments in its name, so it is replaced by a
        // constant mark; otherwise the log lines of two runs could not be equal.
        for (const auto& e : log.entries)
            out << "Log " + QString(e.subject).replace(root, "<src>") + ": " + QString(e.text).replace(root, "<src>");
        out << u"Zähler %1 %2 %3 %4"_s.arg(ctx.op.OpFileCount)
                   .arg(ctx.op.OpMailCount)
                   .arg(ctx.op.ProgressFilesDone)
                   .arg(ctx.op.OpFolderCount);
        QStringList sources;
        for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            sources << "Quelle " + it.next().mid(root.size());
        sources.sort();
        return out + sources;
    }
};

TEST_F(ExtImportReadAheadTest, AFolderReadAheadGivesWhatItGivesFileByFile)
{
    // No sync inside a run: a moved mail's side file would go with it at a sync, before its own turn.
    const DvBatchPolicy policy = DvBatch::defaultPolicy();
    // The policy applies to the whole process. The guard puts the old one back even if the test
    // ends early, so later tests sync as usual.
    DvBatch::setDefaultPolicy({1 << 30, 1 << 30, policy.method});
    const auto restore = qScopeGuard([&] { DvBatch::setDefaultPolicy(policy); });
    for (int moveMode : {0, 1}) {
        SCOPED_TRACE(moveMode);
        const QStringList alone = importOnce(moveMode, 0);
        const QStringList ahead = importOnce(moveMode, 3);
        EXPECT_EQ(ahead, alone);
        // Not two empty runs alike: the mails, the broken ones and the documents are all there.
        EXPECT_EQ(alone.filter(QRegularExpression("^  Anhang a.txt: Inhalt")).size(), 29);
        EXPECT_EQ(alone.filter(QRegularExpression("^Log .*MIME-Konvertierung fehlgeschlagen")).size(), 4);
        EXPECT_EQ(alone.filter("  SmtpHeader = X-Kopf: elf").size(), 1) << alone.join('\n').toStdString();
        // Stored are 29 mails and 3 documents, and the mail count includes the documents. Done are
        // all 37 files, also the 4 broken mails and the header file that went into its mail. The
        // last number is the two folders.
        EXPECT_EQ(alone.filter("Zähler").value(0), "Zähler 32 32 37 2");
        // A copy leaves all 37 sources in place, a move only the 4 broken mails.
        EXPECT_EQ(alone.filter("Quelle").size(), moveMode == 0 ? 37 : 4);
    }
    // The folder's files selected one by one, moved.
    const QStringList alone = importOnce(1, 0, true);
    EXPECT_EQ(importOnce(1, 3, true), alone);
    // Without the sub-folder its two mails are missing, so 27 of the 29 remain. Of the sources the
    // 4 broken mails and the 3 files in "Unter" stay.
    EXPECT_EQ(alone.filter(QRegularExpression("^  Anhang a.txt: Inhalt")).size(), 27);
    EXPECT_EQ(alone.filter("Quelle").size(), 7); // the broken ones and the sub-folder
}

TEST_F(ExtImportReadAheadTest, ACancelStoresOnlyTheFilesBeforeItAndLeavesNoThreadsOrWorkFiles)
{
    makeFolder(srcDir);
    ctx.options.import->ExtCopyMode = 1;
    FsImporter importer(ctx);
    importer.entries().seams().readAheadThreads = 3;
    // Taken before the import starts its helpers, so the differences below count just the threads
    // of this run.
    const qsizetype threadsBefore = threadsOfThisProcess();
    qsizetype threadsDuring = 0;
    int seen = 0;
    // The hook runs while a file is being saved, the time when the helpers are alive, and keeps
    // the largest number it sees. The broken m03 does not get this far, so the tenth call comes
    // from mail 07.
    importer.entries().seams().refuseAttachment = [&](const QString&) {
        threadsDuring = std::max(threadsDuring, threadsOfThisProcess());
        if (++seen == 10)
            ctx.op.CancelRequested = true; // Abbrechen while the tenth file is being saved
        return std::optional<DvError>();
    };
    importer.ImportExtFilesToMOX(selectionOf({"Ordner"}, srcDir), {});
    // The read-ahead's three, and the batch's one that makes new files ahead once saves reach a folder
    // it holds; all of them gone with the run.
    EXPECT_GE(threadsDuring, threadsBefore + 3);
    EXPECT_LE(threadsDuring, threadsBefore + 4);
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
    auto ordner = subNamed(target, "Ordner");
    ASSERT_TRUE(ordner);
    QStringList subjects;
    for (const DvItem& it : entriesOf(*ordner))
        subjects << it.Subject().value_or("");
    // In the folder's order; m03 is broken.
    EXPECT_EQ(subjects, QStringList({"bericht", "einsam", "Mail 41", "Mail 00", "Mail 01", "Mail 02", "Mail 04",
                                     "Mail 05", "Mail 06", "Mail 07"}));
    // The sub-folder's turn comes after the files, so the cancel must prevent even its empty
    // archive from being made.
    EXPECT_EQ(subNames(*ordner), QStringList());
    QStringList left;
    for (QDirIterator it(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        left << it.next();
    EXPECT_EQ(left, QStringList());
}
