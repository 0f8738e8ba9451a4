/*
 * Tests entries from creation to deletion: numbering, filters, fields, attachments, copies, typed
 * views, sending and listing. A test opens archives of the demo tree, changes entries through
 * handles and then opens them again, so that it compares what was stored and not what the handle
 * still holds. Several tests also read or rewrite archive.dat and the entry files directly, to
 * check the layout on disk or to play another program. Changes to an entry are buffered in its
 * handle until Save, which also gives a new entry its number and its files.
 */
#include "dvhost/dvmime.h"
#include "fixture.h"

#include <QDateTime>
#include <QtEndian>

using Items = DemoFixture;

namespace {
// Returns the saved entry, so its RecordNumber is already set. The first failing step ends it and
// its error is passed up.
DvResult<DvItem> newMail(const DvArchive& a, const QString& subject)
{
    auto it = a.NewItem(DvKind::EMail);
    if (!it)
        return it;
    // SetSubject and Save return a different result type than this function, so the error is
    // wrapped anew.
    if (auto r = it->SetSubject(subject); !r)
        return std::unexpected(r.error());
    if (auto r = it->Save(); !r)
        return std::unexpected(r.error());
    return it;
}
} // namespace

TEST_F(Items, SnapshotsSurviveDeletesAndNumbersAreNeverReused)
{
    // The demo leaves this archive empty, which is why the numbers start at 1 here and in the
    // other tests that use it.
    auto a = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    QList<qint32> numbers;
    for (int i = 1; i <= 5; ++i) {
        auto it = newMail(a, QStringLiteral("Eintrag %1").arg(i));
        ASSERT_OK(it);
        numbers << it->RecordNumber();
    }
    EXPECT_EQ(numbers, (QList<qint32>{1, 2, 3, 4, 5}));
    // The snapshot's positions are fixed when it is taken. Position 2 stays entry 3 even after
    // other entries are deleted, so a loop over a snapshot may delete as it goes.
    auto snap = a.Items();
    ASSERT_OK(snap);
    ASSERT_EQ(snap->Count(), 5);
    // Position 2 is entry 3 and position 0 is entry 1; entries 2, 4 and 5 remain.
    ASSERT_OK(snap->Item(2)->Delete());
    ASSERT_OK(snap->Item(0)->Delete());
    EXPECT_EQ(snap->Count(), 5);
    // The snapshot knows the entry was there, so it answers ItemDeleted; a lookup by number below
    // answers ItemNotFound.
    EXPECT_ERR(snap->Item(0), DvErr::ItemDeleted);
    EXPECT_ERR(snap->Item(2), DvErr::ItemDeleted);
    EXPECT_EQ(snap->Item(1)->Subject().value(), QStringLiteral("Eintrag 2"));
    EXPECT_EQ(snap->Item(4)->Subject().value(), QStringLiteral("Eintrag 5"));
    EXPECT_ERR(snap->Item(5), DvErr::IndexOutOfRange);
    // A new listing leaves out the deleted entries: 5 - 2 = 3.
    EXPECT_EQ(a.Items()->Count(), 3);
    EXPECT_ERR(a.GetItem(1), DvErr::ItemNotFound);
    EXPECT_FALSE(QFileInfo::exists(tree.vertrieb2024 + QStringLiteral("/Q1/M00000001.001")));

    // Deleting the last entry does not free its number, nor does compaction.
    ASSERT_OK(a.GetItem(5)->Delete());
    auto six = newMail(a, QStringLiteral("Eintrag 6"));
    // Entry 5 held the highest number and is gone, yet the next one is 6: a number is not handed
    // out twice.
    EXPECT_EQ(six->RecordNumber(), 6);
    ASSERT_OK(srv.Compact(tree.vertrieb2024 + QStringLiteral("/Q1")));
    // Entries 2, 4 and 6 are left, at 430 bytes a record. Compaction drops the records of 1, 3 and
    // 5 but keeps the numbers of the others.
    EXPECT_EQ(readBytes(tree.vertrieb2024 + QStringLiteral("/Q1/archive.dat")).size(), 3 * 430);
    EXPECT_EQ(a.GetItem(4)->Subject().value(), QStringLiteral("Eintrag 4"));
    EXPECT_EQ(a.GetItem(6)->Subject().value(), QStringLiteral("Eintrag 6"));
    // The numbering also carries on after compaction: with three records in the file the next
    // number is 7, not 4.
    EXPECT_EQ(newMail(a, QStringLiteral("Eintrag 7"))->RecordNumber(), 7);
    // A stale handle fails; it never crashes.
    auto stale = a.GetItem(7);
    // The handle is deleted through itself, and each later call on it must report that.
    ASSERT_OK(stale->Delete());
    EXPECT_ERR(stale->Subject(), DvErr::ItemDeleted);
    EXPECT_ERR(stale->Save(), DvErr::ItemDeleted);
    EXPECT_ERR(stale->Delete(), DvErr::ItemDeleted);
}

