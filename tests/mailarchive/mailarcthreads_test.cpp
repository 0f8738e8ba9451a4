/*
 * Feeds short tables of literal mails through ThreadMails and NavigateMails and compares the
 * results as compact strings, and checks ThreadSubjectKey and ParseMessageIdList directly. A row
 * becomes a MailThreadInput at the same position, and that position is the index by which parents,
 * order, roots and navigation refer to the mail. Placeholders for mails that are absent share this
 * index space: they are numbered from mailCount upwards. NavigateMails takes the input list
 * together with the threading made from it, so both must come from the same list.
 */
#include "mailarchive/mailarcthreads.h"
#include "platform/mime/messageids.h"

#include <QHash>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

/** A mail of a case: page, own id, In-Reply-To, References (blank separated), subject, minutes after 8:00. */
struct M
{
    // Names the mail in the expected strings and decides the order of mails with equal dates: x1
    // comes before x2 although x2 is listed first.
    const char* key;
    const char* id;
    const char* irt;
    // Oldest ancestor first, nearest last: "<a@x> <b@x>" puts a mail below b, or below a if b is
    // not among the mails. Use exactly one blank between ids, since the split keeps empty parts.
    const char* refs;
    const char* subject;
    // A negative value gives the mail no date at all.
    int minute;
};

struct ThreadCase
{
    const char* name;
    // List position is the mail's index. Some cases list replies before their parents on purpose,
    // so that the result cannot depend on input order.
    QList<M> mails;
    /** Each mail in thread order as "key<parent" ("key" for a first mail), blank separated. */
    const char* expected;
};

// Keeps the order and number of the rows, which lets a test read result index i as the i-th row it
// wrote.
QList<MailThreadInput> inputsOf(const QList<M>& mails)
{
    QList<MailThreadInput> in;
    for (const M& m : mails) {
        MailThreadInput i;
        i.key = QString::fromUtf8(m.key);
        i.messageId = QString::fromUtf8(m.id);
        i.inReplyTo = QString::fromUtf8(m.irt);
        // Splitting an empty string would yield a list holding one empty id, not an empty list, so
        // a mail without References must skip the split.
        if (*m.refs)
            i.references = QString::fromUtf8(m.refs).split(u' ');
        i.subject = QString::fromUtf8(m.subject);
        // Counting in UTC keeps the distances between mails free of the local time zone; minute 40
        // adds 2400 seconds and gives 8:40. The default QDateTime is invalid and stands for a
        // missing date.
        i.date = m.minute < 0 ? QDateTime() : QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC).addSecs(m.minute * 60);
        in << i;
    }
    return in;
}

/** Each mail in thread order as "key<parent"; a placeholder as "?" and the id it stands for. */
QString describe(const QList<MailThreadInput>& in, const MailThreads& t)
{
    // With three mails, index 3 is the first placeholder and reads missing[0], which prints as
    // "?m@x"; indices 0 to 2 print the page's key.
    auto name = [&](int i) { return t.isMissing(i) ? u'?' + t.missing[i - t.mailCount] : in[i].key; };
    QStringList out;
    // Walking the thread order makes one string comparison cover both sequence and parents. A
    // parent below 0 marks a root, which prints without "<". The explicit QString gives both arms
    // of the conditional one type.
    for (int i : t.order)
        out << (t.parent[i] < 0 ? name(i) : QString(name(i) + u'<' + name(t.parent[i])));
    return out.join(u' ');
}

