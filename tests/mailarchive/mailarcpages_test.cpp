#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcindex.h"
#include "platform/fs/faultseam.h"
#include "platform/text/cp1252.h"

#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>

#include "folder_swap.h"
#include "mailarcfixture.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2024, 7, 1), QTime(10, 0, 0));

/** The entry pages a page links to, in its order. */
QStringList entryLinks(const QString& html)
{
    static const QRegularExpression link(u"href=\"(e[0-9]+)\\.htm\""_s);
    QStringList out;
    for (auto m = link.globalMatch(html); m.hasNext();)
        out << m.next().captured(1);
    return out;
}

/** Every relative link of the folder's index pages that leads nowhere. */
QStringList deadLinks(const QString& folder)
{
    static const QRegularExpression href(u"href=\"([^\"]+)\""_s);
    QStringList dead;
    for (const QString& page : QDir(folder).entryList({u"index*.html"_s}, QDir::Files)) {
        const QString html = QString::fromLatin1(readBytes(folder + u'/' + page));
        for (auto m = href.globalMatch(html); m.hasNext();) {
            QString target = m.next().captured(1);
            if (target.startsWith(u"mailto:"_s))
                continue;
            target.replace(u"&amp;"_s, u"&"_s);
            if (!QFileInfo::exists(folder + u'/' + QUrl::fromPercentEncoding(target.toLatin1())))
                dead << page + u" -> "_s + target;
        }
    }
    return dead;
}

/** A sub-archive folder filled by hand: entry pages and descriptors as the writer leaves them. */
class IndexPages : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = m_dir.path() + u"/Archiv"_s;
        QDir().mkpath(folder);
        MailArcDescriptorValues v;
        v.displayName = u"Archiv"_s;
        v.fullPath = u"Archiv"_s;
        ASSERT_TRUE(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder), 2, v, true)
                        .has_value());
        // The parent's page, which the ".." link leads to.
        writeBytes(m_dir.path() + u"/index.html"_s, "<html></html>");
    }

    /** Entry n sorts as n in every index: by date, page name and address. */
    void entry(int n, QString from = {}, const QString& fromName = {}) { entryIn(folder, n, from, fromName); }
    void entryIn(const QString& at, int n, QString from = {}, const QString& fromName = {})
    {
        const QString stem = u"e%1"_s.arg(n, 2, 10, QChar(u'0'));
        if (from.isEmpty())
            from = stem + u"@example.invalid"_s;
        EntryDescriptor d;
        d.subject = u"Betreff %1"_s.arg(n, 2, 10, QChar(u'0'));
        d.date = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(n) * 3600);
        d.from = from;
        d.sortAddress = from;
        d.fromName = fromName;
        d.pageName = stem + u".htm"_s;
        d.descriptorName = stem + u".add"_s;
        writeBytes(at + u'/' + d.pageName, "<html></html>");
        writeBytes(at + u'/' + d.descriptorName, EntryDescriptorText(d));
    }

    /** A sub-archive folder below the archive, with its descriptor. */
    QString subArchive(const QString& name)
    {
        const QString at = folder + u'/' + name;
        QDir().mkpath(at);
        MailArcDescriptorValues v;
        v.displayName = name;
        v.fullPath = u"Archiv/"_s + name;
        EXPECT_TRUE(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, at), 2, v, true)
                        .has_value());
        return at;
    }

    void index(int idxSize, bool mailto = true, bool includeSub = false)
    {
        MailArcIndexSettings s;
        s.designPath = ProgramFolders::installFolder() + u"/Designs"_s;
        s.now = [] { return kNow; };
        s.idxSize = idxSize;
        s.mailtoLinks = mailto;
        MailArcIndexWriter(s, op).UpdateMailArcIndex(folder, includeSub, false, true);
    }

    QStringList pagesOf(const QString& first) const
    {
        QStringList out;
        for (int k = 1;; ++k) {
            const QString name = MailArcIndexPageName(first, k);
            if (!QFileInfo::exists(folder + u'/' + name))
                return out;
            out << name;
        }
    }
    QString html(const QString& name) const { return QString::fromLatin1(readBytes(folder + u'/' + name)); }

    OpState op;
    QString folder;
    QTemporaryDir m_dir;
};

