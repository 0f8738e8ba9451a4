/*
 * Checks that texts put into page templates are never taken for template variables or page marks
 * themselves. The first tests fill small templates in memory and compare the variables found in
 * the installed designs with those the code knows. The last one stores mails carrying each
 * variable and mark in subject, addresses, text and attachment name, exports them to a folder,
 * builds the indexes and has Python's HTML parser read the pages back. What the parser sees is
 * then compared with the stored items and the written descriptors. Entries have to be written and
 * finished before the indexes are built, and both before the parser runs.
 */
#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcnav.h"
#include "mailarchive/mailarcsearch.h"
#include "mailarchive/mailarcvariables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "mailarcfixture.h"
#include "python_reader.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

/** Every variable of the designs' templates, as the code knows them. */
QStringList designVariables()
{
    // Built from the enum's count, so a variable added within that range joins the tests by
    // itself. This relies on the values running from 0 without gaps.
    QStringList out;
    for (int i = 0; i < kDesignVarCount; ++i)
        out << DesignVariableText(DesignVar(i));
    return out;
}

/** Every mark of ours an entry page holds: the places of the way on and the bounds of the mail's text. */
QStringList pageMarks()
{
    // Each navigation name gives an opening and a closing mark, so the list holds two entries per
    // name plus the two text bounds.
    QStringList out;
    for (const char16_t* name : kNavVariables)
        out << u"<!--"_s + QString::fromUtf16(name) + u"-->"_s << u"<!--/"_s + QString::fromUtf16(name) + u"-->"_s;
    out << MailArcSearchText::TextBegin.toString() << MailArcSearchText::TextEnd.toString();
    return out;
}