TEST_F(Items, FilterMasksOverEveryKindAndState)
{
    // The administrator's in box holds one entry of every kind the demo makes.
    auto in = archive(tree.adminIn);
    auto out = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Ausgang"));
    // A filter mask with the number of entries it must let through in the in box and in the out
    // box.
    struct Row
    {
        const char* name;
        quint32 mask;
        int in;
        int out;
    };
    // Clearing one bit of a pair leaves the entries in the other state: All without Unviewed gives
    // the viewed ones, 1 of 8 in the in box. The combined preset is not the sum of the single
    // ones: a document passes each single preset but not MailFaxAddress.
    const Row rows[] = {
        {"Alle", DvFilter::All, 8, 2},
        {"Normal (no pending)", DvFilter::Normal, 8, 1},
        {"addresses only (documents pass)", DvFilter::AddressesOnly, 1, 0},
        {"e-mails only: mails, note, document", DvFilter::EMailsOnly, 4, 1},
        {"faxes only (documents pass)", DvFilter::FaxesOnly, 2, 0},
        {"mails, faxes, addresses", DvFilter::MailFaxAddress, 4, 1},
        {"viewed only", DvFilter::All & ~quint32(DvFilter::Unviewed), 1, 1},
        {"with attachment", DvFilter::All & ~quint32(DvFilter::WithoutAttachment), 2, 0},
        {"faulty only", DvFilter::All & ~quint32(DvFilter::Correct), 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto i = in.Items(r.mask);
        ASSERT_OK(i);
        EXPECT_EQ(i->Count(), r.in);
        // Count comes from the listing; each listed entry must also open, so the two are counted
        // separately.
        int n = 0;
        for (int k = 0; k < i->Count(); ++k)
            n += i->Item(k).has_value();
        EXPECT_EQ(n, r.in);
        EXPECT_EQ(out.Items(r.mask)->Count(), r.out);
    }
    // Kinds without a type bit (appointments, tasks) pass every single-type preset.
    for (const char* path : {"Archive/Benutzer/Anna Admin/Kalender", "Archive/Benutzer/Anna Admin/Aufgaben"})
        for (quint32 mask : {DvFilter::AddressesOnly, DvFilter::EMailsOnly, DvFilter::FaxesOnly})
            EXPECT_EQ(archive(QString::fromUtf8(path)).Items(mask)->Count(), 1) << path << " " << mask;
    // A link entry passes the e-mail preset but not the combined one.
    EXPECT_EQ(archive(QStringLiteral("Archive/Benutzer/Anna Admin/Links")).Items(DvFilter::EMailsOnly)->Count(), 1);
    EXPECT_EQ(archive(QStringLiteral("Archive/Benutzer/Anna Admin/Links")).Items(DvFilter::MailFaxAddress)->Count(), 0);
    EXPECT_EQ(in.Statistics()->Count(), 8);
    EXPECT_EQ(in.Statistics()->Messages(), 8);
}

TEST_F(Items, FieldsReadWriteAndTheirErrors)
{
    auto in = archive(tree.adminIn);
    auto item = in.OpenItem(1);
    ASSERT_OK(item);
    auto fields = item->Fields();
    ASSERT_OK(fields);
    // A field can be looked up by name or by id; both ways lead to the same kind of field object.
    EXPECT_EQ(fields->Item(QStringLiteral("subject"))->Value()->toText(), QStringLiteral("Angebot für Müller & Söhne"));
    EXPECT_EQ(fields->Item(DvFld::FldRecordNumber)->Value()->toInt(), 1);
    EXPECT_EQ(fields->Item(DvFld::FldFilePath)->Value()->toText(), tree.adminIn + QStringLiteral("/M00000001"));
    EXPECT_EQ(fields->Item(QStringLiteral("AttachCount"))->Value()->toInt(), 2);
    // The recipient field is a table; row 0, column 0 is the first recipient's address.
    EXPECT_EQ(fields->Item(DvFld::FldRecipient)->Value(0, 0).value(), QStringLiteral("anna@example.invalid"));
    EXPECT_TRUE(fields->Item(QStringLiteral("Viewed"))->Value()->toBool());
    // A known but unset field is empty; unknown ids and names fail.
    EXPECT_TRUE(fields->Item(0xE0008005u)->Value()->isEmpty());
    EXPECT_TRUE(fields->Item(QStringLiteral("bcc"))->Value()->isEmpty());
    // A name must match whole: "bc" is not taken as the start of "bcc".
    EXPECT_ERR(fields->Item(QStringLiteral("bc")), DvErr::UnknownField);
    EXPECT_ERR(fields->Item(0x80001234u), DvErr::UnknownField);
    // Count itself is the first position past the end.
    EXPECT_ERR(fields->ItemAt(fields->Count().value()), DvErr::IndexOutOfRange);
    EXPECT_EQ(fields->ItemAt(0)->Name(), QStringLiteral("Status"));

    // A refused write fails at SetValue and not later at Save. This holds for read-only fields
    // and, below, for a text or an empty value given to the numeric priority.
    EXPECT_ERR(fields->Item(DvFld::FldRecordNumber)->SetValue(DvValue::fromInt(9)), DvErr::ReadOnlyField);
    EXPECT_ERR(fields->Item(QStringLiteral("AttachCount"))->SetValue(DvValue::fromInt(9)), DvErr::ReadOnlyField);
    EXPECT_ERR(fields->Item(DvFld::FldPriority)->SetValue(DvValue::fromText(QStringLiteral("hoch"))),
               DvErr::InvalidValue);
    EXPECT_ERR(fields->Item(DvFld::FldPriority)->SetValue(DvValue()), DvErr::InvalidValue);

    // Writes are buffered until Save; Viewed and status bit 0x100 are one value.
    ASSERT_OK(fields->Item(QStringLiteral("Viewed"))->SetValue(DvValue::fromBool(false)));
    ASSERT_OK(item->SetSubject(QStringLiteral("Angebot (geändert) – Ωmega")));
    // A second handle still sees the stored value, since the first has not been saved.
    EXPECT_TRUE(in.GetItem(1)->Field(DvFld::FldViewed)->toBool());
    ASSERT_OK(item->Save());
    auto again = in.GetItem(1);
    EXPECT_FALSE(again->Field(DvFld::FldViewed)->toBool());
    // Clearing Viewed must also clear bit 0x100 of the status, as the two are one value.
    EXPECT_EQ(again->Field(DvFld::FldStatus)->toInt() & 0x100, 0);
    // Characters outside Windows-1252 are kept: the index marks the subject inexact.
    EXPECT_EQ(again->Subject().value(), QStringLiteral("Angebot (geändert) – Ωmega"));
    // Entry 1 was the only viewed one in the in box, so after the save all eight count as
    // unviewed.
    EXPECT_EQ(in.Items(DvFilter::All & ~quint32(DvFilter::Viewed))->Count(), 8);
}

TEST_F(Items, AnEntryThatLetsGoOfWhatItReadReadsItAgainAndSavesItWhole)
{
    // The first mail of the in box: its subject, text and recipient as read, then let go of.
    auto in = archive(tree.adminIn);
    // Kept as the reference for both cases below; an empty text would make the later comparisons
    // say nothing.
    const QString text = in.GetItem(1)->Field(DvFld::FldTextContent)->toText();
    ASSERT_FALSE(text.isEmpty());
    const struct
    {
        const char* name;
        bool changed;
    } cases[] = {{"nothing changed", false}, {"a subject set, not saved", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = in.GetItem(1);
        ASSERT_OK(item);
        const QString subject = item->Subject().value();
        // What must be read after the release: the unsaved subject where one was set, else the
        // stored one.
        const QString now = c.changed ? subject + QStringLiteral(" (neu)") : subject;
        if (c.changed)
            ASSERT_OK(item->SetSubject(now));
        // Drops what was read from disk but must keep what was set and not yet saved; the next
        // read fetches the rest again.
        item->releaseRead();
        EXPECT_EQ(item->Subject().value(), now);
        EXPECT_EQ(item->Field(DvFld::FldTextContent)->toText(), text);
        EXPECT_EQ(item->Field(DvFld::FldRecipient)->cell(0, 0), QStringLiteral("anna@example.invalid"));
        // The save comes after a release, so an entry written from the pending changes alone would
        // lose its text and attachments. The second handle checks for that.
        ASSERT_OK(item->Save());
        // What the next reader finds: the change, and every field the data file held.
        auto again = in.GetItem(1);
        EXPECT_EQ(again->Subject().value(), now);
        EXPECT_EQ(again->Field(DvFld::FldTextContent)->toText(), text);
        EXPECT_EQ(again->Field(DvFld::FldAttachCount)->toInt(), 2);
    }
}

TEST_F(Items, NewEntryGetsDefaultsNumberAndFiles)
{
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    auto it = q1.NewItem(DvKind::Task);
    ASSERT_OK(it);
    // The number is 0 and the path empty until the first Save, which assigns both.
    EXPECT_EQ(it->RecordNumber(), 0);
    EXPECT_EQ(it->Field(DvFld::FldOwner)->toInt(), 0x1A);
    EXPECT_EQ(it->Field(DvFld::FldMessageType)->toInt(), 2);
    EXPECT_TRUE(it->Field(DvFld::FldFilePath)->isEmpty());
    ASSERT_OK(it->AsTaskItem()->SetPercentDone(50));
    ASSERT_OK(it->Save());
    EXPECT_EQ(it->RecordNumber(), 1);
    // The path is the folder plus M and the number in eight digits, with no extension; the entry's
    // files add their own, such as .001.
    EXPECT_EQ(it->Field(DvFld::FldFilePath)->toText(), tree.vertrieb2024 + QStringLiteral("/Q1/M00000001"));
    EXPECT_TRUE(QFileInfo::exists(tree.vertrieb2024 + QStringLiteral("/Q1/M00000001.001")));
    EXPECT_EQ(q1.GetItem(1)->AsTaskItem()->PercentDone().value(), 50);
    // A typed view is given just for a fitting kind; a task is not readable as a fax.
    EXPECT_ERR(q1.GetItem(1)->AsFaxItem(), DvErr::NotSupported);
    // Both 13 and 0 are refused when the entry is made, before there is anything to save.
    EXPECT_ERR(q1.NewItem(13), DvErr::NotSupported);
    EXPECT_ERR(q1.NewItem(0), DvErr::NotSupported);
}

TEST_F(Items, FaxBodyCopiedOverAfterSaveKeepsTheFields)
{
    auto in = archive(tree.adminIn);
    auto fax = in.NewItem(DvKind::Fax);
    ASSERT_OK(fax);
    ASSERT_OK(fax->SetSubject(QStringLiteral("Importiertes Fax")));
    ASSERT_OK(fax->SetField(DvFld::FldComment, DvValue::fromText(QStringLiteral("Kommentar"))));
    ASSERT_OK(fax->Save());
    const QString base = fax->Field(DvFld::FldFilePath)->toText();
    // A fax keeps its fields in .000, so that .001 is free for the image.
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral(".000")));
    // The entry is saved but has no image yet, so asking for its path fails.
    EXPECT_ERR(fax->AsFaxItem()->ImagePath(), DvErr::ReadFailed);
    // The importer copies the image over .001 after the save.
    writeBytes(base + QStringLiteral(".001"), DemoBuilder::tinyTiff());
    // The image now takes the place of .001, so subject and comment can come from the .000
    // container alone.
    auto reopened = in.OpenItem(fax->RecordNumber());
    ASSERT_OK(reopened);
    EXPECT_EQ(reopened->Subject().value(), QStringLiteral("Importiertes Fax"));
    EXPECT_EQ(reopened->Field(DvFld::FldComment)->toText(), QStringLiteral("Kommentar"));
    EXPECT_EQ(reopened->AsFaxItem()->ImagePath().value(), base + QStringLiteral(".001"));
    EXPECT_EQ(readBytes(reopened->AsFaxItem()->ImagePath().value()), DemoBuilder::tinyTiff());
    // The demo voice mail has its recording the same way.
    auto voices = in.Items(DvFilter::All);
    // Guards the loop: without a voice mail in the box no recording would be compared and the test
    // would still pass.
    bool found = false;
    for (int i = 0; i < voices->Count(); ++i)
        if (auto v = voices->Item(i); v && v->ItemKind().value() == DvKind::Voice) {
            EXPECT_EQ(readBytes(v->AsVoiceItem()->RecordingPath().value()), DemoBuilder::tinyWav());
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(Items, AttachmentsAreFilesWithSafeNames)
{
    auto in = archive(tree.adminIn);
    auto mail = in.OpenItem(1);
    auto atts = mail->Attachments();
    ASSERT_EQ(atts->Count().value(), 2);
    EXPECT_EQ(atts->Item(0)->Name().value(), QStringLiteral("Preisliste.txt"));
    EXPECT_EQ(atts->Item(1)->DisplayName().value(), QStringLiteral("Firmenlogo"));
    // Positions count from 0 but file extensions from 1, so Item(1) is stored as .$02.
    EXPECT_EQ(atts->Item(1)->FilePath().value(), tree.adminIn + QStringLiteral("/M00000001.$02"));
    EXPECT_ERR(atts->Item(2), DvErr::IndexOutOfRange);
    const QString outDir = m_tmp.path() + QStringLiteral("/out");
    QDir().mkpath(outDir);
    EXPECT_EQ(atts->Item(0)->SaveToFolder(outDir).value(), outDir + QStringLiteral("/Preisliste.txt"));
    // Just the last part of the given name is used, so the file stays inside outDir.
    EXPECT_EQ(atts->Item(0)->SaveAs(outDir, QStringLiteral("../../böse.txt")).value(),
              outDir + QStringLiteral("/böse.txt"));
    // A missing source file is reported at Add, not at the later Save.
    EXPECT_ERR(atts->Add(m_tmp.path() + QStringLiteral("/fehlt.txt")), DvErr::ReadFailed);

    // Added files are copied at Save, numbered behind the existing ones.
    writeBytes(m_tmp.path() + QStringLiteral("/neu.txt"), "neu");
    ASSERT_OK(atts->Add(m_tmp.path() + QStringLiteral("/neu.txt"), QString()));
    // The count includes the added file, although it is not yet copied into the archive.
    EXPECT_EQ(atts->Count().value(), 3);
    ASSERT_OK(mail->Save());
    // The third attachment, position 2, gets the extension .$03.
    EXPECT_EQ(readBytes(tree.adminIn + QStringLiteral("/M00000001.$03")), QByteArray("neu"));
    EXPECT_EQ(in.GetItem(1)->Field(DvFld::FldAttachCount)->toInt(), 3);

    // Parts taken from MIME keep their type and content id; unsafe names are reduced.
    ASSERT_OK(atts->AddPart(m_tmp.path() + QStringLiteral("/neu.txt"), QStringLiteral("../bild\\x.png"),
                            QStringLiteral("image/png"), QStringLiteral("<img1>"), 0x08));
    ASSERT_OK(mail->Save());
    auto part = in.GetItem(1)->Attachments()->Item(3);
    // Both slash and backslash count as separators: "../bild\x.png" loses "../" and "bild\" and
    // leaves "x.png".
    EXPECT_EQ(part->Name().value(), QStringLiteral("x.png"));
    EXPECT_EQ(part->ContentType().value(), QStringLiteral("image/png"));
    EXPECT_EQ(part->ContentId().value(), QStringLiteral("<img1>"));
    EXPECT_EQ(part->Flags().value(), 0x08);
}

TEST_F(Items, AttachmentReadsSeeAnotherProcessAtTheNextCall)
{
    // Each read call asks the disk once; the answer must not outlive the call.
    auto mine = archive(tree.adminIn).OpenItem(1);
    ASSERT_OK(mine);
    auto atts = mine->Attachments();
    ASSERT_EQ(atts->Count().value(), 2);
    ASSERT_EQ(atts->Item(0)->Name().value(), QStringLiteral("Preisliste.txt"));
    // Read once before the change, so that an answer kept from this call would show up as a stale
    // one below.
    ASSERT_OK(EmlBytesFromMailItem(*mine));

    // A second server object on the same root plays the other process; it shares the disk with the
    // first but not its handles.
    DvServer other = logon(QStringLiteral("admin"));
    auto theirs = other.GetArchive(tree.adminIn)->OpenItem(1);
    ASSERT_OK(theirs);
    writeBytes(m_tmp.path() + QStringLiteral("/nachtrag.txt"), "Nachtrag von nebenan");
    ASSERT_OK(theirs->Attachments()->Add(m_tmp.path() + QStringLiteral("/nachtrag.txt"), QString()));
    ASSERT_OK(theirs->Save());

    // atts was obtained before the other save and is not fetched again; the third attachment must
    // show all the same.
    EXPECT_EQ(atts->Count().value(), 3);
    EXPECT_EQ(atts->Item(2)->Name().value(), QStringLiteral("nachtrag.txt"));
    auto eml = EmlBytesFromMailItem(*mine);
    ASSERT_OK(eml);
    // Building the mail goes through the same reads, so the new attachment has to be in it too.
    EXPECT_TRUE(eml->contains("nachtrag.txt"));
}

TEST_F(Items, CopyAndMoveCarryFieldsFilesAndMime)
{
    auto in = archive(tree.adminIn);
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    auto src = in.OpenItem(1);
    const QByteArray mime = src->MimeSource().value();
    ASSERT_FALSE(mime.isEmpty());
    ASSERT_OK(src->SetField(DvFld::FldClearedOnCopy, DvValue::fromBool(true)));
    // The second argument tells a copy (false) from a move (true).
    auto copy = src->CopyTo(q1, false);
    ASSERT_OK(copy);
    EXPECT_EQ(copy->RecordNumber(), 1);
    EXPECT_EQ(copy->Subject().value(), src->Subject().value());
    // 0x190 is made of the bits 0x100, 0x80 and 0x10. Bit 0x100 is the viewed state, so the copy
    // starts as unviewed whatever the source was.
    EXPECT_EQ(copy->Field(DvFld::FldStatus)->toInt() & 0x190, 0);
    EXPECT_EQ(copy->Attachments()->Count().value(), 2);
    // The second attachment is compared by its bytes, under the file name that follows from the
    // copy's own number.
    EXPECT_EQ(readBytes(tree.vertrieb2024 + QStringLiteral("/Q1/M00000001.$02")), DemoBuilder::tinyTiff());
    EXPECT_EQ(copy->MimeSource().value(), mime);
    EXPECT_TRUE(in.GetItem(1).has_value());

    // A fax moves with its raw image.
    auto faxes = in.Items(DvFilter::FaxesOnly);
    ASSERT_EQ(faxes->Count(), 2); // the fax and the document
    auto fax = faxes->Item(0);
    ASSERT_EQ(fax->ItemKind().value(), DvKind::Fax);
    // Noted before the move, since the entry is to be looked up under its old number afterwards.
    const qint32 n = fax->RecordNumber();
    auto moved = fax->CopyTo(q1, true);
    ASSERT_OK(moved);
    EXPECT_ERR(in.GetItem(n), DvErr::ItemNotFound);
    EXPECT_EQ(readBytes(moved->AsFaxItem()->ImagePath().value()), DemoBuilder::tinyTiff());

    // A content change makes the stored MIME source stale.
    ASSERT_OK(copy->SetSubject(QStringLiteral("Neuer Betreff")));
    // The source is given up as soon as the subject is set, before Save; the check after the save
    // shows that it is not stored again.
    EXPECT_TRUE(copy->MimeSource()->isEmpty());
    ASSERT_OK(copy->Save());
    EXPECT_TRUE(q1.GetItem(1)->MimeSource()->isEmpty());
}

// A copy's files are the source's under the copy's own number: the data file differs only in the
// header's number, the index record only in the number and the data file's path.
TEST_F(Items, ACopysDataFileAndIndexAreTheSourcesUnderItsOwnNumber)
{
    auto from = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    auto to = archive(tree.vertrieb);
    ASSERT_OK(DemoBuilder::addMails(from, 2));
    auto items = from.Items();
    ASSERT_OK(items);
    auto src = items->Item(items->Count() - 1);
    ASSERT_OK(src);
    // A user field is added so that the comparison covers more than the standard fields. The Save
    // that follows is the source's second, which matters for the generations below.
    ASSERT_OK(src->Fields()->UserFields()->Add(QStringLiteral("Eigenes"), DvValue::fromText(QStringLiteral("Wert"))));
    ASSERT_OK(src->Save());
    const QString srcFolder = from.ArchiveID().value();
    auto copy = src->CopyTo(to, false);
    ASSERT_OK(copy);
    const QString srcBase = srcFolder + u'/' + DvInternal::entryBase(quint32(src->RecordNumber()));
    const QString copyBase = tree.vertrieb + u'/' + DvInternal::entryBase(quint32(copy->RecordNumber()));

    const QByteArray a = readBytes(srcBase + QStringLiteral(".001")), b = readBytes(copyBase + QStringLiteral(".001"));
    // The header takes 32 bytes. With nothing behind it, the comparison of the chunks would prove
    // nothing.
    ASSERT_GT(a.size(), 32);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.mid(32), b.mid(32));         // the chunks
    EXPECT_EQ(a.mid(28, 4), b.mid(28, 4));   // their CRC
    EXPECT_EQ(a.left(8), b.left(8));         // magic, version, header size
    EXPECT_EQ(a.mid(16, 12), b.mid(16, 12)); // kind, flags, chunk count, reserved
    // The header, as checked here: bytes 0-7 equal, the number at 8, the generation at 12, bytes
    // 16-27 equal, the CRC at 28, the chunks from 32. Number and generation can differ without
    // touching the CRC, as it covers the chunks.
    EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 8), quint32(copy->RecordNumber()));
    EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 12), 1u); // a new entry's first generation

    // Finds the live record with this number by stepping through archive.dat in whole records; a
    // shorter rest at the end is not looked at. Without a match it returns an empty record, which
    // the generation and byte checks below would catch.
    auto record = [](const QString& folder, qint32 number) -> ArcRecord {
        const QByteArray dat = readBytes(StorePaths::fileIn(
            FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), QStringLiteral("archive.dat")));
        for (qsizetype off = 0; off + ArcRecord::Size <= dat.size(); off += ArcRecord::Size) {
            ArcRecord r(QByteArrayView(dat).sliced(off, ArcRecord::Size));
            if (IndexView(r).isLive() && IndexView(r).number() == quint32(number))
                return r;
        }
        return ArcRecord();
    };
    // Starts from the source's record and changes it into what the copy's must be, so a difference
    // that is not listed here fails the last comparison.
    ArcRecord expected = record(srcFolder, src->RecordNumber());
    IndexEditor(expected).setNumber(quint32(copy->RecordNumber()));
    // The source was saved twice: its index names its second generation, the copy's its first.
    ASSERT_EQ(IndexView(expected).generation(), 2u);
    ASSERT_TRUE(expected.setText(ArcTag::Folder, copyBase + QStringLiteral(".001")));
    ArcRecord got = record(tree.vertrieb, copy->RecordNumber());
    // Must be checked before the next line overwrites it.
    EXPECT_EQ(IndexView(got).generation(), 1u);
    // The generation sits at offset 72. Setting the copy's 1 to the source's 2 removes the one
    // difference that is expected and already checked.
    qToLittleEndian<quint32>(2, got.bytes().data() + 72);
    // Compared as hex so that a failure shows readable text instead of raw bytes.
    EXPECT_EQ(got.bytes().toHex(), expected.bytes().toHex());
}

