#include "mailarchive/mailarcsearch.h"
#include "mailarchive/mailarcsearchindex.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

TEST(SearchFold, GermanSpellingsMeet)
{
    struct Case
    {
        QString word, folded;
    } cases[] = {
        {"Müller", "muller"},   {"Mueller", "muller"}, {"MULLER", "muller"}, {"Straße", "strasse"},
        {"STRASSE", "strasse"}, {"Café", "cafe"},      {"Öl", "ol"},         {"Oel", "ol"},
        {"Grüße", "grusse"},    {"Gruesse", "grusse"}, {"naïve", "naive"},   {"4711", "4711"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        EXPECT_EQ(SearchFold(c.word), c.folded);
    }
}

TEST(SearchWords, RunsOfLettersAndDigitsFoldedOnceEach)
{
    struct Case
    {
        QString text;
        QStringList words;
    } cases[] = {
        {"Angebot für Müller, Mueller & Co.", {"angebot", "fur", "muller", "co"}},
        {"kunde12@example.invalid", {"kunde12", "example", "invalid"}},
        {"a b c x1", {"x1"}}, // one letter is no word of the index
        {"", {}},
        {" ,;- ", {}},
        {QString(50, u'z') + " zz", {QString(40, u'z'), "zz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SearchWords(c.text), c.words);
    }
}

TEST(SearchIndexBuilder, PostingsRoundTripSmallAndLargeGaps)
{
    const std::vector<int> ids{0, 1, 2, 27, 28, 703, 704, 100000, 100001};
    const QString coded = SearchIndexBuilder::encodePostings(ids);
    EXPECT_EQ(SearchIndexBuilder::decodePostings(coded), ids);
    EXPECT_EQ(SearchIndexBuilder::encodePostings({0, 1, 2}), "aaa") << "mails in a row cost a letter each";
    EXPECT_EQ(SearchIndexBuilder::encodePostings({26}), "Ba");
}

SearchMail mail(const QString& subject, const QString& sender, int day, const QString& text)
{
    SearchMail m;
    m.subject = subject;
    m.sender = sender;
    m.date = QDateTime(QDate(2024, 3, day), QTime(9, 0));
    m.page = subject.left(6) + ".htm";
    m.words = SearchWords(QString(subject + ' ' + sender + ' ' + text));
    return m;
}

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
        {"muller", {0, 2}},        // text and sender, folded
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
    for (const char c : js)
        ASSERT_TRUE(uchar(c) < 0x80) << js.toStdString();
    EXPECT_TRUE(js.startsWith("window.moxSuchindex={\"v\":1,"));
    EXPECT_TRUE(js.contains(R"("Gr\u00fc\u00dfe \"zitiert\" \\ </script>")")) << js.toStdString();
    EXPECT_TRUE(js.contains(R"("o":["","Kunde%201/"])")) << "folders once, the newest mail's first";
    EXPECT_EQ(js.count("a@b.invalid"), 2);
}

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

#include "mailarcfixture.h"

namespace {

struct MailArcSearch : MailArcFixture
{
    void SetUp() override
    {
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
        auto a = parent.CreateSubArchive(name);
        EXPECT_TRUE(a.has_value());
        return a.value_or(DvArchive());
    }
    void mailIn(const DvArchive& a, const QString& subject, const QString& text, const QString& html = {})
    {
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
        request.items = {{2, a.ArchiveID().value_or(QString()), false, QString(), true}};
        request.currentItem = 0;
        request.selectedItemCount = 1;
        CopyMoveToFolder(ctx, request);
    }
    /** The subjects a query finds in the index written into dest, read back from disk. */
    QStringList found(const QString& query)
    {
        SearchIndexBuilder b;
        CollectSearchMails(dest, b);
        EXPECT_EQ(readBytes(dest + "/suchindex.js").toStdString(), b.script().toStdString())
            << "the index on disk covers what lies below it";
        QStringList out;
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
    EXPECT_FALSE(page.contains(u"content=\""_s + kPagePolicy + u'"')) << "one policy, the search page's";
    EXPECT_TRUE(QFileInfo(dest + "/suche.js").isFile());
    // Each folder's indexes lead to the one search page.
    EXPECT_TRUE(readBytes(dest + "/Export/index.html").contains("<a href=\"../suche.html\">Suchen</a>"));
    EXPECT_TRUE(readBytes(dest + "/Export/Kunde 1/index3.html").contains("<a href=\"../../suche.html\">Suchen</a>"));
    EXPECT_FALSE(readBytes(dest + "/Export/Kunde 1/Rechnung 4711.htm").contains("<script"))
        << "entry pages keep a policy without scripts";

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
        EXPECT_EQ(found(c.query), c.subjects);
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
    ASSERT_TRUE(QFile::remove(folder + "/Geht.htm") && QFile::remove(folder + "/Geht.add"));
    UpdateMailArcIndex(ctx, folder, false, false, true); // as the file pane does after a deletion
    EXPECT_EQ(found("kupfer"), QStringList{"Export/Kunde/Bleibt"});
}

TEST_F(MailArcSearch, ADesignWithoutASearchSectionExportsAsBefore)
{
    const QString design = m_out.path() + "/design";
    QDirIterator it(options.DesignPath, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QByteArray bytes = readBytes(f);
        if (f.endsWith("Standard.ini"))
            bytes.replace("[Search]", "[Other]");
        const QString to = design + f.mid(options.DesignPath.size());
        QDir().mkpath(QFileInfo(to).path());
        writeBytes(to, bytes);
    }
    ctx.settings.DesignPath = options.DesignPath = design;
    mailIn(source, "Angebot", "Kupfer");
    exportArchive(source);
    QStringList written;
    QDirIterator files(dest, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString f = files.next();
        written << f.mid(dest.size() + 1);
        if (f.endsWith(".htm") || f.endsWith(".html")) {
            EXPECT_FALSE(readBytes(f).contains("uche")) << f.toStdString();
        }
    }
    EXPECT_FALSE(written.filter(QRegularExpression("such|suche")).size()) << written.join(' ').toStdString();
    EXPECT_TRUE(written.contains("Export/index.html")) << written.join(' ').toStdString();
}

} // namespace
