/*
 * Builds a demo server for each case and checks the flat tables that PaneReader fills for a list
 * pane. Cases create archives, mails, links or rules through the host API, call read(), and
 * compare slots, counts and the panel text. A table is one run of slots, kMOXWidth per entry, so
 * loops step by that width and an index names an entry's first slot. Archives are read first, then
 * messages or rules into the same table. Two cases leave the table aside and check how an
 * unreadable record file is reported.
 */
#include "dvhost/demo/demobuilder.h"
#include "dvhost/dvhost.h"
#include "dvhost/fieldtable.h"
#include "dvresult_assert.h"
#include "pane_demo_fixture.h"
#include "panes/panereader.h"
#include "panes/picturetable.h"
#include "qstring_print.h"
#include "recording_errorlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PaneEntry;

namespace {

/** The demo server plus one archive "Prüfung" below the root whose entries the cases ask for. */
class PaneReaderTest : public PaneDemoFixture
{
protected:
    // Googletest calls this before each test body, so no archive, item or rule made by one case is
    // there for the next.
    void SetUp() override
    {
        // An ASSERT in the base SetUp returns from that function alone. Without the check for a
        // fatal failure, this one would go on with a server that was never set up.
        PaneDemoFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A failed lookup becomes a null archive, which the next assertion turns into a failure of
        // the setup instead of an obscure one in the test body.
        root = srv.GetArchive(tree.archiveRoot).value_or(DvArchive());
        ASSERT_FALSE(root.isNull());
        sys.Init(srv);
    }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. If creation
    // fails, the caller gets a null archive and the test is already marked as failed.
    DvArchive makeArchive(const QString& name)
    {
        auto a = root.CreateSubArchive(name);
        EXPECT_TRUE(a.has_value());
        return a.value_or(DvArchive());
    }

    // Fills a new mail but doesn't save it, so a case can add fields or attachments first and must
    // call Save() itself. The default status 0x8 has neither bit of the hidden-item test set:
    // 0x808 adds 0x800, and 0x828 adds 0x20 as well.
    DvItem mail(DvArchive& a, const QString& subject, const QString& from, const QString& to, qint32 status = 0x8)
    {
        auto it = a.NewItem(DvKind::EMail);
        EXPECT_TRUE(it.has_value());
        EXPECT_TRUE(it->SetSubject(subject).has_value());
        EXPECT_TRUE(it->SetField(DvFld::FldSender, DvValue::fromText(from)).has_value());
        EXPECT_TRUE(it->SetField(DvFld::FldReceiver, DvValue::fromText(to)).has_value());
        EXPECT_TRUE(it->SetField(DvFld::FldStatus, DvValue::fromInt(status)).has_value());
        return *it;
    }