TEST(DesignValues, FillsTheTemplatesOwnVariablesInOnePass)
{
    struct Case
    {
        const char* name;
        QString text;
        // A list of pairs and not a map: the order of the set calls matters, and one case sets the
        // same variable twice.
        QList<std::pair<DesignVar, QString>> values;
        QString expected;
    };
    // The second case shows why one pass is needed: Subject's value contains %ARCMOX_FROM%, and
    // replacing variable by variable would fill that too once From's turn came. In the fourth, the
    // sign after NEU both ends an unknown name and starts %ARCMOX_TO%, so a scan that consumed it
    // would leave ARCMOX_TO% unfilled. The fifth ends with a null string, which counts as a value
    // and gives "xy", whereas a variable never set stays in the text.
    const Case cases[] = {
        {"every occurrence",
         u"<title>%ARCMOX_TITLE%</title><h1>%ARCMOX_TITLE%</h1>"_s,
         {{DesignVar::Title, u"A"_s}},
         u"<title>A</title><h1>A</h1>"_s},
        {"a value naming a variable stays as it is",
         u"%ARCMOX_SUBJECT%|%ARCMOX_FROM%|%ARCMOX_THREAD%"_s,
         {{DesignVar::Subject, u"%ARCMOX_FROM% und %ARCMOX_THREAD%"_s},
          {DesignVar::From, u"%ARCMOX_SUBJECT%"_s},
          {DesignVar::Thread, u"<ul></ul>"_s}},
         u"%ARCMOX_FROM% und %ARCMOX_THREAD%|%ARCMOX_SUBJECT%|<ul></ul>"_s},
        {"a variable without a value, or not ours, stays",
         u"%ARCMOX_EML%%ARCMOX_NEU%%ARCMOX_"_s,
         {},
         u"%ARCMOX_EML%%ARCMOX_NEU%%ARCMOX_"_s},
        {"an unknown name's closing sign opens the next",
         u"%ARCMOX_NEU%ARCMOX_TO%"_s,
         {{DesignVar::To, u"b"_s}},
         u"%ARCMOX_NEUb"_s},
        {"a later value replaces the earlier",
         u"x%ARCMOX_EML%y"_s,
         {{DesignVar::Eml, u"1"_s}, {DesignVar::Eml, QString()}},
         u"xy"_s},
        {"percent signs of the design stay",
         u"width:100%; %ARCMOX_TIME% 50%"_s,
         {{DesignVar::Time, u"05.03.2024"_s}},
         u"width:100%; 05.03.2024 50%"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignPage page(c.text);
        for (const auto& [v, value] : c.values)
            page.set(v, value);
        EXPECT_EQ(page.text(), c.expected);
    }
}

TEST(DesignValues, EveryVariableOfTheShippedDesignsIsOneTheCodeFills)
{
    // The capture leaves out the percent signs, because the lookup takes the bare name.
    static const QRegularExpression variable(u"%(ARCMOX_[A-Z0-9_]+)%"_s);
    int seen = 0;
    for (const QString& name : QDir(MOX_INSTALL_DIR "/Designs").entryList({u"*.htm"_s}, QDir::Files)) {
        const QString text = QString::fromLatin1(readBytes(MOX_INSTALL_DIR "/Designs/" + name));
        for (auto m = variable.globalMatch(text); m.hasNext(); ++seen) {
            const QString found = m.next().captured(1);
            EXPECT_TRUE(DesignVariableNamed(found).has_value()) << name.toStdString() << ": " << found.toStdString();
        }
    }
    // With a missing or empty Designs folder the loops run zero times and nothing above could
    // fail; this count makes that case visible.
    EXPECT_GT(seen, 20);
}

/** What Python's HTML parser reads in every page of a folder: title, h1, cells, links, the thread list. */
const char* const kReader = R"(
import sys, os, json
from html.parser import HTMLParser
class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = {'title': '', 'h1': '', 'th': [], 'td': [], 'a': [], 'thread': [], 'body': ''}
        self.open = []
        self.thread = 0
        self.divs = []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'div':
            self.divs.append(a.get('class'))
        if tag == 'div' and a.get('class') == 'diskussion':
            self.thread = 1
        elif tag == 'div' and self.thread:
            self.thread += 1
        if tag in ('title', 'h1', 'th', 'td', 'a', 'strong'):
            self.open.append([tag, a.get('href', ''), ''])
    def handle_endtag(self, tag):
        if tag == 'div' and self.thread:
            self.thread -= 1
        if tag == 'div' and self.divs:
            self.divs.pop()
        for i in range(len(self.open) - 1, -1, -1):
            if self.open[i][0] == tag:
                t, href, text = self.open.pop(i)
                text = ' '.join(text.replace('\xa0', ' ').split())
                if t in ('title', 'h1'):
                    self.out[t] = text
                elif t in ('th', 'td'):
                    self.out[t].append(text)
                else:
                    if t == 'a':
                        self.out['a'].append([href, text])
                    if self.thread:
                        self.out['thread'].append(text)
                break
    def handle_data(self, data):
        for o in self.open:
            o[2] += data
        if 'inhalt' in self.divs:
            self.out['body'] = ' '.join((self.out['body'] + ' ' + data).split())
result = {}
top = sys.argv[1]
for name in sorted(os.listdir(top)):
    if name.endswith('.htm') or name.endswith('.html'):
        p = Page()
        p.feed(open(os.path.join(top, name), 'rb').read().decode('cp1252'))
        p.close()
        result[name] = p.out
print(json.dumps(result))
)";

/** An exported folder whose mails hold in their texts every variable and mark of ours. */
class MailTextInPages : public MailArcFixture
{
protected:
    // The base runs first because dest is used straight afterwards. Only the name in the
    // descriptor carries the variables; the directory on disk is plainly called Ablage.
    void SetUp() override
    {
        MailArcFixture::SetUp();
        writeBytes(dest + "/MoxDeskRootArc.qvr", MailArcDescriptorText(1, {"Firma", "common", "common", "", ""}));
        sub = dest + u"/Ablage"_s;
        QDir().mkpath(sub);
        // An archive's name may hold them too.
        folderName = u"Ablage "_s + designVariables().join(u' ');
        writeBytes(sub + "/MoxDeskSubArc.qvr",
                   MailArcDescriptorText(2, {folderName, u"common/"_s + folderName, u"Ablage"_s, "", ""}));
    }