TEST_F(Items, TypedViewsAndAddressCards)
{
    auto in = archive(tree.adminIn);
    auto mail = in.OpenItem(1)->AsEMailItem();
    ASSERT_OK(mail);
    // Address and name are separate parts of one sender entry.
    EXPECT_EQ(mail->Sender()->Address(), QStringLiteral("einkauf@mueller.invalid"));
    EXPECT_EQ(mail->Sender()->Name(), QStringLiteral("Jürgen Müller"));
    EXPECT_EQ(mail->To()->Count().value(), 1);
    ASSERT_OK(mail->Cc()->Add(QStringLiteral("x@example.invalid"), QStringLiteral("Mail"), QStringLiteral("Xaver")));
    // With three arguments the name comes last; with two, as in the long list test below, it is
    // the second. The new row is readable before any Save.
    EXPECT_EQ(mail->Cc()->Item(0)->Name(), QStringLiteral("Xaver"));
    ASSERT_OK(mail->Options()->SetReadReceipt(true));
    EXPECT_EQ(mail->Options()->Value().value(), 1);
    EXPECT_EQ(mail->Content()->Text().value(), QStringLiteral("Grüße aus Köln – Änderungen für Müller & Söhne.\r\n"));

    auto cards = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Adressen")).Items(DvFilter::AddressesOnly);
    ASSERT_EQ(cards->Count(), 1);
    auto card = cards->Item(0)->AsAddressItem();
    ASSERT_OK(card);
    // The card's parts are joined into one line, separated by commas.
    EXPECT_EQ(card->Address().value(), QStringLiteral("Hauptstraße 5, 50667 Köln, Deutschland"));
    EXPECT_EQ(card->Notes().value(), QStringLiteral("Stammkunde\r\nseit 1998"));
    // An address card has neither a mail view nor a content; both must fail with an error instead
    // of giving an empty object.
    EXPECT_ERR(cards->Item(0)->AsEMailItem(), DvErr::NotSupported);
    EXPECT_ERR(cards->Item(0)->Content(), DvErr::NotSupported);

    auto appts = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Kalender")).Items();
    auto appt = appts->Item(0)->AsCalendarItem();
    ASSERT_OK(appt);
    EXPECT_EQ(appt->Recurrence()->RecurrenceType().value(), 2);
    EXPECT_EQ(appt->Recurrence()->Occurrences().value(), 10);
    EXPECT_EQ(appt->Start().value(), QDateTime(QDate(2024, 6, 3), QTime(10, 0)));
    EXPECT_EQ(appt->Attendees()->Item(0)->Name(), QStringLiteral("Bernd Berger"));
    // Unlike the card, an appointment can also be seen as a mail.
    EXPECT_TRUE(appt->AsEMailItem().has_value());
    EXPECT_EQ(archive(QStringLiteral("Archive/Benutzer/Anna Admin/Links")).Items()->Item(0)->Link().value(),
              QStringLiteral("https://example.invalid/preise.html"));
}

