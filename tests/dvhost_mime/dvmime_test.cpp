/*
 * Checks the conversion between stored entries and .eml files in both directions, and the readers
 * that take many files in a row. An entry is exported to a file in the session's temp folder, then
 * read back as a new entry or parsed by MimeBridge, and the outcome is compared with what went in.
 * Later tests hold MailItemsFromEml against single reads, and change, delete or replace files that
 * may already have been read ahead. Worker threads are counted through /proc before and after, so
 * those tests need a process in which no other threads come or go.
 */
#include "../dvhost/fixture.h"

#include "dvhost/dvbatch.h"
#include "dvhost/dvmime.h"
#include "platform/mime/mimebridge.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A missing file is reported with ADD_FAILURE, because the ASSERT macros work just in functions
// that return void. The test then goes on with empty bytes.
QByteArray fixture(const char* name)
{
    // The directory macro is joined to the literal next to it at compile time, so it has to expand
    // to a string literal itself.
    QFile f(QStringLiteral(MOX_TEST_FIXTURES "/mime/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

// Yields 516 bytes: all 256 values, four line-end characters in an unusual order, and all 256
// again. A step that treats an attachment as text, cuts it at a zero byte or evens out line ends
// changes them.
QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b + "\r\n\n\r" + b;
}

// A field that cannot be read gives an empty text, so a failure shows up as a mismatch in the
// comparison that uses it.
QString text(const DvItem& item, quint32 id) { return item.Field(id).value_or(DvValue()).toText(); }

} // namespace

// Gives each test a target archive and the path of the session's temp folder, on top of the demo
// tree of DemoFixture.
class DvMime : public DemoFixture
{
protected:
    void SetUp() override
    {
        DemoFixture::SetUp();
        q1 = archive(u"Archive/Allgemein/Vertrieb/2024/Q1"_s);
        temp = srv.TempFolder().value_or(QString());
        // The tests compare paths with temp and list the files in it, which would mean nothing
        // with an empty path.
        ASSERT_FALSE(temp.isEmpty());
    }

    // Writes input files straight into the test's own directory and returns the full path, ready
    // to hand to a converter.
    QString writeTemp(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_tmp.path() + u"/"_s + name;
        writeBytes(path, bytes);
        return path;
    }

    // The archive that new entries are made in and mails are read into.
    DvArchive q1;
    // Exports land here, and so do the copies of attachments whose entry is not saved yet.
    QString temp;
};

// Sets the fields one by one, exports the entry and reads the file back as a second entry. The
// texts use umlauts in subject, names, body and file names, so each place that needs its own
// encoding is met.
TEST_F(DvMime, MailFromFieldsSurvivesTheTripThroughEml)
{
    auto src = q1.NewItem(DvKind::EMail);
    ASSERT_OK(src);
    ASSERT_OK(src->SetSubject(u"Grüße aus Köln"_s));
    ASSERT_OK(src->SetField(DvFld::FldSender, DvValue::fromText(u"juergen@example.org"_s)));
    ASSERT_OK(src->SetField(DvFld::FldSRFromDisplay, DvValue::fromText(u"Jürgen Müller"_s)));
    DvTable to;
    // Rows hold the address first, then the name. The second has no name and must come back
    // without one, not with the address repeated.
    to.rows = {{u"zoe@example.org"_s, u"Zoë Weiß"_s}, {u"bob@example.org"_s, QString()}};
    DvTable cc;
    // The comma in this name would split it into two recipients if the header did not quote or
    // encode it.
    cc.rows = {{u"ben@example.org"_s, u"Björn, Ben"_s}};
    ASSERT_OK(src->SetField(DvFld::FldRecipient, DvValue::fromTable(to)));
    ASSERT_OK(src->SetField(DvFld::FldCc, DvValue::fromTable(cc)));
    // The seconds are odd on purpose of the comparison below: the date must come back exact, not
    // rounded.
    const QDateTime date(QDate(2026, 3, 3), QTime(14, 5, 9));
    ASSERT_OK(src->SetField(DvFld::FldDate, DvValue::fromDateTime(date)));
    ASSERT_OK(src->SetField(DvFld::FldPriority, DvValue::fromInt(2)));
    ASSERT_OK(src->SetField(DvFld::FldMailOptions, DvValue::fromInt(0x1)));
    ASSERT_OK(src->SetField(DvFld::FldTextContent, DvValue::fromText(u"Hallo Jürgen,\nanbei der Bericht für März."_s)));
    const QString html = u"<p>Grüße <img src=\"cid:logo@x\"></p>"_s;
    ASSERT_OK(src->SetField(DvFld::FldHtmlContent, DvValue::fromText(html)));
    ASSERT_OK(src->SetField(DvFld::FldCharset, DvValue::fromText(u"iso-8859-1"_s)));
    auto atts = src->Attachments();
    ASSERT_OK(atts->Add(writeTemp(u"Prüfbericht März.bin"_s, allBytes())));
    // The type is given as image/png although the bytes are a TIFF, so the type that comes back is
    // the one stated, not one found by looking at the content. The content id is given in angle
    // brackets and returns without them.
    ASSERT_OK(atts->AddPart(writeTemp(u"logo.png"_s, DemoBuilder::tinyTiff()), u"Logo ä.png"_s, u"image/png"_s,
                            u"<logo@x>"_s, 0x08));
    ASSERT_OK(src->Save());

    QString path;
    // This form reports success by a number other than 0 and puts the path into its second
    // argument; EmlFromMailItem further down returns a result object instead.
    ASSERT_NE(DVEmlFromMailItem(*src, path), 0);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(temp).absoluteFilePath());
    // The name is made of the record number and a running number, so for entry 7 the two exports
    // are dvmime-7-1.eml and dvmime-7-2.eml.
    EXPECT_EQ(QFileInfo(path).fileName(), u"dvmime-%1-1.eml"_s.arg(src->RecordNumber()));
    // A second export never overwrites the first.
    auto second = EmlFromMailItem(*src);
    ASSERT_OK(second);
    EXPECT_EQ(QFileInfo(*second).fileName(), u"dvmime-%1-2.eml"_s.arg(src->RecordNumber()));
    EXPECT_TRUE(QFileInfo::exists(path));

    auto back = DVMailItemFromEml(path, q1);
    ASSERT_OK(back);
    EXPECT_EQ(back->ItemKind().value(), DvKind::EMail);
    // Reading in makes an entry but does not store it: it has no record number until Save.
    EXPECT_EQ(back->RecordNumber(), 0);
    EXPECT_EQ(back->Subject().value(), u"Grüße aus Köln"_s);
    EXPECT_EQ(text(*back, DvFld::FldSender), u"juergen@example.org"_s);
    EXPECT_EQ(text(*back, DvFld::FldSRFromDisplay), u"Jürgen Müller"_s);
    EXPECT_EQ(back->Field(DvFld::FldRecipient)->toTable(), to);
    EXPECT_EQ(back->Field(DvFld::FldCc)->toTable(), cc);
    // The display text is built from both rows: name with the address in angle brackets, or the
    // bare address where there is no name.
    EXPECT_EQ(text(*back, DvFld::FldReceiver), u"Zoë Weiß <zoe@example.org>, bob@example.org"_s);
    EXPECT_EQ(back->Field(DvFld::FldDate)->toDateTime(), date);
    EXPECT_EQ(back->Field(DvFld::FldPriority)->toInt(), 2);
    EXPECT_EQ(back->Field(DvFld::FldMailOptions)->toInt(), 0x1);
    EXPECT_EQ(text(*back, DvFld::FldTextContent), u"Hallo Jürgen,\nanbei der Bericht für März."_s);
    EXPECT_EQ(text(*back, DvFld::FldHtmlContent), html);
    EXPECT_EQ(text(*back, DvFld::FldCharset), u"iso-8859-1"_s);
    EXPECT_TRUE(back->Field(DvFld::FldExternal)->toBool());
    EXPECT_FALSE(text(*back, DvFld::FldMsgId).isEmpty());
    // No message id was set on the source, so the expected value is taken from the exported file
    // itself.
    EXPECT_EQ(text(*back, DvFld::FldMsgId), MimeBridge::parse(readBytes(path))->messageId);

    // Inline parts travel inside the HTML part, so they come back first.
    auto batts = back->Attachments();
    ASSERT_EQ(batts->Count().value(), 2);
    auto logo = batts->Item(0);
    EXPECT_EQ(logo->Name().value(), u"Logo ä.png"_s);
    EXPECT_EQ(logo->ContentType().value(), u"image/png"_s);
    EXPECT_EQ(logo->ContentId().value(), u"logo@x"_s);
    // Masks the one bit that AddPart was given, so other flags may be set without failing the
    // test.
    EXPECT_EQ(logo->Flags().value() & 0x08, 0x08);
    EXPECT_EQ(readBytes(logo->FilePath().value()), DemoBuilder::tinyTiff());
    auto report = batts->Item(1);
    EXPECT_EQ(report->Name().value(), u"Prüfbericht März.bin"_s);
    EXPECT_EQ(readBytes(report->FilePath().value()), allBytes());
    // Pending copies wait in the temp folder.
    EXPECT_TRUE(
        QFileInfo(report->FilePath().value()).absoluteFilePath().startsWith(QFileInfo(temp).absoluteFilePath()));

    // Saved, the inline image is shown from its stored copy.
    ASSERT_OK(back->Save());
    // The first attachment is stored beside the entry's own file, under that file's path with .$01
    // appended.
    const QString stored = text(*back, DvFld::FldFilePath) + u".$01"_s;
    EXPECT_EQ(readBytes(stored), DemoBuilder::tinyTiff());
    // Just the display text has the cid reference replaced by a path. The stored HTML keeps it, as
    // the next check shows, so a later export can still refer to the inline part.
    EXPECT_EQ(text(*back, DvFld::FldHtmlDisplayContent), u"<p>Grüße <img src=\""_s + stored + u"\"></p>"_s);
    EXPECT_EQ(text(*back, DvFld::FldHtmlContent), html);
}

