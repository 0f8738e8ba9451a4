/*
 * Tests the copying, moving and deletion of rules between archives, run through the two worker
 * objects that the fixture hands out. A test selects rules by their number in the source archive,
 * lets a worker run, and then reads both archives back and checks the error log, the error count,
 * the dialogs and the pane refreshes. Hooks around the saving of a rule let a test refuse a save,
 * watch the order of work or change the source in mid-run. The rules, the counters and the log
 * persist between runs within a test, so a later run starts from what the earlier one left unless
 * the test resets it.
 */
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "dvhost/dvrules.h"
#include "operations/rulecopy.h"
#include "platform/fs/fileio.h"
#include "platform/ui/scriptedui.h"

#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "qstring_print.h"

namespace {

/**
 * common/Sales (with X), common/Sales2/X, common/Other/Sales/X and the target common/B; the left
 * pane shows Sales in its rule view. Rules r0 … r5 of Sales are forwarding rules.
 */
struct RuleCopy : OperationsFixture
{
    void SetUp() override
    {
        // The base set-up comes first: archive(), common() and ctx are used right after it.
        OperationsFixture::SetUp();
        DvArchive c = archive(common());
        sales = make(c, "Sales");
        salesX = make(archive(sales), "X");
        sales2X = make(archive(make(c, "Sales2")), "X");
        otherX = make(archive(make(archive(make(c, "Other")), "Sales")), "X");
        b = make(c, "B");
        auto rules = archive(sales).Rules();
        // Rules are added in ascending order, so the number of a rule equals the digit in its name
        // until a lower one is removed: r3 is Item(3), but becomes Item(2) once r0 has gone.
        for (int i = 0; i < 6; ++i) {
            auto r = rules->Add("r" + QString::number(i));
            ASSERT_OK(r);
            ASSERT_OK(r->SetForward(true));
            ASSERT_OK(r->Save());
        }
        ctx.session.LeftArchive = archive(sales);
        // Starts on the parent of the target; the first test checks that a run has switched it to
        // the target itself.
        ctx.session.RightArchive = c;
        ctx.op.TargetArchive = archive(b);
    }
    /** The rules of the given numbers selected in the left pane, in this list order. */
    CopyMoveRequest select(QList<int> numbers, int mode = 0)
    {
        CopyMoveRequest r;
        // Mode 0 copies and keeps the source rules, mode 1 moves them.
        r.mode = mode;
        for (int n : numbers)
            r.items.append({4, "R" + QString::number(n), false, "r", true});
        r.currentItem = 0;
        // Must agree with the number of items above, as the request carries the list and its size
        // separately.
        r.selectedItemCount = qint32(numbers.size());
        return r;
    }

    /** A distribution rule of Sales with these destinations; its number. */
    int distribution(const QString& name, const QList<QString>& destinations)
    {
        auto rules = archive(sales).Rules();
        auto r = rules->Add(name);
        QList<DvArchive> list;
        for (const QString& d : destinations)
            list << archive(d);
        EXPECT_TRUE(r->SetDestinations(list).has_value());
        EXPECT_TRUE(r->Save().has_value());
        // The new rule is the last in the list, so its number is the count less one: 6 for the
        // first call after SetUp, 7 for the second.
        return rules->Count().value() - 1;
    }

    QStringList names(const QString& id)
    {
        QStringList n;
        auto rules = archive(id).Rules();
        // A count that cannot be read gives an empty list here, so an expectation of an empty list
        // alone does not prove that the archive could be read.
        for (int i = 0; i < rules->Count().value_or(0); ++i)
            n << rules->Item(i)->Name().value();
        return n;
    }
    QStringList destinations(const QString& id, int number)
    {
        QStringList paths;
        auto r = archive(id).Rules()->Item(number);
        // A destination whose path cannot be read shows up as "?", so it keeps its place in the
        // list and fails the comparison instead of shortening it.
        for (int i = 0; i < r->DestinationCount().value_or(0); ++i)
            paths << r->Destinations(i)->FullPath().value_or("?");
        return paths;
    }
    QString fullPath(const QString& id) { return archive(id).FullPath().value(); }
    // Archive IDs, not open archives: the helpers pass them to archive() whenever they read.
    QString sales, salesX, sales2X, otherX, b;
};

} // namespace

