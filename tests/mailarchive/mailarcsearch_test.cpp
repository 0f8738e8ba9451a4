/*
 * Checks the mail search from the inside out: folding and splitting of words, the index builder
 * and its script, then real exports on disk, and last the search page in a browser. The later
 * tests store mails in an archive, export it into dest and compare the index written there with
 * one rebuilt from the exported pages. Within a test the archive, the settings and dest carry over
 * from step to step, so a second export meets what the first one left. Parts that need Chromium
 * are skipped where it is not installed.
 */
#include "mailarchive/mailarcsearch.h"
#include "mailarchive/mailarcsearchindex.h"
#include "platform/text/cp1252.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

// The spelled-out umlaut and the bare vowel stay apart here: "Müller" folds to "mueller" but
// "MULLER" to "muller", and it takes the plain form that SearchWords adds to bring them together.
// Other marks are dropped, so "Poët" and "Poet" both give "poet".
TEST(SearchFold, GermanSpellingsMeetAsInTheTreeSearch)
{
    // An umlaut is spelled out, and a word's own "ae", "oe", "ue" stay: "Poet" is no "Pot".
    struct Case
    {
        QString word, folded;
    } cases[] = {
        {"Müller", "mueller"},  {"Mueller", "mueller"},
        {"MULLER", "muller"},   {"Straße", "strasse"},
        {"STRASSE", "strasse"}, {"Café", "cafe"},
        {"Öl", "oel"},          {"Oel", "oel"},
        {"Grüße", "gruesse"},   {"Gruesse", "gruesse"},
        {"naïve", "naive"},     {"4711", "4711"},
        {"QUEUE", "queue"},     {"Queue", "queue"},
        {"aee", "aee"},         {"Israel", "israel"},
        {"Poet", "poet"},       {"Poët", "poet"},
        {"Oeuvre", "oeuvre"},   {"Mueller-Lüdenscheid", "mueller-luedenscheid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        EXPECT_EQ(SearchFold(c.word), c.folded);
    }
}

// The lists are compared with their order, which is that of first appearance. In the first case
// "für" gives "fuer" and then its plain form "fur", "Müller" gives "mueller" and "muller", and the
// following "Mueller" adds nothing because "mueller" is already there. Words are cut after 40
// letters, so fifty "z" leave forty.
TEST(SearchWords, RunsOfLettersMarksAndDigitsFoldedOnceEachWithTheirPlainForm)
{
    struct Case
    {
        QString text;
        QStringList words;
    } cases[] = {
        {"Angebot für Müller, Mueller & Co.", {"angebot", "fuer", "fur", "mueller", "muller", "co"}},
        {"kunde12@example.invalid", {"kunde12", "example", "invalid"}},
        {"a b c x1", {"x1"}}, // one letter is no word of the index
        {"", {}},
        {" ,;- ", {}},
        {QString(50, u'z') + " zz", {QString(40, u'z'), "zz"}},
        // Code points, not UTF-16 units: a word outside the BMP is whole, and cut by its letters.
        {u"𠮷野家 𠮷"_s, {u"𠮷野家"_s}},
        {QString::fromUcs4(std::u32string(45, U'𠮷').data(), 45),
         {QString::fromUcs4(std::u32string(40, U'𠮷').data(), 40)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // In the case with the lone "𠮷" that character takes two UTF-16 units, yet it is dropped
        // as a one-letter word. Counting units instead of code points would let it through.
        EXPECT_EQ(SearchWords(c.text), c.words);
    }
}

// The words of a mail's text, made while the export still runs, joined to those of its subject and
// sender: the list of the whole text, whatever stands at the seam.
TEST(SearchWords, TheWordsOfTwoTextsJoinedAreThoseOfTheJoinedText)
{
    // Directly behind "Cafe" this mark would merge with the "e". The blank at the seam keeps it
    // apart, so joining must not attach it to the head's last word.
    const QString combining = QString(QChar(0x301)); // an accent with no letter of its own
    struct Case
    {
        const char* what;
        QString head, tail;
    } cases[] = {
        {"repeats across the seam", "Angebot Müller", "müller Angebot mueller neu"},
        {"a plain form in the head, the first in the tail", "muller", "Müller"},
        {"empty sides", "", "Kupfer"},
        {"empty tail", "Kupfer", ""},
        {"signs at the seam", "Preis <", "= 5 > Zinn"},
        {"an accent at the tail's start", "Cafe", combining + "e Café"},
        {"letters outside the BMP", u"𠮷野家"_s, u"𠮷野家 𠮷野"_s},
        {"one-letter words", "a b", "c Rohr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Joining must drop the tail's repeats and keep the order of the whole text. "Angebot
        // Müller" yields angebot, mueller, muller; of the tail "müller Angebot mueller neu" just
        // "neu" is then new. With "muller" before "Müller" the plain form comes first and
        // "mueller" is appended after it.
        EXPECT_EQ(JoinSearchWords(SearchWords(c.head), SearchWords(c.tail)),
                  SearchWords(QString(c.head + u' ' + c.tail)));
    }
}

// An entry page's marked text found in its bytes where the text of the page finds it.
TEST(EntryPageText, TheMarkedTextOfThePagesBytesIsWhereItsTextIs)
{
    // The marks are turned into bytes because the search runs over the page before it is decoded.
    // The code page uses one byte per character, so a mark keeps its position either way.
    const QByteArray begin = MailArcSearchText::TextBegin.toLatin1(), end = MailArcSearchText::TextEnd.toLatin1();
    struct Case
    {
        const char* what;
        QByteArray page;
        std::optional<QByteArray> marked;
    } cases[] = {
        {"marked", "<p>" + begin + "Kupfer &amp; Zinn" + end + "</p>", QByteArray("Kupfer &amp; Zinn")},
        {"two marked parts: the first", begin + "a" + end + begin + "b" + end, QByteArray("a")},
        {"no end", begin + "Kupfer", std::nullopt},
        {"no marks", "<body>Kupfer</body>", std::nullopt},
        {"high bytes before", "\xe4\xf6\x81" + begin + "\xfc" + end, QByteArray("\xfc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = EntryPageTextBytes(c.page);
        // Stops before the dereferences below when one side has a value and the other has none; a
        // page that lacks its marks has none on either side.
        ASSERT_EQ(got.has_value(), c.marked.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->toByteArray(), *c.marked);
        // Ties the byte route to the text route: cutting first and decoding afterwards must give
        // the same words as decoding the whole page and cutting then. References such as "&amp;"
        // are still raw in the cut bytes and are resolved by HtmlPlainText.
        EXPECT_EQ(HtmlPlainText(Cp1252::decode(*got)), EntryPageText(Cp1252::decode(c.page)));
    }
}

TEST(SearchIndexBuilder, PostingsRoundTripSmallAndLargeGaps)
{
    // The ids ascend and mix direct neighbours with wide jumps, so that both one-letter codes and
    // longer ones are written and read again.
    const std::vector<int> ids{0, 1, 2, 27, 28, 703, 704, 100000, 100001};
    const QString coded = SearchIndexBuilder::encodePostings(ids);
    EXPECT_EQ(SearchIndexBuilder::decodePostings(coded), ids);
    // The expected codes fit a count of the ids skipped since the one before. Three mails in a row
    // skip none and give "a" each; a first id of 26 skips 26 and gives "Ba", one times 26 plus
    // nought.
    EXPECT_EQ(SearchIndexBuilder::encodePostings({0, 1, 2}), "aaa") << "mails in a row cost a letter each";
    EXPECT_EQ(SearchIndexBuilder::encodePostings({26}), "Ba");
}

// Builds a row without any export. Only the day varies in the date, so it alone decides which mail
// is newer.
SearchMail mail(const QString& subject, const QString& sender, int day, const QString& text)
{
    SearchMail m;
    m.subject = subject;
    m.sender = sender;
    m.date = QDateTime(QDate(2024, 3, day), QTime(9, 0));
    // Folder and page name together are the key under which readScript returns a mail, so two
    // mails of one folder need subjects that differ within their first six characters.
    m.page = subject.left(6) + ".htm";
    // Subject, sender and text go into one word list, which is why a query can match a sender's
    // address just as it matches the text.
    m.words = SearchWords(QString(subject + ' ' + sender + ' ' + text));
    return m;
}

// The mails are added with days 1, 3 and 2, so that the expected numbers cannot be the order of
// adding. A query word is folded to its spelled-out form alone: "Müller" becomes "mueller" and
// meets both the sender of one mail and the text of another, while "muller" meets nothing but the
// plain form stored for the text.
TEST(SearchIndexBuilder, FindsMailsWhoseWordsBeginWithEveryQueryWord)
{
    SearchIndexBuilder b;
    b.add(mail("Angebot Rohre", "verkauf@mueller.invalid", 1, "Preis für Kupfer"));
    b.add(mail("Rechnung 4711", "buchhaltung@schmidt.invalid", 3, "Zahlung bis Freitag, Grüße Jürgen Müller"));
    b.add(mail("Rückfrage", "Einkauf <einkauf@schmidt.invalid>", 2, "Angebot und Rechnung passen nicht"));
    // Rows newest first: Rechnung (3), Rückfrage (2), Angebot (1).
    struct Case
    {
        QString query;
        QList<int> found;
    } cases[] = {
        {"rechnung", {0, 1}},
        {"RECHNUNG", {0, 1}},
        {"rech", {0, 1}},          // a word matches by its beginning
        {"angebot rechnung", {1}}, // every word must match
        {"rechnung angebot", {1}}, // in any order
        {"muller", {0}},           // the plain form of the text's "Müller", not the sender's "mueller"
        {"Müller", {0, 2}},
        {"mueller", {0, 2}},
        {"rueckfrage", {1}},
        {"schmidt", {0, 1}}, // the sender's address
        {"4711", {0}},
        {"", {}}, // an empty query finds nothing
        {"  ,;  ", {}},
        {"xylophon", {}}, // a word in no mail
        {"angebot xylophon", {}},
        {"k", {2}}, // a single letter begins words like any query word
        {"rechnung rechnung", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(b.find(c.query), c.found);
    }
    // The numbers that find returns are positions in mails(), so both must follow the same order.
    // The mail added second is the newest and stands first.
    EXPECT_EQ(b.mails().front().subject, "Rechnung 4711");
}

TEST(SearchIndexBuilder, ScriptIsAsciiAndHoldsEachRowOnce)
{
    SearchIndexBuilder b;
    SearchMail m = mail("Grüße \"zitiert\" \\ </script>", "a@b.invalid", 1, "Text");
    m.folder = "Kunde%201/";
    b.add(m);
    b.add(mail("Zweite", "a@b.invalid", 2, "Text"));
    const QByteArray js = b.script();
    // With plain ASCII the script reads the same whatever encoding a browser assumes for it. The
    // cast matters because char may be signed, and a high byte would then count as negative and
    // pass.
    for (const char c : js)
        ASSERT_TRUE(uchar(c) < 0x80) << js.toStdString();
    EXPECT_TRUE(js.startsWith("window.moxSuchindex={\"v\":1,"));
    EXPECT_TRUE(js.contains(R"("Gr\u00fc\u00dfe \"zitiert\" \\ </script>")")) << js.toStdString();
    // The newest mail has no folder, so the empty name comes first although the mail with the
    // folder was added first. Rows can then refer to a folder by its place in this list.
    EXPECT_TRUE(js.contains(R"("o":["","Kunde%201/"])")) << "folders once, the newest mail's first";
    // Both mails have the same sender, and it is written once for each of the two rows rather than
    // shared as the folders are.
    EXPECT_EQ(js.count("a@b.invalid"), 2);
}

TEST(SearchIndexBuilder, ItsOwnScriptReadsBackAndNothingElseDoes)
{
    SearchIndexBuilder b;
    SearchMail m = mail("Grüße \"zitiert\"", "a@b.invalid", 1, "Kupfer Müller");
    m.folder = "Kunde%201/";
    b.add(m);
    b.add(mail("Zweite", "c@d.invalid", 2, "Zink"));
    const QByteArray js = b.script();
    const auto back = SearchIndexBuilder::readScript(js);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2);
    // The key is the folder in its percent-encoded form followed by the page name, the same text
    // that the search page uses as a link.
    const SearchMail& r = back->value("Kunde%201/" + m.page);
    EXPECT_EQ(r.subject, m.subject);
    EXPECT_EQ(r.sender, m.sender);
    EXPECT_EQ(r.date, m.date);
    // The words come back in the order of the index, not in that of the text, so both lists are
    // sorted before they are compared.
    QStringList words = r.words, expected = m.words;
    words.sort();
    expected.sort();
    EXPECT_EQ(words, expected);

    // Each case spoils a valid script in one place. A replacement that no longer finds its text
    // would leave the script valid and make the check below fail, so a change of the format cannot
    // quietly empty these cases.
    struct Case
    {
        const char* what;
        QByteArray script;
    } spoiled[] = {
        {"another version", QByteArray(js).replace("\"v\":1", "\"v\":2")},
        {"words folded by an earlier rule", QByteArray(js).replace("\"f\":2,", "")},
        {"not ours", "var x = 1;\n"},
        {"cut short", js.left(js.size() / 2) + ";\n"},
        {"a word with a blank", QByteArray(js).replace("\"w\":\"", "\"w\":\"a b ")},
        {"a list past the rows", QByteArray(js).replace("\"p\":\"", "\"p\":\"Za ")},
    };
    for (const Case& c : spoiled) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(SearchIndexBuilder::readScript(c.script).has_value());
    }
}

// With marks present the headings around them are left out; without marks the whole body counts,
// but neither the title nor the style rules of the head. Both sides are simplified before the
// comparison because the number of blanks that tags leave behind is of no interest here.
TEST(EntryPageText, TheMarkedTextElseTheBody)
{
    struct Case
    {
        QString page, text;
    } cases[] = {
        {"<html><head><title>Titel</title></head><body><h2>Nachricht</h2>" + MailArcSearchText::TextBegin
             + "Guten&nbsp;Tag &amp; Gr&#252;&#x00DF;e<br>Zeile" + MailArcSearchText::TextEnd + "<h2>Anlagen</h2>",
         " Guten Tag & Grüße Zeile"},
        {"<html><head><title>Titel</title><style>p{x:y}</style></head><body><p>Alte <b>Seite</b></p><!-- k -->",
         "  Alte  Seite     "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        EXPECT_EQ(EntryPageText(c.page).simplified(), c.text.simplified());
    }
    // The "<" in the script's condition must not be taken for the start of a tag, or the text
    // after it would be misread. The removed elements still part "x" from "z", which have no blank
    // between them in the source.
    EXPECT_EQ(HtmlPlainText(u"<style>a{}</style>x<script>if (a<b) y()</script>z").simplified(), "x z");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The search page of an export on disk.

#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcindex.h"
#include "operations/copytofolder.h"
#include "reports/htmlclean.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QThread>

#include "mailarcfixture.h"

namespace {

// Sets up one copy run that also writes indexes, and adds the steps that the tests share. A test
// changes the settings in place between two exports where it needs other ones.
struct MailArcSearch : MailArcFixture
{
    void SetUp() override
    {
        // The base runs first because the lines below read members that belong to it.
        MailArcFixture::SetUp();
        ctx.session.UserRights = DvUserRight::Admin | DvUserRight::CopyMoveArchives;
        ctx.settings.DvItemFilter = 0x301FB;
        ctx.settings.DesignPath = options.DesignPath;
        ctx.settings.ArchiveDesign = "Standard";
        ctx.session.LeftArchive = archive(common());
        ctx.options.mailArchive.CopyMakeIdx = true;
        ctx.options.mailArchive.templates.MailFormTemplate = options.MailFormTemplate;
    }
    DvArchive sub(const DvArchive& parent, const QString& name)
    {
        // An ASSERT is not possible in a function that returns a value. A failed creation is
        // therefore recorded, and the test goes on with an empty archive.
        auto a = parent.CreateSubArchive(name);
        EXPECT_TRUE(a.has_value());
        return a.value_or(DvArchive());
    }
    void mailIn(const DvArchive& a, const QString& subject, const QString& text, const QString& html = {})
    {
        // addMail has no parameter for the archive and works on source, so source is swapped for
        // the one call and put back afterwards. Without that, later exports of source would start
        // at the wrong archive. Passing source itself is fine, as the swap then changes nothing.
        const DvArchive keep = source;
        source = a;
        MailSpec m;
        m.subject = subject;
        m.text = text;
        m.html = html;
        addMail(m);
        source = keep;
    }
    /** Exports archive a (with its sub-archives) into dest as the copy dialog does. */
    void exportArchive(const DvArchive& a)
    {
        ctx.session.FileViewPath = dest;
        CopyMoveRequest request;
        // The list holds a single item, so the current index 0 and the selection count of 1 below
        // have to agree with it.
        request.items = {{2, a.ArchiveID().value_or(QString()), false, QString(), true}};
        request.currentItem = 0;
        request.selectedItemCount = 1;
        CopyMoveToFolder(ctx, request);
    }
    /** The subjects a query finds in the index written into dest, read back from disk. */
    QStringList found(const QString& query)
    {
        SearchIndexBuilder b;
        // These arguments switch off taking rows over from the index on disk, so the pages
        // themselves are read. Each call thereby also compares the stored index with a fresh one
        // byte for byte, and it fails after a change to a page that no index update has followed.
        CollectSearchMails(dest, b, std::nullopt, false);
        const QByteArray onDisk = readBytes(dest + "/suchindex.js");
        EXPECT_EQ(onDisk.toStdString(), b.script().toStdString())
            << "the index on disk is the one every page read again gives";
        EXPECT_TRUE(SearchIndexBuilder::readScript(onDisk).has_value()) << "the index the export wrote reads back";
        QStringList out;
        // The folder stays percent-encoded, so expectations say "Kunde%201". Sorting makes them
        // independent of the mails' dates, and expected lists have to be written in sorted order.
        for (const int i : b.find(query))
            out << b.mails()[size_t(i)].folder + b.mails()[size_t(i)].subject;
        out.sort();
        return out;
    }
};

TEST_F(MailArcSearch, AnExportSearchesItsMailsAndThoseOfEarlierExportsIntoTheSameFolder)
{
    mailIn(source, "Angebot Rohre", "Preis für Kupfer");
    mailIn(sub(source, "Kunde 1"), "Rechnung 4711", "Zahlung bis Freitag, Grüße Jürgen Müller");
    mailIn(source, "Lieferung", "alt", "<p>Lieferung <b>Kupferrohre</b> &amp; Flansche</p>");
    exportArchive(source);
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();

    const QString page = QString::fromLatin1(readBytes(dest + "/suche.html"));
    EXPECT_TRUE(page.contains(u"content=\""_s + kSearchPagePolicy + u'"')) << page.toStdString();
    // A browser enforces each content policy that a page carries, so a stricter second one would
    // still bind the search script.
    EXPECT_FALSE(page.contains(u"content=\""_s + kPagePolicy + u'"')) << "one policy, the search page's";
    EXPECT_TRUE(QFileInfo(dest + "/suche.js").isFile());
    // Each folder's indexes lead to the one search page.
    EXPECT_TRUE(readBytes(dest + "/Export/index.html").contains("<a href=\"../suche.html\">Suchen</a>"));
    // The link has to climb one level per folder: this index lies two folders below dest, the one
    // above it just one.
    EXPECT_TRUE(readBytes(dest + "/Export/Kunde 1/index3.html").contains("<a href=\"../../suche.html\">Suchen</a>"));
    EXPECT_FALSE(readBytes(dest + "/Export/Kunde 1/Rechnung 4711.htm").contains("<script"))
        << "entry pages keep a policy without scripts";

    // A sibling of the first archive, exported into the same dest, where it gets a top folder of
    // its own. The index must then cover both trees although this run writes mails of the second
    // alone.
    const DvArchive second = sub(archive(common()), "Zweites");
    mailIn(second, "Nachtrag", "Kupfer nachbestellt");
    exportArchive(second);

    struct Case
    {
        QString query;
        QStringList subjects;
    } cases[] = {
        {"kupfer", {"Export/Angebot Rohre", "Export/Lieferung", "Zweites/Nachtrag"}}, // page text, HTML body
        {"kupferrohre flansch", {"Export/Lieferung"}},
        {"mueller 4711", {"Export/Kunde%201/Rechnung 4711"}},
        {"nachbest", {"Zweites/Nachtrag"}},
        {"alt", {}}, // a mail's text alternative is not what its page shows
        {"<script>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // "kupfer" reaches the HTML mail through the beginning of "Kupferrohre". "<script>" is
        // reduced to the word "script", with which no word of these mails begins.
        EXPECT_EQ(found(c.query), c.subjects);
    }
}

TEST_F(MailArcSearch, AnHtmlOnlyMailIsFoundByEveryWordItShows)
{
    // Named and hexadecimal references must be resolved before the text is split, or
    // "Fran&ccedil;ois" would fall into pieces. The bold tag closes in the middle of "Prüfung" and
    // must not part the word; "prufung" is its plain form beside "pruefung".
    mailIn(source, "Spanisch", "",
           "<p>Fran&ccedil;ois, Se&ntilde;ora Mu&#xF1;oz, na&iuml;v &rarr; <b>Pr</b>&uuml;fung</p>");
    exportArchive(source);
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();
    const auto back = SearchIndexBuilder::readScript(readBytes(dest + "/suchindex.js"));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 1);
    const QStringList words = back->begin()->words;
    for (const QString word : {"francois", "senora", "munoz", "naiv", "prufung"}) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_TRUE(words.contains(word)) << words.join(' ').toStdString();
        EXPECT_EQ(found(word), QStringList{"Export/Spanisch"});
    }
}

TEST_F(MailArcSearch, ARemovedEntryLeavesTheSearchOfItsTopFolder)
{
    const DvArchive kunde = sub(source, "Kunde");
    mailIn(kunde, "Bleibt", "Kupfer");
    mailIn(kunde, "Geht", "Kupfer");
    exportArchive(source);
    ASSERT_EQ(found("kupfer").size(), 2);
    const QString folder = dest + "/Export/Kunde";
    // An entry is a page with an ".add" file of the same name beside it, so both are removed.
    ASSERT_TRUE(QFile::remove(folder + "/Geht.htm") && QFile::remove(folder + "/Geht.add"));
    // The call names the folder that lost the entry, while the search index lies two levels higher
    // in dest. The update has to find its way up there, or found() would see an index that still
    // lists the removed mail.
    UpdateMailArcIndex(ctx, folder, false, false, true); // as the file pane does after a deletion
    EXPECT_EQ(found("kupfer"), QStringList{"Export/Kunde/Bleibt"});
}

TEST_F(MailArcSearch, TheSearchReadsNothingOutsideTheTreeAndTheDescriptorsHtmlComesAsText)
{
    mailIn(source, "Lieferung", "alt", "<p>Kupferrohre</p>");
    exportArchive(source);
    ASSERT_EQ(found("kupferrohre").size(), 1);
    // The mail's component folder swapped for a link to a folder outside with a body of the same name.
    const QString components = dest + "/Export/" + options.HTMLMailFolder;
    const QString outside = m_out.path() + "/draussen";
    // The folder is moved away first, because the link made below needs its name.
    ASSERT_TRUE(QDir(components).rename(components, outside));
    QDirIterator bodies(outside, QDir::Files);
    ASSERT_TRUE(bodies.hasNext());
    const QString body = bodies.next();
    // The new word stands nowhere inside dest. It can get into the index only if the collector
    // follows the link out of the tree.
    writeBytes(body, "<p>Geheimwort</p>");
    ASSERT_TRUE(QFile::link(outside, components));
    // A descriptor whose stored HTML would load a script of the folder on the one page that may run one.
    MailArcDescriptorValues values;
    values.displayName = "Archiv";
    values.commentHtml = "<script src=\"Export/boese.js\"></script>Kommentar<BR>zwei";
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest), 1, values, true));
    // As a tree from elsewhere comes: without an index of ours to take rows over from.
    ASSERT_TRUE(QFile::remove(dest + "/suchindex.js"));
    UpdateMailArcIndex(ctx, dest, true, false, true);

    EXPECT_EQ(found("geheimwort"), QStringList{});
    // The words of an HTML mail come from its body file, which now lies beyond the link. What
    // remains is what the entry page itself offers.
    EXPECT_EQ(found("lieferung"), QStringList{"Export/Lieferung"}) << "the entry stays, by its subject";
    const QByteArray page = readBytes(dest + "/suche.html");
    EXPECT_FALSE(page.contains("<script src=\"Export")) << page.toStdString();
    // The comment survives with its line break turned into a blank, while the script element
    // before it is gone.
    EXPECT_TRUE(page.contains("Kommentar zwei")) << page.toStdString();
}

TEST_F(MailArcSearch, AnUpdateReadsOnlyThePagesThatChangedSinceTheIndex)
{
    for (const char* subject : {"Eins", "Zwei", "Drei"})
        mailIn(source, subject, "Kupfer");
    exportArchive(source);
    // The index written well after the pages: one written in the same clock tick is read again.
    QThread::msleep(50);
    UpdateMailArcIndex(ctx, dest, true, false, true);
    const QString page = dest + "/Export/Zwei.htm";
    QByteArray bytes = readBytes(page);
    ASSERT_TRUE(bytes.contains("Kupfer"));
    // The page is changed after the index was written and no update follows, so the index on disk
    // is out of date for this one mail.
    writeBytes(page, bytes.replace("Kupfer", "Messing"));

    // A builder of its own is used because found() demands that the index on disk match the pages,
    // which it no longer does here.
    SearchIndexBuilder b;
    const SearchCollected got = CollectSearchMails(dest, b);
    // The changed page is read and the other two rows come from the index. The counts prove this;
    // the queries below would also succeed if all three pages were read.
    EXPECT_EQ(got.read, 1);
    EXPECT_EQ(got.taken, 2);
    ASSERT_EQ(b.find(u"messing").size(), 1);
    EXPECT_EQ(b.mails()[size_t(b.find(u"messing").front())].subject, "Zwei");
    EXPECT_EQ(b.find(u"kupfer").size(), 2);

    // An index that is not ours is no source: every page is read.
    writeBytes(dest + "/suchindex.js", "window.moxSuchindex={\"v\":1};\n");
    SearchIndexBuilder again;
    EXPECT_EQ(CollectSearchMails(dest, again).read, 3);
}

TEST_F(MailArcSearch, AddingOnlyNewMailsSearchesOldAndNew)
{
    for (const char* subject : {"Alt eins", "Alt zwei"})
        mailIn(source, subject, "Kupfer");
    exportArchive(source);
    QThread::msleep(50); // the new pages come in later clock ticks than the index
    mailIn(source, "Neu drei", "Kupfer und Zink");
    // From here on the export adds the new mail and leaves the two old pages alone, so their rows
    // have to come from what dest already holds.
    ctx.options.mailArchive.AddOnly = true;
    exportArchive(source);
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ(found("kupfer"), (QStringList{"Export/Alt eins", "Export/Alt zwei", "Export/Neu drei"}));
    EXPECT_EQ(found("zink"), QStringList{"Export/Neu drei"});
}

/** A copy of the standard design whose INI has no search section. */
QString designWithoutSearch(const QString& from, const QString& to)
{
    // The target must lie outside the source folder, or the walk could meet the copies it is
    // making.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QByteArray bytes = readBytes(f);
        // Renaming the header is enough: the keys below it then belong to another section and the
        // search section is missing.
        if (f.endsWith("Standard.ini"))
            bytes.replace("[Search]", "[Other]");
        // The rest of the path keeps its leading slash, so it can be appended to the target as it
        // is.
        const QString copy = to + f.mid(from.size());
        QDir().mkpath(QFileInfo(copy).path());
        writeBytes(copy, bytes);
    }
    return to;
}

TEST_F(MailArcSearch, ASearchPageMadeEarlierKeepsCoveringTheTreeUnderADesignWithoutOne)
{
    mailIn(source, "Alt", "Kupfer");
    exportArchive(source);
    const QByteArray page = readBytes(dest + "/suche.html");
    // The old path is read as the source of the copy before both settings are pointed at the new
    // one. They change together, as in the set-up, so that no step works with the old design.
    ctx.settings.DesignPath = options.DesignPath = designWithoutSearch(options.DesignPath, m_out.path() + "/design");
    mailIn(source, "Neu", "Kupfer");
    ctx.options.mailArchive.AddOnly = true;
    exportArchive(source);
    EXPECT_EQ(found("kupfer"), (QStringList{"Export/Alt", "Export/Neu"}));
    // The page keeps its bytes because the new design has nothing to build one from, while the
    // index next to it has grown by the new mail, as found() has just checked.
    EXPECT_EQ(readBytes(dest + "/suche.html"), page);
}

TEST_F(MailArcSearch, ADesignWithoutASearchSectionExportsAsBefore)
{
    const QString design = m_out.path() + "/design";
    ctx.settings.DesignPath = options.DesignPath = designWithoutSearch(options.DesignPath, design);
    mailIn(source, "Angebot", "Kupfer");
    exportArchive(source);
    QStringList written;
    QDirIterator files(dest, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString f = files.next();
        written << f.mid(dest.size() + 1);
        if (f.endsWith(".htm") || f.endsWith(".html")) {
            // Leaving out the first letter catches the link text "Suchen" as well as the file name
            // "suche".
            EXPECT_FALSE(readBytes(f).contains("uche")) << f.toStdString();
        }
    }
    EXPECT_FALSE(written.filter(QRegularExpression("such|suche")).size()) << written.join(' ').toStdString();
    // Guards against an export that wrote nothing at all, which would pass the checks above.
    EXPECT_TRUE(written.contains("Export/index.html")) << written.join(' ').toStdString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The search page in a browser, opened from disk.

#include "dvhost/dvbatch.h"
#include "dvhost/dvmime.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include "../../bench/benchmails.h"
#include "platform/fs/fileio.h"
#include "platform/text/htmltext.h"
#include "platform/text/textwords.h"
#include "word_cases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

const QString Chromium = u"/usr/bin/chromium"_s;

QStringList chromiumArgs(const QString& profile)
{
    // Chromium does not start as root with its sandbox on, as happens in containers. The other
    // switches keep first-run dialogs and background traffic out of the run, and the given profile
    // folder keeps runs apart from each other and from a user's own profile.
    return {u"--headless"_s,
            u"--no-sandbox"_s,
            u"--disable-gpu"_s,
            u"--no-first-run"_s,
            u"--disable-sync"_s,
            u"--disable-background-networking"_s,
            u"--disable-component-update"_s,
            u"--user-data-dir="_s + profile};
}

/** The DOM of a page after its scripts ran, opened by its URL (a file:// URL with a query). */
QString domOf(const QUrl& url)
{
    // Declared before the process and so destroyed after it: the browser has ended by the time its
    // folder is deleted.
    QTemporaryDir profile;
    QProcess p;
    p.start(Chromium, chromiumArgs(profile.path()) << u"--dump-dom"_s << url.toString(QUrl::FullyEncoded));
    // Also false when the browser could not be started. Both cases give an empty text, which
    // callers can tell from a page.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString unescaped(QString s)
{
    // The ampersand comes last. Replaced first, it would turn "&amp;lt;", which stands for the
    // text "&lt;", into "<".
    s.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    return s.replace(u"&amp;"_s, u"&"_s);
}

/** What the page shows: the rows (link, subject) in order, the count text, the time it measured. */
struct Shown
{
    QList<std::pair<QString, QString>> rows;
    QString count;
    qsizetype found = -1; ///< as the page counted them
    // Both numbers stay at -1 when the page has not set its attribute, so a script that never ran
    // differs from a search with no hits.
    double ms = -1;
};

Shown shownIn(const QString& dom)
{
    Shown s;
    // A row counts only if its cells hold plain text and the last one a single link. A subject
    // that turned into markup would make its row vanish from the list and the comparison fail.
    static const QRegularExpression row(
        u"<tr><td>[^<]*</td><td>[^<]*</td><td><a href=\"([^\"]*)\">([^<]*)</a></td></tr>"_s);
    for (auto m = row.globalMatch(dom); m.hasNext();) {
        const auto r = m.next();
        s.rows << std::pair{unescaped(r.captured(1)), unescaped(r.captured(2))};
    }
    static const QRegularExpression count(u"<p id=\"anzahl\"[^>]*>([^<]*)</p>"_s);
    s.count = count.match(dom).captured(1);
    static const QRegularExpression found(u"data-treffer=\"(\\d+)\""_s);
    if (const auto m = found.match(dom); m.hasMatch())
        s.found = m.captured(1).toLongLong();
    static const QRegularExpression ms(u"data-ms=\"([0-9.]+)\""_s);
    if (const auto m = ms.match(dom); m.hasMatch())
        s.ms = m.captured(1).toDouble();
    return s;
}

TEST_F(MailArcSearch, TheSearchPageFindsAWordsMailsAmongFiveThousandOpenedFromDisk)
{
    if (!QFileInfo(Chromium).isExecutable())
        GTEST_SKIP() << "chromium is missing";
    constexpr int Mails = 5000, Lists = 10;
    benchmails::ThreadOptions delivered;
    delivered.missingPercent = 0; // every mail generated arrives
    const QList<benchmails::ThreadedMail> mails =
        benchmails::writeThreadedMailFiles(m_out.path() + "/eml", Mails, 87, delivered);
    ASSERT_EQ(mails.size(), Mails);
    {
        DvBatch batch(srv);
        // Rounded up so that no mail is left over: (5000 + 9) / 10 gives 500 for each list. The
        // min below covers a last list that is not full.
        const qsizetype per = (mails.size() + Lists - 1) / Lists;
        for (int l = 0; l < Lists; ++l) {
            QStringList paths;
            for (qsizetype i = l * per; i < std::min(mails.size(), (l + 1) * per); ++i)
                paths << m_out.path() + u"/eml/%1.eml"_s.arg(i, 5, 10, QLatin1Char('0'));
            MailItemsFromEml items(paths, sub(source, u"Liste %1"_s.arg(l)));
            while (!items.atEnd()) {
                auto it = items.next();
                ASSERT_OK(it);
                ASSERT_OK(it->Save());
            }
        }
        // The batch must be finished before the export starts, as the export reads the mails that
        // were saved in it.
        ASSERT_OK(batch.finish());
    }
    QElapsedTimer exporting;
    exporting.start();
    exportArchive(source);
    const qint64 exportMs = exporting.elapsed();
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();

    // The index against the pages a reader could open instead: entry pages and indexes.
    qint64 pages = 0;
    int entries = 0;
    QDirIterator it(dest, {"*.htm", "*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // The ".add" file beside it marks an entry page. Index pages count towards the size but
        // not towards the number of entries, and the search page counts towards neither.
        const bool entry = QFileInfo::exists(f.path() + u'/' + f.completeBaseName() + ".add");
        if (entry || f.fileName().startsWith("index"))
            pages += f.size();
        entries += entry;
    }
    const qint64 index = QFileInfo(dest + "/suchindex.js").size();
    ASSERT_EQ(entries, mails.size());
    EXPECT_LE(index * 5, pages) << "index " << index << " bytes, pages " << pages;

    // The thread with the most mails among those numbered 1000 and up: its number begins no other word.
    std::map<QString, QStringList> threads;
    // The "#" directly before four digits at the end rules out longer and shorter numbers. That
    // matters because a query word matches by its beginning: "1234" would also find "12345".
    static const QRegularExpression numbered(u"#(\\d{4})$"_s);
    for (const benchmails::ThreadedMail& m : mails)
        if (const auto n = numbered.match(m.subject); n.hasMatch())
            threads[n.captured(1)] << m.subject;
    auto largest = std::max_element(threads.begin(), threads.end(),
                                    [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    ASSERT_NE(largest, threads.end());
    QStringList expected = largest->second;
    expected.sort();
    // "Re: Wochenplan #1234": the topic's first word and the number.
    const QString topicWord =
        QString(expected.front()).remove(QRegularExpression(u"^(Re|AW|WG|RE|Aw|Fwd): "_s)).section(u' ', 0, 0);

    // As an export builds it: read back from every page, or taken over where nothing changed.
    QElapsedTimer building;
    building.start();
    SearchIndexBuilder full;
    EXPECT_EQ(CollectSearchMails(dest, full, std::nullopt, false).read, mails.size());
    const QByteArray fullScript = full.script();
    // restart() returns the time so far and begins anew, so the first figure covers reading all
    // pages and writing the script, and the second covers the same work with rows taken over.
    const qint64 buildMs = building.restart();
    SearchIndexBuilder cxx;
    EXPECT_EQ(CollectSearchMails(dest, cxx).taken, mails.size());
    // Rows taken over must lead to the same bytes as rows read from the pages; otherwise the index
    // would depend on how it came about.
    EXPECT_EQ(cxx.script(), fullScript);
    const qint64 takeOverMs = building.elapsed();
    auto cxxRows = [&](const QString& query) {
        QList<std::pair<QString, QString>> rows;
        // Gives the hits in the order of find, as pairs of link and subject, the same shape that
        // shownIn reads from the browser.
        for (const int i : cxx.find(query))
            rows << std::pair{cxx.mails()[size_t(i)].folder + cxx.mails()[size_t(i)].page,
                              cxx.mails()[size_t(i)].subject};
        return rows;
    };
    const QUrl page = QUrl::fromLocalFile(dest + "/suche.html");
    auto open = [&](const QString& query) {
        QUrl url = page;
        QUrlQuery q;
        q.addQueryItem(u"q"_s, query);
        url.setQuery(q);
        return domOf(url);
    };

    const QString given = topicWord + u' ' + largest->first;
    const QString dom = open(given);
    ASSERT_FALSE(dom.isEmpty()) << "chromium gave no page";
    const Shown shown = shownIn(dom);
    QStringList subjects;
    for (const auto& [href, subject] : shown.rows) {
        subjects << subject;
        // The link is percent-encoded and relative to dest. It is decoded to look for the file it
        // leads to.
        EXPECT_TRUE(QFileInfo::exists(dest + u'/' + QUrl::fromPercentEncoding(href.toUtf8()))) << href.toStdString();
    }
    subjects.sort();
    EXPECT_EQ(subjects, expected) << given.toStdString();
    // Unlike the sorted subjects above, this also compares the order of the rows and their links.
    EXPECT_EQ(shown.rows, cxxRows(given));
    EXPECT_EQ(shown.count, u"%1 Treffer"_s.arg(expected.size()));
    ASSERT_GE(shown.ms, 0.0) << "the page measured nothing";
    std::printf("search \"%s\": %d of %d mails in %.1f ms (page); index %lld bytes = %.3f of %lld bytes of pages; "
                "export %lld ms; search index from the pages %lld ms, taken over %lld ms\n",
                qPrintable(given), int(shown.rows.size()), int(mails.size()), shown.ms, index,
                double(index) / double(pages), pages, exportMs, buildMs, takeOverMs);
    // The limit is ten times the goal, so that a slow machine does not fail the test; the printed
    // time shows how near the goal is.
    EXPECT_LT(shown.ms, 2000.0) << "goal 200 ms";

    // Folded both ways: the spellings of one name find the same mails, as the program finds them.
    QList<std::pair<QString, QString>> first;
    for (const QString& query : {u"Müller grü"_s, u"mueller GRUE"_s}) {
        SCOPED_TRACE(query.toStdString());
        const Shown s = shownIn(open(query));
        const auto all = cxxRows(query);
        // More than 200 hits are needed, or the page's limit on the rows it shows at first would
        // not be tested.
        EXPECT_GT(all.size(), 200);
        EXPECT_EQ(s.rows, all.mid(0, 200)) << "the first 200, the rest on request";
        EXPECT_EQ(s.found, all.size());
        // The first query stores its rows and the second is held against them. Both fold to
        // "mueller grue".
        if (first.isEmpty())
            first = s.rows;
        EXPECT_EQ(s.rows, first);
        std::printf("search \"%s\": %d mails (%d shown) in %.1f ms (page)\n", qPrintable(query), int(s.found),
                    int(s.rows.size()), s.ms);
    }

    // A hostile query is text: it shows in the field and runs nothing.
    const QString hostile = u"<img src=x onerror=\"document.body.setAttribute('data-boese','1')\"> \"' </p><b>x"_s;
    const QString hostileDom = open(hostile);
    ASSERT_FALSE(hostileDom.isEmpty());
    // The query itself has a quote after this name, not an equals sign, so its mere display does
    // not match. An attribute set by the handler would be written with one.
    EXPECT_FALSE(hostileDom.contains("data-boese=")) << hostileDom.toStdString();
    // The browser writes an element's attributes with quotes, while the query has none. This text
    // would thus appear only if the query had become an element.
    EXPECT_FALSE(hostileDom.contains("<img src=\"x\"")) << hostileDom.toStdString();
    EXPECT_FALSE(hostileDom.contains("<b>x")) << hostileDom.toStdString();
    EXPECT_EQ(shownIn(hostileDom).rows, cxxRows(hostile));

    // Runs only when the variable names a folder; the picture is for viewing and nothing is
    // checked on it.
    if (const QString shots = qEnvironmentVariable("MOX_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QTemporaryDir profile;
        QUrl url = page;
        QUrlQuery q;
        q.addQueryItem(u"q"_s, given);
        url.setQuery(q);
        QProcess::execute(Chromium, chromiumArgs(profile.path())
                                        << u"--window-size=1200,900"_s << u"--hide-scrollbars"_s
                                        << u"--screenshot="_s + shots + u"/suche.png"_s
                                        << url.toString(QUrl::FullyEncoded));
    }
}

/** A JSON text for a page's script element: no "<" in it, so nothing in it ends the element. */
QByteArray scriptJson(const QJsonObject& o)
{
    // In JSON a "<" can occur only inside strings, where the escape means the same character, so
    // JSON.parse gives the text back unchanged.
    return QJsonDocument(o).toJson(QJsonDocument::Compact).replace("<", "\\u003c");
}

TEST_F(MailArcSearch, EveryWordOfTheTableIsFoundByTheIndexItsFindAndThePageAlike)
{
    const DvArchive woerter = sub(source, "Woerter");
    for (const WordMail& m : wordMails())
        mailIn(woerter, m.subject, m.text, m.html);
    exportArchive(source);
    ASSERT_EQ(ctx.op.ErrorCount, 0) << ctx.op.LogErrText.toStdString();
    const auto back = SearchIndexBuilder::readScript(readBytes(dest + "/suchindex.js"));
    ASSERT_TRUE(back.has_value()) << "the index the export wrote reads back";
    // Fewer rows than mails would mean that two mails share a key or that one was left out.
    EXPECT_EQ(back->size(), qsizetype(wordMails().size()));

    // The C++ find, over the index made again from the pages (and the same on disk).
    QStringList queries;
    // Runs parallel to queries: each typed form of a case adds one entry to both, and the page's
    // hits are later matched by the same position.
    std::vector<QStringList> expected;
    for (int k = 0; k < int(wordCases().size()); ++k)
        for (const QString& typed : typedForms(wordCases()[size_t(k)])) {
            queries << typed;
            expected.push_back(subjectsOfCase(k));
        }
    for (qsizetype i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i].toStdString());
        QStringList subjects = found(queries[i]);
        // found() has sorted the subjects with their common prefix, so they are still in order
        // once it is removed.
        for (QString& s : subjects)
            s.remove(u"Export/Woerter/"_s);
        EXPECT_EQ(subjects, expected[size_t(i)]);
    }

    // The page's script in a browser: the same hits, and the same words of every text.
    if (!QFileInfo(Chromium).isExecutable())
        GTEST_SKIP() << "chromium is missing";
    // The mails are split into two pairs of lists with matching positions: plain texts with their
    // words, and HTML bodies with the words of the text they show. The browser is given the inputs
    // alone; the words stay here for the comparison.
    QJsonArray texts, htmls, words, shownWords;
    for (const WordMail& m : wordMails()) {
        if (m.html.isEmpty()) {
            texts << m.text;
            words << QJsonArray::fromStringList(TextWords::words(m.text));
        } else {
            htmls << m.html;
            shownWords << QJsonArray::fromStringList(TextWords::words(HtmlText::toText(m.html)));
        }
    }
    const QJsonObject input{
        {u"queries"_s, QJsonArray::fromStringList(queries)}, {u"texts"_s, texts}, {u"htmls"_s, htmls}};
    // Scripts run while the page is being parsed, so the elements they look up stand before them,
    // and the index loads before the search script. The row limit is set to 1000 so that hits are
    // not held back as on the real page.
    const QByteArray page = "<!DOCTYPE html><meta charset=\"utf-8\"><body><input id=\"q\"><p id=\"anzahl\"></p>"
                            "<table><tbody id=\"treffer\" data-zeilen=\"1000\"></tbody></table><pre id=\"aus\"></pre>"
                            "<script type=\"application/json\" id=\"faelle\">"
                            + scriptJson(input) + R"(</script>
<script src="suchindex.js"></script><script src="suche.js"></script><script>
var d = JSON.parse(document.getElementById('faelle').textContent);
var input = document.getElementById('q');
var out = {hits: [], words: [], shown: []};
d.queries.forEach(function (q) {
  input.value = q;
  input.dispatchEvent(new Event('input'));
  out.hits.push(Array.from(document.querySelectorAll('#treffer tr')).map(function (tr) {
    return tr.cells[2].textContent;
  }).sort());
});
d.texts.forEach(function (t) { out.words.push(window.moxSuchWoerter(t)); });
d.htmls.forEach(function (h) {
  out.shown.push(window.moxSuchWoerter(new DOMParser().parseFromString(h, 'text/html').body.textContent));
});
document.getElementById('aus').textContent = JSON.stringify(out);
</script>)";
    // The page is written into dest because it loads the index and the search script by relative
    // names.
    ASSERT_TRUE(FileIo::writeAtomic(dest + "/pruefung.html", page, 0644, {}, {}, false));
    const QString dom = domOf(QUrl::fromLocalFile(dest + "/pruefung.html"));
    // The result holds no raw "<", since the browser writes text with references, so the match
    // runs to the end of the element. The references are decoded before the text is parsed as
    // JSON.
    static const QRegularExpression aus(u"<pre id=\"aus\">([^<]*)</pre>"_s);
    const QJsonObject out =
        QJsonDocument::fromJson(HtmlText::decodeReferences(aus.match(dom).captured(1)).toUtf8()).object();
    ASSERT_FALSE(out.isEmpty()) << dom.toStdString();
    const QJsonArray hits = out.value(u"hits"_s).toArray();
    // Makes sure that each query has its hits before the loop pairs them by position.
    ASSERT_EQ(hits.size(), queries.size());
    for (qsizetype i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE("page: " + queries[i].toStdString());
        QStringList subjects;
        for (const QJsonValue& v : hits.at(i).toArray())
            subjects << v.toString();
        // The page's script sorts with the default order of JavaScript, which compares UTF-16
        // units as QString does, so both lists can be compared directly.
        EXPECT_EQ(subjects, expected[size_t(i)]);
    }
    EXPECT_EQ(out.value(u"words"_s).toArray(), words) << "the page's words of a text are the program's";
    EXPECT_EQ(out.value(u"shown"_s).toArray(), shownWords) << "of the text a browser shows of a mail, too";
}

} // namespace