// While an entry is unchanged, its export is the mail it was read from, byte for byte. Once a
// field changes, that source no longer fits and the mail is built anew from the fields,
// attachments included.
TEST_F(DvMime, StoredMailIsLosslessUntilItChanges)
{
    const QByteArray original = fixture("multipart-umlauts.eml");
    const QString eml = writeTemp(u"in.eml"_s, original);
    auto item = DVMailItemFromEml(eml, q1);
    ASSERT_OK(item);
    // The source is available at once, before the entry is saved.
    EXPECT_EQ(item->MimeSource().value(), original);
    ASSERT_OK(item->Save());
    const qint32 n = item->RecordNumber();

    // A fresh object reads everything back from disk.
    auto reopened = q1.GetItem(n);
    ASSERT_OK(reopened);
    EXPECT_EQ(reopened->Subject().value(), u"Grüße aus Köln – Bericht"_s);
    EXPECT_EQ(text(*reopened, DvFld::FldSRFromDisplay), u"Jürgen Müller"_s);
    EXPECT_EQ(reopened->Field(DvFld::FldRecipient)->cell(0, 1), u"Zoë Weiß"_s);
    EXPECT_EQ(reopened->Field(DvFld::FldCc)->toTable().rows.size(), 2);
    EXPECT_EQ(reopened->Field(DvFld::FldDate)->toDateTime(), QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9)));
    EXPECT_EQ(text(*reopened, DvFld::FldMsgId), u"20260303140509.1234@example.org"_s);
    EXPECT_EQ(reopened->Field(DvFld::FldPriority)->toInt(), 2);
    EXPECT_EQ(text(*reopened, DvFld::FldTextContent), u"Hallo Jürgen,\nanbei der Bericht für März."_s);
    EXPECT_EQ(text(*reopened, DvFld::FldCharset), u"iso-8859-1"_s);
    EXPECT_EQ(text(*reopened, DvFld::FldCharsetHtml), u"iso-8859-1"_s);
    EXPECT_TRUE(text(*reopened, DvFld::FldSmtpHeader).startsWith(u"Return-Path: <juergen@example.org>"_s));
    auto att = reopened->Attachments()->Item(0);
    ASSERT_OK(att);
    EXPECT_EQ(att->Name().value(), u"Prüfbericht März.pdf"_s);
    // Compares with the decoded attachment kept as a fixture of its own, so the stored file must
    // hold the content and not its transfer encoding.
    EXPECT_EQ(readBytes(att->FilePath().value()), fixture("report.pdf.bin"));

    auto path = EmlFromMailItem(*reopened);
    ASSERT_OK(path);
    EXPECT_EQ(readBytes(*path), original);

    // A changed subject: the mail is rebuilt from the fields and carries the change, saved or not.
    ASSERT_OK(reopened->SetSubject(u"Neuer Betreff"_s));
    // The first round exports the change while it is just in memory, the second after Save. Both
    // must give the new subject, and everything that was not touched must survive.
    for (bool save : {false, true}) {
        if (save)
            ASSERT_OK(reopened->Save());
        auto changed = EmlFromMailItem(*reopened);
        ASSERT_OK(changed);
        const QByteArray rebuilt = readBytes(*changed);
        // Guards against the stored source being handed out again despite the change.
        EXPECT_NE(rebuilt, original);
        auto parsed = MimeBridge::parse(rebuilt);
        ASSERT_OK(parsed);
        EXPECT_EQ(parsed->subject, u"Neuer Betreff"_s);
        EXPECT_EQ(parsed->from.name, u"Jürgen Müller"_s);
        EXPECT_EQ(parsed->text, u"Hallo Jürgen,\nanbei der Bericht für März."_s);
        // An ASSERT, since the lines below index into the list.
        ASSERT_EQ(parsed->attachments.size(), 1);
        EXPECT_EQ(parsed->attachments[0].fileName, u"Prüfbericht März.pdf"_s);
        EXPECT_EQ(parsed->attachments[0].data, fixture("report.pdf.bin"));
    }

    // A change before the first save makes the source stale as well.
    auto early = DVMailItemFromEml(eml, q1);
    ASSERT_OK(early);
    ASSERT_OK(early->SetSubject(u"Geändert"_s));
    // The setter alone must drop the source; waiting for Save would let an export in between carry
    // the old subject.
    EXPECT_TRUE(early->MimeSource()->isEmpty());
    ASSERT_OK(early->Save());
    auto parsed = MimeBridge::parse(readBytes(EmlFromMailItem(*early).value()));
    ASSERT_OK(parsed);
    EXPECT_EQ(parsed->subject, u"Geändert"_s);

    // A rebuilt mail whose attachment file is gone fails instead of dropping it.
    QFile::remove(att->FilePath().value());
    // Filled beforehand, so that finding it empty shows the failing call cleared it and left no
    // old path for the caller to use.
    QString buffer = u"alt"_s;
    EXPECT_EQ(DVEmlFromMailItem(*q1.GetItem(n), buffer), 0);
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_ERR(EmlFromMailItem(*q1.GetItem(n)), DvErr::MimeFailed);
}

