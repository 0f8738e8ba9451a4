/*
 * Covers the property pane from the choice of view to the finished rows. DispatchProperties
 * decides which view shows what; the Show functions then turn an archive, a rule or a message into
 * a PropertyDisplay of rows plus optional row numbers, and PropertyRowIndexes uses those numbers
 * to interpret a double click. The duration texts are checked on their own first and turn up again
 * in the appointment and task rows. The fixture tests save real data in box and compare captions,
 * values and row order, with German texts expected to the blank.
 */
#include "properties/durationtext.h"
#include "properties/propertypane.h"
#include "properties/ruletext.h"

#include "common/pathtext.h"
#include "dvhost/fieldtable.h"

#include <QDir>

#include "props_fixture.h"
#include "stored_entries.h"

namespace {

using S = QString;
using Target = PropertyDispatch::Target;
using What = PropertyDispatch::What;

// Active view 0 sends the properties to RPRPView and 1 to LPRPView; 2 has no target. The kind
// selects the content: 4 rule, 2 archive, 3 message, and other kinds empty the pane.
TEST(PropertyDispatchTest, OtherViewByKindTriedFourTwoThree)
{
    struct Case
    {
        int active, kind;
        Target target;
        What what;
    };
    const Case cases[] = {
        {0, 4, Target::RPRPView, What::Rule},    {0, 2, Target::RPRPView, What::Archive},
        {1, 3, Target::LPRPView, What::Message}, {1, 1, Target::LPRPView, What::Empty},
        {0, 0, Target::RPRPView, What::Empty},   {2, 3, Target::None, What::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << "/" << c.kind);
        const PropertyDispatch d = DispatchProperties(c.active, c.kind, S("R12"));
        EXPECT_EQ(d.target, c.target);
        EXPECT_EQ(d.what, c.what);
        // The number is the part of the key after its letter, 12 for R12. It is compared only
        // where there is something to show.
        if (c.what != What::Empty) {
            EXPECT_EQ(d.number, 12);
        }
    }
}

TEST(PropertyDurations, ReminderAndEffortToTheBlank)
{
    // Minutes are split into days of 1440 and hours of 60: 1500 is 1440 + 60 and 3000 is 2 * 1440
    // + 120. A reminder of an hour or more shows whole hours, so 90 reads as 1 Stunde. The
    // trailing blanks after minutes and after a day without hours are part of the text.
    const std::pair<qint32, const char*> reminders[] = {
        {0, "0 Minuten "}, {1, "1 Minute "},         {90, "1 Stunde"},           {120, "2 Stunden"},
        {1440, "1 Tag "},  {1500, "1 Tag 1 Stunde"}, {3000, "2 Tage 2 Stunden"},
    };
    for (const auto& [m, text] : reminders) {
        SCOPED_TRACE(m);
        EXPECT_EQ(FormatReminderText(m), S(text));
    }
    // An effort below one day is a decimal number of hours instead: 90 / 60 is 1,5 and 20 / 60 is
    // printed with fifteen decimals. From 1440 on the texts equal those of the reminder.
    const std::pair<qint32, const char*> efforts[] = {
        {0, "0 Stunden"}, {60, "1 Stunde"},         {90, "1,5 Stunden"},        {20, "0,333333333333333 Stunden"},
        {1440, "1 Tag "}, {1500, "1 Tag 1 Stunde"}, {3000, "2 Tage 2 Stunden"},
    };
    for (const auto& [m, text] : efforts) {
        SCOPED_TRACE(m);
        EXPECT_EQ(FormatEffortText(m), S(text));
    }
}

// Row numbers outlive a single display. Applying one without a tip row clears the size row, while
// a missing bold row leaves the earlier one in force.
TEST(PropertyRowIndexesTest, OnlyAnArchiveDisplayLeavesASizeRow)
{
    PropertyRowIndexes ix;
    // Before the first apply no row reacts to a double click.
    EXPECT_EQ(ix.doubleClick(1), PropertyRowIndexes::Action::None);
    PropertyDisplay archive;
    archive.boldRow = 1;
    archive.tipRow = 5;
    ix.apply(archive);
    EXPECT_EQ(ix.doubleClick(5), PropertyRowIndexes::Action::ToggleArchiveSize);
    ix.apply(PropertyDisplay{}); // a message display
    EXPECT_EQ(ix.doubleClick(5), PropertyRowIndexes::Action::None);
    // The bold row stays where the last archive or distributing rule put it.
    EXPECT_EQ(ix.doubleClick(1), PropertyRowIndexes::Action::OpenItemProperties);
}

// Adds helpers that store rules, so that the pane reads them as saved data and not from the object
// the test has filled.
struct PaneRows : PropsFixture
{
    // Creates a rule, lets the caller fill it, saves it and returns it freshly read. The new rule
    // is expected last, at Count - 1. Checks here use EXPECT because an ASSERT macro returns
    // without a value and does not compile in a function that has to return one.
    DvRule rule(const char* name, std::function<void(DvRule&)> set)
    {
        auto r = box.Rules()->Add(S(name));
        EXPECT_TRUE(r.has_value());
        set(*r);
        EXPECT_TRUE(r->Save().has_value());
        return box.Rules()->Item(box.Rules()->Count().value() - 1).value();
    }
    // Appends one condition, so the calls set the order of the rows. It does not save; that
    // happens in rule() once its callback is done.
    void condition(DvRule& r, qint32 field, qint32 op, const DvValue& value, qint32 combine)
    {
        auto c = r.Conditions()->Add();
        ASSERT_OK(c);
        ASSERT_OK(c->SetFieldID(DvValue::fromInt(field)));
        ASSERT_OK(c->SetOperator(op));
        ASSERT_OK(c->SetValue(value));
        ASSERT_OK(c->SetCombine(combine));
    }
};

TEST_F(PaneRows, ArchiveRows)
{
    // The prefix marks a hidden archive. While DisplayHiddenChar is off it is left out of both the
    // display name and the last part of the path.
    auto hidden = box.CreateSubArchive(S("#intern#Kunden"));
    ASSERT_OK(hidden);
    ctx.settings.DisplayArcSize = false;
    ctx.settings.DisplayHiddenChar = false;
    PropertyDisplay d = ShowArchiveProperties(ctx, *hidden, false);
    ASSERT_EQ(d.rows.size(), 13);
    EXPECT_TRUE(d.rows[0].header);
    EXPECT_EQ(d.rows[0].values[0], S("DvArchive"));
    EXPECT_EQ(d.rows[0].toolTip, S("Doppelclick zeigt detaillierte Eigenschaften an"));
    EXPECT_EQ(rowOf(d.rows, S("Anzeigename")).values[0], S("Kunden"));
    EXPECT_EQ(rowOf(d.rows, S("FullPath")).values[0], box.FullPath().value() + S("/Kunden"));
    EXPECT_EQ(rowOf(d.rows, S("ArchiveID")).values[0], hidden->ArchiveID().value());
    // With the size display switched off the row stays in place and only its value is replaced, so
    // the rows below keep their numbers.
    EXPECT_EQ(d.rows[4].values[0], S("<disabled>"));
    EXPECT_EQ(d.rows[4].toolTip, S("Doppelclick schaltet die Anzeige der physischen Größe ein"));
    // These numbers count from 1: boldRow 1 is rows[0] with the type, and tipRow 5 is rows[4] with
    // the size. They are the numbers doubleClick expects.
    EXPECT_EQ(d.boldRow, 1);
    EXPECT_EQ(d.tipRow, 5);
    EXPECT_EQ(d.selectRow, 0);
    EXPECT_EQ(rowOf(d.rows, S("Verknüpfung")).values[0], S("Nein"));

    ctx.settings.DisplayHiddenChar = true;
    ctx.settings.DisplayArcSize = true;
    // The filler brings the folder to exactly 1,234,567 bytes. Divided by 1024 * 1024 that is
    // 1,177 MB, and the plain number gets dots between its groups of three.
    const QString folder = hidden->ArchiveID().value();
    qint64 used = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        used += f.size();
    QFile filler(folder + S("/filler.bin"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    filler.resize(1234567 - used);
    filler.close();
    d = ShowArchiveProperties(ctx, *hidden, true);
    EXPECT_EQ(rowOf(d.rows, S("Anzeigename")).values[0], S("#intern#Kunden"));
    EXPECT_EQ(d.rows[4].values[0], S("1.234.567  (1,177 MB)"));
    EXPECT_EQ(d.rows[4].toolTip, S("Doppelclick schaltet die Anzeige der physischen Größe aus"));
    // The last argument asks for the size row to be selected, which gives the same number as
    // tipRow; without it selectRow is 0.
    EXPECT_EQ(d.selectRow, 5);

    // An archive without a display name: a blank, and its folder as its path.
    auto nameless = box.CreateSubArchive(S("X"));
    ASSERT_OK(nameless);
    nameless->SetDisplayName(S(""));
    ASSERT_OK(nameless->Save());
    // The archive is opened anew by its ID, so the pane sees the saved empty name.
    d = ShowArchiveProperties(ctx, archive(nameless->ArchiveID().value()), false);
    EXPECT_EQ(rowOf(d.rows, S("Anzeigename")).values[0], S(" "));
    EXPECT_EQ(rowOf(d.rows, S("FullPath")).values[0], nameless->ArchiveID().value());
}

// A rule's flags decide its mode, and the mode decides which rows follow the four common ones.
// Each case stores a rule with little else set, so the captions are those of a nearly empty rule.
TEST_F(PaneRows, RuleRowsByMode)
{
    DvArchive dest = archive(common());
    struct Case
    {
        const char* name;
        std::function<void(DvRule&)> set;
        QString mode;
        QStringList captions;
    };
    // The rows that each mode begins with; the mode itself is the value of the first one.
    const QStringList head{S("Typ"), S("Aktiv"), S("Anzahl Zugriffe"), S("Letzter Zugriff")};
    const Case cases[] = {
        {"verteilen", [&](DvRule& r) { ASSERT_OK(r.SetDestinations({dest})); }, S("Verteilen"),
         head + QStringList{S("Verteilen als"), S("Ziel")}},
        {"weiter", [](DvRule& r) { ASSERT_OK(r.SetForward(true)); }, S("Weiterleiten"),
         head + QStringList{S("Weiterleiten"), S(""), S(""), S("Ohne Anhang"), S(""), S("Include-Dateien"), S("")}},
        {"auto", [](DvRule& r) { ASSERT_OK(r.SetAutoReply(true)); }, S("Auto-Reply"),
         head + QStringList{S("Autoreply"), S(""), S("Include-Dateien"), S("")}},
        {"neu", [](DvRule& r) { ASSERT_OK(r.SetNewMessage(true)); }, S("Neue Nachricht"),
         head + QStringList{S("Aktion"), S(""), S(""), S("")}},
        {"sonst", [](DvRule& r) { ASSERT_OK(r.SetMiscellaneous(true)); }, S("Sonstiges"),
         head
             + QStringList{S("Eintrag endgültig löschen"), S("Eintrag durch andere Farbe kennzeichnen"),
                           S("Eintrag durch Symbol kennzeichnen")}},
        {"umleiten",
         [](DvRule& r) {
             // Both flags are set on purpose: RouteAlways takes precedence over forwarding, and
             // only the destination row remains.
             ASSERT_OK(r.SetForward(true));
             ASSERT_OK(r.SetRouteAlways(true));
         },
         S("Generell umleiten"), head + QStringList{S("Ziel")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PropertyDisplay d = ShowRuleProperties(ctx, rule(c.name, c.set));
        EXPECT_EQ(d.rows[0].values[0], c.mode);
        EXPECT_EQ(captions(d.rows), c.captions);
        // Only a distributing rule supplies a bold row. For other modes PropertyRowIndexes keeps
        // the one it had.
        EXPECT_EQ(d.boldRow.has_value(), c.mode == S("Verteilen"));
        // A rule that was never used has an empty last access but a count of 0.
        EXPECT_EQ(rowOf(d.rows, S("Letzter Zugriff")).values[0], S(""));
        EXPECT_EQ(rowOf(d.rows, S("Anzahl Zugriffe")).values[0], S("0"));
    }
    // A rule with no flag set counts as distributing, and its missing destination is spelled out.
    EXPECT_EQ(rowOf(ShowRuleProperties(ctx, rule("v2", [](DvRule&) {})).rows, S("Ziel")).values[0],
              S("[nicht definiert]"));
    // Index 6 is the second row below the caption Weiterleiten, after four common rows. With no
    // text set it is blank in caption and values but still takes its place.
    EXPECT_EQ(ShowRuleProperties(ctx, rule("w2", [](DvRule& r) { ASSERT_OK(r.SetForward(true)); })).rows[6],
              DataRow(S("")));
}

// A rule that creates a message refers to its template by file name. The pane searches the stored
// items for that file and shows the subject it finds, or nothing.
TEST_F(PaneRows, NewMessageRuleNamesTheSubjectOfItsFile)
{
    const DvItem tmpl = save(DvKind::EMail, {{DvFld::FldSubject, DvValue::fromText(S("Vorlage Urlaub"))}});
    // The stored path is used here without an extension, so the test adds .001 where a rule would
    // name the file.
    const QString file = tmpl.Field(DvFld::FldFilePath)->toText();
    // Letter case and the extension do not matter.
    EXPECT_EQ(FindRuleByFile(ctx, file.toLower() + S(".001")), S("Vorlage Urlaub"));
    // The whole name has to match; having the stored path as its beginning is not enough.
    EXPECT_EQ(FindRuleByFile(ctx, file + S("X.001")), S(""));
    EXPECT_EQ(FindRuleByFile(ctx, S("nirgends.001")), S(""));
    const PropertyDisplay d = ShowRuleProperties(ctx, rule("neu", [&](DvRule& r) {
                                                     ASSERT_OK(r.SetNewMessage(true));
                                                     // The template's file name is kept in the rule's
                                                     // text-before field.
                                                     ASSERT_OK(r.SetTextBefore(file + S(".001")));
                                                     ASSERT_OK(r.SetForwardAs(2));
                                                 }));
    // Rows 0 to 3 are the common ones, so the action rows start at index 4. The form of the
    // message, code 2, stands at 6 and the template's subject at 7.
    EXPECT_EQ(d.rows[4].values[0], S("Betreff"));
    EXPECT_EQ(d.rows[4].values[1], S(""));
    EXPECT_EQ(d.rows[6].values[1], S("EMail"));
    EXPECT_EQ(d.rows[7].values, (std::array<QString, 3>{S("Nachricht"), S("Vorlage Urlaub"), S("")}));
}

TEST_F(PaneRows, ValidityConditionsAndDestinations)
{
    // Midnight on 1 January 1970 stands for a date that was not set. As the value of a condition
    // it shows as empty text.
    const QDateTime unset = QDateTime(QDate(1970, 1, 1), QTime(0, 0));
    DvRule r = rule("r", [&](DvRule& x) {
        ASSERT_OK(x.SetValidUntil(QDateTime(QDate(2024, 5, 1), QTime(0, 0))));
        ASSERT_OK(x.SetDestinations({archive(common()), archive(tree.vertrieb)}));
        // Operators 0, 1 and 3 come out as =, <> and >. The joining word appears for combine 0 as
        // well as for 1, and the last condition has none.
        condition(x, qint32(DvFld::FldPriority), 0, DvValue::fromInt(2), 0);
        // 3599 is one second short of an hour and is shown as 1:00, so the time is rounded up to
        // the minute and not cut to 0:59.
        condition(x, 2, 1, DvValue::fromInt(3599), 1);
        // Weekdays count from Sunday as 0.
        condition(x, 4, 2, DvValue::fromInt(0), 1);
        condition(x, 1, 3, DvValue::fromDateTime(unset), 0);
    });
    PropertyRows rows;
    // The end date set above has no effect here, because the validity rows depend on the start
    // date alone.
    FillRulePropertyRows(rows, r);
    ASSERT_EQ(rows.size(), 4); // no start date: no validity rows
    EXPECT_EQ(rows[0], (PropertyRow{S("Bedingung"), {S("Priorität  = "), S("Hoch"), S(" Und ")}, true, {}}));
    EXPECT_EQ(rows[1].values, (std::array<QString, 3>{S("Zeit  <> "), S("1:00"), S(" Und ")}));
    EXPECT_EQ(rows[2].values[1], S("Sonntag"));
    EXPECT_EQ(rows[3].values, (std::array<QString, 3>{S("Datum  > "), S(""), S("")}));
    // The list is emptied before each further call so that the sizes and indexes below count that
    // call's rows only.
    rows.clear();
    FillRuleDestinationRows(rows, r);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (PropertyRow{S("Ziel"), {archive(common()).FullPath().value(), S(""), S("")}, true, {}}));
    // Several destinations share one caption: the first row carries it and the next ones leave it
    // blank.
    EXPECT_EQ(rows[1].caption, S(""));

    // The opposite case: with a start date both validity rows appear, and the end date that was
    // not set is printed as 01.01.1970.
    DvRule dated = rule("d", [&](DvRule& x) { ASSERT_OK(x.SetValidFrom(QDateTime(QDate(2024, 3, 5), QTime(8, 0)))); });
    rows.clear();
    FillRulePropertyRows(rows, dated);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].values[0], S("05.03.2024 08:00:00"));
    EXPECT_EQ(rows[1], DataRow(S("Gültig bis"), S("01.01.1970")));
}

TEST_F(PaneRows, MessageHeadAndDispatchByClass)
{
    // The external document type overrides the kind the item was saved with: an e-mail with type 2
    // is shown as DvExtDoc. The blank after the name is part of the value when no link remark
    // follows it.
    const DvItem doc = save(DvKind::EMail, {{DvFld::FldSendStatus, DvValue::fromInt(72)},
                                            {DvFld::FldExtDocType, DvValue::fromInt(2)},
                                            {DvFld::FldExternal, DvValue::fromBool(true)}});
    PropertyDisplay d = ShowItemProperties(ctx, box, doc.RecordNumber(), sendStatus);
    EXPECT_EQ(d.rows[0], (PropertyRow{S("Typ"), {S("DvExtDoc "), S("Extern"), S("")}, true, {}}));
    EXPECT_EQ(d.rows[1].caption, S("Physische Größe"));
    EXPECT_EQ(d.rows[2].caption, S("Betreff"));
    // Message displays set neither row number, which is what makes PropertyRowIndexes drop the
    // size row after an archive was shown.
    EXPECT_FALSE(d.boldRow || d.tipRow);

    const DvItem link = save(DvKind::Link, {{0xC000F010, DvValue::fromText(S("/srv/doku.pdf"))}});
    d = ShowItemProperties(ctx, box, link.RecordNumber(), sendStatus);
    // A link entry has no size row; its subject follows the type directly, and the target file
    // closes the list.
    EXPECT_EQ(captions(d.rows), (QStringList{S("Typ"), S("Betreff"), S("Datum"), S("Status"), S("Fehlerstatus"),
                                             S("Erzeuger"), S("Besitzer"), S("Verknüpfung")}));
    EXPECT_EQ(d.rows.last().values[0], S("/srv/doku.pdf"));

    // A link flag adds the remark to the type and a second row naming the archive that holds the
    // data. No other archive is given here, so that row names box itself.
    const DvItem linked = save(DvKind::Sms, {{DvFld::FldLinkFlags, DvValue::fromInt(1)}});
    d = ShowItemProperties(ctx, box, linked.RecordNumber(), sendStatus);
    EXPECT_EQ(d.rows[0].values[0], S("DvSMSItem (Verknüpfung)"));
    EXPECT_EQ(d.rows[0].values[1], S("Intern"));
    EXPECT_EQ(d.rows[1], DataRow(S("Verknüpft mit Archiv"), box.FullPath().value()));
    EXPECT_EQ(d.rows.size(), 3 + 10); // head, link, size, then the SMS rows up to "Besitzer"
    EXPECT_EQ(d.rows.last().caption, S("Besitzer"));

    // A number without a record is no error: the head rows are still shown, with the unknown type
    // and an empty size.
    d = ShowItemProperties(ctx, box, 4711, sendStatus);
    ASSERT_EQ(d.rows.size(), 2);
    EXPECT_EQ(d.rows[0].values[0], S("DvUnknownItem "));
    EXPECT_EQ(d.rows[1], DataRow(S("Physische Größe")));
}

TEST_F(PaneRows, LinkedEntrySumsTheFilesInTheArchiveOfItsData)
{
    // The linked entry's data lies in another archive and takes 2048 bytes there. The size row
    // must give 2,000 KB, the sum of those files and not of the ones in box.
    const auto [linked, other] = linkedEntry(2048);
    PropertyDisplay d = ShowItemProperties(ctx, box, linked.RecordNumber(), sendStatus);
    ASSERT_GE(d.rows.size(), 3);
    EXPECT_EQ(d.rows[0].values[0], S("DvEMailItem (Verknüpfung)"));
    EXPECT_EQ(d.rows[1], DataRow(S("Verknüpft mit Archiv"), other.FullPath().value()));
    EXPECT_EQ(d.rows[2], DataRow(S("Physische Größe"), S("2,000 KB")));

    // This archive's entry of the same number still sums its own files, about 5 KB.
    d = ShowItemProperties(ctx, box, linked.RecordNumber() - 1, sendStatus);
    EXPECT_EQ(d.rows[0].values[0], S("DvEMailItem "));
    EXPECT_EQ(d.rows[1].caption, S("Physische Größe"));
    EXPECT_TRUE(d.rows[1].values[0].startsWith(S("5,")) && d.rows[1].values[0].endsWith(S(" KB")))
        << d.rows[1].values[0].toStdString();
}

TEST_F(PaneRows, KindsWithoutRowsShowTheHeadRowsOnly)
{
    const DvItem zero = save(DvKind::EMail, {});
    // The items are saved as e-mails first and their stored kind is changed afterwards, so they
    // are otherwise ordinary records.
    ASSERT_TRUE(SetStoredKind(srv, box, zero.RecordNumber(), 0));
    const DvItem unknown = save(DvKind::EMail, {});
    ASSERT_TRUE(SetStoredKind(srv, box, unknown.RecordNumber(), 99));
    for (const DvItem& item : {zero, unknown}) {
        SCOPED_TRACE(item.RecordNumber());
        const PropertyDisplay d = ShowItemProperties(ctx, box, item.RecordNumber(), sendStatus);
        EXPECT_EQ(captions(d.rows), (QStringList{S("Typ"), S("Physische Größe")}));
        // value(0) gives a default row when the list is empty, so a failure is reported instead of
        // reading past the end.
        EXPECT_EQ(d.rows.value(0).values[0], S("DvUnknownItem "));
    }
    // A stored form code is no kind without rows here: it shows the e-mail rows.
    const qint64 dfml =
        AddRecordWithoutIndex(srv, box, 2072, {{DvFld::FldSubject, DvValue::fromText(S("F"))}}, S("F1.001"));
    // The helper returns the new record number; 0 means that nothing was added.
    ASSERT_NE(dfml, 0);
    const PropertyDisplay d = ShowItemProperties(ctx, box, dfml, sendStatus);
    EXPECT_EQ(d.rows.value(0).values[0], S("DvDFML "));
    EXPECT_EQ(captions(d.rows).mid(1, 3), (QStringList{S("Physische Größe"), S("Betreff"), S("Datum")}));
}

TEST_F(PaneRows, PhysicalSizeIsSixtyFourBit)
{
    const DvItem mail = save(DvKind::EMail, {});
    PropertyDisplay d = ShowItemProperties(ctx, box, mail.RecordNumber(), sendStatus);
    // The entry's size before the large file exists, to show that the GB value below comes from
    // that file.
    const QString small = rowOf(d.rows, S("Physische Größe")).values[0];
    EXPECT_FALSE(small.isEmpty());
    EXPECT_FALSE(small.contains(S("GB")));
    // A sparse file beside the data file, named like it: summed with 64 bits.
    QFile big(mail.Field(DvFld::FldFilePath)->toText() + S(".$99"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 3 GB is 3,221,225,472 bytes and lies above the signed 32-bit limit of 2,147,483,647. The LL
    // suffix matters too, since 3 << 30 would already overflow an int.
    ASSERT_TRUE(big.resize(3LL << 30));
    big.close();
    d = ShowItemProperties(ctx, box, mail.RecordNumber(), sendStatus);
    // The entry's own files are too small to change the third decimal.
    EXPECT_EQ(rowOf(d.rows, S("Physische Größe")).values[0], S("3,000 GB"));
}

TEST_F(PaneRows, RecipientsAttachmentsAndSender)
{
    DvItem mail = save(DvKind::EMail,
                       {{DvFld::FldSender, DvValue::fromText(S("a@x"))},
                        {DvFld::FldSRFromDisplay, DvValue::fromText(S("Anna"))},
                        {DvFld::FldRecipient, DvValue::fromTable(table({{S("t1@x"), S("")}, {S("t2@x"), S("")}}))},
                        {DvFld::FldBcc, DvValue::fromTable(table({{S("b@x"), S("")}}))},
                        {DvFld::FldCreator, DvValue::fromInt(-1)}},
                       {{S("k.txt"), 512}, {S("l.txt"), 2048}});
    PropertyDisplay d = ShowItemProperties(ctx, box, mail.RecordNumber(), sendStatus);
    const QStringList c = captions(d.rows);
    // Further checks count from the sender row, so they do not depend on how many rows stand
    // before it. The second recipient has a blank caption, and Cc has no row because it was not
    // set.
    const qsizetype from = c.indexOf(S("Von"));
    EXPECT_EQ(c.mid(from, 8), (QStringList{S("Von"), S("An"), S(""), S("Bcc"), S("Verteilerkennung"), S("Erzeuger"),
                                           S("Besitzer"), S("Attachments")}));
    EXPECT_EQ(d.rows[from].values[0], S("a@x (Anna)"));
    EXPECT_EQ(d.rows[from + 2].values[0], S("t2@x"));
    // The creator code -1 appears by name only, without the hex number that the detailed item
    // properties add.
    EXPECT_EQ(d.rows[from + 5].values[0], S("DvHost Archive"));
    EXPECT_EQ(d.rows[from + 7].values[0], S("2"));
    // Attachments follow their count row, with the name first and the size second. Below 1024 the
    // size is the plain byte count without a unit.
    EXPECT_EQ(d.rows[from + 8].values[0], S("k.txt"));
    EXPECT_EQ(d.rows[from + 8].values[1], S("512"));
    EXPECT_EQ(d.rows[from + 9].values[1], S("2,000 KB"));
    // The item has no stored send status, which reads as 0. The text is looked up in the same
    // table the pane uses, so the test holds no copy of it.
    EXPECT_EQ(rowOf(d.rows, S("Fehlerstatus")).values[0], sendStatus.entry(0).german.toString() + S(" (0)"));

    const DvItem plain = save(DvKind::EMail, {{DvFld::FldSender, DvValue::fromText(S("a@x"))},
                                              {DvFld::FldCc, DvValue::fromTable(table({{S("c@x"), S("")}}))}});
    d = ShowItemProperties(ctx, box, plain.RecordNumber(), sendStatus);
    EXPECT_EQ(rowOf(d.rows, S("Von")).values[0], S("a@x"));
    // Without recipients the To row is missing altogether, while the attachment row stays with a 0
    // and is then the last.
    EXPECT_EQ(rowOf(d.rows, S("An")).caption, S("<none>"));
    EXPECT_EQ(rowOf(d.rows, S("Cc")).values[0], S("c@x"));
    EXPECT_EQ(rowOf(d.rows, S("Attachments")).values[0], S("0"));
    EXPECT_EQ(d.rows.last().caption, S("Attachments"));

    // A fax shows the recipient list when the receiver text is empty, and ends with its pages.
    const DvItem fax = save(DvKind::Fax, {{DvFld::FldRecipient, DvValue::fromTable(table({{S("+49 1"), S("")}}))},
                                          {DvFld::FldPages, DvValue::fromInt(3)}});
    d = ShowItemProperties(ctx, box, fax.RecordNumber(), sendStatus);
    EXPECT_EQ(rowOf(d.rows, S("An")).values[0], S("+49 1"));
    EXPECT_EQ(d.rows.last(), DataRow(S("Seiten"), S("3")));
}

TEST_F(PaneRows, AddressCardAppointmentTaskAndTv)
{
    // 0x0005 is bits 0 and 2, so two categories appear: the first beside the caption, the second
    // in a row with a blank one, as with recipients.
    const DvItem card = save(DvKind::Address,
                             {{0xE0008018, DvValue::fromInt(0x0005)}, {DvFld::FldEMail2, DvValue::fromText(S("z@x"))}});
    PropertyDisplay d = ShowItemProperties(ctx, box, card.RecordNumber(), sendStatus);
    EXPECT_EQ(rowOf(d.rows, S("Adress-Kategorien")).values[0], S("Presse"));
    const qsizetype cat = captions(d.rows).indexOf(S("Adress-Kategorien"));
    EXPECT_EQ(d.rows[cat + 1], DataRow(S(""), S("Vertrieb Inland")));
    EXPECT_EQ(rowOf(d.rows, S("2.eMail")).values[0], S("z@x"));
    EXPECT_EQ(d.rows.last().caption, S("Foto"));
    EXPECT_TRUE(rowOf(d.rows, S("Person")).header);

    const DvItem meeting = save(DvKind::Appointment, {{0x8000F025, DvValue::fromInt(1500)},
                                                      {0x8000F034, DvValue::fromInt(62)},
                                                      {0x8000F035, DvValue::fromInt(0)},
                                                      {0x8000F036, DvValue::fromInt(1)},
                                                      {0x8000F027, DvValue::fromBool(true)}});
    d = ShowItemProperties(ctx, box, meeting.RecordNumber(), sendStatus);
    const qsizetype reminder = captions(d.rows).indexOf(S("Erinnerung"));
    EXPECT_EQ(d.rows[reminder].values[0], S("Ja"));
    // The reminder time stands in its own row below the Ja and uses the reminder text: 1500
    // minutes are 1440 + 60.
    EXPECT_EQ(d.rows[reminder + 1], DataRow(S(""), S("1 Tag 1 Stunde")));
    EXPECT_EQ(rowOf(d.rows, S("Art")).values[0], S("Privat"));
    // The day mask 62 gets the collective text of GetWeekdaysText, including its leading blank.
    EXPECT_EQ(rowOf(d.rows, S("Tage in der Woche")).values[0], S(" Alle Arbeitstage"));
    EXPECT_EQ(rowOf(d.rows, S("Tag in der Woche")).values[0], S("Mo"));
    EXPECT_EQ(rowOf(d.rows, S("Monat im Jahr")).values[0], S("1"));
    EXPECT_EQ(rowOf(d.rows, S("Wiederholung")).values[0], S("Nie"));
    // An appointment without participants or recipients leaves those rows out instead of showing
    // them empty.
    EXPECT_EQ(rowOf(d.rows, S("Teilnehmer")).caption, S("<none>"));
    EXPECT_EQ(rowOf(d.rows, S("An")).caption, S("<none>"));

    const DvItem task = save(DvKind::Task, {{0x8000F044, DvValue::fromInt(50)}, {0x8000F045, DvValue::fromInt(90)}});
    d = ShowItemProperties(ctx, box, task.RecordNumber(), sendStatus);
    EXPECT_EQ(rowOf(d.rows, S("Erledigt")).values[0], S("50 %"));
    // The effort is stored in minutes and printed as hours, 90 / 60.
    EXPECT_EQ(rowOf(d.rows, S("Gesamtaufwand")).values[0], S("1,5 Stunden"));
    // A due date that was not set is empty here, not 01.01.1970.
    EXPECT_EQ(rowOf(d.rows, S("Fällig am")).values[0], S(""));
    EXPECT_FALSE(rowOf(d.rows, S("Aufgabe zuweisen an")).header);
    EXPECT_TRUE(rowOf(d.rows, S("Details")).header);
    // Unlike an e-mail, a task without attachments has no attachment row at all.
    EXPECT_EQ(rowOf(d.rows, S("Attachments")).caption, S("<none>"));

    // Both kinds share one set of TV rows, so the same checks run for each.
    for (int kind : {int(DvKind::Tv), int(DvKind::Video)}) {
        SCOPED_TRACE(kind);
        const DvItem tv =
            save(kind, {{0x80010000 + 74, DvValue::fromText(S("Tatort"))}, {0x80010000 + 152, DvValue::fromInt(2015)}});
        d = ShowItemProperties(ctx, box, tv.RecordNumber(), sendStatus);
        const qsizetype first = captions(d.rows).indexOf(S("TV Endzeit"));
        // indexOf gives -1 for a missing caption; stopping here keeps the count below from being
        // taken from a wrong start.
        ASSERT_GT(first, 0);
        // The TV rows run to the end of the list, so the distance from the first one is their
        // number.
        EXPECT_EQ(d.rows.size() - first, 20);
        EXPECT_EQ(rowOf(d.rows, S("TV Titel")).values[0], S("Tatort"));
        EXPECT_EQ(rowOf(d.rows, S("TV Anfangszeit")).values[0], S("2015"));
    }
}

} // namespace