// Threads are listed depth first: in the first case c (8:20) is printed before d (8:15), because c
// belongs to b's branch and b (8:10) is the earlier reply to a.
TEST(MailArcThreads, ThreadsByIdsThenSubject)
{
    // Prefer a new row here to a separate test, as each row also gets the structural checks below.
    // In the last row the placeholder m1 takes 8:00 from r2, so its whole thread, r1 of 8:10
    // included, precedes z of 8:05.
    const ThreadCase cases[] = {
        {"replies and replies to replies",
         {{"a", "<a@x>", "", "", "Plan", 0},
          {"b", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 10},
          {"c", "<c@x>", "<b@x>", "<a@x> <b@x>", "Re: Plan", 20},
          {"d", "<d@x>", "<a@x>", "<a@x>", "AW: Plan", 15}},
         "a b<a c<b d<a"},
        {"a missing parent goes to the nearest known ancestor",
         {{"a", "<a@x>", "", "", "Plan", 0}, {"c", "<c@x>", "<b@x>", "<a@x> <b@x>", "Re: Plan", 20}},
         "a c<a"},
        {"no known ancestor: a thread of its own, not one by subject",
         {{"a", "<a@x>", "", "", "Plan", 0}, {"c", "<c@x>", "<q@x>", "<p@x> <q@x>", "Re: Plan", 20}},
         "a c"},
        {"In-Reply-To alone and References alone",
         {{"a", "<a@x>", "", "", "Plan", 0},
          {"b", "<b@x>", "<a@x>", "", "Re: Plan", 10},
          {"c", "<c@x>", "", "<a@x> <b@x>", "Re: Plan", 20}},
         "a b<a c<b"},
        {"In-Reply-To wins over References",
         {{"a", "<a@x>", "", "", "Plan", 0},
          {"b", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 10},
          {"c", "<c@x>", "<a@x>", "<a@x> <b@x>", "Re: Plan", 20}},
         "a b<a c<a"},
        {"a loop in References is broken where it closes",
         {{"a", "<a@x>", "<b@x>", "<b@x>", "Plan", 0}, {"b", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 10}},
         "b a<b"},
        {"a mail naming itself",
         {{"a", "<a@x>", "<a@x>", "<a@x>", "Plan", 0}, {"b", "<b@x>", "<a@x>", "", "Re: Plan", 10}},
         "a b<a"},
        {"subject-only replies go below the thread root of their subject, not below each other",
         {{"a", "", "", "", "Lieferung", 0},
          {"b", "<b@x>", "", "", "AW: Lieferung", 10},
          {"c", "", "", "", "Re: aw:  lieferung", 20},
          {"d", "<d@x>", "", "", "WG: Re[2]: Lieferung", 30},
          {"e", "<e@x>", "", "", "Lieferung", 40}},
         "a b<a c<a d<a e"},
        {"the root, not the earliest or latest mail of the subject in the thread",
         {{"a", "<a@x>", "", "", "Plan", 0},
          {"b", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 10},
          {"c", "<c@x>", "<b@x>", "<a@x> <b@x>", "Re: Plan", 20},
          {"d", "<d@x>", "", "", "Re: Plan", 30},
          {"e", "<e@x>", "", "", "AW: Plan", 40}},
         "a b<a c<b d<a e<a"},
        {"a subject first seen inside another thread opens none; the first root with it does",
         {{"a", "<a@x>", "", "", "Start", 0},
          {"b", "<b@x>", "<a@x>", "<a@x>", "Plan", 10},
          {"c", "<c@x>", "", "", "Re: Plan", 20},
          {"d", "<d@x>", "", "", "Re: Start", 30},
          {"e", "<e@x>", "", "", "Plan", 40},
          {"f", "<f@x>", "", "", "WG: Plan", 50}},
         "a b<a d<a c f<c e"},
        {"a root that is itself a subject-only reply holds the later ones",
         {{"a", "<a@x>", "", "", "Re: Plan", 0},
          {"b", "<b@x>", "", "", "Re: Plan", 10},
          {"c", "<c@x>", "", "", "Fwd: Plan", 20}},
         "a b<a c<a"},
        {"a subject without a reply prefix starts its own thread",
         {{"a", "<a@x>", "", "", "Wochenplan", 0}, {"b", "<b@x>", "", "", "Wochenplan", 10}},
         "a b"},
        {"mails out of order: the reply listed first, dated after",
         {{"c", "<c@x>", "<b@x>", "<a@x> <b@x>", "Re: Plan", 20},
          {"b", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 10},
          {"z", "<z@x>", "", "", "Zweites", 5},
          {"a", "<a@x>", "", "", "Plan", 0}},
         "a b<a c<b z"},
        {"a reply dated before its parent still hangs below it",
         {{"a", "<a@x>", "", "", "Plan", 10}, {"b", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 5}},
         "a b<a"},
        {"duplicate ids: the earliest holds the id, the copy threads by its headers",
         {{"a", "<a@x>", "", "", "Plan", 0},
          {"a2", "<a@x>", "", "", "Plan", 5},
          {"b", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 10},
          {"c", "<b@x>", "<a@x>", "<a@x>", "Re: Plan", 12}},
         "a b<a c<a a2"},
        {"roots by date, replies by date, same dates by page name",
         {{"y", "<y@x>", "", "", "Y", 30},
          {"x", "<x@x>", "", "", "X", 0},
          {"x2", "<x2@x>", "<x@x>", "", "Re: X", 40},
          {"x1", "<x1@x>", "<x@x>", "", "Re: X", 40}},
         "x x1<x x2<x y"},
        {"mails without a date come first", {{"b", "<b@x>", "", "", "B", 0}, {"a", "", "", "", "A", -1}}, "a b"},
        {"ids without brackets", {{"a", "a@x", "", "", "P", 0}, {"b", "b@x", "a@x", "", "P", 1}}, "a b<a"},
        // Replies to a mail that is not there: one thread below a placeholder for it.
        {"replies naming the same missing mail share its placeholder; a subject-only reply joins the first",
         {{"r1", "<r1@x>", "<m@x>", "<m@x>", "Re: Angebot", 10},
          {"r2", "<r2@x>", "<m@x>", "<m@x>", "Re: Angebot", 20},
          {"r3", "<r3@x>", "", "", "Re: Angebot", 30}},
         "?m@x r1<?m@x r3<r1 r2<?m@x"},
        {"replies to two different missing mails stay apart",
         {{"r1", "<r1@x>", "<m1@x>", "<m1@x>", "Re: Angebot", 10},
          {"r2", "<r2@x>", "<m2@x>", "<m2@x>", "Re: Preis", 20},
          {"r3", "<r3@x>", "<m1@x>", "", "Re: Angebot", 30}},
         "?m1@x r1<?m1@x r3<?m1@x r2"},
        {"a missing mail's reply's reply goes below that reply",
         {{"r1", "<r1@x>", "<m@x>", "<m@x>", "Re: Angebot", 10},
          {"r4", "<r4@x>", "<r1@x>", "<m@x> <r1@x>", "Re: Angebot", 20},
          {"r2", "<r2@x>", "", "<m@x>", "Re: Angebot", 30}},
         "?m@x r1<?m@x r4<r1 r2<?m@x"},
        {"a lone reply to a missing mail needs no placeholder",
         {{"r1", "<r1@x>", "<m@x>", "<m@x>", "Re: Angebot", 10}, {"r4", "<r4@x>", "<r1@x>", "<m@x> <r1@x>", "", 20}},
         "r1 r4<r1"},
        {"missing mails chained by References: one reply names the parent, one only the grandparent",
         {{"r1", "<r1@x>", "<m2@x>", "<m1@x> <m2@x>", "Re: Plan", 10},
          {"r2", "<r2@x>", "<m1@x>", "<m1@x>", "Re: Plan", 20},
          {"r3", "<r3@x>", "<m2@x>", "<m1@x> <m2@x>", "Re: Plan", 30}},
         "?m1@x ?m2@x<?m1@x r1<?m2@x r3<?m2@x r2<?m1@x"},
        {"a placeholder takes the date of its earliest reply; References naming each other in a loop",
         {{"z", "<z@x>", "", "", "Z", 5},
          {"r1", "<r1@x>", "<m2@x>", "<m2@x> <m1@x>", "Re: A", 10},
          {"r2", "<r2@x>", "<m1@x>", "<m1@x> <m2@x>", "Re: A", 0}},
         "?m1@x r2<?m1@x r1<?m1@x z"},
    };
    for (const ThreadCase& c : cases) {
        // All rows run through the same assertions, so only this name tells which case failed.
        SCOPED_TRACE(c.name);
        const QList<MailThreadInput> in = inputsOf(c.mails);
        const MailThreads t = ThreadMails(in);
        // A mismatch here does not end the test, so the structural checks still run and show
        // whether the arrays disagree among themselves too.
        EXPECT_EQ(describe(in, t), QString::fromUtf8(c.expected));
        // Every mail and placeholder once, depths agree with parents, each root its own.
        ASSERT_EQ(t.mailCount, in.size());
        // Three mails and one placeholder must give four entries. A wrong size ends the whole
        // test, later cases included, before the loop relies on these arrays.
        ASSERT_EQ(t.order.size(), in.size() + t.missing.size());
        for (int i : t.order) {
            // Checking one step against the parent suffices, since the parent is itself in the
            // order and gets checked: ?m@x has 0, r1 below it 1, r4 below r1 2.
            EXPECT_EQ(t.depth[i], t.parent[i] < 0 ? 0 : t.depth[t.parent[i]] + 1);
            // A root can be a placeholder, so this value may be mailCount or higher and must not
            // be used to index the mails unchecked.
            EXPECT_EQ(t.root[i], t.parent[i] < 0 ? i : t.root[t.parent[i]]);
        }
    }
}