// Goes through the life of a pending attachment: asked for or not, then saved or dropped. The
// bytes stored must be the same either way, and no temporary copy may outlast the entry.
TEST_F(DvMime, AttachmentsOfAMailReadInAreStoredWhetherOrNotTheirFileWasAskedFor)
{
    // Held in memory until saved; a caller asking for the file first gets a temporary copy.
    const QString eml = writeTemp(u"in.eml"_s, fixture("multipart-umlauts.eml"));
    const QByteArray pdf = fixture("report.pdf.bin");
    const QString spool = temp + u"/dvmime-in"_s;
    struct Case
    {
        bool askFirst, save;
    };
    for (const Case c : {Case{false, true}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << "ask first " << c.askFirst << ", save " << c.save);
        {
            auto item = DVMailItemFromEml(eml, q1);
            ASSERT_OK(item);
            if (c.askFirst) {
                // Asking for the path is what calls for a real file, as the bytes are still in
                // memory at this point.
                auto pending = item->Attachments()->Item(0);
                ASSERT_OK(pending);
                EXPECT_EQ(pending->Size().value(), pdf.size());
                EXPECT_EQ(readBytes(pending->FilePath().value()), pdf);
            }
            if (c.save) {
                ASSERT_OK(item->Save());
                // Fetched anew by its number, so name, size and bytes come from what was stored
                // and not from the object just saved.
                auto att = q1.GetItem(item->RecordNumber())->Attachments()->Item(0);
                ASSERT_OK(att);
                EXPECT_EQ(att->Name().value(), u"Prüfbericht März.pdf"_s);
                EXPECT_EQ(att->Size().value(), pdf.size());
                EXPECT_EQ(readBytes(att->FilePath().value()), pdf);
            }
        } // an entry dropped unsaved takes its copies with it
        // A spool folder that was never made lists as empty too, so the check also holds for the
        // round that asked for no file.
        EXPECT_TRUE(QDir(spool).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no copy left behind";
    }
}

// The demo mail already has a source in storage, so this meets a source that was not put there by
// reading an .eml in the same test.
TEST_F(DvMime, DemoMailWithStoredSourceIsWrittenUnchanged)
{
    auto mail = archive(tree.adminIn).GetItem(1);
    ASSERT_OK(mail);
    const QByteArray source = mail->MimeSource().value();
    ASSERT_FALSE(source.isEmpty());
    auto path = EmlFromMailItem(*mail);
    ASSERT_OK(path);
    EXPECT_EQ(readBytes(*path), source);
    // The demo's source is the entry itself: same subject and attachments.
    auto parsed = MimeBridge::parse(source);
    ASSERT_OK(parsed);
    EXPECT_EQ(parsed->subject, mail->Subject().value());
    ASSERT_EQ(parsed->attachments.size(), mail->Attachments()->Count().value());
    EXPECT_EQ(parsed->attachments[1].data, DemoBuilder::tinyTiff());
}

// File names in a mail are chosen by its sender. Each of these tries to leave the folder it is
// stored in, and both the stored file and one saved by the user must still lie directly in their
// folder.
TEST_F(DvMime, OutsideAttachmentNamesStayInsideTheArchive)
{
    // Within a quoted header value a backslash escapes the next character, so the second name,
    // with two backslashes in the mail, reads as a\b.txt with one. The fourth has nothing usable
    // left once the dots are refused, and still must get a name.
    const QStringList names = {u"../../x.exe"_s, u"a\\\\b.txt"_s, u"x./../y"_s, u".."_s, u"/etc/passwd"_s};
    QByteArray eml =
        "From: a@example.org\r\nSubject: Namen\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nText\r\n";
    for (const QString& name : names)
        eml += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\""
               + name.toUtf8() + "\"\r\n\r\nx\r\n";
    eml += "--b--\r\n";
    auto item = DVMailItemFromEml(writeTemp(u"names.eml"_s, eml), q1);
    ASSERT_OK(item);
    ASSERT_OK(item->Save());

    const QString folder = q1.ArchiveID().value();
    const QString out = m_tmp.path() + u"/saved"_s;
    ASSERT_TRUE(QDir().mkpath(out));
    auto atts = q1.GetItem(item->RecordNumber())->Attachments();
    // Each part must remain an attachment: an awkward name may be changed, but the content is not
    // to be dropped.
    ASSERT_EQ(atts->Count().value(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        auto a = atts->Item(i);
        const QString name = a->Name().value();
        SCOPED_TRACE(names[i].toStdString() + " -> " + name.toStdString());
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\') || name == u".."_s || name == u"."_s);
        // absolutePath is the directory of the file, so equality rules out subfolders as well as
        // places further up.
        EXPECT_EQ(QFileInfo(a->FilePath().value()).absolutePath(), folder);
        auto saved = a->SaveAs(out, QString());
        ASSERT_OK(saved);
        EXPECT_EQ(QFileInfo(*saved).absolutePath(), QFileInfo(out).absoluteFilePath());
    }
    EXPECT_FALSE(QFileInfo::exists(m_tmp.path() + u"/x.exe"_s));
    // Where the first name would land if it were simply appended to the archive's folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder + u"/../../x.exe"_s).absoluteFilePath()));
}

// Both export functions are asked, since they report the refusal differently: one with 0 and an
// emptied buffer, the other with an error number.
TEST_F(DvMime, KindsWithoutTheMailViewFail1017)
{
    for (int kind : {DvKind::Address, DvKind::Fax, DvKind::Voice, DvKind::Link}) {
        SCOPED_TRACE(kind);
        auto item = q1.NewItem(kind);
        ASSERT_OK(item);
        QString buffer = u"alt"_s;
        EXPECT_EQ(DVEmlFromMailItem(*item, buffer), 0);
        EXPECT_TRUE(buffer.isEmpty());
        EXPECT_ERR(EmlFromMailItem(*item), DvErr::NotSupported);
    }
    // An appointment offers the mail view and converts.
    auto appointment = q1.NewItem(DvKind::Appointment);
    ASSERT_OK(appointment);
    ASSERT_OK(appointment->SetSubject(u"Termin"_s));
    auto path = EmlFromMailItem(*appointment);
    ASSERT_OK(path);
    EXPECT_EQ(MimeBridge::parse(readBytes(*path))->subject, u"Termin"_s);
}

TEST_F(DvMime, UnreadableOrGarbageEmlFails1022)
{
    // Taken before the failing reads, so the last check can show that none of them left an entry
    // in the archive.
    const int before = q1.Items()->Count();
    const QString locked = writeTemp(u"locked.eml"_s, fixture("multipart-umlauts.eml"));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // A TIFF followed by 64 zero bytes: content that is there and readable, but no mail.
    QByteArray junk = DemoBuilder::tinyTiff();
    junk.append(QByteArray(64, '\0'));
    const QList<std::pair<const char*, QString>> cases = {
        {"missing", m_tmp.path() + u"/fehlt.eml"_s}, {"folder", m_tmp.path()}, {"empty", writeTemp(u"empty.eml"_s, {})},
        {"binary", writeTemp(u"junk.eml"_s, junk)},  {"unreadable", locked},
    };
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what);
        if (QString(what) == u"unreadable"_s && ::geteuid() == 0)
            continue; // root reads it anyway
        auto item = DVMailItemFromEml(path, q1);
        ASSERT_FALSE(item.has_value());
        EXPECT_EQ(item.error().number, DvErr::MimeFailed);
        // Whatever went wrong, opening the file or making sense of it, the caller sees one error
        // number and the same opening of the message.
        EXPECT_TRUE(item.error().text.startsWith(u"MIME-Konvertierung fehlgeschlagen: "_s));
    }
    EXPECT_EQ(q1.Items()->Count(), before);
}

