/*
 * Checks entries that stand in one archive while their data and attachment files stay in another.
 * LinkTo puts a record into the target archive, and its FldFilePath goes on naming the source's
 * files; the tests tell whose files an entry uses by comparing that path with base(), which is
 * built from an archive's folder and a record number. The path cases change the stored record
 * through setTag3 and then fetch the entry again, since an item already in hand proves nothing
 * about the new path. The last two tests need only archive a: one covers a record without an
 * index, the other user fields.
 */
#include "fixture.h"
#include "record_files.h"

#include "stored_entries.h"

#include <QDir>
#include <QFileInfo>

namespace {

using S = QString;

/** Two fresh archives below common: A holds the linked entries, B their data. */
class LinkedEntry : public DemoFixture
{
protected:
    void SetUp() override
    {
        DemoFixture::SetUp();
        auto made = archive(common()).CreateSubArchive(S("A"));
        ASSERT_OK(made);
        a = *made;
        made = archive(common()).CreateSubArchive(S("B"));
        ASSERT_OK(made);
        b = *made;
    }

    // Uses EXPECT throughout because the ASSERT macros cannot stand in a function that returns a
    // value; a failed NewItem is therefore caught by hand and yields an empty item. With
    // attachmentBytes at 0 no attachment is made. The text file is rewritten on each call, so it
    // only serves as the source for Add.
    DvItem mail(const DvArchive& in, const QString& subject, qint64 attachmentBytes = 0)
    {
        auto item = in.NewItem(DvKind::EMail);
        EXPECT_TRUE(item.has_value());
        if (!item)
            return {};
        EXPECT_TRUE(item->SetSubject(subject).has_value());
        if (attachmentBytes > 0) {
            const QString path = m_tmp.filePath(S("anlage.txt"));
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(attachmentBytes, 'a'));
            // Closed before Add so that the buffered bytes are on disk when the path is handed
            // over.
            f.close();
            EXPECT_TRUE(item->Attachments()->Add(path, QString()).has_value());
        }
        EXPECT_TRUE(item->Save().has_value());
        return *item;
    }

    static QString filePath(const DvItem& item) { return item.Field(DvFld::FldFilePath).value_or(DvValue()).toText(); }
    // Gives the path without extension: callers append .001 for the data file and .$01 for the
    // first attachment. The archive's ID serves as its folder path here.
    static QString base(const DvArchive& in, const DvItem& item)
    {
        return in.ArchiveID().value() + QLatin1Char('/') + DvInternal::entryBase(quint32(item.RecordNumber()));
    }

    /** Sets tag 3 of the entry's index record in the archive's archive.dat. */
    void setTag3(const DvArchive& in, const DvItem& item, const QString& path)
    {
        const QString dat = in.ArchiveID().value() + S("/archive.dat");
        auto records = RecordsAt(dat);
        ASSERT_OK(records);
        for (int i = 0; i < records->size(); ++i)
            if (IndexView((*records)[i]).number() == quint32(item.RecordNumber())) {
                // The record is found by its number but written back by its position, which counts
                // from 1: a match at i = 2 goes to position 3. Only the folder tag changes; the
                // rest of the copied record is stored as it was read.
                ArcRecord r = (*records)[i];
                ASSERT_TRUE(r.setText(ArcTag::Folder, path));
                ASSERT_OK(RecordFile::write(dat, i + 1, r));
            }
        // The file was changed without going through srv, so srv must drop what it holds before
        // the next GetItem.
        srv.InvalidateAll();
    }

    DvArchive a, b;
};