TEST_F(Items, AddressListsTakeThousandsOfAddsInOrder)
{
    auto in = archive(tree.adminIn);
    auto item = in.NewItem(DvKind::EMail);
    ASSERT_OK(item);
    auto mail = item->AsEMailItem();
    ASSERT_OK(mail);
    ASSERT_OK(mail->SetSubject(QStringLiteral("Rundschreiben")));
    // A list set whole first: the adds go after its rows.
    ASSERT_OK(item->SetField(
        DvFld::FldRecipient,
        DvValue::fromTable({2, {{QStringLiteral("erster@example.invalid"), QStringLiteral("Erster")}}})));
    constexpr int n = 3000;
    // The adds pile up unsaved, so the order has to hold among buffered rows before it can hold on
    // disk.
    for (int i = 0; i < n; ++i)
        ASSERT_OK(mail->To()->Add(QStringLiteral("e%1@example.invalid").arg(i), QStringLiteral("Empfänger %1").arg(i)));
    ASSERT_OK(mail->Cc()->Add(QStringLiteral("cc@example.invalid"), QStringLiteral("Mail"), QStringLiteral("Kopie")));
    ASSERT_OK(item->Save());
    // Once stored, a further add reads the stored list and goes after it.
    ASSERT_OK(mail->To()->Add(QStringLiteral("letzter@example.invalid"), QString()));
    ASSERT_OK(item->Save());

    // Opened again by number, so the list compared is the stored one.
    auto again = in.OpenItem(item->RecordNumber())->AsEMailItem();
    ASSERT_OK(again);
    auto to = again->To();
    ASSERT_OK(to);
    // One row set whole, 3000 added and one added after the first save: 3000 + 2 = 3002. The copy
    // recipient must not be among them.
    ASSERT_EQ(to->Count().value(), n + 2);
    EXPECT_EQ(to->Item(0)->Address(), QStringLiteral("erster@example.invalid"));
    for (int i = 0; i < n; ++i) {
        // Shifted by one, because row 0 is the recipient that was set whole.
        const auto entry = to->Item(i + 1);
        ASSERT_OK(entry);
        ASSERT_EQ(entry->Address(), QStringLiteral("e%1@example.invalid").arg(i)) << i;
        ASSERT_EQ(entry->Name(), QStringLiteral("Empfänger %1").arg(i)) << i;
    }
    EXPECT_EQ(to->Item(n + 1)->Address(), QStringLiteral("letzter@example.invalid"));
    ASSERT_EQ(again->Cc()->Count().value(), 1);
    EXPECT_EQ(again->Cc()->Item(0)->Name(), QStringLiteral("Kopie"));
}