// The entry is composed from fields and never had a source, so Send must build the mail it spools.
// The result is parsed back and compared with the fields.
TEST_F(DvMime, SendWithoutStoredSourceSpoolsAWellFormedMail)
{
    auto out = archive(u"Archive/Benutzer/Anna Admin/Ausgang"_s);
    auto m = out.NewItem(DvKind::EMail)->AsEMailItem();
    ASSERT_OK(m);
    ASSERT_OK(m->SetSubject(u"Bericht für Zoë"_s));
    ASSERT_OK(m->SetSender(DvAddressEntry(u"Anna Admin"_s, u"anna@example.invalid"_s, 0)));
    // Add takes the address first and the name second, the reverse of DvAddressEntry above and
    // MimeAddress below. All are plain strings, so a swap would compile.
    ASSERT_OK(m->To()->Add(u"zoe@example.org"_s, u"Zoë Weiß"_s));
    ASSERT_OK(m->Content()->SetText(u"Grüße"_s));
    ASSERT_OK(m->Attachments()->Add(writeTemp(u"Übersicht.bin"_s, allBytes())));
    ASSERT_TRUE(m->MimeSource()->isEmpty());
    ASSERT_OK(m->Send());

    // The spooled file carries the record number of the sent entry, which is how it is found here.
    const QByteArray spooled = readBytes(tree.root + u"/spool/out/mail-%1.eml"_s.arg(m->RecordNumber()));
    ASSERT_FALSE(spooled.isEmpty());
    auto parsed = MimeBridge::parse(spooled);
    ASSERT_OK(parsed);
    EXPECT_EQ(parsed->subject, u"Bericht für Zoë"_s);
    EXPECT_EQ(parsed->from, (MimeAddress{u"Anna Admin"_s, u"anna@example.invalid"_s}));
    EXPECT_EQ(parsed->to, (QList<MimeAddress>{{u"Zoë Weiß"_s, u"zoe@example.org"_s}}));
    EXPECT_EQ(parsed->text, u"Grüße"_s);
    // The test sets no date, so the mail must agree with the one the entry itself reports after
    // sending.
    EXPECT_EQ(parsed->date, m->Date().value());
    ASSERT_EQ(parsed->attachments.size(), 1);
    EXPECT_EQ(parsed->attachments[0].fileName, u"Übersicht.bin"_s);
    EXPECT_EQ(parsed->attachments[0].data, allBytes());
}

