#include "fixture.h"

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(DataFile, RoundTripKeepsEveryChunk)
{
    EntryData d;
    d.recordNumber = 7;
    d.generation = 3;
    d.kind = 2;
    d.mimeCurrent = true;
    d.fields.insert(DvFld::FldSubject, DvValue::fromText(QStringLiteral("Grüße – Ω")));
    d.fields.insert(DvFld::FldDate, DvValue::fromDate(1717406100));
    d.fields.insert(DvFld::FldExternal, DvValue::fromBool(true));
    DvTable t;
    t.rows << QStringList{QStringLiteral("a@x"), QStringLiteral("A")} << QStringList{QStringLiteral("b@x"), QString()};
    d.fields.insert(DvFld::FldRecipient, DvValue::fromTable(t));
    d.userFields.append({QStringLiteral("Kundennummer"), DvValue::fromInt(4711)});
    EntryAttachment att;
    att.nn = 1;
    att.name = QStringLiteral("a.txt");
    att.displayName = QStringLiteral("A");
    att.contentType = QStringLiteral("text/plain");
    att.size = 3;
    d.attachments.append(att);
    d.mime = "From: x\r\n\r\nbody";
    d.hasMime = true;
    d.otherChunks.append(qMakePair(QByteArray("XTRA"), QByteArray("opaque")));
    const QByteArray bytes = d.serialize();
    auto back = EntryData::parse(bytes, QStringLiteral("f"));
    ASSERT_OK(back);
    EXPECT_EQ(back->fields, d.fields);
    EXPECT_EQ(back->userFields, d.userFields);
    EXPECT_EQ(back->attachments.size(), 1);
    EXPECT_EQ(back->attachments[0].name, QStringLiteral("a.txt"));
    EXPECT_EQ(back->mime, d.mime);
    EXPECT_TRUE(back->mimeCurrent);
    EXPECT_EQ(back->otherChunks, d.otherChunks);
    EXPECT_EQ(back->serialize(), bytes);
}

TEST(DataFile, TextsThatStartWithAByteOrderMarkReadBackAsSaved)
{
    // U+FEFF is a character of the value; a decoder that takes it for a mark drops it.
    const QString texts[] = {u"\uFEFFJörg"_s, u"\uFEFF"_s, u"\uFEFF\uFEFFx"_s, u"a\uFEFF"_s};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EntryData d;
        d.kind = 1;
        d.fields.insert(DvFld::FldSubject, DvValue::fromText(text));
        d.fields.insert(DvFld::FldComment, DvValue::fromTextAsUtf8(text));
        DvTable t;
        t.columns = 2;
        t.rows << QStringList{text, u"b"_s};
        d.fields.insert(DvFld::FldRecipient, DvValue::fromTable(t));
        d.userFields.append({text, DvValue::fromText(text)});
        EntryAttachment att;
        att.nn = 1;
        att.name = text;
        att.displayName = text;
        d.attachments.append(att);
        auto back = EntryData::parse(d.serialize(), u"f"_s);
        ASSERT_OK(back);
        EXPECT_EQ(back->fields.value(DvFld::FldSubject).toText(), text);
        EXPECT_EQ(back->fields.value(DvFld::FldComment).toText(), text);
        EXPECT_EQ(back->fields.value(DvFld::FldRecipient).toTable().rows.value(0).value(0), text);
        ASSERT_EQ(back->userFields.size(), 1);
        EXPECT_EQ(back->userFields[0].first, text);
        EXPECT_EQ(back->userFields[0].second.toText(), text);
        ASSERT_EQ(back->attachments.size(), 1);
        EXPECT_EQ(back->attachments[0].name, text);
        EXPECT_EQ(back->attachments[0].displayName, text);
    }
}