TEST_F(Items, AnAddAfterAMimeSourceDropsTheSource)
{
    auto in = archive(tree.adminIn);
    auto item = in.NewItem(DvKind::EMail);
    ASSERT_OK(item);
    auto mail = item->AsEMailItem();
    ASSERT_OK(mail);
    ASSERT_OK(mail->To()->Add(QStringLiteral("a@example.invalid"), QString()));
    ASSERT_OK(item->SetMimeSource("Subject: alt\r\nTo: a@example.invalid\r\n\r\nalt\r\n"));
    ASSERT_OK(mail->To()->Add(QStringLiteral("b@example.invalid"), QString()));
    ASSERT_OK(item->Save());
    // Read through a new handle, so the check covers what was stored.
    const auto eml = EmlBytesFromMailItem(*in.OpenItem(item->RecordNumber()));
    ASSERT_OK(eml);
    EXPECT_TRUE(eml->contains("b@example.invalid")) << "the stored mail is built from the lists, not the old source";
}

TEST_F(Items, NumberedPropertiesAndInlineParts)
{
    auto tv = srv.GetArchiveByType(12)->Items()->Item(0);
    ASSERT_OK(tv);
    // The second argument picks the form of the answer: property 152 comes as the number 15 with 3
    // and as the text "15" with 8.
    EXPECT_EQ(tv->GetProperty(71, 8)->toText(), QStringLiteral("Das Erste"));
    EXPECT_EQ(tv->GetProperty(152, 3)->toInt(), 15);
    EXPECT_EQ(tv->GetProperty(152, 8)->toText(), QStringLiteral("15"));
    // An unset property is empty and no error, while the request for property 74 further down
    // fails with InvalidValue.
    EXPECT_TRUE(tv->GetProperty(90, 8)->isEmpty());
    // The same property is also reachable as a field, by the name Property plus its number.
    EXPECT_EQ(tv->Fields()->Item(QStringLiteral("Property71"))->Value()->toText(), QStringLiteral("Das Erste"));
    EXPECT_ERR(tv->GetProperty(74, 3), DvErr::InvalidValue);

    // cid: references of the displayable HTML point at the stored parts after the save.
    auto in = archive(tree.adminIn);
    auto m = in.NewItem(DvKind::EMail);
    writeBytes(m_tmp.path() + QStringLiteral("/bild.png"), "PNG");
    // The reference img1@x matches the part whose content id is <img1@x>, without the angle
    // brackets.
    ASSERT_OK(m->SetField(DvFld::FldHtmlDisplayContent, DvValue::fromText(QStringLiteral("<img src=\"cid:img1@x\">"))));
    ASSERT_OK(m->Attachments()->AddPart(m_tmp.path() + QStringLiteral("/bild.png"), QString(),
                                        QStringLiteral("image/png"), QStringLiteral("<img1@x>"), 0x08));
    // The reference can be replaced no earlier than here: the path contains the entry's number,
    // which a new entry gets at its first save.
    ASSERT_OK(m->Save());
    // The part is the first attachment, so the reference now ends in .$01.
    EXPECT_EQ(m->Field(DvFld::FldHtmlDisplayContent)->toText(),
              QStringLiteral("<img src=\"") + m->Field(DvFld::FldFilePath)->toText() + QStringLiteral(".$01\">"));
}