namespace {

// Linux lists one directory per thread of the process here. The count includes threads of the
// libraries, so tests compare it with an earlier count and not with a fixed number.
qsizetype threadsOfThisProcess()
{
    return QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

/** Every field of an entry by name, the date left out when it is the time the entry was made. */
QMap<QString, DvValue> fieldsOf(const DvItem& item, bool withDate)
{
    // A field whose value cannot be read is kept with a default value, so it still counts as
    // present when two entries are compared.
    QMap<QString, DvValue> out;
    auto fields = item.Fields();
    for (int i = 0; fields && i < fields->Count().value_or(0); ++i)
        if (auto f = fields->ItemAt(i); f && (withDate || f->Id() != DvFld::FldDate))
            out.insert(f->Name(), f->Value().value_or(DvValue()));
    return out;
}

/** A stored entry's attachments: name, type, content id, flags and bytes, one line each. */
QStringList attachmentsOf(const DvItem& item)
{
    // The bytes are written out in hex and unreadable parts as ? or -1, so two entries can be
    // compared as plain lists and a difference shows in the message.
    QStringList out;
    auto atts = item.Attachments();
    for (int i = 0; atts && i < atts->Count().value_or(0); ++i) {
        auto a = atts->Item(i);
        out << a->Name().value_or(u"?"_s) + u" | "_s + a->ContentType().value_or(u"?"_s) + u" | "_s
                   + a->ContentId().value_or(u"?"_s) + u" | "_s + QString::number(a->Flags().value_or(-1)) + u" | "_s
                   + QString::fromLatin1(readBytes(a->FilePath().value_or(QString())).toHex());
    }
    return out;
}

} // namespace

// Reads the same list in bulk and file by file and expects the same outcome for each position,
// good or bad: equal fields, source and stored attachments, or equal error number and text.
TEST_F(DvMime, BulkReadGivesEachFileWhatItGivesAlone)
{
    // The whole body is an attachment and there is no subject, so neither a text part nor a title
    // can be relied on.
    const QByteArray onlyAttachment =
        "From: a@example.org\r\nDate: Tue, 03 Mar 2026 14:05:09 +0100\r\nMIME-Version: 1.0\r\n"
        "Content-Type: application/pdf; name=\"nur.pdf\"\r\nContent-Disposition: attachment; filename=\"nur.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n";
    // Two attachments share one name; both must be stored, the second not in place of the first.
    const QByteArray sameNames =
        "From: a@example.org\r\nDate: Tue, 03 Mar 2026 14:05:09 +0100\r\nSubject: Zweimal\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nText\r\n"
        "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\neins\r\n"
        "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nzwei\r\n--B--\r\n";
    QByteArray junk = DemoBuilder::tinyTiff();
    junk.append(QByteArray(64, '\0'));
    const QStringList table = {
        writeTemp(u"umlaute.eml"_s, fixture("multipart-umlauts.eml")),
        writeTemp(u"namen.eml"_s, fixture("attachment-names.eml")),
        writeTemp(u"grenze.eml"_s, fixture("broken-boundary.eml")),
        writeTemp(u"weiter.eml"_s, fixture("forwarded.eml")),
        writeTemp(u"base64.eml"_s, fixture("truncated-base64.eml")),
        writeTemp(u"anhang.eml"_s, onlyAttachment),
        writeTemp(u"zweimal.eml"_s, sameNames),
        writeTemp(u"leer.eml"_s, {}),
        writeTemp(u"junk.eml"_s, junk),
        m_tmp.path() + u"/fehlt.eml"_s,
        m_tmp.path(),
    };
    // Several times over, so the workers run ahead, finish out of order and the window wraps.
    QStringList paths;
    // Four rounds of eleven paths make 44. The unreadable ones recur among good ones, so an error
    // must stay at its own position and must not stop the mails after it.
    for (int round = 0; round < 4; ++round)
        paths += table;
    DvBatch batch(srv); // many saves: one sync
    // With 0 there are no workers to hand the reading to; with 3 the results must still come in
    // the order of the list.
    for (int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        MailItemsFromEml items(paths, q1, threads);
        EXPECT_EQ(items.threads(), threads);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i].toStdString());
            ASSERT_FALSE(items.atEnd());
            // position tells the index of the mail that next will hand out, so it is checked
            // before the call.
            EXPECT_EQ(items.position(), i);
            EXPECT_EQ(items.path(i), paths[i]);
            auto bulk = items.next();
            auto alone = DVMailItemFromEml(paths[i], q1);
            // An ASSERT, because the lines below read the error or the value of both results
            // depending on just one of them.
            ASSERT_EQ(bulk.has_value(), alone.has_value());
            if (!alone) {
                EXPECT_EQ(bulk.error().number, alone.error().number);
                EXPECT_EQ(bulk.error().text, alone.error().text);
                continue;
            }
            // A mail without a valid date gets the time its entry was made, which differs between
            // the two reads. Just then the date is left out of the comparison.
            const bool dated = MimeBridge::readEmlFile(paths[i]).value().date.isValid();
            EXPECT_EQ(fieldsOf(*bulk, dated), fieldsOf(*alone, dated));
            EXPECT_EQ(bulk->MimeSource().value(), alone->MimeSource().value());
            ASSERT_OK(bulk->Save());
            ASSERT_OK(alone->Save());
            const QStringList stored = attachmentsOf(*q1.GetItem(bulk->RecordNumber()));
            EXPECT_EQ(stored, attachmentsOf(*q1.GetItem(alone->RecordNumber())));
            if (paths[i].endsWith(u"anhang.eml"_s) || paths[i].endsWith(u"zweimal.eml"_s)) {
                // Comparing the two lists would not notice an attachment lost by both ways of
                // reading, so for these two mails the number itself is checked.
                EXPECT_EQ(stored.size(), paths[i].endsWith(u"anhang.eml"_s) ? 1 : 2);
            }
        }
        EXPECT_TRUE(items.atEnd());
        // Going past the end is an ordinary error result, and asking for it must not wait for a
        // worker.
        EXPECT_ERR(items.next(), DvErr::IndexOutOfRange);
    }
}