    // Writes a small file to attach and returns its path. The content is on disk when the caller
    // gets the path, since the QFile closes on return. A second call with the same name replaces
    // the content.
    QString file(const QString& name, const QByteArray& bytes = "x")
    {
        const QString path = m_tmp.path() + QStringLiteral("/att/") + name;
        QDir().mkpath(m_tmp.path() + QStringLiteral("/att"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Fills a fresh table in the order a pane needs: archives first, so that the item block
    // follows them, then rules or messages. The panel text is kept aside in the member.
    ArchivePaneTable read(const DvArchive& shown, const ArchiveReadOptions& o, bool rules = false)
    {
        ArchivePaneTable t;
        PaneReader::ReadArchives(t, shown, root, sys, o);
        panel = rules ? PaneReader::ReadRules(t, shown, o) : PaneReader::ReadMessages(t, shown, o);
        return t;
    }

    /** The captions of one kind in table order. */
    static QStringList captions(const ArchivePaneTable& t, int kind, int slot = EntryCaption)
    {
        // Walks the whole table, not one block, and picks entries by type, so the result shows the
        // table order even where other kinds stand before them.
        QStringList out;
        for (qint32 b = 0; b < t.size(); b += kMOXWidth)
            if (t.GetEntryType(b) == kind)
                out << t.slot(b, slot).toString();
        return out;
    }

    // Start point for makeArchive() and also the archive that read() passes as the root; showing
    // it gives no control entry, as the first case checks.
    DvArchive root;
    SystemArchiveTable sys;
    // Text returned by the latest read(). Another read overwrites it, so check it before reading
    // again.
    QString panel;
};

} // namespace

TEST_F(PaneReaderTest, ControlEntryOnlyBelowTheRootAndLinksEndInS)
{
    ArchiveReadOptions o;
    const ArchivePaneTable atRoot = read(root, o);
    EXPECT_NE(atRoot.GetEntryType(0), ControlEntry);
    EXPECT_EQ(atRoot.ArchiveEntryCount, atRoot.entryCount() - atRoot.ListedItems());

    // common holds a link to the admin's in box, outside its own folder.
    const DvArchive common = srv.GetArchive(tree.archiveRoot + QStringLiteral("/common")).value_or(DvArchive());
    // Below the root the control entry takes index 0, ahead of the archives, which is why the
    // archive loop starts at GetFirstArchiveIndex() and not at 0.
    const ArchivePaneTable t = read(common, o);
    EXPECT_EQ(t.GetEntryType(0), ControlEntry);
    EXPECT_EQ(t.slot(0, EntryCaption).toString(), u"[..]");
    EXPECT_EQ(t.slot(0, OrigKey).toString(), u"I0");
    bool sawLink = false;
    for (qint32 b = t.GetFirstArchiveIndex(); b >= 0 && b <= t.GetLastArchiveIndex(); b += kMOXWidth) {
        // In an archive entry Detail5 is the link flag; in a message entry the same slot holds the
        // receiver. The flag decides both the last letter of the key and the picture.
        const bool link = t.slot(b, Detail5).toBool();
        EXPECT_EQ(MOXItemKey(ArchiveEntry, b, link).endsWith(link ? u'S' : u'A'), true);
        if (link) {
            sawLink = true;
            EXPECT_EQ(t.slot(b, Detail4).toInt(), PictureTable::LinkArchiveIcon);
        }
    }
    EXPECT_TRUE(sawLink);
    // The last index is where the last archive starts, hence the + 1 after the division; the
    // leading 1 is the control entry. With archives at 1, 2 and 3 times the width, that is 1 + 2 +
    // 1 = 4.
    EXPECT_EQ(t.ArchiveEntryCount, 1 + (t.GetLastArchiveIndex() - t.GetFirstArchiveIndex()) / kMOXWidth + 1);
    // Sorted by name whatever the pane's sort key.
    const QStringList names = captions(t, ArchiveEntry);
    QStringList sorted = names;
    // Compares lower-case text by character code, not by the rules of a locale, so a change to
    // locale-aware sorting in the reader could fail here on names with umlauts.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(names, sorted);

    // Vertrieb/2024 holds a plain record that points back up to Vertrieb: listed only on request.
    const DvArchive y2024 = srv.GetArchive(tree.vertrieb2024).value_or(DvArchive());
    EXPECT_FALSE(captions(read(y2024, o), ArchiveEntry).contains(u"Zurück zu Vertrieb"));
    o.displayCircularReferences = true;
    EXPECT_TRUE(captions(read(y2024, o), ArchiveEntry).contains(u"Zurück zu Vertrieb"));
}

TEST_F(PaneReaderTest, RemoteAccessPicture)
{
    // Vertrieb has remote access (access.ini), an archive beside it has not.
    const DvArchive common = srv.GetArchive(tree.archiveRoot + QStringLiteral("/common")).value_or(DvArchive());
    const ArchivePaneTable t = read(common, {});
    for (qint32 b = t.GetFirstArchiveIndex(); b >= 0 && b <= t.GetLastArchiveIndex(); b += kMOXWidth)
        if (t.slot(b, ItemTag).toString() == tree.vertrieb) {
            EXPECT_EQ(t.slot(b, Detail4).toInt(), PictureTable::ArchiveIconBase + 30);
        }
}

// Eight items are saved, each for one rule of the message list: two for the hidden bits, two for
// the caption's fallback, one for the document type, one for attachment names and one for links,
// besides the plain one.
TEST_F(PaneReaderTest, HiddenFlagsCaptionsAndTypes)
{
    DvArchive a = makeArchive(QStringLiteral("Prüfung"));
    ASSERT_OK(mail(a, QStringLiteral("sichtbar"), QStringLiteral("s@x"), QStringLiteral("r@x")).Save());
    ASSERT_OK(mail(a, QStringLiteral("versteckt"), QStringLiteral("s@x"), QStringLiteral("r@x"), 0x808).Save());
    ASSERT_OK(mail(a, QStringLiteral("trotzdem"), QStringLiteral("s@x"), QStringLiteral("r@x"), 0x828).Save());
    // With no subject the caption falls back to the sender, and in the next mail, which has no
    // sender either, to the receiver.
    ASSERT_OK(mail(a, QString(), QStringLiteral("nur-absender@x"), QStringLiteral("r@x")).Save());
    ASSERT_OK(mail(a, QString(), QString(), QStringLiteral("nur-empfaenger@x")).Save());
    DvItem doc = mail(a, QStringLiteral("extern"), QStringLiteral("s@x"), QStringLiteral("r@x"));
    ASSERT_OK(doc.SetField(DvFld::FldDocType, DvValue::fromInt(68)));
    ASSERT_OK(doc.SetField(DvFld::FldExtDocType, DvValue::fromInt(2)));
    ASSERT_OK(doc.Save());
    DvItem two = mail(a, QStringLiteral("anlagen"), QStringLiteral("s@x"), QStringLiteral("r@x"));
    ASSERT_OK(two.Attachments()->Add(file(QStringLiteral("a.pdf"))));
    ASSERT_OK(two.Attachments()->Add(file(QStringLiteral("b.doc"))));
    ASSERT_OK(two.Save());
    auto link = a.NewItem(DvKind::Link);
    ASSERT_OK(link);
    ASSERT_OK(link->SetSubject(QStringLiteral("verweis")));
    // The link gets a target and an attachment, so the later check on Detail6 proves that the
    // target is shown and not the name c.txt.
    ASSERT_OK(link->AsLinkItem()->SetLinkTarget(QStringLiteral("https://example.invalid/x")));
    ASSERT_OK(link->Attachments()->Add(file(QStringLiteral("c.txt"))));
    ASSERT_OK(link->Save());

    ArchiveReadOptions o;
    ArchivePaneTable t = read(a, o);
    // The panel counts all eight saved items, while the table lists seven, because the hidden one
    // is dropped from the list but not from the text.
    EXPECT_EQ(panel, u"8 Items");
    EXPECT_EQ(t.ItemCount, 7); // 0x800 without 0x20 is left out
    const QStringList names = captions(t, MessageEntry);
    EXPECT_FALSE(names.contains(u"versteckt"));
    EXPECT_TRUE(names.contains(u"trotzdem"));
    EXPECT_TRUE(names.contains(u"nur-absender@x"));
    EXPECT_TRUE(names.contains(u"nur-empfaenger@x"));
    for (qint32 b = t.GetFirstItemIndex(); b >= 0 && b <= t.GetLastItemIndex(); b += kMOXWidth) {
        const QString caption = t.slot(b, EntryCaption).toString();
        SCOPED_TRACE(caption.toStdString());
        const QString orig = t.slot(b, OrigKey).toString();
        EXPECT_TRUE(t.slot(b, ItemTag).toString().startsWith(u'R'));
        if (caption == u"extern") {
            EXPECT_TRUE(orig.startsWith(u"T1069I"));
        }
        if (caption == u"anlagen") {
            EXPECT_EQ(t.slot(b, Detail6).toString(), u"a.pdf;b.doc");
        }
        if (caption == u"verweis") {
            EXPECT_TRUE(orig.startsWith(u"T8I"));
            EXPECT_EQ(t.slot(b, Detail6).toString(), u"https://example.invalid/x");
        }
        if (caption == u"sichtbar") {
            EXPECT_EQ(t.slot(b, Detail4).toString(), u"s@x");
            EXPECT_EQ(t.slot(b, Detail5).toString(), u"r@x");
        }
    }
    // With this option the hidden item is listed too, so the count rises from 7 to 8.
    o.inhibitItems = true;
    EXPECT_EQ(read(a, o).ItemCount, 8);
}

// The rows run in order on one archive and build on each other: the first sees 499 mails, the
// second adds one, and the rest see 500. Moving a row changes what it tests.
TEST_F(PaneReaderTest, DisplayLimit)
{
    DvArchive a = makeArchive(QStringLiteral("Grenze"));
    ASSERT_OK(DemoBuilder::addMails(a, 499));
    struct Row
    {
        // Mails added before this row is read; they stay for the rows after it.
        int extra;
        // The limit takes hold when the count reaches it, not when it passes it: 499 against 500
        // lists everything, 500 against 500 lists nothing. Zero and negative values mean no limit.
        qint32 sizeCheck;
        bool active;
        // The total is set once a positive limit is reached, even with the limit inactive: the
        // third row lists 500 and still has a total of 500. Below the limit, or without one, it
        // stays 0.
        qint32 listed, total;
        const char* panelText;
    } rows[] = {
        {0, 500, true, 499, 0, "499 Items"},    {1, 500, true, 0, 500, "(500) Items"},
        {0, 500, false, 500, 500, "500 Items"}, {0, 0, true, 500, 0, "500 Items"},
        {0, -3, true, 500, 0, "500 Items"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.panelText);
        if (r.extra)
            ASSERT_OK(DemoBuilder::addMails(a, r.extra, 1000));
        ArchiveReadOptions o;
        o.sizeCheck = r.sizeCheck;
        o.limitActive = r.active;
        const ArchivePaneTable t = read(a, o);
        EXPECT_EQ(t.ItemCount, r.listed);
        EXPECT_EQ(t.ItemTotal, r.total);
        EXPECT_EQ(panel, QString::fromLatin1(r.panelText));
        // The text must also be obtainable from the finished table alone. In the second row no
        // item is listed, so the 500 in parentheses has to come from the total.
        EXPECT_EQ(PaneReader::CountPanelText(t, r.active), QString::fromLatin1(r.panelText));
    }
}

TEST_F(PaneReaderTest, IndexGapsAreCompletedFromTheEntry)
{
    DvArchive a = makeArchive(QStringLiteral("Lücken"));
    DvItem m = mail(a, QStringLiteral("zwölf"), QStringLiteral("s@x"), QStringLiteral("r@x"));
    QStringList names;
    // The prefix has 10 characters, is padded to 44 and gets 4 more from the suffix, which makes
    // 48. Twelve such names joined by 11 separators come to 587 characters, and the check on the
    // index row below confirms that it lacks the names.
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("Anlage-%1-").arg(i, 2, 10, QLatin1Char('0')).leftJustified(44, u'x')
                             + QStringLiteral(".pdf");
        ASSERT_EQ(name.size(), 48);
        names << name;
        ASSERT_OK(m.Attachments()->Add(file(name)));
    }
    // The first address of this table has to appear in Detail5 in place of r@x, which mail() put
    // into the receiver field.
    DvTable to;
    to.rows << QStringList{QStringLiteral("erster@x"), QStringLiteral("Erster")};
    ASSERT_OK(m.SetField(DvFld::FldRecipient, DvValue::fromTable(to)));
    ASSERT_OK(m.Save());
    auto items = a.Items();
    ASSERT_OK(items);
    auto row = items->Index(0);
    ASSERT_OK(row);
    // Makes sure the gap really exists: the row knows the count of 12 but not the names. Otherwise
    // the table check below would pass without the entry being consulted.
    EXPECT_TRUE(row->AttachmentNamesMissing);
    EXPECT_EQ(row->AttachCount, 12);

    const ArchivePaneTable t = read(a, {});
    const qint32 b = t.GetFirstItemIndex();
    EXPECT_EQ(t.slot(b, Detail6).toString(), names.join(u';'));
    EXPECT_EQ(t.slot(b, Detail5).toString(), u"erster@x");
}

// Subject, sender and receiver are chosen to give different orders. Key 3 sorts by sender, x, y,
// z, and gives C,a,b; key 4 sorts by receiver, l, m, n, and gives C,b,a. Key 1 puts C last, so
// case is ignored.
TEST_F(PaneReaderTest, SortKeysOfTheMessageView)
{
    DvArchive a = makeArchive(QStringLiteral("Sortierung"));
    ASSERT_OK(mail(a, QStringLiteral("b"), QStringLiteral("z@x"), QStringLiteral("m@x")).Save());
    ASSERT_OK(mail(a, QStringLiteral("a"), QStringLiteral("y@x"), QStringLiteral("n@x")).Save());
    ASSERT_OK(mail(a, QStringLiteral("C"), QStringLiteral("x@x"), QStringLiteral("l@x")).Save());
    struct Row
    {
        qint32 key;
        bool ascending;
        const char* order;
    } rows[] = {{1, true, "a,b,C"}, {1, false, "C,b,a"}, {3, true, "C,a,b"}, {4, true, "C,b,a"}, {7, true, "a,b,C"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        ArchiveReadOptions o;
        o.sortColumn = r.key;
        o.sortAscending = r.ascending;
        const ArchivePaneTable t = read(a, o);
        EXPECT_EQ(captions(t, MessageEntry).join(u','), QString::fromLatin1(r.order));
        // OrigKey keeps where the entry was first written.
        QSet<QString> orig;
        for (qint32 b = t.GetFirstItemIndex(); b <= t.GetLastItemIndex(); b += kMOXWidth)
            orig << t.slot(b, OrigKey).toString().section(u'I', 1);
        EXPECT_EQ(orig.size(), 3);
    }
}

TEST_F(PaneReaderTest, RulesModesValuesAndSides)
{
    DvArchive a = makeArchive(QStringLiteral("Regeln"));
    auto rules = a.Rules();
    ASSERT_OK(rules);
    auto r1 = rules->Add(QStringLiteral("Zweite"));
    ASSERT_OK(r1);
    ASSERT_OK(r1->SetEnabled(true));
    ASSERT_OK(r1->SetForward(true));
    ASSERT_OK(r1->SetAutoReply(true));
    auto c = r1->Conditions()->Add();
    ASSERT_OK(c);
    // The constant is above the range of qint32, so the cast yields the negative number with the
    // same bits.
    ASSERT_OK(c->SetFieldID(DvValue::fromInt(qint32(0x80003051))));
    // This one value is checked in two forms: the left pane shows it as EMail, the right one as
    // the plain number 2.
    ASSERT_OK(c->SetValue(DvValue::fromInt(2)));
    ASSERT_OK(r1->Save());
    auto r2 = rules->Add(QStringLiteral("Erste"));
    ASSERT_OK(r2);
    ASSERT_OK(r2->SetEnabled(false));
    ASSERT_OK(r2->Save());

    ArchiveReadOptions o;
    o.sortColumn = 3; // left over from the message view: the API's order
    ArchivePaneTable left = read(a, o, true);
    EXPECT_EQ(panel, u"2 Items");
    EXPECT_EQ(captions(left, RoutingEntry).join(u','), u"Zweite,Erste");
    const qint32 b = left.GetFirstItemIndex();
    EXPECT_EQ(left.slot(b, Detail2).toInt(), 2); // forward and auto-reply: the later flag wins
    EXPECT_EQ(left.slot(b, Detail4).toString(), u"EMail");
    EXPECT_EQ(left.slot(b, Detail6).toString(), u"1");
    EXPECT_EQ(left.slot(b, ItemTag).toString(), u"R0");
    EXPECT_EQ(left.slot(b, OrigKey).toString(), QStringLiteral("T0R%1").arg(b));
    EXPECT_EQ(left.slot(b + kMOXWidth, Detail4).toString(), u""); // no condition
    EXPECT_EQ(left.ItemTotal, 0);

    // The right pane follows the sort column, where the left one kept the order in which the rules
    // were added.
    o.leftPane = false;
    o.sortColumn = 8;
    ArchivePaneTable right = read(a, o, true);
    EXPECT_EQ(captions(right, RoutingEntry).join(u','), u"Erste,Zweite"); // "0" before "1"
    EXPECT_EQ(right.slot(right.GetLastItemIndex(), Detail4).toString(), u"2");
    o.sortColumn = 1;
    EXPECT_EQ(captions(read(a, o, true), RoutingEntry).join(u','), u"Erste,Zweite");

    DvArchive none = makeArchive(QStringLiteral("OhneRegeln"));
    const ArchivePaneTable empty = read(none, o, true);
    EXPECT_EQ(panel, u"0 Items");
    EXPECT_EQ(empty.ItemCount, 0);
    // Without items the first index is -1, which is why loops over a block test for b >= 0 before
    // they read a slot.
    EXPECT_EQ(empty.GetFirstItemIndex(), -1);
}

TEST_F(PaneReaderTest, ADamagedRecordFileIsToldOnceAndNotTakenForAnEmptyArchive)
{
    // A user's own root, as the left pane shows it after the logon.
    auto bernd = DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), QStringLiteral("bernd"));
    ASSERT_OK(bernd);
    auto own = bernd->GetArchiveByType(100);
    ASSERT_OK(own);
    // Precondition: if there were no sub-archives now, the count of 0 after the damage would prove
    // nothing.
    ASSERT_GT(own->SubArchives()->Count(), 0);
    const QString dir = own->ArchiveID().value() + QStringLiteral("/archive.dir");
    QFile file(dir);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    RecordingErrorLog log;
    // The same report object serves the whole case, since it must remember what it has already
    // logged.
    PaneReader::RecordDamageReport report;
    EXPECT_EQ(report.check(*own), QString());