TEST_F(IndexPages, RowsAreSplitIntoLinkedPagesOfTheGivenSize)
{
    struct Case
    {
        int rows, idxSize, pages;
    };
    const Case cases[] = {
        {7, 0, 1}, // no paging, however many rows
        {3, 1, 3}, // one row a page
        {6, 3, 2}, // an exact multiple
        {7, 3, 3}, // one over: the last page holds one row
        {3, 5, 1}, // fits: one page as always, without page links
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.idxSize << " a page");
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            if (!f.endsWith(u".qvr"_s, Qt::CaseInsensitive))
                QFile::remove(folder + u'/' + f);
        for (int n = 1; n <= c.rows; ++n)
            entry(n);
        index(c.idxSize);
        for (const QString& first : {u"index.html"_s, u"index2.html"_s, u"index3.html"_s, u"index4.html"_s}) {
            SCOPED_TRACE(first.toStdString());
            const QStringList pages = pagesOf(first);
            ASSERT_EQ(pages.size(), c.pages);
            QStringList all;
            for (int k = 0; k < pages.size(); ++k) {
                const QString page = html(pages[k]);
                const QStringList rows = entryLinks(page);
                EXPECT_EQ(rows.size(), c.idxSize > 0 ? std::min(c.idxSize, c.rows - k * c.idxSize) : c.rows);
                all << rows;
                EXPECT_EQ(page.contains(u"Seite %1 von %2"_s.arg(k + 1).arg(c.pages)), c.pages > 1);
                EXPECT_TRUE(page.contains(u"href=\"../index.html\""_s)); // the way up on every page
            }
            // Every entry once, in the index's order across its pages.
            QStringList expected;
            for (int n = 1; n <= c.rows; ++n)
                expected << u"e%1"_s.arg(n, 2, 10, QChar(u'0'));
            EXPECT_EQ(all, expected);
        }
        EXPECT_EQ(deadLinks(folder), QStringList());
    }
}

// A page of the thread index may begin inside a thread: its lists still close as they open.
TEST_F(IndexPages, AThreadIndexPageThatBeginsInsideAThreadIsWellFormed)
{
    for (int n = 1; n <= 5; ++n)
        entry(n);
    // e02 answers e01, e03 answers e02, e04 answers e01: one thread of depth two, and e05 alone.
    const std::pair<int, int> replies[] = {{2, 1}, {3, 2}, {4, 1}};
    for (int n = 1; n <= 5; ++n) {
        const QString add = folder + u"/e%1.add"_s.arg(n, 2, 10, QChar(u'0'));
        QByteArray bytes = readBytes(add) + "MessageID=<m" + QByteArray::number(n) + "@x>\r\n";
        for (const auto& [child, parent] : replies)
            if (child == n)
                bytes += "InReplyTo=<m" + QByteArray::number(parent) + "@x>\r\n";
        writeBytes(add, bytes);
    }
    index(2);
    const QStringList pages = pagesOf(u"index4.html"_s);
    ASSERT_EQ(pages.size(), 3);
    for (const QString& name : pages) {
        SCOPED_TRACE(name.toStdString());
        const QString page = html(name);
        EXPECT_EQ(page.count(QRegularExpression(u"<ul[ >]"_s)), page.count(u"</ul>"_s));
        EXPECT_EQ(page.count(QRegularExpression(u"<li[ >]"_s)), page.count(u"</li>"_s));
    }
}