TEST_F(RuleCopy, HighestNumberFirstAndAMoveDeletesInThatOrder)
{
    // A run over several rules ends with a summary box, which needs its answer queued before the
    // run.
    ui.answerMsgBox(VbMsg::OK);
    // The selection is deliberately unsorted. Going from the highest number down keeps the
    // remaining numbers valid: with 2 removed first, number 3 would already mean r4. The target
    // therefore receives r5, r3, r2.
    ruleCopyWorker(recordingPanes<RuleHooks>()).CopyMoveRules(select({2, 5, 3}, 1));
    EXPECT_TRUE(ui.done()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(ui.calls().first().title, "Beendet");
    EXPECT_EQ(names(b), QStringList({"r5", "r3", "r2"}));
    EXPECT_EQ(names(sales), QStringList({"r0", "r1", "r4"}));
    EXPECT_EQ(ctx.op.OpRuleCount, 3);
    EXPECT_EQ(ctx.op.ErrorCount, 0);
    EXPECT_EQ(ctx.session.RightArchive.ArchiveID().value(), b);
    EXPECT_EQ(paneCalls, QStringList({"RefreshActiveView()", "UpdateRightPane()"}));

    // One rule: no summary, and a copy keeps the source.
    ui.clear();
    paneCalls.clear();
    // The source now holds r0, r1, r4; number 1 still means r1, since only higher rules have gone.
    ruleCopyWorker(recordingPanes<RuleHooks>()).CopyMoveRules(select({1}));
    EXPECT_TRUE(ui.calls().isEmpty());
    EXPECT_EQ(names(b), QStringList({"r5", "r3", "r2", "r1"}));
    EXPECT_EQ(names(sales), QStringList({"r0", "r1", "r4"}));
    // A copy leaves the source list as it was, so only the right pane is refreshed, where the move
    // above refreshed both.
    EXPECT_EQ(paneCalls, QStringList{"UpdateRightPane()"});
}

TEST_F(RuleCopy, MembersAndConditionsAreCopiedAndALostFieldBecomesTheDisplayField)
{
    auto rules = archive(sales).Rules();
    auto r = rules->Item(4);
    ASSERT_OK(r->SetSymbol(7));
    ASSERT_OK(r->SetMarkWithColor(0x00ff00));
    ASSERT_OK(r->SetEnabled(true));
    ASSERT_OK(r->SetForwardTo("vertrieb@example.com"));
    ASSERT_OK(r->SetValidFrom(QDateTime(QDate(2025, 3, 1), QTime(0, 0))));
    auto conditions = r->Conditions();
    auto kept = conditions->Add();
    ASSERT_OK(kept->Set("object", DvValue::fromInt(4)));
    ASSERT_OK(kept->Set("Operator", DvValue::fromInt(1)));
    ASSERT_OK(kept->Set("value", DvValue::fromText("Angebot")));
    ASSERT_OK(conditions->Add()); // no field: cannot be set on the copy
    ASSERT_OK(r->Save());

    ruleCopyWorker().CopyMoveRules(select({4}));
    auto copy = archive(b).Rules()->Item(0);
    ASSERT_OK(copy);
    EXPECT_EQ(copy->Name().value(), "r4");
    EXPECT_EQ(copy->Symbol().value(), 7);
    EXPECT_EQ(copy->MarkWithColor().value(), 0x00ff00);
    EXPECT_TRUE(copy->Forward().value());
    EXPECT_EQ(copy->ForwardTo().value(), "vertrieb@example.com");
    EXPECT_EQ(copy->ValidFrom().value(), QDateTime(QDate(2025, 3, 1), QTime(0, 0)));
    auto c = copy->Conditions();
    ASSERT_EQ(c->Count().value(), 2);
    EXPECT_EQ(c->Item(0)->FieldID()->toInt(), 4);
    EXPECT_EQ(c->Item(0)->Operator().value(), 1);
    EXPECT_EQ(c->Item(0)->Value()->toText(), "Angebot");
    // The condition without a field is not dropped: the copy keeps two conditions, and the second
    // gets this field instead.
    EXPECT_EQ(quint32(c->Item(1)->FieldID()->toInt()), FldSRFromDisplay);
}

TEST_F(RuleCopy, DestinationsInsideTheSourceFollowTheCopyByWholeNamesOnly)
{
    // Only the first destination lies below Sales. Sales2 merely begins with the same letters and
    // Other/Sales merely ends in the same name, so both must stay as they are.
    const int n = distribution("verteilen", {salesX, sales2X, otherX});
    const QString s = fullPath(sales), bPath = fullPath(b);
    struct Row
    {
        const char* name;
        bool targetHasX;
        bool create;
        QString first; ///< where the first destination points afterwards
    };
    // The three outcomes for a destination inside the source: the target already has an X and the
    // rule points there; it has none and one is created; it has none, none may be created, and the
    // rule goes on pointing to the X of the source.
    const Row rows[] = {
        {"B", true, false, bPath + "/X"},
        {"C", false, true, bPath + "/X"},
        {"D", false, false, s + "/X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = row.name == QString("B") ? b : make(archive(common()), row.name);
        if (row.targetHasX)
            make(archive(target), "X");
        ctx.op.TargetArchive = archive(target);
        ctx.options.copyMove.RuleCreateArcs = row.create;
        ruleCopyWorker().CopyMoveRules(select({n}));
        QString first = row.first;
        // The rows are written for B. For C the expected path .../B/X becomes .../C/X; for D it
        // names the source, so nothing is replaced.
        first.replace(bPath, fullPath(target));
        EXPECT_EQ(destinations(target, 0), QStringList({first, fullPath(sales2X), fullPath(otherX)}));
        EXPECT_EQ(children(target), row.targetHasX || row.create ? QStringList{"X"} : QStringList());
        // "Sales2" is no continuation of "Sales": no archive named after the target plus "2".
        EXPECT_FALSE(children(common()).contains(QString(row.name) + "2"));
    }
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(RuleCopy, LostDestinationsAreDroppedOrKeepTheRuleBack)
{
    const QString gone = make(archive(common()), "Weg");
    const int mixed = distribution("gemischt", {gone, sales2X, otherX});
    const int lone = distribution("allein", {gone});
    // Deleted only after both rules were saved with it, so that they hold a destination that no
    // longer exists.
    ASSERT_OK(archive(gone).Delete());
    struct Row
    {
        const char* name;
        int rule;
        const char* ruleName;
        bool dropLost;
        bool copied;
    };
    // The option drops the lost destination only if another is left: "gemischt" keeps two of
    // three, while "allein" would have none and is held back even with the option on. With the
    // option off, one lost destination holds the whole rule back.
    const Row rows[] = {
        {"dropped, two left", mixed, "gemischt", true, true},
        {"kept first, verdict no", mixed, "gemischt", false, false},
        {"only destination lost", lone, "allein", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = make(archive(common()), row.name);
        ctx.op.TargetArchive = archive(target);
        ctx.options.copyMove.RuleDelLostArcs = row.dropLost;
        // The log is emptied for each row, so that the single line expected below belongs to this
        // row.
        DeleteErrorLog();
        const QStringList before = names(sales);
        // Copied ones are copied, the others moved: a move must keep what it could not copy.
        ruleCopyWorker().CopyMoveRules(select({row.rule}, row.copied ? 0 : 1));
        EXPECT_EQ(names(target).size(), row.copied ? 1 : 0);
        if (row.copied) {
            EXPECT_EQ(destinations(target, 0), QStringList({fullPath(sales2X), fullPath(otherX)}));
            EXPECT_TRUE(logLines().isEmpty());
            continue;
        }
        EXPECT_EQ(names(sales), before);
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(RuleText::NoDestination.toString())) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(row.ruleName)) << lines[0].toStdString();
    }
}

TEST_F(RuleCopy, ARefusedSaveKeepsTheSourceRuleAndCountsOneError)
{
    RuleHooks h;
    // Refuses only r3 and passes every other rule on to the real save.
    h.saveRule = [](DvRule& rule) -> DvResult<void> {
        if (rule.Name().value_or(QString()) == "r3")
            return std::unexpected(DvError{70, "Zugriff verweigert"});
        return rule.Save();
    };
    ui.answerMsgBox(VbMsg::OK);
    // r4 goes first and is moved; the refusal of r3 then affects r3 alone. r5 was not selected and
    // stays.
    ruleCopyWorker(h).CopyMoveRules(select({3, 4}, 1));
    EXPECT_EQ(names(sales), QStringList({"r0", "r1", "r2", "r3", "r5"}));
    EXPECT_EQ(names(b), QStringList{"r4"});
    EXPECT_EQ(ctx.op.ErrorCount, 1);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(RuleText::NotSaved.toString()) && lines[0].contains("r3")) << lines[0].toStdString();
}

TEST_F(RuleCopy, AMovedRuleLeavesItsArchiveOnlyOnceItsCopyIsOnTheDisk)
{
    struct Row
    {
        QList<int> moved;
        bool syncFails;
        QStringList sourceBefore, sourceAfter, target;
        int errors;
    };
    // The second row builds on the first: r4 and r5 have already left the source and stand at the
    // front of the target.
    const Row rows[] = {
        {{4, 5}, false, {"r0", "r1", "r2", "r3", "r4", "r5"}, {"r0", "r1", "r2", "r3"}, {"r5", "r4"}, 0},
        // The copies may be lost with the disk's cache: every source stays, one log line each.
        {{2, 3}, true, {"r0", "r1", "r2", "r3"}, {"r0", "r1", "r2", "r3"}, {"r5", "r4", "r3", "r2"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.syncFails);
        // While the copies are saved one after the other, no source has gone yet.
        QStringList seen;
        RuleHooks h;
        // Notes the source's rules at the save of each copy. Exactly two entries are expected for
        // two rules, so the removal of the sources in a move does not pass through this hook.
        h.saveRule = [&](DvRule& rule) {
            seen << names(sales).join(',');
            return rule.Save();
        };
        // Reset per row because the count runs on; the log is not reset, and its two lines at the
        // end both come from the failing row.
        ctx.op.ErrorCount = 0;
        ui.answerMsgBox(VbMsg::OK);
        {
            // The fault ends with this block, so the checks that follow read the archives without
            // it.
            const FileIo::FaultScope faults({.flushFailsWith = row.syncFails ? EIO : 0});
            ruleCopyWorker(h).CopyMoveRules(select(row.moved, 1));
        }
        EXPECT_EQ(seen, QStringList({row.sourceBefore.join(','), row.sourceBefore.join(',')}));
        EXPECT_EQ(names(sales), row.sourceAfter);
        // After a failed sync the copies stay in the target too, so r2 and r3 then exist in both
        // archives.
        EXPECT_EQ(names(b), row.target);
        EXPECT_EQ(ctx.op.ErrorCount, row.errors);
    }
    const QStringList lines = logLines();
    // r3 comes before r2 in the log, as the higher number is handled first.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(RuleText::NotSaved.toString()) && lines[0].contains("r3")) << lines[0].toStdString();
}

TEST_F(RuleCopy, AMovedRuleThatChangedBeforeItsSourceGoesStays)
{
    // Once the copy of r3 is saved, and before its source goes at the sync, another process changes
    // r3, or removes r0 so that r4 takes r3's number: nothing but r3 as read may go, so r3 stays,
    // r4 too, and one line names it.
    const DvServer other = logon("admin");
    // A second session, standing in for the other process, changes the archive independently of
    // the worker's own.
    struct Row
    {
        const char* name;
        std::function<void(DvRules& theirs)> change;
        QStringList sourceAfter;
    };
    // In the second case the list becomes r1, r2, r3, r4, so number 3 now means r4. Deleting by
    // number alone would remove a rule that was never selected.
    const Row rows[] = {
        {"r3 changed",
         [](DvRules& theirs) {
             auto r = theirs.Item(3);
             ASSERT_OK(r);
             ASSERT_OK(r->SetForwardTo("neu@example.invalid"));
             ASSERT_OK(r->Save());
         },
         {"r0", "r1", "r2", "r3", "r4"}},
        {"r0 removed",
         [](DvRules& theirs) {
             auto r = theirs.Item(0);
             ASSERT_OK(r);
             ASSERT_OK(r->Delete());
             ASSERT_OK(r->Save());
         },
         {"r1", "r2", "r3", "r4"}},
    };
    int k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = make(archive(common()), ("Regeln" + std::to_string(++k)).c_str());
        auto rules = archive(id).Rules();
        for (int i = 0; i < 5; ++i) {
            auto r = rules->Add("r" + QString::number(i));
            ASSERT_OK(r);
            ASSERT_OK(r->SetForward(true));
            ASSERT_OK(r->Save());
        }
        const QStringList targetBefore = names(b);
        ctx.session.LeftArchive = archive(id);
        ctx.op.TargetArchive = archive(b);
        ctx.op.ErrorCount = 0;
        DeleteErrorLog();
        bool done = false;
        RuleHooks h;
        h.saveRule = [&](DvRule& rule) {
            auto saved = rule.Save();
            // The change is made once, after the first save that succeeds: a failed save leaves
            // the flag untouched, as the right side is then not evaluated.
            if (saved && !std::exchange(done, true)) {
                auto theirs = other.GetArchive(id)->Rules();
                EXPECT_TRUE(theirs.has_value());
                if (theirs)
                    row.change(*theirs);
            }
            // The result of the save is passed on unchanged, so the worker takes the copy as made
            // and goes on to remove the source.
            return saved;
        };
        ruleCopyWorker(h).CopyMoveRules(select({3}, 1));
        EXPECT_TRUE(done);
        EXPECT_EQ(names(id), row.sourceAfter);
        // The target is shared by both rows and gains one r3 in each, hence the comparison with
        // its earlier content. The copy stays although the source could not be removed.
        EXPECT_EQ(names(b), targetBefore + QStringList{"r3"});
        EXPECT_EQ(ctx.op.ErrorCount, 1);
        const QStringList lines = logLines();
        EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.value(0).contains("1026") && lines.value(0).contains("r3")) << lines.value(0).toStdString();
    }
}