TEST(MailArcThreads, SubjectKeyAndIds)
{
    // Prefixes go repeatedly and in any letter case, counters such as "[3]" and a leading list tag
    // go with them, and runs of blanks shrink to one. "Reise:" stays, although it starts with the
    // letters of a reply prefix.
    const std::pair<const char*, const char*> keys[] = {
        {"Re: AW: Angebot", "angebot"}, {"  WG:Fwd:  Angebot  Müller ", "angebot müller"},
        {"RE[3]: Angebot", "angebot"},  {"[einkauf] Re: Angebot", "angebot"},
        {"Reise: Köln", "reise: köln"}, {"Re:", ""},
    };
    for (const auto& [subject, key] : keys) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(ThreadSubjectKey(QString::fromUtf8(subject)), QString::fromUtf8(key));
    }
    // Folding and comments skipped; an id whose closing bracket was cut off still counts, as GMime reads it.
    EXPECT_EQ(ParseMessageIdList(u"<a@x>\r\n <b@x> (Kommentar) <c@x"_s), QStringList({u"a@x"_s, u"b@x"_s, u"c@x"_s}));
    // A lone id is accepted without brackets, which the threading case with bare ids depends on.
    EXPECT_EQ(ParseMessageIdList(u"a@x"_s), QStringList({u"a@x"_s}));
    // Plain words must not turn into ids, or unrelated mails carrying the same text could be
    // threaded together.
    EXPECT_TRUE(ParseMessageIdList(u"kein Verweis"_s).isEmpty());
    // As a mail reader reads the header: an id inside a comment is none.
    EXPECT_EQ(ParseMessageIdList(u"<a@x> (Antwort auf <b@x>) <c@x>"_s), QStringList({u"a@x"_s, u"c@x"_s}));
}

