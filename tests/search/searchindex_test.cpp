// The index over a demo tree: folding as found, rights, freshness and the private file.
#include "searchtree.h"

#include "env_scope.h"
#include "qstring_print.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Checks that a search gives what the tree holds at that moment and what the user may read. The
// fixture saves five mails into an archive of its own, and found() searches there as the
// administrator. search() brings the index up to date and then reads it; refresh() and find() do
// those two steps apart, for tests that look at one of them. Mails are changed through the tree,
// not through the index, and the next search has to notice. The later tests cover cancelling,
// searching during a refresh, the pause for the user and the rights on the index file.
const QString kVertrieb = u"Archive/Allgemein/Vertrieb"_s;

class SearchIndexTest : public SearchTree
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SearchTree::SetUp());
        DvArchive v = archive(kVertrieb);
        auto a = v.CreateSubArchive(u"Suche"_s);
        ASSERT_OK(a);
        suche = *a;
        // The mails differ in what the cases below need: a name with an umlaut and the same name
        // spelled out, ß against SS, a mail with HTML and no plain text, and a subject full of
        // query syntax. Two dates lie 40 minutes apart, 31 March 23:30 and 1 April 00:10, to test
        // where a day ends. A change to one mail can alter the expected list of several tests.
        const TestMail mails[] = {
            {u"Rechnung 2024-117 für Müller"_s,
             u"buchhaltung@mueller.invalid"_s,
             u"Jürgen Müller"_s,
             u"Anna Admin <anna@example.invalid>"_s,
             QDateTime(QDate(2024, 1, 15), QTime(9, 0)),
             u"Anbei die Rechnung. Grüße aus der Hauptstraße"_s,
             {}},
            {u"Mueller Angebot"_s,
             u"verkauf@example.invalid"_s,
             u"Petra Mueller"_s,
             u"Lager <lager@example.invalid>"_s,
             QDateTime(QDate(2024, 3, 31), QTime(23, 30)),
             u"Preise wie besprochen, bitte prüfen"_s,
             {}},
            {u"STRASSENFEST"_s,
             u"fest@example.invalid"_s,
             u"Festkomitee"_s,
             u"alle@example.invalid"_s,
             QDateTime(QDate(2024, 4, 1), QTime(0, 10)),
             u"Einladung"_s,
             {}},
            {u"Nur HTML"_s,
             u"web@example.invalid"_s,
             u"Web"_s,
             u"anna@example.invalid"_s,
             QDateTime(QDate(2023, 12, 31), QTime(12, 0)),
             {},
             u"<html><body><p>Gr&uuml;&szlig;e aus <b>K&ouml;ln</b></p><script>geheimwort</script></body></html>"_s},
            {u"Zeichen \"NEAR(x)\" und a-b"_s,
             u"syntax@example.invalid"_s,
             u"Syntax"_s,
             u"anna@example.invalid"_s,
             QDateTime(QDate(2024, 5, 5), QTime(8, 0)),
             u"Ein Minus - und ein Doppelpunkt: hier"_s,
             {}},
        };
        for (const TestMail& m : mails)
            ASSERT_OK(saveMail(suche, m));
        scope = suche.FullPath().value();
    }
    // The scope keeps the demo tree's own mails out, so that exact lists can be expected. Archives
    // below the scope are searched too.
    QStringList found(const QString& text) { return subjects(text, tree.admin, scope); }

    DvArchive suche;
    QString scope;
};