TEST_F(LinkedEntry, SharesTheFilesOfAnEntryInAnotherArchive)
{
    const DvItem source = mail(b, S("Quelle"), 100);
    // A's own entry of the same number: its files are named like the source's.
    const DvItem own = mail(a, S("Eigen"));
    // The rest depends on equal numbers: only then does the folder alone tell the source's files
    // from those of A's own entry.
    ASSERT_EQ(own.RecordNumber(), source.RecordNumber());

    auto linked = source.LinkTo(a);
    ASSERT_OK(linked);
    // The link takes the next free number in A while its path keeps the source's number: with both
    // entries at n, the link is n + 1 but still names file n in B.
    EXPECT_EQ(linked->RecordNumber(), own.RecordNumber() + 1);
    EXPECT_EQ(linked->ItemKind().value(), DvKind::EMail);
    EXPECT_EQ(linked->Field(DvFld::FldLinkFlags)->toInt() & 1, 1);
    EXPECT_EQ(filePath(*linked), base(b, source));
    EXPECT_EQ(linked->Subject().value(), S("Quelle"));
    auto attachment = linked->Attachments()->Item(0);
    ASSERT_OK(attachment);
    EXPECT_EQ(attachment->FilePath().value(), base(b, source) + S(".$01"));
    EXPECT_EQ(attachment->Size().value(), 100);
    // Nothing of the linked entry is written into A.
    EXPECT_TRUE(QDir(a.ArchiveID().value())
                    .entryList({DvInternal::entryBase(quint32(linked->RecordNumber())) + S("*")}, QDir::Files)
                    .isEmpty());
    auto listing = a.Items();
    ASSERT_OK(listing);
    ASSERT_EQ(listing->Count(), 2);
    EXPECT_EQ(listing->Index(1)->LinkFlags & 1, 1);
    EXPECT_EQ(listing->Index(1)->Subject.toString(), S("Quelle"));

    // Every other entry keeps its own folder.
    EXPECT_EQ(filePath(own), base(a, own));
    EXPECT_EQ(filePath(source), base(b, source));

    // Linked onward, the new entry still names the data file, not the link.
    auto c = archive(common()).CreateSubArchive(S("C"));
    ASSERT_OK(c);
    auto onward = linked->LinkTo(*c);
    ASSERT_OK(onward);
    EXPECT_EQ(filePath(*onward), base(b, source));

    // A copy takes the shared files along.
    auto copy = linked->CopyTo(*c, false);
    ASSERT_OK(copy);
    // Unlike the onward link in the same archive, the copy has files of its own, named by its own
    // number in C.
    EXPECT_EQ(filePath(*copy), base(*c, *copy));
    EXPECT_EQ(copy->Subject().value(), S("Quelle"));
    EXPECT_EQ(QFileInfo(base(*c, *copy) + S(".$01")).size(), 100);

    // A save of the link would write a second data file without the shared attachments: refused,
    // and both entries read as before.
    auto edited = a.GetItem(linked->RecordNumber());
    // Edited through a second item so that linked keeps its unedited state for the checks and the
    // Delete below.
    ASSERT_OK(edited);
    ASSERT_OK(edited->SetSubject(S("Geändert")));
    EXPECT_FALSE(edited->Save().has_value());
    // Fetched anew because edited still carries the refused subject in memory.
    EXPECT_EQ(a.GetItem(linked->RecordNumber())->Subject().value(), S("Quelle"));
    EXPECT_EQ(b.GetItem(source.RecordNumber())->Subject().value(), S("Quelle"));
    EXPECT_TRUE(QDir(a.ArchiveID().value())
                    .entryList({DvInternal::entryBase(quint32(linked->RecordNumber())) + S("*")}, QDir::Files)
                    .isEmpty());

    // Deleting a link leaves the shared files.
    ASSERT_OK(linked->Delete());
    ASSERT_OK(onward->Delete());
    EXPECT_TRUE(QFileInfo::exists(base(b, source) + S(".001")));
    EXPECT_TRUE(QFileInfo::exists(base(b, source) + S(".$01")));
    EXPECT_EQ(b.GetItem(source.RecordNumber())->Subject().value(), S("Quelle"));
}