// Every link into the thread index leads to its page and its place there, when the index has pages.
TEST_F(IndexPages, LinksIntoTheThreadIndexFindTheirPageAndPlace)
{
    // e01 ... e13 a chain, e14 answers e12 below the levels the index nests, e15 a missing mail.
    for (int n = 1; n <= 15; ++n) {
        entry(n);
        const QString stem = folder + u"/e%1"_s.arg(n, 2, 10, QChar(u'0'));
        writeBytes(stem + u".htm"_s, "<html><body><!--ARCMOX_THREAD--><!--/ARCMOX_THREAD--></body></html>");
        const int parent = n == 14 ? 12 : n == 15 ? 99 : n - 1;
        QByteArray add = readBytes(stem + u".add"_s) + "MessageID=<m" + QByteArray::number(n) + "@x>\r\n";
        if (n > 1)
            add += "InReplyTo=<m" + QByteArray::number(parent) + "@x>\r\n";
        writeBytes(stem + u".add"_s, add);
    }
    index(4);
    ASSERT_EQ(pagesOf(u"index4.html"_s).size(), 4);
    static const QRegularExpression link(u"href=\"([^\"#]*)#([^\"]+)\""_s);
    QStringList links, missing;
    for (const QString& name : QDir(folder).entryList({u"*.htm"_s, u"*.html"_s}, QDir::Files)) {
        const QString page = html(name);
        for (auto m = link.globalMatch(page); m.hasNext();) {
            const auto l = m.next();
            const QString target = l.captured(1).isEmpty() ? name : l.captured(1);
            links << name + u" -> "_s + target + u'#' + l.captured(2);
            if (!html(target).contains(u"id=\""_s + l.captured(2) + u'"'))
                missing << links.last();
        }
    }
    EXPECT_EQ(missing, QStringList());
    EXPECT_TRUE(links.contains(u"index4_4.html -> index4_3.html#m-e12"_s)) << links.join(u'\n').toStdString();
    EXPECT_TRUE(links.contains(u"e14.htm -> index4.html#m-e01"_s)) << links.join(u'\n').toStdString();
    EXPECT_FALSE(html(u"e15.htm"_s).contains(u"Diskussion"_s)); // alone: no thread, no link
}

TEST_F(IndexPages, PagesNoLongerNeededGoAndAnEmptiedFolderLosesThemAll)
{
    for (int n = 1; n <= 7; ++n)
        entry(n);
    index(2);
    ASSERT_EQ(pagesOf(u"index2.html"_s).size(), 4);
    // Something else of an index's name pattern stays: a folder, and what is not a following page.
    QDir().mkpath(folder + u"/index_9.html"_s);
    writeBytes(folder + u"/index_x.html"_s, "fremd");

    index(3);
    EXPECT_EQ(pagesOf(u"index.html"_s), QStringList({u"index.html"_s, u"index_2.html"_s, u"index_3.html"_s}));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/index3_4.html"_s));
    EXPECT_EQ(deadLinks(folder), QStringList());

    index(0);
    EXPECT_EQ(pagesOf(u"index3.html"_s), QStringList{u"index3.html"_s});
    EXPECT_EQ(entryLinks(html(u"index.html"_s)).size(), 7);
    EXPECT_FALSE(html(u"index.html"_s).contains(u"Seite 1"_s));

    index(2);
    for (const QString& f : QDir(folder).entryList({u"e*"_s}, QDir::Files))
        QFile::remove(folder + u'/' + f);
    index(2);
    EXPECT_EQ(QDir(folder).entryList({u"index*.html"_s}, QDir::Files), QStringList{u"index_x.html"_s});
    EXPECT_TRUE(QFileInfo(folder + u"/index_9.html"_s).isDir());
}

// A page the run cannot write, or a stale one it cannot remove (a folder took its name meanwhile):
// the run goes on with the others, and the log names that page; a run that says nothing would leave
// the reader an index that is missing or stale while it reported success.
TEST_F(IndexPages, APageNotWrittenOrNotRemovedIsNamedInTheLog)
{
    enum class Fails
    {
        Write,
        Removal,
    };
    for (const Fails how : {Fails::Write, Fails::Removal}) {
        SCOPED_TRACE(how == Fails::Write ? "written" : "removed");
        QDir(folder).removeRecursively();
        SetUp();
        for (int n = 1; n <= 5; ++n)
            entry(n);
        index(2); // three pages of each index
        ASSERT_EQ(pagesOf(u"index.html"_s).size(), 3);
        const QString taken = folder + (how == Fails::Write ? u"/index_2.html"_s : u"/index_3.html"_s);
        const auto takeName = [&] {
            QFile::remove(taken);
            EXPECT_TRUE(QDir().mkdir(taken));
        };
        FileIo::Faults faults;
        bool once = false;
        if (how == Fails::Write) {
            faults.beforeAtomicRename = [&](const QString& path) {
                if (path == taken && !std::exchange(once, true))
                    takeName();
            };
        } else {
            faults.beforeStepIn = [&](FileIo::FolderStep step, const QString&) {
                if (step == FileIo::FolderStep::Removal && !std::exchange(once, true))
                    takeName();
            };
        }
        RecordingErrorLog log;
        {
            const FileIo::FaultScope scope(faults);
            // Writes every page again (a new size), and leaves the third page of each index stale.
            index(how == Fails::Write ? 1 : 3);
        }
        ASSERT_TRUE(once);
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.entries.front().subject, taken);
        EXPECT_EQ(log.entries.front().severity, 0);
        // The other pages are as the run made them.
        EXPECT_TRUE(html(u"index.html"_s).contains(u"e01"_s));
        for (const char* other : {"index2_2.html", "index3_2.html"})
            EXPECT_TRUE(QFileInfo::exists(folder + u'/' + QString::fromLatin1(other))) << other;
        if (how == Fails::Removal) {
            for (const char* stale : {"index2_3.html", "index3_3.html"})
                EXPECT_FALSE(QFileInfo::exists(folder + u'/' + QString::fromLatin1(stale))) << stale;
        }
    }
}