TEST_F(Items, SendFilesTheMailAndLogsIt)
{
    auto out = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Ausgang"));
    // The log may already hold records, so the test compares with the count before sending and not
    // with a fixed number.
    const qint64 logBefore = RecordFile::recordCount(tree.root + QStringLiteral("/code/dorvan.log"));
    auto m = out.NewItem(DvKind::EMail)->AsEMailItem();
    ASSERT_OK(m);
    ASSERT_OK(m->SetSubject(QStringLiteral("Bericht")));
    ASSERT_OK(m->To()->Add(QStringLiteral("chef@example.invalid"), QStringLiteral("Mail"), QString()));
    // The mail was never saved; Send files it, which gives it a number.
    ASSERT_OK(m->Send());
    EXPECT_GT(m->RecordNumber(), 0);
    // 0 stands for sent; the next test finds 1 on a mail that could not be sent.
    EXPECT_EQ(m->SendStatus().value(), 0);
    EXPECT_EQ(RecordFile::recordCount(tree.root + QStringLiteral("/code/dorvan.log")), logBefore + 1);
}

TEST_F(Items, SendThatCannotReachTheSpoolFailsAndIsNotLogged)
{
    // The spool folder's place is taken by a file, so no mail can be written there.
    const QString spool = tree.root + QStringLiteral("/spool/out");
    // The folder has to be gone before a file can take its name. With a plain file there, creating
    // a mail below that path fails whatever rights the test runs with.
    ASSERT_TRUE(QDir(spool).removeRecursively());
    writeBytes(spool, "kein Ordner");
    auto out = archive(QStringLiteral("Archive/Benutzer/Anna Admin/Ausgang"));
    const qint64 logBefore = RecordFile::recordCount(tree.root + QStringLiteral("/code/dorvan.log"));
    auto m = out.NewItem(DvKind::EMail)->AsEMailItem();
    ASSERT_OK(m);
    ASSERT_OK(m->SetSubject(QStringLiteral("Bericht")));
    const auto sent = m->Send();
    ASSERT_FALSE(sent.has_value());
    EXPECT_FALSE(sent.error().text.isEmpty());
    // A failed send must leave the log as it was.
    EXPECT_EQ(RecordFile::recordCount(tree.root + QStringLiteral("/code/dorvan.log")), logBefore);
    // The mail stays filed, marked as not sent.
    ASSERT_GT(m->RecordNumber(), 0);
    // Fetched anew from the archive, so the status checked is the one that was stored and not the
    // one in the sender's handle.
    auto filed = out.GetItemObject(m->RecordNumber(), 34);
    ASSERT_OK(filed);
    EXPECT_EQ(filed->AsEMailItem()->SendStatus().value(), 1);
    // The file in the folder's place must be neither replaced nor written to.
    EXPECT_EQ(readBytes(spool), QByteArray("kein Ordner"));
}