// Each case must fail with its own error and leave the target's archive.dat at its old size, so no
// record was appended before the refusal.
TEST_F(LinkedEntry, RefusedWithoutAnotherArchiveARightOrData)
{
    const DvItem source = mail(b, S("Quelle"));
    auto unsaved = b.NewItem(DvKind::EMail);
    ASSERT_OK(unsaved);
    const DvItem gone = mail(b, S("ohne Daten"));
    // Only the data file goes; the index record stays, so the entry still exists by number.
    ASSERT_TRUE(QFile::remove(base(b, gone) + S(".001")));
    DvServer bernd = logon(S("bernd"));
    // Rights belong to the session, so both the item and the target must come from bernd's own
    // logon. He can read the source, which leaves the missing create right in the target as the
    // reason for the refusal.
    auto seenByBernd = bernd.GetArchive(b.ArchiveID().value());
    ASSERT_OK(seenByBernd);
    auto bernds = seenByBernd->GetItem(source.RecordNumber());
    ASSERT_OK(bernds);
    auto root = bernd.GetArchive(S("Archive"));
    ASSERT_OK(root);

    struct Case
    {
        const char* name;
        DvItem item;
        DvArchive to;
        int error;
    };
    const Case cases[] = {
        {"its own archive", source, b, DvErr::NotSupported},
        {"not saved yet", *unsaved, a, DvErr::NotSupported},
        {"data file gone", gone, a, DvErr::ItemDeleted},
        {"no create right", *bernds, *root, DvErr::NotPermitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QFileInfo gives size 0 for a missing file, so the comparison also holds for a target
        // that has no archive.dat, and would notice one being created with content.
        const qint64 before = QFileInfo(c.to.ArchiveID().value() + S("/archive.dat")).size();
        EXPECT_ERR(c.item.LinkTo(c.to), c.error);
        EXPECT_EQ(QFileInfo(c.to.ArchiveID().value() + S("/archive.dat")).size(), before);
    }
}

// Tag 3 may send the reads of an entry elsewhere only inside the archive tree: every other path
// reads as an entry of its own folder, and nothing outside is read.
TEST_F(LinkedEntry, DataPathOutsideTheTreeFallsBackToTheOwnFolder)
{
    const DvItem source = mail(b, S("Quelle"));
    auto linked = source.LinkTo(a);
    ASSERT_OK(linked);
    const QString own = base(a, *linked);
    const QString name = DvInternal::entryBase(quint32(source.RecordNumber())) + S(".001");

    // A container outside the tree that would read "draußen".
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // Starts from a real container and changes only the subject, so the foreign file is well
    // formed: if a path led there, the read would succeed and show the wrong subject.
    auto foreign = EntryData::parse(readBytes(base(b, source) + S(".001")), {});
    ASSERT_OK(foreign);
    foreign->fields.insert(DvFld::FldSubject, DvValue::fromText(S("draußen")));
    writeBytes(outside.filePath(name), foreign->serialize());
    // The path through this link lies inside the tree by its text; only resolving it shows that it
    // leads outside.
    ASSERT_TRUE(QFile::link(outside.path(), a.ArchiveID().value() + S("/nach-draussen")));

    QString upToTop = tree.archiveRoot;
    // One step up for each slash: a root of /a/b/c has three, and /a/b/c/../../.. is the top, from
    // where the absolute outside path can be appended.
    for (int i = int(tree.archiveRoot.count(QLatin1Char('/'))); i > 0; --i)
        upToTop += S("/..");

    struct Case
    {
        const char* name;
        QString tag3;
        QString expected;
    };
    // The first case is the counterpart to the others: a path inside the tree is followed, which
    // shows that the tag is read at all. Each case overwrites the tag set by the one before.
    const Case cases[] = {
        {"another archive", base(b, source) + S(".001"), base(b, source)},
        {"outside the tree", outside.filePath(name), own},
        {"missing folder", b.ArchiveID().value() + S("/fehlt/") + name, own},
        {"dot-dot out of the tree", upToTop + outside.path() + S("/") + name, own},
        {"link out of the tree", a.ArchiveID().value() + S("/nach-draussen/") + name, own},
        {"server folder beside the archives", tree.root + S("/config/") + name, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTag3(a, *linked, c.tag3);
        auto again = a.GetItem(linked->RecordNumber());
        ASSERT_OK(again);
        EXPECT_EQ(filePath(*again), c.expected);
        // The link has no data file in its own folder, so reading the subject may fail; the
        // substitute text lets that pass, and only the foreign subject fails the check.
        EXPECT_NE(again->Subject().value_or(S("<error>")), S("draußen"));
    }
}

// Other software's records may name a data file of any 16-bit kind; the kind reads whole.
TEST_F(LinkedEntry, RecordWithoutIndexKeepsItsSixteenBitKind)
{
    // 2072 is 8 * 256 + 24, so a kind cut to eight bits would come back as 24.
    const qint64 n =
        AddRecordWithoutIndex(srv, a, 2072, {{DvFld::FldSubject, DvValue::fromText(S("Formular"))}}, S("X1.001"));
    ASSERT_NE(n, 0);
    auto item = a.GetItem(n);
    ASSERT_OK(item);
    EXPECT_EQ(item->ItemKind().value(), 2072);
    EXPECT_EQ(item->Subject().value(), S("Formular"));
    auto listing = a.Items();
    ASSERT_OK(listing);
    ASSERT_EQ(listing->Count(), 1);
    EXPECT_EQ(listing->Index(0)->ItemKind, 2072);
}

TEST_F(LinkedEntry, UserFieldsAreAddedAndSetByName)
{
    DvItem item = mail(a, S("Felder"));
    auto fields = item.Fields()->UserFields();
    ASSERT_OK(fields);
    ASSERT_OK(fields->Add(S("Zeta"), DvValue::fromText(S("z"))));
    ASSERT_OK(fields->Add(S("alpha"), DvValue::fromInt(5)));
    // Names match without regard to case: this replaces the value of Zeta and keeps its first
    // spelling and place, so the count stays at 2.
    ASSERT_OK(fields->Add(S("ZETA"), DvValue::fromText(S("z2"))));
    EXPECT_ERR(fields->Add(S(" "), DvValue::fromInt(1)), DvErr::InvalidName);
    EXPECT_EQ(fields->Count().value(), 2);
    ASSERT_OK(item.Save());

    auto stored = a.GetItem(item.RecordNumber())->Fields()->UserFields();
    ASSERT_OK(stored);
    ASSERT_EQ(stored->Count().value(), 2);
    // Fields keep the order in which they were added; a sort ignoring case would put alpha first.
    EXPECT_EQ(stored->Item(0)->Name(), S("Zeta"));
    EXPECT_EQ(stored->Item(0)->Value()->toText(), S("z2"));
    EXPECT_EQ(stored->Item(1)->Name(), S("alpha"));
    EXPECT_EQ(stored->Item(1)->Value()->toInt(), 5);

    // A data file that cannot be read is not replaced by the added field alone.
    const QString container = base(a, item) + S(".001");
    QByteArray broken = readBytes(container);
    // XOR with a nonzero value changes the byte whatever it was, and the file keeps its size.
    broken[40] = char(broken[40] ^ 0x5A);
    writeBytes(container, broken);
    // Getting the collection still succeeds on the broken file; the error appears only when Add is
    // called.
    auto later = a.GetItem(item.RecordNumber())->Fields()->UserFields();
    ASSERT_OK(later);
    EXPECT_ERR(later->Add(S("beta"), DvValue::fromInt(1)), DvErr::ReadFailed);
    EXPECT_EQ(readBytes(container), broken);
}

} // namespace