// Takes 5 of 60 mails and then drops the reader while its workers are still busy or hold finished
// mails. Its destructor has to end the threads and remove what was never handed out.
TEST_F(DvMime, BulkReadStoppedMidwayLeavesNoThreadsAndNoFiles)
{
    const QString eml = writeTemp(u"in.eml"_s, fixture("multipart-umlauts.eml"));
    const QStringList paths(60, eml);
    const qsizetype before = threadsOfThisProcess();
    const int entries = q1.Items()->Count();
    // Looks into subfolders and at hidden files, where spooled copies may lie. The list is sorted
    // because the iterator promises no order.
    const auto tempFiles = [&] {
        QStringList files;
        for (QDirIterator it(temp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        files.sort();
        return files;
    };
    const QStringList tempBefore = tempFiles();
    {
        MailItemsFromEml items(paths, q1, 3);
        // The workers are started by the constructor, before the first call of next.
        EXPECT_EQ(threadsOfThisProcess(), before + 3);
        for (int i = 0; i < 5; ++i) {
            auto item = items.next();
            ASSERT_OK(item);
            ASSERT_OK(item->Save());
        }
    }
    EXPECT_EQ(threadsOfThisProcess(), before);
    // Just the five saved mails became entries; those read ahead and never asked for must not show
    // up in the archive.
    EXPECT_EQ(q1.Items()->Count(), entries + 5);
    EXPECT_EQ(tempFiles(), tempBefore);
}

TEST_F(DvMime, MailsReadOneByOneThroughAFolderAreEachFileAsItIsWhenAskedFor)
{
    // Read in name order, one by one, the next files of the folder are read ahead: what each call gives
    // must still be the file as it is at the call, however it changed after it was read ahead.
    const QString folder = m_tmp.path() + u"/eingang"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto mail = [](const QByteArray& subject) -> QByteArray {
        return "From: a@example.org\r\nDate: Tue, 03 Mar 2026 14:05:09 +0100\r\nSubject: " + subject
               + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nText\r\n";
    };
    // Numbers are padded to two digits, so m02.eml sorts before m10.eml and the order by name is
    // the order by number.
    const auto pathOf = [&](int i) -> QString { return folder + u"/m%1.eml"_s.arg(i, 2, 10, QChar(u'0')); };
    const int n = 40;
    for (int i = 0; i < n; ++i)
        writeBytes(pathOf(i), mail("Betreff " + QByteArray::number(i).rightJustified(2, '0')));
    // A file that is no mail lies among them and must neither be handed out nor disturb the
    // reading ahead.
    writeBytes(folder + u"/notiz.txt"_s, "keine Mail");
    QThread::msleep(100); // stamps clearly older than the reads: only then is a read ahead trusted at all

    const auto subjectOf = [](const DvResult<DvItem>& item) -> QString { return text(*item, DvFld::FldSubject); };
    const qsizetype threadsBefore = threadsOfThisProcess();
    {
        // A session of its own in an inner block, so that its end, and that of its threads, can be
        // observed while the fixture's session lives on.
        DvServer session = logon(u"admin"_s);
        const DvArchive q = session.GetArchive(u"Archive/Allgemein/Vertrieb/2024/Q1"_s).value();
        // Two in a row start the reading ahead; give the workers time to run ahead of what comes.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(subjectOf(DVMailItemFromEml(pathOf(i), q)), u"Betreff 0%1"_s.arg(i));
        // The files changed below should by now be held in memory in their old form; otherwise the
        // test would not show that old content is thrown away.
        QThread::msleep(300);

        const auto sameSize = [&](int i, const QByteArray& subject) {
            // Same size and modification time: only the change time tells.
            struct stat st = {};
            // The times are fetched before the write, which would replace them.
            ASSERT_EQ(::stat(QFile::encodeName(pathOf(i)).constData(), &st), 0);
            writeBytes(pathOf(i), mail(subject));
            // Access time first, then modification time, as utimensat wants them. Setting them
            // moves the change time to now, and that one cannot be set back.
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(pathOf(i)).constData(), times, 0), 0);
        };
        sameSize(4, "Geaendert");
        // Written under another name and then renamed, so m05.eml becomes a different file rather
        // than the old one with new content.
        const QString fresh = folder + u"/neu.tmp"_s;
        writeBytes(fresh, mail("Ersetzt"));
        // QFile::rename refuses to overwrite, so the old file has to be removed first.
        ASSERT_TRUE(QFile::remove(pathOf(5)));
        ASSERT_TRUE(QFile::rename(fresh, pathOf(5)));
        // A file that is gone must give an error at its turn, even if its mail was already read.
        ASSERT_TRUE(QFile::remove(pathOf(6)));
        writeBytes(pathOf(7), mail("Laenger geschrieben"));

        // Numbers not listed here expect the subject their file was first given.
        const QMap<int, QString> changed = {{4, u"Geaendert"_s}, {5, u"Ersetzt"_s}, {7, u"Laenger geschrieben"_s}};
        // Starts at 2, after the two reads above, and stops at 34 so that files remain to be read
        // ahead when the loop ends.
        for (int i = 2; i < n - 5; ++i) {
            SCOPED_TRACE(i);
            auto item = DVMailItemFromEml(pathOf(i), q);
            if (i == 6) {
                EXPECT_ERR(item, MimeBridge::ConversionFailed);
                continue;
            }
            ASSERT_OK(item);
            EXPECT_EQ(subjectOf(item), changed.value(i, u"Betreff %1"_s.arg(i, 2, 10, QChar(u'0'))));
            EXPECT_EQ(item->MimeSource().value(), readBytes(pathOf(i)));
            // File 3 was handed out long ago and is changed again now. The read must give the new
            // content, and the loop then goes on with 21 as if nothing had come between.
            if (i == 20) {
                // Back to one read before, then on: each as it is.
                sameSize(3, "Nochmal");
                EXPECT_EQ(subjectOf(DVMailItemFromEml(pathOf(3), q)), u"Nochmal"_s);
            }
        }
        // An entry made in the course of such reading can be saved like one read alone.
        ASSERT_OK(DVMailItemFromEml(pathOf(n - 5), q)->Save());
        // Checked just where more than one hardware thread is reported, as a machine with one need
        // not read ahead.
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(threadsOfThisProcess(), threadsBefore); // still reading ahead
        }
    }
    // The session gone, so are the threads that read ahead for it.
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