TEST_F(Items, LogRecordsWithoutDataFilesAreListed)
{
    // An Archive.dat copied from the receive log lists its records from the index alone.
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    // QFile::copy does not overwrite, so this relies on the archive having no such file yet. The
    // name has a capital A here, while other tests use archive.dat; the archive must find either.
    ASSERT_TRUE(QFile::copy(tree.root + QStringLiteral("/code/dorvan.rec"),
                            tree.vertrieb2024 + QStringLiteral("/Q1/Archive.dat")));
    auto items = q1.Items();
    // q1 was opened before the file was copied in, so the listing has to look at the disk again.
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Item(1)->ItemKind().value(), DvKind::Fax);
    EXPECT_EQ(items->Item(0)->Subject().value(), QStringLiteral("Angebot für Müller & Söhne"));
    EXPECT_EQ(items->Item(0)->Field(DvFld::FldDate)->toDateTime(), QDateTime(QDate(2024, 6, 3), QTime(9, 15)));
    // The text is not part of the index. Without a data file the field is empty rather than an
    // error.
    EXPECT_TRUE(items->Item(0)->Field(DvFld::FldTextContent)->isEmpty());
    // Saving such an entry writes a data file and keeps the index values.
    auto it = items->Item(2);
    ASSERT_OK(it->SetField(DvFld::FldComment, DvValue::fromText(QStringLiteral("geprüft"))));
    // The subject was known from the index alone; it must go into the new data file along with the
    // comment.
    ASSERT_OK(it->Save());
    // Position 2 of the listing is record number 3.
    auto again = q1.OpenItem(3);
    EXPECT_EQ(again->Subject().value(), QStringLiteral("Reklamation Lieferung 4711"));
    EXPECT_EQ(again->Field(DvFld::FldComment)->toText(), QStringLiteral("geprüft"));
}