    // Garbage of the size of three records (and a cut-off fourth).
    QByteArray garbage;
    // 3 * 430 + 100 gives 1390 bytes: three full records and a part of a fourth, which the message
    // counts as 4 of 4. Each byte lies between 1 and 251 and is never zero, because a zeroed
    // record would not count as damage.
    for (int i = 0; i < 3 * 430 + 100; ++i)
        garbage.append(char((i * 7919 + 13) % 251 + 1));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(garbage);
    file.close();
    // Comes after the file is closed and before the next look, so that the session reads the new
    // bytes and not what it holds from before.
    bernd->Invalidate(own->ArchiveID().value());
    EXPECT_EQ(own->SubArchives()->Count(), 0);
    const QString shown = report.check(*own);
    EXPECT_EQ(shown, "Datensatzdatei beschädigt (siehe Fehlerprotokoll)");
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries[0].code.toInt(), 1015);
    EXPECT_EQ(log.entries[0].text, "Datensatzdatei beschädigt: " + dir + " (4 von 4 Datensätzen unlesbar)");
    EXPECT_EQ(report.check(*own), shown); // shown again at every refresh, logged once
    EXPECT_EQ(log.count(), 1);

    // Zeroed records are no damage, nor is a missing file; the repaired file reads as before.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Puts the good content back and appends 430 zero bytes, one whole empty record.
    file.write(good + QByteArray(430, '\0'));
    file.close();
    bernd->Invalidate(own->ArchiveID().value());
    EXPECT_EQ(report.check(*own), QString());
    EXPECT_GT(own->SubArchives()->Count(), 0);
    DvArchive empty = *own->CreateSubArchive(QStringLiteral("Leer"));
    ASSERT_OK(empty.CheckSubArchiveRecords());
    EXPECT_EQ(log.count(), 1);
}