namespace {

/** Single-byte charsets of the C library: more than a charset converter's cache of its open ones holds. */
const char* const kCharsets[] = {
    "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",
    "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",
    "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256",
    "WINDOWS-1257", "WINDOWS-1258", "KOI8-R",       "KOI8-U",       "IBM437",       "IBM850",       "IBM852",
    "IBM855",       "IBM857",       "IBM860",       "IBM861",       "IBM862",       "IBM863",       "IBM865",
    "IBM866",       "IBM869",       "MACINTOSH",    "TIS-620",      "VISCII",       "HP-ROMAN8",    "GEORGIAN-PS"};
// Worked out from the array, here 42, so a charset added to the list is counted without a second
// change.
constexpr int kCharsetCount = int(sizeof(kCharsets) / sizeof(kCharsets[0]));

/** A mail whose subject and text parts are each in other charsets: its parse converts from all of them. */
QByteArray manyCharsetMail(int i)
{
    // Each mail takes eight charsets in a row from the list and wraps at its end: mail 0 uses
    // entries 0 to 7, mail 5 uses 40, 41 and then 0 to 5. Mails parsed side by side thus keep
    // asking for different converters.
    QByteArray subject, parts;
    for (int j = 0; j < 8; ++j) {
        const QByteArray cs = kCharsets[(i * 8 + j) % kCharsetCount];
        subject += " =?" + cs + "?Q?Gr=FC=DFe_" + QByteArray::number(j) + "?=";
        // The bytes above 127 mean different letters in each charset, so they have to go through a
        // converter. The words before them are plain ASCII, which is what a check can rely on.
        parts += "--b\r\nContent-Type: text/plain; charset=" + cs
                 + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nTeil " + QByteArray::number(j)
                 + " =E4=F6=FC=DF\r\n";
    }
    return "From: a@example.org\r\nDate: Tue, 03 Mar 2026 14:05:09 +0100\r\nSubject:" + subject
           + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" + parts + "--b--\r\n";
}

} // namespace