TEST_F(Items, ListingRowsComeFromTheSnapshot)
{
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    // 400 characters would leave 30 bytes of a 430-byte record for everything else, so the index
    // cannot hold this subject whole.
    const QString longSubject = QString(400, QLatin1Char('L'));
    // One subject that the index can hold, one with characters outside Windows-1252 and one that
    // is too long.
    for (const QString& subject : {QStringLiteral("Grüße"), QStringLiteral("Ωmega ≠ Alpha"), longSubject}) {
        auto it = q1.NewItem(DvKind::EMail);
        ASSERT_OK(it->SetSubject(subject));
        ASSERT_OK(it->SetField(DvFld::FldSender, DvValue::fromText(QStringLiteral("a@b"))));
        ASSERT_OK(it->Save());
    }
    auto items = q1.Items();
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Index(0)->Subject, QStringLiteral("Grüße"));
    // The word has five letters but takes seven bytes in UTF-8, so 5 shows that letters are
    // counted and not bytes.
    EXPECT_EQ(items->Index(0)->Subject.size(), 5); // counted before decoding
    EXPECT_EQ(items->Index(0)->Sender, QStringLiteral("a@b"));
    EXPECT_EQ(items->Index(0)->RecordNumber, 1);
    // Strings the index holds only in part come from the data file.
    EXPECT_EQ(items->Index(1)->Subject, QStringLiteral("Ωmega ≠ Alpha"));
    EXPECT_EQ(items->Index(2)->Subject, longSubject);
    EXPECT_EQ(items->Item(2)->Subject().value(), longSubject);
    EXPECT_ERR(items->Index(3), DvErr::IndexOutOfRange);
    // The snapshot keeps what it saw; the entry itself is gone.
    ASSERT_OK(items->Item(0)->Delete());
    EXPECT_EQ(items->Index(0)->Subject, QStringLiteral("Grüße"));
    EXPECT_ERR(items->Item(0), DvErr::ItemDeleted);
}

TEST_F(Items, EntriesOutOfNumberOrderAreFound)
{
    const QString folder = tree.vertrieb2024 + QStringLiteral("/Q1");
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    for (int i = 1; i <= 4; ++i)
        ASSERT_OK(newMail(q1, QStringLiteral("Eintrag %1").arg(i)));
    // Records in the order 3, 1, 4, 2 (another program rewrote the file).
    const QByteArray bytes = readBytes(folder + QStringLiteral("/archive.dat"));
    // Makes sure the file is four whole records in number order, as the slicing below depends on
    // it.
    ASSERT_EQ(bytes.size(), 4 * 430);
    QByteArray shuffled;
    for (int n : {3, 1, 4, 2})
        shuffled += bytes.mid((n - 1) * 430, 430);
    // q1 stays open while its file is replaced, so the lookups must notice the change and must not
    // rely on ascending numbers.
    writeBytes(folder + QStringLiteral("/archive.dat"), shuffled);

    // An ASSERT inside the lambda leaves just the lambda; the test itself goes on with its next
    // step.
    auto expectFound = [&](const QList<int>& present, const QList<int>& absent) {
        for (int n : present) {
            SCOPED_TRACE(n);
            auto it = q1.GetItem(n);
            ASSERT_OK(it);
            EXPECT_EQ(it->Subject().value(), QStringLiteral("Eintrag %1").arg(n));
        }
        for (int n : absent) {
            SCOPED_TRACE(n);
            EXPECT_ERR(q1.GetItem(n), 1005);
        }
    };
    expectFound({1, 2, 3, 4}, {5});
    // Entry 4 lies third in the file, between 1 and 2, so its removal must not hide the records
    // around it.
    ASSERT_OK(q1.GetItem(4)->Delete());
    expectFound({1, 2, 3}, {4});
    auto five = newMail(q1, QStringLiteral("Eintrag 5"));
    ASSERT_OK(five);
    // The last record in the file is number 2 and the highest number, 4, has been deleted; the new
    // entry still gets 5.
    EXPECT_EQ(five->RecordNumber(), 5);
    expectFound({1, 2, 3, 5}, {4});
    // Four entries, less the deleted one, plus the new one.
    EXPECT_EQ(q1.Items()->Count(), 4);
}