// A picture the design names but cannot give leaves the pages without it: the log says which, once
// for the folder, and the pages are written all the same.
TEST_F(IndexPages, ADesignFileNotCopiedIsNamedInTheLog)
{
    QTemporaryDir designs;
    const QString from = ProgramFolders::installFolder() + u"/Designs"_s;
    for (const QString& sub : {QString(), u"img/"_s}) {
        ASSERT_TRUE(QDir().mkpath(designs.path() + u'/' + sub));
        for (const QString& name : QDir(from + u'/' + sub).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from + u'/' + sub + name, designs.path() + u'/' + sub + name));
    }
    QByteArray ini = readBytes(designs.path() + u"/Standard.ini"_s);
    const QByteArray section = "[MessageIndexByDate]";
    const qsizetype at = ini.indexOf("pictures=", ini.indexOf(section));
    ASSERT_GT(at, 0);
    ini.insert(at + qsizetype(sizeof "pictures=") - 1, "img/fehlt.gif,");
    writeBytes(designs.path() + u"/Standard.ini"_s, ini);
    entry(1);

    RecordingErrorLog log;
    MailArcIndexSettings s;
    s.designPath = designs.path();
    s.now = [] { return kNow; };
    MailArcIndexWriter(s, op).UpdateMailArcIndex(folder, false, false, true);

    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entries.front().subject, folder);
    EXPECT_TRUE(log.entries.front().text.contains(u"fehlt.gif"_s)) << log.entries.front().text.toStdString();
    EXPECT_TRUE(html(u"index.html"_s).contains(u"e01"_s));
}

TEST_F(IndexPages, APageThatHoldsItsBytesAlreadyIsLeftAsItIs)
{
    // A page written goes to a file of its own renamed over the old one: its inode tells.
    auto inodes = [&] {
        QMap<QString, quint64> out;
        for (const QString& f : QDir(folder).entryList({u"index*.html"_s}, QDir::Files)) {
            struct stat st
            {};
            if (::lstat(QFile::encodeName(folder + u'/' + f).constData(), &st) == 0)
                out.insert(f, quint64(st.st_ino));
        }
        return out;
    };
    for (const int idxSize : {0, 2}) {
        SCOPED_TRACE(testing::Message() << idxSize << " rows a page");
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            if (!f.endsWith(u".qvr"_s, Qt::CaseInsensitive))
                QFile::remove(folder + u'/' + f);
        for (int n = 1; n <= 5; ++n)
            entry(n);
        index(idxSize);
        const auto made = inodes();
        ASSERT_GE(made.size(), idxSize > 0 ? 12 : 4);
        index(idxSize);
        EXPECT_EQ(inodes(), made);

        // Of the same size but other bytes: compared, not trusted by its size.
        const QByteArray before = readBytes(folder + u"/index2.html"_s);
        QByteArray other = before;
        other.replace("e01.htm", "e0X.htm");
        ASSERT_NE(other, before);
        writeBytes(folder + u"/index2.html"_s, other);
        const auto edited = inodes();
        index(idxSize);
        EXPECT_EQ(readBytes(folder + u"/index2.html"_s), before);
        for (auto it = edited.constBegin(); it != edited.constEnd(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(inodes().value(it.key()) == it.value(), it.key() != u"index2.html"_s);
        }

        // A new mail: the pages that show it, and those whose links change, are written; the rest stay.
        entry(6);
        const auto old = inodes();
        index(idxSize);
        const auto now = inodes();
        int written = 0;
        for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const bool shows = html(it.key()).contains(u"e06.htm"_s);
            EXPECT_EQ(it.value() != old.value(it.key()), shows);
            written += shows;
        }
        EXPECT_EQ(written, 4);
    }
}

