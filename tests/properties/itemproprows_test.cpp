/*
 * Checks the name/value rows that describe a message, an archive or a rule, from the text helpers
 * up to the entry point that picks the rows. The first tests call the helpers with fixed values.
 * The fixture tests store real items, archives and rules in box, build the rows from them and look
 * single values up by row name. The last test goes through ReadItemPropContent, which checks the
 * user's rights, chooses by kind of entry and adds the caption.
 */
#include "properties/itemproprows.h"

#include "common/rights.h"
#include "dvhost/fieldtable.h"

#include <QDir>

#include "props_fixture.h"

namespace {

using S = QString;

// In a joined table the second cell is trimmed and put in parentheses after the first; an empty
// second cell adds no parentheses. A value that is no table joins to an empty string.
TEST(ItemPropValues, JoinedTablesAndMessageIds)
{
    struct Case
    {
        DvValue value;
        QString joined;
    };
    const Case cases[] = {
        {DvValue::fromTable({2, {{S("A1"), S(" x y ")}, {S("B2"), S("")}}}), S("A1(x y); B2")},
        {DvValue::fromTable({2, {}}), S("")},
        {DvValue::fromText(S("A1")), S("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined.toStdString());
        EXPECT_EQ(JoinAddressTable(c.value), c.joined);
    }
    // Two digits per character of its ANSI byte.
    EXPECT_EQ(FormatMsgIdHex(S("AB")), S("0x4142"));
    // The tab shows the padding to two digits, and the euro sign the code page: it is the single
    // byte 80 in Windows-1252, not its Unicode number 20AC.
    EXPECT_EQ(FormatMsgIdHex(S("\t\u00e4\u20ac")), S("0x09E480"));
    EXPECT_EQ(FormatMsgIdHex(S()), S("0x"));
}

// The length that triggers the cut and the length that is kept differ. Up to 60 characters stay as
// they are; anything longer is reduced to its first 64 and gets the dots. So 61 characters lose
// nothing and still end in dots, and 100 become 64 plus the dots.
TEST(ItemPropValues, SavedValueIsOneLineCutAtSixtyKeepingSixtyFour)
{
    const QString sixty(60, u'x');
    struct Case
    {
        QString in, out;
    };
    // The first row also shows that a CR LF pair becomes one blank, not two.
    const Case cases[] = {
        {S("a\r\nb\rc\nd\fe"), S("a b c d e")},
        {sixty, sixty},
        {sixty + S("y"), sixty + S("y...")},
        {QString(100, u'z'), QString(64, u'z') + S("...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.size());
        EXPECT_EQ(ItemPropSaveValue(c.in), c.out);
    }
    // The heading and the blank line after it are written even without rows. Values pass through
    // the same flattening as above, so a line break inside one cannot split its row.
    EXPECT_EQ(ItemPropFileText(S("Eigenschaften"), {}), S("Eigenschaften\r\n\r\n"));
    EXPECT_EQ(ItemPropFileText(S("K"), {{S("Name"), S("a\nb")}}), S("K\r\n\r\nName = a b\r\n"));
}

// Upper and lower case do not count, or the small a of accessRights would sort behind the capital
// C. Digits are compared as characters, so Item(10) lands between Item(1) and Item(2); rows[1] is
// Item(0).
TEST(ItemPropValues, SortedByNameAsText)
{
    ItemPropRows rows;
    for (int i = 0; i < 11; ++i)
        rows.append({S("Conditions.Item(%1)").arg(i), {}});
    rows.append({S("accessRights"), {}});
    SortItemPropRows(rows);
    EXPECT_EQ(rows[0].name, S("accessRights"));
    EXPECT_EQ(rows[2].name, S("Conditions.Item(1)"));
    EXPECT_EQ(rows[3].name, S("Conditions.Item(10)"));
    EXPECT_EQ(rows[4].name, S("Conditions.Item(2)"));
}

// Derived only to give these tests a suite name of their own on top of the shared fixture.
struct ItemPropRowsTest : PropsFixture
{};

TEST_F(ItemPropRowsTest, MessageFieldsUnderTheirOwnNames)
{
    // The row names differ from the field names: the link flags appear as Flags and the message
    // flags as Options. The negative numbers check that codes print as unsigned 32-bit hex, -2 as
    // 0xFFFFFFFE.
    const DvItem mail = save(DvKind::EMail,
                             {{DvFld::FldRecipient, DvValue::fromTable(table({{S("A1"), S("x y")}, {S("B2"), S("")}}))},
                              {DvFld::FldMsgId, DvValue::fromText(S("AB"))},
                              {DvFld::FldCreator, DvValue::fromInt(-1)},
                              {DvFld::FldSendStatus, DvValue::fromInt(0)},
                              {DvFld::FldLinkFlags, DvValue::fromInt(255)},
                              {DvFld::FldMsgFlags, DvValue::fromInt(-2)},
                              {DvFld::FldDate, DvValue::fromDate(0)}},
                             {{S("a.txt"), 10}, {S("b.txt"), 20}, {S("c.txt"), 2048}});
    const ItemPropRows rows = MessageItemPropRows(ctx.session.DvSession, mail, sendStatus);
    EXPECT_EQ(valueOf(rows, S("To")), S("A1(x y); B2"));
    EXPECT_EQ(valueOf(rows, S("MsgId")), S("0x4142"));
    EXPECT_EQ(valueOf(rows, S("Creator")), S("DvHost Archive (0xFFFFFFFF)"));
    EXPECT_EQ(valueOf(rows, S("ErrorNo")), S("sent (0)"));
    EXPECT_EQ(valueOf(rows, S("Flags")), S("0xFF"));
    EXPECT_EQ(valueOf(rows, S("Options")), S("0xFFFFFFFE"));
    // Shown as is: the unset date is a date like any other.
    EXPECT_EQ(valueOf(rows, S("StatusTime")), S("01.01.1970"));
    // Attachments are numbered from 000 with three digits, so three of them end at 002. Sizes have
    // three decimals and a decimal comma: 2048 / 1024 gives 2,000 KB.
    EXPECT_EQ(valueOf(rows, S("AttachCount")), S("3"));
    EXPECT_TRUE(valueOf(rows, S("Attachment(000)")).startsWith(S("a.txt - Date:")));
    EXPECT_TRUE(valueOf(rows, S("Attachment(002)")).contains(S("  Size:2,000 KB  Flags:")));
    EXPECT_EQ(valueOf(rows, S("Attachment(003)")), S("<none>"));
}

TEST_F(ItemPropRowsTest, NoAttachmentsAndTheAddressCardRows)
{
    const DvItem mail = save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("ohne"))}});
    const ItemPropRows rows = MessageItemPropRows(ctx.session.DvSession, mail, sendStatus);
    // Without attachments the count is empty, not 0.
    EXPECT_EQ(valueOf(rows, S("AttachCount")), S(""));
    EXPECT_EQ(valueOf(rows, S("Attachment(000)")), S("<none>"));

    const DvItem card = save(DvKind::Address, {{0xE0008000, DvValue::fromText(S("Anna"))}});
    // Counting the stored card's own fields ties the size check below to the 31 rows that come on
    // top of them for an address card. The mail at the end gets no such rows.
    const int fieldCount = card.Fields()->Count().value();
    const ItemPropRows cardRows = MessageItemPropRows(ctx.session.DvSession, card, sendStatus);
    EXPECT_EQ(cardRows.size(), fieldCount + 31);
    EXPECT_EQ(cardRows.last().name, S("Address"));
    EXPECT_EQ(MessageItemPropRows(ctx.session.DvSession, mail, sendStatus).size(), mail.Fields()->Count().value());
}

TEST_F(ItemPropRowsTest, ArchiveRowsWithAndWithoutTheSize)
{
    // The archive's ID is the path of its folder. The files already there, hidden ones included,
    // are summed so that the filler can bring the total to exactly 1536 bytes, which is 1,500 KB.
    const QString folder = box.ArchiveID().value();
    qint64 used = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        used += f.size();
    // With more than 1536 bytes already in the folder, the size passed to resize below would be
    // negative.
    ASSERT_LT(used, 1536);
    QFile filler(folder + S("/filler.bin"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    filler.resize(1536 - used);
    filler.close();

    // Without a given name the row shows the archive's own one; the second call passes a name,
    // which replaces it.
    ItemPropRows rows = ArchiveItemPropRows(box, std::nullopt, false, false);
    EXPECT_EQ(valueOf(rows, S("Size")), S("disabled"));
    EXPECT_EQ(valueOf(rows, S("DisplayName")), S("Props"));
    EXPECT_EQ(valueOf(rows, S("IsShortCut")), S("Falsch"));
    rows = ArchiveItemPropRows(box, S("Verweis"), true, true);
    EXPECT_EQ(valueOf(rows, S("Size")), S("1.536  (1,500 KB)"));
    EXPECT_EQ(valueOf(rows, S("DisplayName")), S("Verweis"));
    EXPECT_EQ(valueOf(rows, S("IsShortCut")), S("Wahr"));
    EXPECT_EQ(rows.size(), 12);
}

TEST_F(ItemPropRowsTest, RuleRows)
{
    DvArchive target = archive(common());
    auto rule = box.Rules()->Add(S("Regel"));
    ASSERT_OK(rule);
    ASSERT_OK(rule->SetForwardAs(2));
    ASSERT_OK(rule->SetDestinations({target}));
    // Eleven conditions take the index to 10, the first with two digits, which the order check
    // further down needs.
    for (int i = 0; i < 11; ++i) {
        auto c = rule->Conditions()->Add();
        ASSERT_OK(c);
        ASSERT_OK(c->SetFieldID(DvValue::fromInt(qint32(DvFld::FldSubject))));
        ASSERT_OK(c->SetOperator(0));
        ASSERT_OK(c->SetValue(DvValue::fromText(S("Rechnung"))));
        ASSERT_OK(c->SetCombine(1));
    }
    ASSERT_OK(rule->Save());
    // The rule is fetched again after Save, so the rows come from what was stored.
    ItemPropRows rows = RuleItemPropRows(box.Rules()->Item(0));
    SortItemPropRows(rows);
    EXPECT_EQ(valueOf(rows, S("ForwardAs")), S("EMail"));
    EXPECT_EQ(valueOf(rows, S("ValidFrom")), S("01.01.1970"));
    EXPECT_EQ(valueOf(rows, S("LastUsed")), S(""));
    EXPECT_EQ(valueOf(rows, S("Conditions.Count")), S("11"));
    // The joining word follows a condition only when another one comes after it; the last ends
    // with the blank behind its value.
    EXPECT_EQ(valueOf(rows, S("Conditions.Item(0)")), S("Betreff  =  Rechnung  Und "));
    EXPECT_EQ(valueOf(rows, S("Conditions.Item(10)")), S("Betreff  =  Rechnung "));
    EXPECT_EQ(valueOf(rows, S("Destination(0)")),
              target.FullPath().value() + S(" [") + target.ArchiveID().value() + S("]"));
    // Gives the position of a row, or -1. Should both rows be absent, the comparison below is -1
    // against 0 and still fails.
    const auto at = [&](const QString& name) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                return i;
        return qsizetype(-1);
    };
    EXPECT_EQ(at(S("Conditions.Item(10)")), at(S("Conditions.Item(1)")) + 1);

    // No conditions, no destinations, a code without a name; an unknown rule keeps its rows, empty.
    auto bare = box.Rules()->Add(S("Leer"));
    ASSERT_OK(bare->SetForwardAs(5));
    ASSERT_OK(bare->Save());
    rows = RuleItemPropRows(box.Rules()->Item(1));
    EXPECT_EQ(valueOf(rows, S("ForwardAs")), S("5"));
    EXPECT_EQ(valueOf(rows, S("Conditions.Count")), S("0"));
    EXPECT_EQ(valueOf(rows, S("Destinations")), S("Not defined"));
    // The box holds two rules, so index 7 finds none. The result of the lookup is passed on
    // unchecked, and RuleItemPropRows itself deals with the failure.
    rows = RuleItemPropRows(box.Rules()->Item(7));
    EXPECT_EQ(rows.size(), 23);
    EXPECT_EQ(valueOf(rows, S("Name")), S(""));
}

TEST_F(ItemPropRowsTest, ContentIsRefusedBeforeAnythingLoadsWithoutTheRight)
{
    auto rule = box.Rules()->Add(S("R"));
    ASSERT_OK(rule->Save());
    // The leading number is the kind: 2 archive, 3 message, 4 rule. The third part locates the
    // entry, as R plus rule index or record number, or as the archive's ID.
    const ItemPropEntry ruleEntry{4, S("R"), S("R0"), false};
    const ItemPropEntry archiveEntry{2, S("Props"), box.ArchiveID().value(), false};
    // Kind 1, the [..] entry, has no properties to show and gives no content.
    EXPECT_FALSE(ReadItemPropContent(ctx, {1, S("[..]"), S(""), false}, box, sendStatus));
    ASSERT_TRUE(ReadItemPropContent(ctx, ruleEntry, box, sendStatus));
    EXPECT_TRUE(ReadItemPropContent(ctx, ruleEntry, box, sendStatus)->caption.isEmpty());
    EXPECT_EQ(ReadItemPropContent(ctx, archiveEntry, box, sendStatus)->caption,
              S("Eigenschaften von Archiv \"Props\""));
    // Each right blocks its own kind only: without the rules right the archive can still be read.
    // The later assignment replaces this value, so one restriction is in force at a time.
    ctx.session.UserRights = DvUserRight::NoDistributionRules;
    EXPECT_FALSE(ReadItemPropContent(ctx, ruleEntry, box, sendStatus));
    EXPECT_TRUE(ReadItemPropContent(ctx, archiveEntry, box, sendStatus));
    ctx.session.UserRights = DvUserRight::NoArchiveProperties;
    EXPECT_FALSE(ReadItemPropContent(ctx, archiveEntry, box, sendStatus));

    const DvItem mail = save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("Hallo"))}});
    const auto content =
        ReadItemPropContent(ctx, {3, S("Hallo"), S("R%1").arg(mail.RecordNumber()), false}, box, sendStatus);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->caption, S("Eigenschaften von \"Hallo\""));
    // For a message the content carries the item itself besides the rows.
    EXPECT_FALSE(content->item.isNull());
    // The rows arrive already sorted by name without regard to case; comparing the first with the
    // last is a quick check of that.
    EXPECT_EQ(content->rows.first().name.compare(content->rows.last().name, Qt::CaseInsensitive) < 0, true);
}

} // namespace