TEST(DataFile, ChecksumIsTheStandardCrc32AtEveryLengthAndAlignment)
{
    // Files written by earlier versions carry the bytewise CRC-32: the fast one must agree everywhere.
    auto reference = [](QByteArrayView data) {
        quint32 c = 0xFFFFFFFFu;
        for (char ch : data) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    EXPECT_EQ(EntryData::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(EntryData::crc32(QByteArrayView()), 0u);
    QByteArray bytes(70000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 37 + 11 + (i >> 9));
    for (int from : {0, 1, 3, 7})
        // Long ones too: those take other ways, folded in blocks of 64 and 16 with a tail behind.
        for (int length : {0,  1,  7,   8,   9,   15,   16,   17,   63,   64,   65,   79,
                           80, 93, 127, 128, 143, 1023, 1024, 1025, 2990, 4096, 4111, 65536 + 13}) {
            SCOPED_TRACE(testing::Message() << from << "+" << length);
            const QByteArrayView part = QByteArrayView(bytes).sliced(from, length);
            EXPECT_EQ(EntryData::crc32(part), reference(part));
        }
}

// A source summed ahead (on a reading thread) stands in for summing it at the save only while it
// covers the very bytes saved: a source replaced, changed in place or of another length since is
// summed anew. Every case must write the bytes a save without it writes.
TEST(DataFile, ASourceSummedAheadCountsOnlyForTheBytesItWasSummedOver)
{
    const auto entry = [](const QByteArray& mime) {
        EntryData d;
        d.recordNumber = 9;
        d.kind = 1;
        d.fields.insert(DvFld::FldSubject, DvValue::fromText(u"Angebot"_s));
        d.mime = mime;
        d.hasMime = true;
        d.otherChunks.append(qMakePair(QByteArray("XTRA"), QByteArray("danach")));
        return d;
    };
    const QByteArray source = QByteArray("From: a@x\r\n\r\n") + QByteArray(5000, 'q');
    struct Case
    {
        const char* name;
        std::function<void(EntryData&)> change; // after the sum was taken over d.mime
    };
    const Case cases[] = {
        {"unchanged", [](EntryData&) {}},
        {"replaced by other bytes", [](EntryData& d) { d.mime = QByteArray(5000, 'r'); }},
        {"changed in place", [](EntryData& d) { d.mime[20] = 'X'; }},
        {"cut short", [](EntryData& d) { d.mime.chop(1); }},
        {"grown", [](EntryData& d) { d.mime.append('!'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryData d = entry(QByteArray(source.constData(), source.size())); // bytes of its own
        d.mimeCrc = EntryData::KnownCrc::over(d.mime);
        ASSERT_TRUE(d.mimeCrc.has_value());
        c.change(d);
        EntryData plain = entry(d.mime);
        const QByteArray bytes = d.serialize();
        EXPECT_EQ(bytes, plain.serialize());
        auto back = EntryData::parse(bytes, u"f"_s);
        ASSERT_OK(back);
        EXPECT_EQ(back->mime, d.mime);
    }
    // Bytes that another owns may change under every copy: no sum is taken over them.
    EXPECT_FALSE(EntryData::KnownCrc::over(QByteArray::fromRawData(source.constData(), source.size())).has_value());
    EXPECT_FALSE(EntryData::KnownCrc::over(QByteArray()).has_value());
}

TEST(DataFile, GarbageIsUnreadableNeverACrash)
{
    EntryData d;
    d.fields.insert(DvFld::FldSubject, DvValue::fromText(QStringLiteral("x")));
    const QByteArray good = d.serialize();
    QByteArray wrongCrc = good;
    wrongCrc[good.size() - 1] = char(wrongCrc[good.size() - 1] ^ 1);
    QByteArray hugeChunk = good;
    hugeChunk[36] = char(0xFF); // chunk length far beyond the end, with a matching CRC
    hugeChunk[37] = char(0xFF);
    const quint32 crc = EntryData::crc32(QByteArrayView(hugeChunk).sliced(32));
    for (int i = 0; i < 4; ++i)
        hugeChunk[28 + i] = char((crc >> (8 * i)) & 0xFF);
    // A table without columns claiming four billion rows: nothing bounds the loop but the count.
    EntryData t;
    t.fields.insert(DvFld::FldRecipient, DvValue::fromTable(DvTable{0, {}}));
    QByteArray endlessTable = t.serialize();
    for (int i = 56; i < 60; ++i)
        endlessTable[i] = char(0xFF);
    const quint32 tcrc = EntryData::crc32(QByteArrayView(endlessTable).sliced(32));
    for (int i = 0; i < 4; ++i)
        endlessTable[28 + i] = char((tcrc >> (8 * i)) & 0xFF);
    const QList<QPair<const char*, QByteArray>> rows = {
        {"empty", QByteArray()},
        {"wrong magic", QByteArray("DVXF") + good.mid(4)},
        {"wrong crc", wrongCrc},
        {"cut off", good.left(good.size() - 3)},
        {"header only", good.left(20)},
        {"chunk longer than the file", hugeChunk},
        {"tiff instead", DemoBuilder::tinyTiff()},
        {"table rows without columns", endlessTable},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        EXPECT_ERR(EntryData::parse(bytes, QStringLiteral("f")), DvErr::ReadFailed);
    }
    // What we write stays readable: rows of a table without columns are not written.
    t.fields.insert(DvFld::FldRecipient, DvValue::fromTable(DvTable{0, {{}, {}}}));
    auto back = EntryData::parse(t.serialize(), QStringLiteral("f"));
    ASSERT_OK(back);
    EXPECT_TRUE(back->fields.value(DvFld::FldRecipient).toTable().rows.isEmpty());
}

using CorruptData = DemoFixture;

TEST_F(CorruptData, IndexValuesStayDataOnlyValuesFailSaveRefuses)
{
    auto in = archive(tree.adminIn);
    const QString file = tree.adminIn + QStringLiteral("/M00000002.001");
    QByteArray broken = readBytes(file);
    broken[40] = char(broken[40] ^ 0x55);
    writeBytes(file, broken);

    auto item = in.GetItem(2);
    ASSERT_OK(item);
    EXPECT_EQ(item->Subject().value(), QStringLiteral("Reklamation Lieferung 4711"));
    EXPECT_EQ(item->Field(DvFld::FldPriority)->toInt(), 2);
    EXPECT_ERR(item->Field(DvFld::FldTextContent), DvErr::ReadFailed);
    EXPECT_ERR(in.OpenItem(2), DvErr::ReadFailed);
    ASSERT_OK(item->SetSubject(QStringLiteral("überschreiben?")));
    EXPECT_ERR(item->Save(), DvErr::ReadFailed);
    EXPECT_EQ(readBytes(file), broken);
    EXPECT_EQ(in.Items()->Count(), 8);

    // A missing data file: the entry lists from its index; what only the file held is not read as
    // empty but as gone.
    ASSERT_TRUE(QFile::remove(tree.adminIn + QStringLiteral("/M00000005.001")));
    auto dmail = in.GetItem(5);
    EXPECT_EQ(dmail->Subject().value(), QStringLiteral("Interne Mitteilung: Betriebsausflug"));
    EXPECT_ERR(dmail->Field(DvFld::FldTextContent), DvErr::ItemDeleted);
}

TEST_F(CorruptData, GarbageArchiveDatIsReadWithoutLoss)
{
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    const QString dat = tree.vertrieb2024 + QStringLiteral("/Q1/archive.dat");
    auto it = q1.NewItem(DvKind::EMail);
    ASSERT_OK(it->SetSubject(QStringLiteral("echt")));
    ASSERT_OK(it->Save());
    QByteArray real = readBytes(dat);
    // An unknown tag byte in our own index record is skipped, whatever its value.
    ArcRecord own(QByteArrayView(real).first(ArcRecord::Size));
    auto ownList = own.entries();
    ownList->append({0xC8, "x"});
    ASSERT_TRUE(own.setEntries(*ownList));
    real = own.bytes() + real.mid(ArcRecord::Size);
    // A foreign record (no index) naming a missing file, an all-zero record, and a torn tail.
    ArcRecord foreign;
    foreign.setU8(0, 7);
    foreign.setEntries({{3, "/nirgendwo/M1.001"}, {4, "fremd"}});
    writeBytes(dat, real + foreign.bytes() + QByteArray(430, '\0') + QByteArray(100, 'x'));
    auto items = q1.Items();
    ASSERT_OK(items);
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Item(0)->Subject().value(), QStringLiteral("echt"));
    EXPECT_EQ(items->Index(0)->Subject, QStringLiteral("echt"));
    EXPECT_EQ(items->Item(1)->RecordNumber(), 0x40000002);
    EXPECT_ERR(items->Item(1)->Save(), DvErr::NotPermitted);
    EXPECT_ERR(items->Item(1)->Delete(), DvErr::NotPermitted);
    // A new entry is appended behind the complete records; foreign bytes stay.
    auto next = q1.NewItem(DvKind::EMail);
    ASSERT_OK(next->Save());
    EXPECT_EQ(next->RecordNumber(), 2);
    const QByteArray after = readBytes(dat);
    EXPECT_EQ(after.left(3 * 430), real + foreign.bytes() + QByteArray(430, '\0'));
    EXPECT_EQ(after.size(), 4 * 430);
}

TEST_F(CorruptData, FailedSaveLeavesEveryFileAsBefore)
{
    auto in = archive(tree.adminIn);
    const QString file = tree.adminIn + QStringLiteral("/M00000002.001");
    const QByteArray data = readBytes(file);
    const QByteArray dat = readBytes(tree.adminIn + QStringLiteral("/archive.dat"));
    auto item = in.GetItem(2);
    ASSERT_OK(item->SetSubject(QStringLiteral("neu")));
    {
        const FileIo::FaultScope faults({.atomicWriteFailsAfter = 0});
        EXPECT_ERR(item->Save(), DvErr::WriteFailed);
    }
    EXPECT_EQ(readBytes(file), data);
    EXPECT_EQ(readBytes(tree.adminIn + QStringLiteral("/archive.dat")), dat);
    EXPECT_EQ(in.GetItem(2)->Subject().value(), QStringLiteral("Reklamation Lieferung 4711"));
    // The same save succeeds afterwards.
    ASSERT_OK(item->Save());
    EXPECT_EQ(in.GetItem(2)->Subject().value(), QStringLiteral("neu"));
}

TEST_F(CorruptData, LockedFolderIsReportedNotWaitedForever)
{
    // Another process holds the folder lock: the save gives up with 1024 and changes nothing.
    const int fd = ::open(QFile::encodeName(tree.vertrieb).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const QByteArray dat = readBytes(tree.vertrieb + QStringLiteral("/archive.dat"));
    auto it = archive(tree.vertrieb).NewItem(DvKind::EMail);
    EXPECT_ERR(it->Save(), DvErr::ArchiveLocked);
    EXPECT_EQ(readBytes(tree.vertrieb + QStringLiteral("/archive.dat")), dat);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    ASSERT_OK(it->Save());
}

TEST_F(CorruptData, UnreadableArchiveDatIsAnErrorNotAnEmptyArchive)
{
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    const QString dat = tree.vertrieb2024 + QStringLiteral("/Q1/archive.dat");
    QFile::remove(dat);
    ASSERT_OK(q1.Items());
    EXPECT_EQ(q1.Items()->Count(), 0);
    // A folder where the file belongs cannot be read, even by root.
    ASSERT_TRUE(QDir().mkdir(dat));
    EXPECT_FALSE(q1.Items().has_value());
}

TEST(DataFile, BytesAreAsEarlierVersionsWroteThemWhetherATextCarriesItsUtf8OrNot)
{
    // Files already on disk and their checksums: the layout is pinned, byte for byte.
    const QString texts[] = {QStringLiteral("Grüße €"), QString(), QStringLiteral("a\xD800z") /* lone surrogate */,
                             QStringLiteral("😀")};
    const QByteArray expected = QByteArray::fromHex(
        "445645460100200044332211020000000100000004000000000000007e486a62464c4453500000000500000007700080"
        "05000800000094895d66000000003b80008006000b0000004772c3bcc39f6520e282ac3c8000800600000000003d8000"
        "80060003000000613f7a3e800080060004000000f09f988055464c4429000000020000000000000000046c6565720000"
        "0000000000000602c39c0b0000004772c3bcc39f6520e282ac41545453280000000100000001000600c3a42e74787400"
        "000000000000000000000000000300000000000000000000004d494d45010000004d");
    for (const bool carried : {false, true}) {
        SCOPED_TRACE(carried ? "carried" : "converted");
        const auto text = [carried](const QString& s) {
            return carried ? DvValue::fromTextAsUtf8(s) : DvValue::fromText(s);
        };
        EntryData d;
        d.recordNumber = 0x11223344;
        d.generation = 2;
        d.kind = 1;
        for (int i = 0; i < 4; ++i)
            d.fields.insert(DvFld::FldSubject + quint32(i), text(texts[i]));
        d.fields.insert(DvFld::FldDate, DvValue::fromDate(1717406100));
        d.fields.insert(DvFld::FldExternal, DvValue());
        d.userFields.append({QStringLiteral("leer"), DvValue()});
        d.userFields.append({QStringLiteral("Ü"), text(texts[0])});
        EntryAttachment att;
        att.nn = 1;
        att.name = QStringLiteral("ä.txt");
        att.size = 3;
        d.attachments.append(att);
        d.mime = "M";
        d.hasMime = true;
        EXPECT_EQ(d.serialize().toHex(), expected.toHex());
    }
}