// Ending the session by Logoff, with the server object still alive, must stop the workers just as
// destroying it does.
TEST_F(DvMime, MailsReadAheadForASessionEndWithItsLogoff)
{
    const QString folder = m_tmp.path() + u"/eingang"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto pathOf = [&](int i) -> QString { return folder + u"/m%1.eml"_s.arg(i, 2, 10, QChar(u'0')); };
    for (int i = 0; i < 40; ++i)
        writeBytes(pathOf(i), manyCharsetMail(i));
    const qsizetype before = threadsOfThisProcess();
    DvServer session = logon(u"admin"_s);
    const DvArchive q = session.GetArchive(u"Archive/Allgemein/Vertrieb/2024/Q1"_s).value();
    // Two neighbouring files read one after the other are what starts the reading ahead.
    ASSERT_OK(DVMailItemFromEml(pathOf(0), q));
    ASSERT_OK(DVMailItemFromEml(pathOf(1), q));
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(threadsOfThisProcess(), before); // reading ahead
    }
    ASSERT_OK(session.Logoff());
    // The server object stays, its session does not: nor what read ahead for it.
    EXPECT_EQ(threadsOfThisProcess(), before);
    // The archive object outlives its session and has to answer with an error, even for files that
    // were read ahead before. The last thread count shows that these calls did not start new
    // workers either.
    EXPECT_ERR(DVMailItemFromEml(pathOf(2), q), DvErr::NoSession);
    EXPECT_ERR(DVMailItemFromEml(pathOf(3), q), DvErr::NoSession);
    EXPECT_EQ(threadsOfThisProcess(), before);
}

// Forks again and again while workers are parsing, and lets the child do the same kind of work.
// fork copies just the calling thread, so a lock held by a worker at that moment would stay locked
// in the child with nobody to release it.
TEST_F(DvMime, AForkWhileMailsAreReadAheadGivesAChildThatWorks)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator takes a lock of its own at every allocation, which our own code
    // makes outside any library call, and it does not hold that lock across a fork: a child can wait
    // on it forever (seen in a hung child's stack, inside the sanitizer's allocator). The C library's
    // allocator is safe across a fork, so the test shows the gate only without the sanitizer.
    GTEST_SKIP() << "the address sanitizer's allocator is not safe across a fork";
#endif
    // The workers convert charsets, which takes the C library's lock of its converters; a child forked
    // while one held it would wait for it forever at its own first conversion.
    const QString folder = m_tmp.path() + u"/eingang"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto pathOf = [&](int i) -> QString { return folder + u"/m%1.eml"_s.arg(i, 2, 10, QChar(u'0')); };
    const int mails = 40;
    for (int i = 0; i < mails; ++i)
        writeBytes(pathOf(i), manyCharsetMail(i));
    // Built before the fork, so the child starts with its text ready. Mail 40 begins at entry 26
    // of the list, as 320 leaves 26 when divided by 42.
    const QByteArray probe = manyCharsetMail(mails);
    // Whether a worker is in the middle of a conversion at the fork is a matter of chance, hence
    // many tries.
    constexpr int kRounds = 100;
    constexpr int kLimitMs = 20'000; // a child that works ends in milliseconds
    int hung = 0, failed = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A new session in each round starts the reading ahead afresh, so there is work going on
        // at the time of the fork.
        DvServer session = logon(u"admin"_s);
        const DvArchive q = session.GetArchive(u"Archive/Allgemein/Vertrieb/2024/Q1"_s).value();
        // Even rounds read files 0 and 1, odd rounds 1 and 2: neighbours each time, which sets the
        // workers going.
        ASSERT_OK(DVMailItemFromEml(pathOf(round % 2), q));
        ASSERT_OK(DVMailItemFromEml(pathOf(round % 2 + 1), q)); // the rest of the folder is now read ahead
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child converts as a caller would: a mail parsed, and the converter opened directly.
            const auto parsed = MimeBridge::parse(probe);
            // Looks for ASCII text alone, which does not depend on how a charset maps its upper
            // half.
            bool ok = parsed && parsed->text.contains(u"Teil 0"_s);
            for (const char* cs : kCharsets) {
                // Opens all the charsets of the list, so the child also needs ones that were not
                // open in the parent when it forked.
                const iconv_t cd = ::iconv_open("UTF-8", cs);
                ok = ok && cd != iconv_t(-1);
                if (cd != iconv_t(-1))
                    ::iconv_close(cd);
            }
            ::_exit(ok ? 0 : 1);
        }
        // Polls instead of waiting, because a plain waitpid on a hung child would hang the test as
        // well.
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        pid_t done = 0;
        // Ends when the child has been collected, when waitpid fails, or when the limit has
        // passed; just in the last case is done still 0.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && waited.elapsed() < kLimitMs)
            QThread::msleep(5);
        if (done == 0) {
            // A child still running at the limit is killed and then collected, so no process stays
            // behind.
            ++hung;
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // Counts a child that died of a signal as well as one that reported a failed
            // conversion.
            ++failed;
        }
        // Stops this round's workers before the next session is opened, so they do not pile up
        // over a hundred rounds.
        ASSERT_OK(session.Logoff());
        if (hung > 0)
            break; // one is enough, and each costs the whole limit
    }
    // The counts are checked after the loop, so the message can tell a child that waited forever
    // from one whose conversion failed.
    EXPECT_EQ(hung, 0) << "children that hung of " << kRounds;
    EXPECT_EQ(failed, 0) << "children that failed of " << kRounds;
}