    // sub is the folder's path on disk, folderName the name its descriptor gives and its index
    // pages must show.
    QString sub, folderName;
};

TEST_F(MailTextInPages, SubjectsNamesAddressesAndAttachmentsHoldingOurVariablesShowAsGiven)
{
    const QString python = pythonWith(u"html.parser"_s);
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QStringList tokens = designVariables() + pageMarks();
    struct Given
    {
        QString subject, address, name, to, attachment;
    };
    QList<qint64> keys;
    QList<Given> given;
    // One mail per token keeps the subjects distinct, so a page can later be traced back to its
    // mail by subject alone, and a failure names the token concerned.
    for (qsizetype j = 0; j < tokens.size(); ++j) {
        const QString& t = tokens[j];
        MailSpec m;
        m.subject = u"Vorlage "_s + t + u" Ende"_s;
        // arg() is applied to the short literal before the token is appended, so percent signs in
        // the token are never read as place markers. For j = 3 the address starts with "v3.".
        m.from = u"v%1."_s.arg(j) + t + u"@example.invalid"_s;
        m.to = u"An "_s + t;
        m.text = u"Text "_s + t + u"\r\nZeile 2 "_s + t;
        m.attachments = {{u"Anhang "_s + t + u".txt"_s, "Inhalt"}};
        // One thread: every page lists the others' subjects in its way on.
        m.smtp = u"Message-ID: <m%1@x>\r\n"_s.arg(j);
        // The first mail is the root and the others answer it directly, which gives a thread one
        // level deep. The root itself must not refer to m0, its own id.
        if (j > 0)
            m.smtp += u"In-Reply-To: <m0@x>\r\nReferences: <m0@x>\r\n"_s;
        m.date = QDateTime(QDate(2024, 3, 1), QTime(9, 0)).addSecs(j * 60);
        const qint64 k = addMail(m);
        // The display name is set on the stored item, and the item is fetched again after Save.
        // The expected address and recipients thus come from what the source returns, not from the
        // MailSpec.
        auto it = source.GetItem(k);
        ASSERT_TRUE(it.has_value());
        ASSERT_OK(it->SetField(DvFld::FldSRFromDisplay, DvValue::fromText(u"Name "_s + t)));
        ASSERT_OK(it->Save());
        keys << k;
        auto mail = source.GetItem(k)->AsEMailItem();
        ASSERT_TRUE(mail.has_value());
        const auto sender = mail->Sender();
        ASSERT_TRUE(sender.has_value());
        given.append({m.subject, sender->Address(), u"Name "_s + t, mail->RecipientText().value_or(QString()), {}});
    }
    const QString allVariables = designVariables().join(u' ');
    keys << addFax(u"Fax "_s + allVariables) << addVoice(u"Sprache "_s + allVariables);
    // A mail with an HTML body: its page links the body, which lies in a file of its own.
    MailSpec html;
    html.subject = u"Html "_s + allVariables;
    // Escaped, so that the tokens are visible text of the HTML body and not real comments in it.
    html.html = u"<p>"_s + tokens.join(u' ').toHtmlEscaped() + u"</p>"_s;
    // This mail is not added to given, so like the fax and the voice mail it gets the checks on
    // title, heading, marks and thread, but not those on cells, attachment and text.
    keys << addMail(html);

    MailArcWriter w(options, ctx.op, ctx.session.DvSession);
    w.setTarget(source, sub);
    // A fixed clock keeps the output independent of the day the test runs; the index settings
    // below get the same moment.
    w.seams().now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)); };
    w.ResetMailArcTemplateFlags();
    for (qint64 k : keys)
        w.WriteMailArcEntry(k, 0);
    ASSERT_OK(w.finish());
    MailArcIndexSettings settings;
    settings.designPath = options.DesignPath;
    settings.now = [] { return QDateTime(QDate(2024, 7, 1), QTime(10, 0)); };
    // The update is given the root folder dest, while the index pages examined below are those in
    // sub.
    MailArcIndexWriter(settings, ctx.op).UpdateMailArcIndex(dest, true, false, true);

    // Output that is not JSON gives an empty object, so the next assertion stops the test and
    // shows the raw output by running the reader once more.
    const QJsonObject pages = QJsonDocument::fromJson(pythonOutput(python, kReader, sub).toUtf8()).object();
    ASSERT_FALSE(pages.isEmpty()) << pythonOutput(python, kReader, sub).toStdString();
    // The subjects as the descriptors keep them (a voice mail's names its call).
    QStringList subjects;
    for (const QString& add : QDir(sub).entryList({u"*.add"_s}, QDir::Files))
        subjects << ReadMailArcEntryHeader(sub + u'/' + add.chopped(4) + u".htm"_s)[0].toString();
    // Matched by the beginning only, since the stored subject may go on after the given text.
    // Escaping keeps the tokens literal within the pattern.
    for (const QString& s :
         QStringList{u"Fax "_s + allVariables, u"Sprache "_s + allVariables, u"Html "_s + allVariables})
        EXPECT_EQ(subjects.filter(QRegularExpression(u"^"_s + QRegularExpression::escape(s))).size(), 1)
            << s.toStdString();
    for (const Given& g : given)
        EXPECT_EQ(subjects.count(g.subject), 1) << g.subject.toStdString();
    // Together with the single matches above, this shows that there is one descriptor per key and
    // none besides.
    ASSERT_EQ(subjects.size(), keys.size());
    const QString mailTemplate = QString::fromLatin1(readBytes(options.DesignPath + u"/StdMoxDeskMailForm.htm"_s));

    int entryPages = 0;
    qsizetype threadItems = 0;
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it) {
        const QString name = it.key();
        // The index pages, and an HTML body beside its page.
        if (name.startsWith(u"index"_s) || !QFileInfo::exists(EntryDescriptorPath(sub + u'/' + name)))
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString pagePath = sub + u'/' + name;
        const auto header = ReadMailArcEntryHeader(pagePath);
        const QString subject = header[0].toString();
        ASSERT_TRUE(subjects.contains(subject)) << subject.toStdString();
        ++entryPages;
        const QJsonObject p = it.value().toObject();
        EXPECT_EQ(p["title"].toString(), subject);
        EXPECT_EQ(p["h1"].toString(), subject);
        const QJsonArray th = p["th"].toArray(), td = p["td"].toArray();
        // Heads and cells are paired by position, so cell() may index td with a position found in
        // th only while both have the same length.
        ASSERT_EQ(th.size(), td.size());
        // A missing row gives "(none)", which cannot be mistaken for a cell that is there but
        // empty.
        const auto cell = [&](const QString& head) {
            for (qsizetype i = 0; i < th.size(); ++i)
                if (th[i].toString() == head)
                    return td[i].toString();
            return u"(none)"_s;
        };
        const QString bytes = QString::fromLatin1(readBytes(pagePath));
        // Our marks stand where the template has its variables, once each, and nowhere else.
        for (const char16_t* nav : kNavVariables) {
            const QString mark = u"<!--"_s + QString::fromUtf16(nav) + u"-->"_s;
            // The expected number comes from the template. On the page of the mail whose subject
            // and text hold this very mark, one unescaped copy would raise the count above it.
            EXPECT_EQ(bytes.count(mark), mailTemplate.count(u'%' + QString::fromUtf16(nav) + u'%'))
                << mark.toStdString();
        }
        // The thread list holds the mails as they are named.
        threadItems += p["thread"].toArray().size();
        // Besides them only the excerpt's own link to the whole thread.
        for (const QJsonValue& t : p["thread"].toArray()) {
            if (t.toString() != WholeThreadText) {
                EXPECT_TRUE(subjects.contains(t.toString())) << t.toString().toStdString();
            }
        }
        const auto g = std::find_if(given.cbegin(), given.cend(), [&](const Given& x) { return x.subject == subject; });
        if (g == given.cend())
            continue; // the fax and the voice mail
        // One of the mails has this mark in its own text, where an unescaped copy would make the
        // count two.
        EXPECT_EQ(bytes.count(MailArcSearchText::TextBegin), 1);
        EXPECT_EQ(cell(u"Von"_s), g->address);
        EXPECT_EQ(cell(u"An"_s), g->to);
        // The attachment's link shows the name it was saved under (a file's name, cut at a slash) and leads to it.
        QStringList attachmentLinks;
        for (const QJsonValue& a : p["a"].toArray()) {
            // Variables contain percent signs, which a link has to encode: %25ARCMOX in the href
            // is %ARCMOX in the file's name. Without decoding, neither comparison nor file check
            // could match.
            const QString href = QUrl::fromPercentEncoding(a.toArray()[0].toString().toUtf8());
            if (href.endsWith(u".txt"_s)) {
                attachmentLinks << a.toArray()[1].toString();
                EXPECT_TRUE(href.endsWith(u'/' + a.toArray()[1].toString()) || href == a.toArray()[1].toString())
                    << href.toStdString();
                EXPECT_TRUE(QFileInfo(sub + u'/' + href).isFile()) << href.toStdString();
            }
        }
        // Without any attachment link the checks inside the loop would not run at all, so the
        // number is checked too.
        EXPECT_EQ(attachmentLinks.size(), 1);
        // Cuts the token out of the subject: "Vorlage " has 8 characters and " Ende" 5, together
        // 13. A token of 14 characters gives a subject of 27, and mid(8, 14) returns it.
        const QString t = g->subject.mid(8, g->subject.size() - 13);
        // The reader collapses white space, so the line break between the two lines comes out as
        // one space. A token left as a real comment would be absent here, as the reader collects
        // text only.
        EXPECT_EQ(p["body"].toString(), u"Text "_s + t + u" Zeile 2 "_s + t);
    }
    EXPECT_EQ(entryPages, subjects.size());
    // An empty thread list passes the loop above unnoticed; the total over all pages catches that.
    EXPECT_GT(threadItems, entryPages) << "the pages show their thread";

    // The indexes list every mail by its subject and its sender by name, and name the archive as it is.
    for (const QString& index : {u"index.html"_s, u"index2.html"_s, u"index3.html"_s, u"index4.html"_s}) {
        SCOPED_TRACE(index.toStdString());
        ASSERT_TRUE(pages.contains(index));
        const QJsonObject p = pages[index].toObject();
        EXPECT_EQ(p["title"].toString(), u"Inhalt von "_s + folderName);
        EXPECT_EQ(p["h1"].toString(), u"Inhalt von "_s + folderName);
        QStringList listed;
        // The suffix .htm picks the links to entries and leaves out those to other index pages,
        // which end in .html.
        for (const QJsonValue& a : p["a"].toArray())
            if (a.toArray()[0].toString().endsWith(u".htm"_s))
                listed << a.toArray()[1].toString();
        // Both lists are sorted because only the set of entries is compared, not its order. An
        // entry listed twice would still show as a difference.
        listed.sort();
        QStringList expected = subjects;
        expected.sort();
        EXPECT_EQ(listed, expected);
        // For index4.html only title, heading and links are checked, not the sender cells.
        if (index == u"index4.html"_s)
            continue;
        QStringList cells;
        for (const QJsonValue& c : p["td"].toArray())
            cells << c.toString();
        // The reader has already resolved character references, so the angle brackets around the
        // address are compared as plain text.
        for (const Given& g : given)
            EXPECT_TRUE(cells.contains(g.name + u" <"_s + g.address + u'>')) << g.name.toStdString();
    }
}

} // namespace