TEST_F(SearchIndexTest, WordsAreFoundAsUsersTypeThem)
{
    const QString rechnung = u"Rechnung 2024-117 für Müller"_s, mueller = u"Mueller Angebot"_s,
                  fest = u"STRASSENFEST"_s, html = u"Nur HTML"_s, zeichen = u"Zeichen \"NEAR(x)\" und a-b"_s;
    // "muller" meets Müller with its dots dropped but not Mueller, which has an e after the u.
    // "datum:..2024-03-31" takes in the mail of 23:30 that day and leaves out the one of 00:10 the
    // next. "minus OR rechnung" finds nothing because OR is a word like the others and has to
    // match; as an operator it would bring two mails. "subject:rechnung" likewise names no field.
    const std::pair<QString, QStringList> cases[] = {
        // Case and accents folded, umlauts spelled out or not, ß as ss and back.
        {u"müller"_s, {rechnung, mueller}},
        {u"MUELLER"_s, {rechnung, mueller}},
        {u"muller"_s, {rechnung}},
        {u"hauptstrasse"_s, {rechnung}},
        {u"straßenfest"_s, {fest}},
        {u"grüße"_s, {rechnung, html}},
        {u"koeln"_s, {html}},
        // Words by their beginning, with or without the '*'; every word must match.
        {u"Rechn"_s, {rechnung}},
        {u"rechn* müll*"_s, {rechnung}},
        {u"rechnung angebot"_s, {}},
        {u"prüf"_s, {mueller}},
        // Phrases: the words in this order.
        {u"\"bitte prüfen\""_s, {mueller}},
        {u"\"prüfen bitte\""_s, {}},
        {u"\"grüsse aus koeln\""_s, {html}},
        // Sender and recipient, by name or address.
        {u"von:jürgen"_s, {rechnung}},
        {u"von:buchhaltung@mueller.invalid"_s, {rechnung}},
        {u"von:anna"_s, {}},
        {u"an:lager"_s, {mueller}},
        {u"an:\"anna admin\" rechnung"_s, {rechnung}},
        // Dates, both ends counting whole days, either end open.
        {u"datum:2024-01-01..2024-03-31"_s, {rechnung, mueller}},
        {u"datum:..2024-03-31"_s, {rechnung, mueller, html}},
        {u"datum:2024-04-01.."_s, {fest, zeichen}},
        {u"müller datum:2024-02-01.."_s, {mueller}},
        // What a script says is no text of the mail; FTS5 syntax is text.
        {u"geheimwort"_s, {}},
        {u"NEAR(x)"_s, {zeichen}},
        {u"\"near x\""_s, {zeichen}},
        {u"a-b"_s, {zeichen}},
        {u"doppelpunkt: -"_s, {zeichen}},
        {u"minus OR rechnung"_s, {}},
        {u"subject:rechnung"_s, {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        // The subjects come back sorted by text, not by date, so the expected list is sorted the
        // same way before comparing.
        QStringList sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(found(text), sorted);
    }
}

TEST_F(SearchIndexTest, AnHtmlOnlyMailIsFoundByEveryWordItShows)
{
    TestMail m{u"Spanisch"_s, u"es@example.invalid"_s, u"ES"_s, u"anna@example.invalid"_s,
               QDateTime(QDate(2022, 6, 1), QTime(9, 0))};
    // Covers named and hexadecimal character references, and a word cut by a tag: "Pr" and "üfung"
    // must join to "Prüfung". The second paragraph decodes once to the visible text
    // "&lt;code&gt;", which gives the words lt, code and gt. Decoding it twice would make a tag of
    // it and lose them.
    m.html = u"<p>Fran&ccedil;ois, Se&ntilde;ora Mu&#xF1;oz, na&iuml;v &rarr; <b>Pr</b>&uuml;fung</p>"_s
             u"<p>&amp;lt;code&amp;gt;</p>"_s;
    ASSERT_OK(saveMail(suche, m));
    for (const QString& word : {u"francois"_s, u"senora"_s, u"munoz"_s, u"naiv"_s, u"prüfung"_s, u"\"lt code gt\""_s}) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_EQ(found(word), QStringList{u"Spanisch"_s});
    }
}

TEST_F(SearchIndexTest, ResultsComeNewestFirstWithTheirArchiveAndNumber)
{
    SearchQuery q;
    // The five mails are dated from 31 December 2023 on, so this date alone lists the whole
    // archive.
    ASSERT_OK(parseSearchQuery(u"datum:2023-01-01.."_s, q));
    auto hits = index->search(tree.admin, q, scope);
    ASSERT_OK(hits);
    ASSERT_EQ(hits->size(), 5);
    for (qsizetype i = 1; i < hits->size(); ++i)
        EXPECT_GE(hits->at(i - 1).date, hits->at(i).date);
    const SearchHit& first = hits->first();
    EXPECT_EQ(first.archivePath, scope);
    EXPECT_EQ(first.sender, u"Syntax <syntax@example.invalid>"_s);
    EXPECT_EQ(first.date, QDateTime(QDate(2024, 5, 5), QTime(8, 0)));
    // The hit's number must open the same mail through the archive itself; comparing the subject
    // shows that it does.
    auto item = suche.GetItem(first.number);
    ASSERT_OK(item);
    EXPECT_EQ(item->Subject().value(), first.subject);
    // The window's kind filter.
    q.kind = DvKind::Fax;
    auto faxes = index->find(tree.admin, q, scope);
    ASSERT_OK(faxes);
    EXPECT_TRUE(faxes->isEmpty());
    q.kind = DvKind::EMail;
    EXPECT_EQ(index->find(tree.admin, q, scope)->size(), 5);
    // An empty query is refused, not taken for the whole tree.
    EXPECT_FALSE(index->search(tree.admin, SearchQuery{}, scope).has_value());
}

TEST_F(SearchIndexTest, AUserFindsNothingOfAnArchiveHeMayNotRead)
{
    // Bernd reads the common archives, not the administrator's own.
    auto bernd = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"bernd"_s);
    ASSERT_OK(bernd);
    // The administrator searches first, so the index already holds the entries of his own archive
    // when Bernd asks the same index. What keeps them from Bernd is thus the check of his rights,
    // not their absence.
    const QStringList asAdmin = subjects(u"müller"_s, tree.admin);
    EXPECT_TRUE(asAdmin.contains(u"Angebot für Müller & Söhne"_s)) << asAdmin.join(u" | ").toStdString();
    const QStringList asBernd = subjects(u"müller"_s, *bernd);
    EXPECT_FALSE(asBernd.contains(u"Angebot für Müller & Söhne"_s)) << asBernd.join(u" | ").toStdString();
    EXPECT_TRUE(asBernd.contains(u"Mueller Angebot"_s)) << asBernd.join(u" | ").toStdString();

    // Whatever he searches, every hit lies in an archive he may read.
    SearchQuery q;
    ASSERT_OK(parseSearchQuery(u"datum:1990-01-01.."_s, q));
    auto hits = index->search(*bernd, q, {});
    ASSERT_OK(hits);
    auto all = index->search(tree.admin, q, {});
    ASSERT_OK(all);
    EXPECT_LT(hits->size(), all->size());
    for (const SearchHit& h : *hits) {
        SCOPED_TRACE(h.archivePath.toStdString());
        // The rights are asked of Bernd's own session, so the check does not lean on what the
        // index has stored about them.
        auto a = bernd->GetArchive(h.archiveId);
        ASSERT_OK(a);
        EXPECT_TRUE(a->AccessRights() & DvAccess::Read);
    }
    // His scope on the administrator's archive finds nothing there.
    auto adminIn = tree.admin.GetArchiveByDir(tree.adminIn);
    ASSERT_OK(adminIn);
    auto none = index->search(*bernd, q, adminIn->ArchiveID().value());
    // A refusal is as good as an empty list here; what must not come back is a hit.
    if (none) {
        EXPECT_TRUE(none->isEmpty());
    }
}