TEST_F(IndexPages, ADesignPlacesThePageLinksWhereItsVariableStands)
{
    const QString design = m_dir.path() + u"/design"_s;
    QDir().mkpath(design);
    for (const QString& t :
         {u"StdMoxDeskIndexForm.htm"_s, u"StdMoxDeskIndex2Form.htm"_s, u"StdMoxDeskIndex3Form.htm"_s})
        writeBytes(design + u'/' + t,
                   "<html><body><div id=\"nav\">%ARCMOX_IDXPAGES%</div>%ARCMOX_IDXLINKS%</body></html>");
    for (int n = 1; n <= 3; ++n)
        entry(n);
    MailArcIndexSettings s;
    s.designPath = design;
    s.now = [] { return kNow; };
    s.idxSize = 2;
    MailArcIndexWriter(s, op).UpdateMailArcIndex(folder, false, false, true);
    const QString page = html(u"index_2.html"_s);
    EXPECT_TRUE(page.contains(u"<div id=\"nav\">Seite 2 von 2: "_s)) << page.toStdString();
    EXPECT_EQ(page.count(u"Seite 2 von 2"_s), 1);

    // One page: the variable goes, nothing stands there.
    s.idxSize = 0;
    MailArcIndexWriter(s, op).UpdateMailArcIndex(folder, false, false, true);
    EXPECT_TRUE(html(u"index.html"_s).contains(u"<div id=\"nav\"></div>"_s));
}

TEST_F(IndexPages, SendersNameStandsBesideTheAddressAndMailLinksCanBeLeftOut)
{
    struct Case
    {
        QString from, name;
        bool mailto;
        QString cell; ///< the address cell as the page holds it
    };
    const Case cases[] = {
        {u"erika@example.invalid"_s, u"Erika Muster"_s, true,
         u"Erika Muster &lt;<a href=\"mailto:erika@example.invalid\">erika@example.invalid</a>&gt;"_s},
        {u"erika@example.invalid"_s, {}, true, u"<a href=\"mailto:erika@example.invalid\">erika@example.invalid</a>"_s},
        {u"x@example.invalid"_s, u"A <b> & \"C\""_s, true, u"A &lt;b&gt; &amp; &quot;C&quot; &lt;<a href="_s},
        {u"erika@example.invalid"_s, u"Erika Muster"_s, false, u"Erika Muster &lt;erika@example.invalid&gt;"_s},
        {u"erika@example.invalid"_s, {}, false, u"size='2'>erika@example.invalid</FONT>"_s},
        // An address the store keeps with its name is never a link.
        {u"Erika <erika@example.invalid>"_s, {}, true, u"Erika &lt;erika@example.invalid&gt;"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        for (const QString& f : QDir(folder).entryList({u"e*"_s}, QDir::Files))
            QFile::remove(folder + u'/' + f);
        entry(1, c.from, c.name);
        index(0, c.mailto);
        for (const QString& page : {u"index.html"_s, u"index2.html"_s, u"index3.html"_s}) {
            const QString text = html(page);
            EXPECT_TRUE(text.contains(c.cell)) << text.toStdString();
            EXPECT_EQ(text.contains(u"mailto:"_s), c.mailto && !c.from.contains(u'<'));
        }
    }
}

/** What tells a file was left alone: the same file, never changed or replaced since. */
struct Untouched
{
    ino_t inode = 0;
    qint64 ctimeNs = 0;
    bool operator==(const Untouched&) const = default;
};

Untouched untouched(const QString& path)
{
    struct stat st
    {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

struct AddOnly : MailArcFixture
{
    void SetUp() override
    {
        MailArcFixture::SetUp();
        ASSERT_TRUE(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, dest), 2,
                                               {u"Archiv"_s, u"Archiv"_s, {}, {}, {}}, true)
                        .has_value());
    }
    void mails(int from, int to, const QString& word = u"Mail"_s)
    {
        for (int n = from; n <= to; ++n) {
            MailSpec m;
            m.subject = word + u" %1"_s.arg(n);
            addMail(m);
        }
    }
    QMap<QString, Untouched> state() const
    {
        QMap<QString, Untouched> out;
        for (const QString& f : files())
            out.insert(f, untouched(dest + u'/' + f));
        return out;
    }
    void index()
    {
        MailArcIndexSettings s;
        s.designPath = options.DesignPath;
        s.now = [] { return kNow; };
        MailArcIndexWriter(s, ctx.op).UpdateMailArcIndex(dest, false, false, true);
    }
    QStringList pagesListed() { return entryLinksOf(text(u"index.html"_s)); }
    static QStringList entryLinksOf(const QString& html)
    {
        static const QRegularExpression link(u"href=\"((Mail|Neu)[^\"]*)\""_s);
        QStringList out;
        for (auto m = link.globalMatch(html); m.hasNext();)
            out << m.next().captured(1);
        return out;
    }
};

TEST_F(AddOnly, NewMailsAloneAreWrittenAndTheIndexesListAll)
{
    options.CopyDstNum = true;
    mails(1, 10);
    exportAll();
    index();
    const auto before = state();
    QMap<QString, QByteArray> pagesBefore;
    for (const QString& f : files())
        if (f.endsWith(u".htm"_s))
            pagesBefore.insert(f, readBytes(dest + u'/' + f));
    ASSERT_EQ(pagesListed().size(), 10);

    mails(11, 40, u"Neu"_s);
    options.AddOnly = true;
    exportAll();
    index();
    const auto after = state();
    int added = 0, wayOnChanged = 0;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (before.contains(it.key())) {
            // Entry files stay as they were; the index pages and the design's files are made again.
            if (!it.key().startsWith(u"index"_s) && !it.key().endsWith(u".gif"_s) && !it.key().endsWith(u".css"_s)
                && !it.key().endsWith(u".png"_s) && !it.key().endsWith(u".jpg"_s)
                && !(it.value() == before.value(it.key()))) {
                // Only an old page whose way on leads to a new neighbour changes, and only there.
                ++wayOnChanged;
                EXPECT_TRUE(pagesBefore.contains(it.key())) << it.key().toStdString();
                EXPECT_EQ(WithoutNavPlaces(readBytes(dest + u'/' + it.key())),
                          WithoutNavPlaces(pagesBefore.value(it.key())))
                    << it.key().toStdString();
            }
        } else {
            // None of them a second copy of an old entry.
            EXPECT_TRUE(it.key().section(u'/', -1).startsWith(u"Neu"_s)) << it.key().toStdString();
            added += !it.key().contains(u'/') && it.key().endsWith(u".htm"_s);
        }
    }
    EXPECT_EQ(added, 30);
    EXPECT_LE(wayOnChanged, 2) << "more old pages written than their way on asks";
    EXPECT_EQ(pagesListed().size(), 40);

    // Again: nothing is new, nothing is written.
    exportAll();
    EXPECT_EQ(files(), after.keys());
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        if (!it.key().startsWith(u"index"_s)) {
            EXPECT_EQ(untouched(dest + u'/' + it.key()), it.value()) << it.key().toStdString();
        }
}

