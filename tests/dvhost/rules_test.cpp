/*
 * Checks the rules of an archive: reading stored ones back, deleting and rewriting them by
 * position, and resolving their destinations. Changes are made on a rule handle and reach the disk
 * with Save(); a deletion likewise takes Delete() and then Save(). The tests read the list again
 * afterwards to see what was stored.
 */
#include "fixture.h"

#include <QDateTime>

using Rules = DemoFixture;

TEST_F(Rules, StoredRulesReadBackWithConditionsAndDestinations)
{
    auto rules = archive(tree.adminIn).Rules();
    ASSERT_OK(rules);
    ASSERT_EQ(rules->Count().value(), 3);
    auto r = rules->Item(0);
    ASSERT_OK(r);
    EXPECT_EQ(r->Name().value(), QStringLiteral("Angebote an Vertrieb"));
    EXPECT_TRUE(r->Active().value());
    EXPECT_TRUE(r->IsForward().value());
    EXPECT_TRUE(r->DistributeAsCopy().value());
    EXPECT_EQ(r->RoutingMode().value(), 1);
    EXPECT_EQ(r->ValidFrom().value(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    // This rule has no end date, which comes out as date 0.
    EXPECT_EQ(DvValue::fromDateTime(r->ValidUntil().value()).toDate(), 0);
    EXPECT_EQ(r->TargetArchive()->FullPath().value(), QStringLiteral("Archive/Allgemein/Vertrieb"));
    auto conds = r->Conditions();
    ASSERT_EQ(conds->Count().value(), 2);
    EXPECT_EQ(quint32(conds->Item(0)->FieldID()->toInt()), DvFld::FldSubject);
    EXPECT_EQ(conds->Item(0)->Value()->toText(), QStringLiteral("Angebot"));
    EXPECT_EQ(conds->Item(1)->Comparision().value(), 1);
    EXPECT_EQ(conds->Item(1)->Get(QStringLiteral("value"))->toInt(), 2);
    EXPECT_ERR(conds->Item(2), DvErr::IndexOutOfRange);
    EXPECT_ERR(conds->Item(0)->SetFieldID(DvValue()), DvErr::InvalidValue);
    EXPECT_EQ(rules->Item(2)->RoutingMode().value(), 2);
    // Past the end, the list of rules answers RuleNotFound, while conditions and destinations
    // answer IndexOutOfRange.
    EXPECT_ERR(rules->Item(3), DvErr::RuleNotFound);
    EXPECT_ERR(rules->Item(2)->Destinations(0), DvErr::IndexOutOfRange);
    EXPECT_EQ(rules->Item(1)->DestinationCount().value(), 2);
}

TEST_F(Rules, DeletingARuleMovesOnlyTheRulesAbove)
{
    auto in = archive(tree.adminIn);
    auto rules = in.Rules();
    // Both handles are taken before the deletion. Rule 0 lies below the deleted one, so its handle
    // must still write to the right place afterwards.
    auto first = rules->Item(0);
    auto second = rules->Item(1);
    ASSERT_OK(second->Delete());
    ASSERT_OK(second->Save());
    ASSERT_EQ(rules->Count().value(), 2);
    EXPECT_EQ(rules->Item(0)->Name().value(), QStringLiteral("Angebote an Vertrieb"));
    EXPECT_EQ(rules->Item(1)->Name().value(), QStringLiteral("Abwesenheit"));
    // A changed rule is rewritten in place; an unsaved new rule is not stored.
    ASSERT_OK(first->SetName(QStringLiteral("Angebote")));
    ASSERT_OK(first->Save());
    EXPECT_EQ(rules->Item(0)->Name().value(), QStringLiteral("Angebote"));
    ASSERT_OK(rules->Add(QStringLiteral("nie gespeichert")));
    EXPECT_EQ(rules->Count().value(), 2);
    // Goes from the top down, so that removing rule 1 does not shift rule 0.
    for (int n = 1; n >= 0; --n) {
        auto r = rules->Item(n);
        ASSERT_OK(r->Delete());
        ASSERT_OK(r->Save());
    }
    EXPECT_EQ(rules->Count().value(), 0);
    // Deleting the last rule removes the file instead of leaving it empty.
    EXPECT_FALSE(QFileInfo::exists(tree.adminIn + QStringLiteral("/archive.urt")));
}

TEST_F(Rules, DestinationsResolveOnEveryRead)
{
    auto q1 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q1"));
    auto q2 = archive(QStringLiteral("Archive/Allgemein/Vertrieb/2024/Q2"));
    auto rule = q1.Rules()->Add(QStringLiteral("Nach Q2"));
    ASSERT_OK(rule);
    // The empty archive is dropped: two are passed in, and DestinationCount() is 1 after the save.
    ASSERT_OK(rule->SetDestinations({q2, DvArchive()}));
    auto c = rule->Conditions()->Add();
    ASSERT_OK(c->Set(QStringLiteral("object"), DvValue::fromInt(4)));
    ASSERT_OK(c->Set(QStringLiteral("Comparision"), DvValue::fromInt(1)));
    // Semicolon, backslash and line break would show a value that is split or left unescaped when
    // stored.
    ASSERT_OK(c->SetValue(DvValue::fromText(QStringLiteral("a;b\\c\nd"))));
    ASSERT_OK(rule->Save());
    auto stored = q1.Rules()->Item(0);
    EXPECT_EQ(stored->DestinationCount().value(), 1);
    EXPECT_EQ(stored->Conditions()->Item(0)->Value()->toText(), QStringLiteral("a;b\\c\nd"));
    EXPECT_EQ(stored->Conditions()->Item(0)->FieldID()->toInt(), 4);
    ASSERT_OK(q2.Delete());
    // The same handle counted one destination before, so the target is looked up on each call and
    // not kept from the load.
    EXPECT_ERR(stored->Destinations(0), DvErr::ArchiveNotFound);
}