TEST_F(SearchIndexTest, ASecondSearchSeesSavesChangesMovesAndDeletesOfAnotherLogon)
{
    // This search fills the index, so the later ones have to notice the changes and cannot simply
    // read the tree for the first time.
    EXPECT_EQ(found(u"rechnung"_s), QStringList{u"Rechnung 2024-117 für Müller"_s});
    // Another session on the same tree changes it between the two searches.
    auto other = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"admin"_s);
    ASSERT_OK(other);
    auto there = other->GetArchive(scope);
    ASSERT_OK(there);
    ASSERT_OK(saveMail(*there, {u"Neue Rechnung"_s,
                                u"neu@example.invalid"_s,
                                u"Neu"_s,
                                u"x@example.invalid"_s,
                                QDateTime(QDate(2024, 6, 1), QTime(9, 0)),
                                u"frisch"_s,
                                {}}));
    auto items = there->Items();
    ASSERT_OK(items);
    // The loop deletes and moves mails while it walks the list, so it counts on the list fetched
    // above keeping its length and places.
    for (int i = 0; i < items->Count(); ++i) {
        auto it = items->Item(i);
        ASSERT_OK(it);
        const QString subject = it->Subject().value();
        if (subject == u"Mueller Angebot"_s) {
            ASSERT_OK(it->SetSubject(u"Mueller Rechnung korrigiert"_s));
            ASSERT_OK(it->Save());
        } else if (subject == u"STRASSENFEST"_s) {
            ASSERT_OK(it->Delete());
        } else if (subject == u"Nur HTML"_s) {
            auto dest = other->GetArchive(kVertrieb);
            ASSERT_OK(dest);
            // With true the mail is moved: the cases below no longer find "koeln" in the old
            // scope.
            ASSERT_OK(it->CopyTo(*dest, true));
        }
    }
    // The changed subject must gain its new word and lose the old one: the mail now answers to
    // "rechnung", and "angebot" finds nothing. The expected subjects are written in sorted order,
    // since they are compared as they stand.
    const std::pair<QString, QStringList> cases[] = {
        {u"rechnung"_s, {u"Mueller Rechnung korrigiert"_s, u"Neue Rechnung"_s, u"Rechnung 2024-117 für Müller"_s}},
        {u"angebot"_s, {}},
        {u"strassenfest"_s, {}},
        {u"koeln"_s, {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(found(text), expected);
    }
    // Moved, it is found where it lies now.
    SearchQuery q;
    ASSERT_OK(parseSearchQuery(u"koeln von:web"_s, q));
    auto hits = index->search(tree.admin, q, {});
    ASSERT_OK(hits);
    // Exactly one hit: the entry at the old place must be gone, or the moved mail would show
    // twice.
    ASSERT_EQ(hits->size(), 1);
    EXPECT_EQ(hits->first().archivePath, archive(kVertrieb).FullPath().value());

    // An archive emptied and deleted takes its entries along.
    auto gone = other->GetArchive(scope);
    ASSERT_OK(gone);
    auto left = gone->Items();
    ASSERT_OK(left);
    for (int i = 0; i < left->Count(); ++i)
        ASSERT_OK(left->Item(i)->Delete());
    ASSERT_OK(gone->Delete());
    // This looks at the whole tree, so it holds as long as no mail outside the deleted archive has
    // "Rechnung" in its subject. Keep that in mind when adding to the demo tree.
    for (const QString& subject : subjects(u"rechnung"_s, tree.admin))
        EXPECT_FALSE(subject.contains(u"Rechnung"_s)) << subject.toStdString();
}

TEST_F(SearchIndexTest, ManyEntriesGoneRebuildTheIndexWithoutLosingTheRest)
{
    // More rows gone than the index keeps as stale: the next refresh builds it anew.
    auto bulk = suche.CreateSubArchive(u"Viele"_s);
    ASSERT_OK(bulk);
    ASSERT_OK(DemoBuilder::addMails(*bulk, 2100));
    EXPECT_EQ(found(u"liefern"_s).size(), 2100);
    // Taken while the 2,100 mails are still in the index. By default SQLite keeps the room of
    // deleted rows in the file, so a smaller file afterwards points to a rebuild and not to mere
    // deletion.
    const qint64 full = QFileInfo(index->fileName()).size();
    auto items = bulk->Items();
    ASSERT_OK(items);
    for (int i = 0; i < items->Count(); ++i)
        ASSERT_OK(items->Item(i)->Delete());
    // The search that finds them gone builds the index anew, and finds what is left.
    EXPECT_EQ(found(u"liefern"_s), QStringList{});
    EXPECT_LT(QFileInfo(index->fileName()).size(), full) << "the words of the rows gone are gone from the file";
    EXPECT_EQ(found(u"rechnung"_s), QStringList{u"Rechnung 2024-117 für Müller"_s});
    const QStringList elsewhere = subjects(u"müller"_s, tree.admin);
    EXPECT_TRUE(elsewhere.contains(u"Angebot für Müller & Söhne"_s)) << elsewhere.join(u" | ").toStdString();
    ASSERT_OK(bulk->Delete());
    EXPECT_EQ(found(u"liefern"_s), QStringList{});
}

TEST_F(SearchIndexTest, AnUnchangedArchiveIsNotReadAgain)
{
    int read = 0;
    ASSERT_OK(index->refresh(tree.admin, {}, [&](int, int) { ++read; }));
    EXPECT_GT(read, 0);
    // The progress counts every archive in scope; what changed is told by the rows it reads.
    SearchQuery q;
    ASSERT_OK(parseSearchQuery(u"datum:1990-01-01.."_s, q));
    const auto before = index->find(tree.admin, q, {});
    ASSERT_OK(before);
    ASSERT_OK(index->refresh(tree.admin, {}));
    const auto after = index->find(tree.admin, q, {});
    ASSERT_OK(after);
    // Equal counts show that the second refresh neither dropped entries nor added them twice.
    EXPECT_EQ(after->size(), before->size());
}

TEST_F(SearchIndexTest, CancelStopsBetweenArchivesAndTheNextRefreshCompletes)
{
    std::atomic_bool cancel{false};
    int calls = 0;
    // The assignment takes the result of the comparison: the first call sets cancel to false, the
    // second to true. The refresh has to look at the flag before it reports a third archive, so
    // calls stays at 2. What was left undone is made up by the search at the end.
    const auto r = index->refresh(
        tree.admin, {}, [&](int, int) { cancel = ++calls == 2; }, &cancel);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().number, SearchIndex::Cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(found(u"rechnung"_s), QStringList{u"Rechnung 2024-117 für Müller"_s});
}

TEST_F(SearchIndexTest, ARefreshOnAWorkerLetsSearchesRunMeanwhile)
{
    // Enough archives that the searches below meet the refresh half done.
    for (int a = 0; a < 12; ++a) {
        auto sub = suche.CreateSubArchive(u"Teil %1"_s.arg(a));
        ASSERT_OK(sub);
        for (int m = 0; m < 15; ++m)
            ASSERT_OK(saveMail(*sub, {u"Auftrag %1-%2"_s.arg(a).arg(m),
                                      u"a@example.invalid"_s,
                                      u"A"_s,
                                      u"b@example.invalid"_s,
                                      QDateTime(QDate(2024, 1, 1 + a), QTime(8, m)),
                                      u"x"_s,
                                      {}}));
    }
    // The worker's own session is the window's user on the same tree.
    auto bernd = DvHostAPI::OpenRoot(tree.root, u"DEMO"_s, u"bernd"_s);
    ASSERT_OK(bernd);
    // logonLike opens a further session for the same user, checked here by the user id. The worker
    // thread gets such a session of its own instead of sharing the one the searches use.
    auto likeBernd = SearchIndex::logonLike(*bernd);
    ASSERT_OK(likeBernd);
    EXPECT_EQ(likeBernd->CurrentUser()->UserID().value(), bernd->CurrentUser()->UserID().value());
    auto worker = SearchIndex::logonLike(tree.admin);
    ASSERT_OK(worker);

    std::atomic_int asked{0};
    // The probe is called from the refresh's thread while this one runs on, hence the atomic. It
    // answers busy on the 1st, 5th, 9th question and so on.
    index->setBusyProbe([&] { return ++asked % 4 == 1; }); // busy now and then
    SearchQuery q;
    ASSERT_OK(parseSearchQuery(u"auftrag"_s, q));
    std::atomic_bool done{false};
    // Not atomic, because it is written before the thread ends and read here after the join.
    DvResult<void> refreshed;
    std::thread t([&] {
        refreshed = index->refresh(*worker, scope);
        done = true;
    });
    qsizetype last = 0;
    int rounds = 0;
    while (!done) {
        auto hits = index->find(tree.admin, q, scope);
        ASSERT_OK(hits);
        // The count may stand still or grow, but a drop would mean that a reader saw an archive
        // with its old rows removed and the new ones not yet there.
        EXPECT_GE(hits->size(), last) << "what was found stays found while the index catches up";
        last = hits->size();
        ++rounds;
    }
    t.join();
    ASSERT_OK(refreshed);
    EXPECT_GT(rounds, 0);
    EXPECT_GT(asked.load(), 0);
    auto all = index->find(tree.admin, q, scope);
    ASSERT_OK(all);
    EXPECT_EQ(all->size(), 12 * 15);
}

// The pause for the user's input is for work: a refresh that finds every archive as it left it
// neither asks nor waits, though the user types all along.
TEST_F(SearchIndexTest, ARefreshOfAnUnchangedTreeNeverPausesForTheUser)
{
    // The tree's files settle, so that the index keeps each archive on its signature alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_OK(index->refresh(tree.admin, {}));
    std::atomic_int asked{0};
    // True from the first question on, so even one question would both count and ask for a pause.
    index->setBusyProbe([&] { return ++asked > 0; }); // always busy
    ASSERT_OK(index->refresh(tree.admin, {}));
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(found(u"rechnung"_s), QStringList{u"Rechnung 2024-117 für Müller"_s});
    // A changed archive still gives way.
    ASSERT_OK(saveMail(suche, {u"Rechnung 2024-118"_s,
                               u"a@example.invalid"_s,
                               u"A"_s,
                               u"b@example.invalid"_s,
                               QDateTime(QDate(2024, 3, 1), QTime(9, 0)),
                               u"x"_s,
                               {}}));
    index->setBusyProbe([&] { return ++asked < 0; }); // asked, never busy
    ASSERT_OK(index->refresh(tree.admin, {}));
    EXPECT_GT(asked.load(), 0);
}

TEST_F(SearchIndexTest, TheIndexFileIsPrivateAndNeverALink)
{
    // Points the cache folder into the test's temporary folder, so that opening the default index
    // does not touch the one of whoever runs the tests.
    EnvScope xdg("XDG_CACHE_HOME", QFile::encodeName(tmp.path() + u"/xdg"_s));
    auto own = SearchIndex::open(tree.admin);
    ASSERT_OK(own);
    const QString file = (*own)->fileName();
    EXPECT_TRUE(file.startsWith(tmp.path() + u"/xdg/moxdesk/search-"_s)) << file.toStdString();
    struct ::stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // One file per server: the same tree gives the same file.
    auto again = SearchIndex::defaultFile(tree.admin);
    ASSERT_OK(again);
    EXPECT_EQ(*again, file);
    // Resets the pointer inside the result, which closes the index before the file's rights are
    // changed beneath it.
    own->reset();

    // A file others may read, a folder others may enter, or a link is refused, not used.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    EXPECT_FALSE(SearchIndex::open(tree.admin).has_value());
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    // With the rights put back the index opens again, so the refusal before came from the mode
    // alone. The folder is put right in the same way before the link is tried.
    ASSERT_OK(SearchIndex::open(tree.admin));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0755), 0);
    EXPECT_FALSE(SearchIndex::open(tree.admin).has_value());
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0700), 0);
    const QString elsewhere = cache + u"/fremd.db"_s;
    // The file has to go first, as QFile::link does not replace an existing one. The link's target
    // does not exist, so an open that followed the link and created the file would leave it there
    // to be seen.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(elsewhere, file));
    EXPECT_FALSE(SearchIndex::open(tree.admin).has_value());
    EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "nothing made through the link";
}

} // namespace