TEST_F(AddOnly, AnExportThatRecordedNoSourcesIsKnownByDateSubjectAndSender)
{
    options.CopyDstNum = true;
    mails(1, 3);
    exportAll();
    // As an export made before the descriptors named their source left them.
    for (const QString& f : files().filter(QRegularExpression(u"\\.add$"_s)))
        writeBytes(dest + u'/' + f, readBytes(dest + u'/' + f).replace(QByteArrayView("Source=export#"), "X-Alt="));
    const auto before = state();
    mails(4, 5, u"Neu"_s);
    options.AddOnly = true;
    exportAll();
    QStringList added;
    for (const QString& f : files())
        if (!before.contains(f))
            added << f.section(u'/', -1);
    EXPECT_EQ(added.filter(QRegularExpression(u"\\.htm$"_s)), QStringList({u"Neu 4.htm"_s, u"Neu 5.htm"_s}));
}

TEST_F(AddOnly, ANewMailNeverTakesAnOldEntrysNamesEvenWithoutUniqueNames)
{
    options.CopyDstNum = false;
    mails(1, 2);
    exportAll();
    const auto before = state();
    const QByteArray oldPage = readBytes(dest + u"/Mail 1.htm"_s);
    MailSpec again; // a new mail of an old one's subject
    again.subject = u"Mail 1"_s;
    again.text = u"Neuer Text"_s;
    addMail(again);
    options.AddOnly = true;
    exportAll();
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        EXPECT_EQ(untouched(dest + u'/' + it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(readBytes(dest + u"/Mail 1.htm"_s), oldPage);
    EXPECT_TRUE(QFileInfo::exists(dest + u"/Mail 11.htm"_s)) << files().join(u' ').toStdString();
}

TEST_F(AddOnly, WithoutItEveryEntryIsWrittenAgainAsBefore)
{
    options.CopyDstNum = true;
    mails(1, 3);
    exportAll();
    const QStringList first = files();
    exportAll();
    index();
    // Numbered copies beside the old ones, as the export has always made them.
    EXPECT_EQ(pagesListed().size(), 6);
    EXPECT_EQ(files().filter(QRegularExpression(u"^Mail [0-9]+\\.htm$"_s)).size(), 6)
        << files().join(u' ').toStdString();
    EXPECT_EQ(first.filter(QRegularExpression(u"\\.htm$"_s)).size(), 3);
}

TEST_F(AddOnly, AnEncodedSendersNameIsShownDecoded)
{
    MailSpec m;
    m.from = u"juergen@example.invalid"_s;
    const qint64 n = addMail(m);
    auto it = source.GetItem(n);
    ASSERT_TRUE(it.has_value());
    ASSERT_OK(it->SetField(DvFld::FldSRFromDisplay, DvValue::fromText(u"=?utf-8?Q?J=C3=BCrgen_<M=C3=BCller>?="_s)));
    ASSERT_OK(it->Save());
    exportAll();
    index();
    const QString page = QString::fromUtf8(Cp1252::decode(readBytes(dest + u"/index3.html"_s)).toUtf8());
    EXPECT_TRUE(page.contains(u"J&uuml;rgen &lt;M&uuml;ller&gt; &lt;<a href=\"mailto:juergen@example.invalid\">"_s)
                || page.contains(u"Jürgen &lt;Müller&gt; &lt;<a href=\"mailto:juergen@example.invalid\">"_s))
        << page.toStdString();
}

} // namespace

namespace {

// A sub-archive counts as holding mails once any entry page below it has a readable descriptor,
// however many pages without one its folder lists first.
TEST_F(IndexPages, OnlySubArchivesWithAMailBelowThemAreLinked)
{
    const auto sub = [this](const QString& path) {
        const QString at = subArchive(path);
        for (int n = 0; n < 40; ++n)
            writeBytes(at + u"/ohne%1.htm"_s.arg(n), "<html></html>"); // pages without a descriptor
        return at;
    };
    const auto mail = [](const QString& at) {
        EntryDescriptor d;
        d.subject = u"Post"_s;
        d.date = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        d.from = d.sortAddress = u"a@example.invalid"_s;
        d.pageName = u"post.htm"_s;
        d.descriptorName = u"post.add"_s;
        writeBytes(at + u'/' + d.pageName, "<html></html>");
        writeBytes(at + u'/' + d.descriptorName, EntryDescriptorText(d));
    };
    entry(1);
    mail(sub(u"Voll"_s));
    sub(u"Tief"_s);
    mail(sub(u"Tief/Unten"_s));
    sub(u"Leer"_s);
    sub(u"Leer/Auch"_s);

    MailArcIndexSettings s;
    s.designPath = ProgramFolders::installFolder() + u"/Designs"_s;
    s.now = [] { return kNow; };
    MailArcIndexWriter(s, op).UpdateMailArcIndex(folder, true, false, true);
    const QString page = html(u"index.html"_s);
    EXPECT_TRUE(page.contains(u"Voll/index.html"_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"Tief/index.html"_s));
    EXPECT_FALSE(page.contains(u"Leer/index.html"_s));
    EXPECT_EQ(deadLinks(folder), QStringList());
}

// A sub-archive's folder swapped under the index run as it writes its first page there: for a
// link to a folder outside the archive, or exchanged with its sibling. Every later page, way on and
// removal of a page no longer needed goes to the folder that was listed, or nowhere.
TEST_F(IndexPages, EveryPageGoesToTheFolderListedWhateverTakesItsNameMeanwhile)
{
    enum class Swap
    {
        LinkOutside,
        Exchange,
    };
    for (const Swap how : {Swap::LinkOutside, Swap::Exchange}) {
        SCOPED_TRACE(how == Swap::LinkOutside ? "a link to a folder outside" : "exchanged with its sibling");
        QDir(folder).removeRecursively();
        SetUp();
        const QString one = subArchive(u"S1"_s), two = subArchive(u"S2"_s);
        const QString outside = m_dir.path() + u"/Draussen"_s;
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        for (const char* name : {"index.html", "index2.html", "index_2.html", "index4_2.html", "e01.htm", "e01.add"})
            writeBytes(outside + u'/' + QString::fromLatin1(name), "fremd");
        for (int n = 1; n <= 5; ++n) {
            entryIn(one, n);
            entryIn(two, n);
        }
        index(2, true, true); // following pages, which the next run no longer needs
        ASSERT_TRUE(QFileInfo::exists(one + u"/index_2.html"_s));
        const auto outsideBefore = files(outside);

        bool swapped = false;
        const FileIo::Faults faults = swapAtFirstWriteIn(one, swapped, [&] {
            EXPECT_TRUE(how == Swap::LinkOutside ? replaceByLink(one, "../Draussen") : exchangeFolders(one, two));
        });
        {
            const FileIo::FaultScope scope(faults);
            index(0, true, true);
        }
        ASSERT_TRUE(swapped) << "no page was written in S1";
        EXPECT_EQ(files(outside), outsideBefore);
        // Where each folder that was listed stands now: its pages all its own, those no longer needed gone.
        const QString firstNow = how == Swap::LinkOutside ? one + u".weg"_s : two;
        const QString secondNow = how == Swap::LinkOutside ? two : one;
        for (const auto& [at, own] : {std::pair{firstNow, u"S1"_s}, std::pair{secondNow, u"S2"_s}}) {
            SCOPED_TRACE(own.toStdString());
            for (const char* page : {"index.html", "index2.html", "index3.html", "index4.html"})
                EXPECT_TRUE(QString::fromLatin1(readBytes(at + u'/' + QString::fromLatin1(page)))
                                .contains(u"Inhalt von "_s + own))
                    << page;
            EXPECT_FALSE(QFileInfo::exists(at + u"/index_2.html"_s));
        }
    }
}

// The archive's folder swapped for a link to an archive outside as the run writes its first page: the
// search page and its data are made of the folder listed and go only there, which has left the folder
// asked for, so nowhere. The archive the link leads to is not written.
TEST_F(IndexPages, TheSearchGoesOnlyToTheFolderListed)
{
    for (int n = 1; n <= 3; ++n)
        entry(n);
    const QString outside = m_dir.path() + u"/Draussen"_s;
    ASSERT_TRUE(QDir().mkpath(outside));
    writeBytes(outside + u"/index.html"_s, "<html></html>");
    entryIn(outside, 7);
    const auto outsideBefore = files(outside);
    bool swapped = false;
    const FileIo::Faults faults =
        swapAtFirstWriteIn(folder, swapped, [&] { EXPECT_TRUE(replaceByLink(folder, "Draussen")); });
    {
        const FileIo::FaultScope scope(faults);
        index(0, true, true);
    }
    ASSERT_TRUE(swapped);
    EXPECT_EQ(files(outside), outsideBefore);
    EXPECT_FALSE(QFileInfo::exists(folder + u".weg/suchindex.js"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u".weg/suche.html"_s));
}

// The archive's folder swapped for a link as the run writes its first page: the own autorun file the
// link leads to stays, and so does the one of the folder listed, which has left the folder asked for.
TEST_F(IndexPages, TheAutorunFileGoesOnlyFromTheFolderListed)
{
    entry(1);
    const QString outside = m_dir.path() + u"/Draussen"_s;
    ASSERT_TRUE(QDir().mkpath(outside));
    for (const QString& at : {folder, outside}) {
        writeBytes(at + u"/autorun.inf"_s, Cp1252::encode(AutorunInfText(kNow)));
        writeBytes(at + u"/petrel.exe"_s, "launcher");
        writeBytes(at + u"/index.html"_s, "<html></html>");
    }
    const auto outsideBefore = files(outside);
    bool swapped = false;
    const FileIo::Faults faults =
        swapAtFirstWriteIn(folder, swapped, [&] { EXPECT_TRUE(replaceByLink(folder, "Draussen")); });
    {
        const FileIo::FaultScope scope(faults);
        index(0); // no autorun asked: ours goes
    }
    ASSERT_TRUE(swapped);
    EXPECT_EQ(files(outside), outsideBefore);
    // The folder listed no longer lies where the run was asked to work: nothing goes from it either.
    EXPECT_TRUE(QFileInfo::exists(folder + u".weg/autorun.inf"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u".weg/petrel.exe"_s));
}

} // namespace