TEST_F(RuleCopy, RulesChangeOnlyWithTheRuleRightAndMovesWithTheArchiveRight)
{
    struct Row
    {
        const char* name;
        qint32 rights;
        int mode;
    };
    // The copy is refused although 0x1000 is set, because 0x2000 is set too; the move is refused
    // for want of 0x1000.
    const Row rows[] = {{"copy with 0x2000", 0x10 | 0x1000 | 0x2000, 0}, {"move without 0x1000", 0x10, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctx.session.UserRights = row.rights;
        ruleCopyWorker().CopyMoveRules(select({1, 2}, row.mode));
        EXPECT_TRUE(names(b).isEmpty());
    }
    ctx.session.UserRights = 0x10 | 0x2000;
    ruleDeleteWorker().DeleteRules(select({1, 2}));
    EXPECT_EQ(names(sales).size(), 6);
    // The refusals are silent: neither a message nor the summary box appears, although two rules
    // were selected each time.
    EXPECT_TRUE(ui.calls().isEmpty());
}

TEST_F(RuleCopy, DeletionGoesHighestFirstAndStopsAtCancel)
{
    QStringList deleted;
    RuleHooks h;
    // Deletion, unlike the removal in a move, does save through this hook, so the names are
    // collected in the order in which the rules go.
    h.saveRule = [&deleted](DvRule& rule) {
        deleted << rule.Name().value_or(QString());
        return rule.Save();
    };
    ruleDeleteWorker(recordingPanes(h)).DeleteRules(select({2, 5, 3}));
    EXPECT_EQ(deleted, QStringList({"r5", "r3", "r2"}));
    EXPECT_EQ(names(sales), QStringList({"r0", "r1", "r4"}));
    EXPECT_EQ(ctx.op.ProgressMessagesDone, 3);

    deleted.clear();
    h.saveRule = [&deleted, this](DvRule& rule) {
        deleted << rule.Name().value_or(QString());
        ctx.op.CancelRequested = true; // Abbrechen while the first rule goes
        return rule.Save();
    };
    // The source now holds r0, r1, r4, so number 2 is r4. The cancel request comes before its
    // save, yet that deletion is completed; the request takes effect before the next rule, and r1
    // and r0 stay.
    ruleDeleteWorker(recordingPanes(h)).DeleteRules(select({0, 1, 2}));
    EXPECT_EQ(names(sales), QStringList({"r0", "r1"}));
    EXPECT_TRUE(logLines().isEmpty());
    // One refresh per run, the cancelled one included, since it had already removed a rule.
    EXPECT_EQ(paneCalls, QStringList({"RefreshActiveView()", "RefreshActiveView()"}));
}