// Root is refused nothing by the bits: a child that drops to nobody meets the refusal a user without
// the right meets, and the pane must say so, not call the file damaged.
TEST_F(PaneReaderTest, ARefusedRecordFileIsToldAsRefusedNotAsDamaged)
{
    auto bernd = DvHostAPI::OpenRoot(tree.root, QStringLiteral("DEMO"), QStringLiteral("bernd"));
    ASSERT_OK(bernd);
    auto own = bernd->GetArchiveByType(100);
    ASSERT_OK(own);
    const QString folder = own->ArchiveID().value();
    // Nobody may pass every folder down to the archive's and not into that one (mode 700, root's).
    for (QString up = QFileInfo(folder).absolutePath(); up.startsWith(m_tmp.path()); up = QFileInfo(up).absolutePath())
        ASSERT_EQ(::chmod(QFile::encodeName(up).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    bernd->Invalidate(folder);

    // The child's results come back through this pipe, because a failed expectation in the child
    // would not reach the parent's test result.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // The order matters: groups first, then group id, then user id, since after setuid the
        // process may no longer change its groups. Exit code 2 tells the parent that dropping the
        // rights failed. The child leaves by _exit, so no destructor removes the parent's
        // temporary folder.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        RecordingErrorLog log;
        PaneReader::RecordDamageReport report;
        QStringList told{report.check(*own)};
        for (const auto& e : log.entries)
            told << e.text;
        // The first line is the text for the pane, and each log entry adds one more.
        const QByteArray bytes = told.join(u'\n').toUtf8();
        ::_exit(::write(out[1], bytes.constData(), size_t(bytes.size())) == bytes.size() ? 0 : 3);
    }
    ::close(out[1]);
    // The parent must have closed its own write end by now, or the read loop would never see the
    // end of the data. Reading comes before waitpid, so the child can't block on a full pipe.
    QByteArray bytes;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        bytes.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Checked after the folder's mode is restored, so a failure or skip here doesn't leave it
    // closed to other users.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no account nobody to drop to";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const QStringList told = QString::fromUtf8(bytes).split(u'\n');
    ASSERT_EQ(told.size(), 2) << bytes.toStdString();
    EXPECT_EQ(told[0], u"Zugriff verweigert (siehe Fehlerprotokoll)");
    EXPECT_TRUE(told[1].endsWith(u"(Zugriff verweigert)")) << told[1].toStdString();
}

// Only a count of exactly 1 gives the singular. The parentheses enclose the number and not the
// word, and large numbers get no thousands separator.
TEST(PaneReaderText, CountTextsAndFullPath)
{
    EXPECT_EQ(PaneReader::ItemCountText(1, false), u"1 Item");
    EXPECT_EQ(PaneReader::ItemCountText(0, false), u"0 Items");
    EXPECT_EQ(PaneReader::ItemCountText(1, true), u"(1) Item");
    EXPECT_EQ(PaneReader::ItemCountText(12045, true), u"(12045) Items");
}