TEST(MailArcThreads, NavigationByDateAndWithinTheThread)
{
    // Thread a: a, b<a, c<b; thread z between them by date; o alone.
    const QList<MailThreadInput> in = inputsOf({{"a", "<a@x>", "", "", "Plan", 0},
                                                {"c", "<c@x>", "<b@x>", "", "Re: Plan", 30},
                                                {"z", "<z@x>", "", "", "Z", 15},
                                                {"b", "<b@x>", "<a@x>", "", "Re: Plan", 10}});
    // One entry per input mail, at the same index: 0 is a, 1 is c, 2 is z and 3 is b.
    const QList<MailNavigation> nav = NavigateMails(in, ThreadMails(in));
    // An index of -1 means there is no neighbour on that side.
    auto key = [&](int i) -> QString { return i < 0 ? u"-"_s : in[i].key; };
    // Prints the previous and next mail by date, a blank, then the previous and next within the
    // thread. By date the mails run a, b, z, c, so b gives "az ac": z follows it by date, but c
    // follows it in the thread.
    auto row = [&](int i) -> QString {
        const MailNavigation& n = nav[i];
        return key(n.prevDate) + key(n.nextDate) + u' ' + key(n.prevThread) + key(n.nextThread);
    };
    EXPECT_EQ(row(0), u"-b -b"_s); // first by date, first of its thread
    EXPECT_EQ(row(3), u"az ac"_s);
    EXPECT_EQ(row(1), u"z- b-"_s); // last by date, last of its thread
    EXPECT_EQ(row(2), u"bc --"_s); // alone in its thread

    // Replies to one missing mail go on from one to the other, past its placeholder.
    const QList<MailThreadInput> ghost = inputsOf({{"r1", "<r1@x>", "<m@x>", "<m@x>", "Re: A", 0},
                                                   {"z", "<z@x>", "", "", "Z", 5},
                                                   {"r2", "<r2@x>", "<m@x>", "<m@x>", "Re: A", 10}});
    // The three mails have indices 0 to 2, so a placeholder would be 3. It must not appear as a
    // neighbour, because there is no page to go to: r1 has -1 before it and r2 (index 2) after it.
    const QList<MailNavigation> past = NavigateMails(ghost, ThreadMails(ghost));
    EXPECT_EQ(std::pair(past[0].prevThread, past[0].nextThread), std::pair(-1, 2));
    EXPECT_EQ(std::pair(past[2].prevThread, past[2].nextThread), std::pair(0, -1));
    // z lies between the two replies by date, yet it is a thread of its own and has no neighbours
    // there.
    EXPECT_EQ(std::pair(past[1].prevThread, past[1].nextThread), std::pair(-1, -1));

    const QList<MailThreadInput> only = inputsOf({{"o", "<o@x>", "", "", "O", 0}});
    const QList<MailNavigation> one = NavigateMails(only, ThreadMails(only));
    // With a single mail the only valid values are -1 and 0, so the sum reaches -4 only if all
    // four neighbours are absent.
    EXPECT_EQ(one[0].prevDate + one[0].nextDate + one[0].prevThread + one[0].nextThread, -4);
}

} // namespace
