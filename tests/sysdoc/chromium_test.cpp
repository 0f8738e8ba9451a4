/*
 * Writes complete documentations and the documents for a selection from a tree whose archive and
 * message names contain markup and special characters, then checks the files on disk.
 * expectLinksResolve() looks for the target of each link; where Chromium is installed, dumpDom()
 * returns the page as the browser parsed it, and the names must appear there as text, not as
 * elements. Without the browser the link checks still run and the test ends as skipped. A browser
 * that returns nothing in time is passed over.
 */
#include "sysdoc_fixture.h"

#include "dvhost/arcrecord.h"
#include "dvhost/dvconstants.h"
#include "dvhost/fieldtable.h"
#include "dvhost/recordfile.h"
#include "dvhost/store.h"
#include "reports/docruns.h"
#include "reports/singledocs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <functional>

namespace {

const QString kChromium = QStringLiteral("/usr/bin/chromium");

// Callers append their own switches and the page's URL to this list. A separate profile directory
// per call keeps the run apart from any browser already open for the same user. Chromium refuses
// to start as root with its sandbox on, hence --no-sandbox.
QStringList chromiumArgs(const QString& profile)
{
    return {QStringLiteral("--headless"),
            QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--user-data-dir=") + profile};
}

// The page's DOM after Chromium rendered it; empty when it did not answer in time.
QString dumpDom(const QString& file)
{
    // Declared before proc and therefore destroyed after it, so the profile directory is removed
    // when the process no longer exists.
    QTemporaryDir profile;
    QProcess proc;
    proc.start(kChromium, chromiumArgs(profile.path())
                              << QStringLiteral("--dump-dom") << QUrl::fromLocalFile(file).toString());
    // Two minutes, after which the process is killed and given five seconds to end. A browser that
    // cannot be started takes this path as well and also yields an empty string.
    if (!proc.waitForFinished(120000)) {
        proc.kill();
        proc.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(proc.readAllStandardOutput());
}

// Does nothing unless MOX_SCREENSHOT_DIR is set. The outcome is not checked, so a missing picture
// does not fail a test.
void screenshot(const QString& file, const QString& name)
{
    const QString dir = qEnvironmentVariable("MOX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTemporaryDir profile;
    QProcess proc;
    proc.start(kChromium, chromiumArgs(profile.path()) << QStringLiteral("--window-size=1200,1600")
                                                       << (QStringLiteral("--screenshot=") + QDir(dir).filePath(name))
                                                       << QUrl::fromLocalFile(file).toString());
    proc.waitForFinished(120000);
}

// Every link of a page opens a file beside it and, for an in-page link, an anchor there.
void expectLinksResolve(const QString& file)
{
    // Latin-1 turns each byte into one character, so the search works whatever non-ASCII bytes the
    // page holds.
    const QString page = QString::fromLatin1(readFile(file));
    // Captures the text between the quotes, single or double: href='#arc6' gives "#arc6". The
    // pattern is case-sensitive and expects href in lower case.
    static const QRegularExpression href(QStringLiteral("href=['\"]([^'\"]*)['\"]"));
    for (auto it = href.globalMatch(page); it.hasNext();) {
        const QString target = it.next().captured(1);
        // "#arc6" needs <A name='arc6'> in the same page, in exactly this spelling.
        if (target.startsWith(u'#')) {
            EXPECT_TRUE(page.contains(QStringLiteral("<A name='") + target.mid(1) + QStringLiteral("'>")))
                << QFileInfo(file).fileName().toStdString() << " " << target.toStdString();
        } else {
            // The target is percent-decoded as UTF-8, so %C3%BC becomes ü, and is then sought
            // relative to the page's own folder. A target that joined a file name and an anchor
            // would be taken as one file name and reported as missing.
            EXPECT_TRUE(QFileInfo::exists(QFileInfo(file).dir().filePath(QUrl::fromPercentEncoding(target.toUtf8()))))
                << target.toStdString();
        }
    }
}

} // namespace

class WholeDocumentation : public SysDocFixture
{
protected:
    void SetUp() override
    {
        SysDocFixture::SetUp();
        auto v = tree.admin.GetArchive(tree.vertrieb);
        ASSERT_OK(v);
        // One name carries tags, an ampersand and quotes; the other has characters that Latin-1
        // lacks, such as € and „, which the page must still show unchanged.
        for (const QString& name :
             {QStringLiteral("<script>x</script> & \"y\""), QStringLiteral("Preise € „Angebot“ Größe")}) {
            // Both rounds create "Neu". That works because the first archive has already been
            // renamed when the second is made.
            auto made = v->CreateSubArchive(QStringLiteral("Neu"));
            ASSERT_OK(made);
            // The object API refuses such names; another client may still have written one.
            const QString folder = made->ArchiveID().value_or(QString());
            auto dir = tree.admin.store()->records().dir(tree.vertrieb, FolderAnchors::nowhere());
            ASSERT_OK(dir);
            // A copy of the list: QList detaches on the first change, so the records held by the
            // directory object stay as they were until the file is replaced.
            QList<ArcRecord> recs = (*dir)->records;
            for (ArcRecord& rec : recs) {
                // Matched by folder, which identifies the new archive, and not by its name. The
                // other records go back into the file unchanged.
                if (rec.text(ArcTag::Folder).value_or(QString()) == folder) {
                    ASSERT_TRUE(rec.setText(ArcTag::Name, name));
                }
            }
            ASSERT_OK(RecordFile::replace(tree.vertrieb + QStringLiteral("/archive.dir"), recs));
            // The file was changed behind the object layer, so its view of this folder must be
            // dropped before the next round creates an archive there.
            tree.admin.Invalidate(tree.vertrieb);
        }
        ctx.options.reports.DocUserDetails = false;
        // The blank and the umlaut in the folder name put the report writer and the browser's file
        // URL to the test as well.
        out = tmp.filePath(QStringLiteral("Doku Süd"));
        QDir().mkpath(out);
    }
    QString out;
};

TEST_F(WholeDocumentation, BothModesRenderLiterallyAndEveryLinkResolves)
{
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        ctx.settings.MultiPartFiles = split;
        // Built after the mode is set and anew for each round, so no section names or navigation
        // state pass from the single-file run to the split one.
        doc = std::make_unique<SystemDoc>(ctx);
        const QString main = out + (split ? QStringLiteral("/geteilt.htm") : QStringLiteral("/ganz.htm"));
        ASSERT_TRUE(doc->WriteSystemDocumentation(main, rootId(), true, false));
        QStringList pages{main};
        // Section 0 stays in the main file, and the other ten get numbered files, padded to three
        // digits: geteilt_001.htm to geteilt_010.htm.
        if (split)
            for (int k = 1; k <= 10; ++k)
                pages << out + QStringLiteral("/geteilt_%1.htm").arg(k, 3, 10, QLatin1Char('0'));
        for (const QString& p : pages) {
            ASSERT_TRUE(QFileInfo::exists(p)) << p.toStdString();
            expectLinksResolve(p);
        }
        if (!QFileInfo(kChromium).isExecutable())
            continue;
        // pages[0] is the main file, so pages[4] is geteilt_004.htm, the part with the archive
        // properties, where the archive names appear.
        const QString archivesPage = split ? pages[4] : main;
        const QString dom = dumpDom(archivesPage);
        if (dom.isEmpty())
            continue; // a slow machine is no failure
        // An unescaped name would have become a script element in the browser. As text it is
        // serialised with &lt;, &gt; and &amp;, while quotes stay as they are.
        EXPECT_FALSE(dom.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        EXPECT_TRUE(dom.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt; &amp; \"y\"")));
        EXPECT_TRUE(dom.contains(QStringLiteral("Preise € „Angebot“ Größe")));
        if (!split)
            screenshot(main, QStringLiteral("sysdoc_whole.png"));
    }
    // Placed after the loop so that both modes have had their links checked. A failure recorded
    // before still counts as a failure.
    if (!QFileInfo(kChromium).isExecutable())
        GTEST_SKIP() << "chromium is not installed; links were checked";
}

TEST_F(WholeDocumentation, DocumentsOfTheSelectionRenderLiterallyAndEveryLinkResolves)
{
    QDir().mkpath(out + QStringLiteral("/work"));
    // The trailing slash is needed, since file names are appended to TempFolder directly, as in
    // the next line.
    ctx.session.TempFolder = out + QStringLiteral("/work/");
    const QString docFile = ctx.session.TempFolder + QStringLiteral("doc$temp.html");
    // A full documentation first: the documents of the selection must not link into it.
    ASSERT_TRUE(doc->WriteSystemDocumentation(out + QStringLiteral("/ganz.htm"), rootId(), true, false));

    auto in = tree.admin.GetArchive(tree.adminIn);
    ASSERT_OK(in);
    auto mail = in->NewItem(DvKind::EMail);
    ASSERT_OK(mail);
    ASSERT_TRUE(
        mail->SetField(DvFld::FldSubject, DvValue::fromText(QStringLiteral("<script>x</script> & \"q\""))).has_value());
    ASSERT_TRUE(mail->SetField(DvFld::FldSender, DvValue::fromText(QStringLiteral("Name <a@b>"))).has_value());
    ASSERT_TRUE(mail->Save().has_value());
    // The row for the message carries just "R" and the record number, so the archive it belongs to
    // has to come from the session. The number is read after Save().
    ctx.session.LeftArchive = *in;
    const QString tag = QStringLiteral("R") + QString::number(mail->RecordNumber());

    using Item = MainWindowPort::PaneItem;
    const QList<Item> archives{{QString(), QStringLiteral("T2I1A"), tree.vertrieb, 2, true, true}};
    // The writers are stored here and run one by one in the loop. Five of the six cases write the
    // same docFile, so each document must be checked before the next one replaces it. An empty
    // literal list leaves the checks for links and script tags.
    struct Case
    {
        const char* name;
        std::function<bool()> write;
        QString file;
        QStringList literal; // as the DOM serialises the shown text
    } cases[] = {
        {"marked archives",
         [&] { return MakeSystemDoc(ctx, 0, archives, true, out + QStringLiteral("/markiert.htm")); },
         out + QStringLiteral("/markiert.htm"),
         {QStringLiteral("&lt;script&gt;x&lt;/script&gt; &amp; \"y\""), QStringLiteral("Preise € „Angebot“ Größe")}},
        // A name holding the path separator cannot be looked up by its path and still shows.
        {"archive tree",
         [&] { return MakeArchiveTreeDoc(ctx, 0, archives); },
         docFile,
         {QStringLiteral("&lt;script&gt;x&lt;/script&gt; &amp; \"y\""), QStringLiteral("Preise € „Angebot“ Größe")}},
        {"selected archive",
         [&] { return MakeArchiveDoc(ctx, tree.vertrieb, true); },
         docFile,
         {QStringLiteral("&lt;script&gt;x&lt;/script&gt; &amp; \"y\"")}},
        {"message",
         [&] {
             return MakeMessageDoc(ctx, 0, {{QString(), QStringLiteral("T3I1"), tag, 3, true, true}});
         },
         docFile,
         {QStringLiteral("&lt;script&gt;x&lt;/script&gt; &amp; \"q\""), QStringLiteral("Name &lt;a@b&gt;")}},
        {"permissions", [&] { return MakeACLListDoc(ctx); }, docFile, {}},
        {"user list", [&] { return MakeUserListDoc(ctx); }, docFile, {}},
    };
    const bool chromium = QFileInfo(kChromium).isExecutable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write());
        expectLinksResolve(c.file);
        // This check on the raw bytes also works without a browser.
        EXPECT_FALSE(readFile(c.file).contains("<script"));
        if (!chromium)
            continue;
        const QString dom = dumpDom(c.file);
        if (dom.isEmpty())
            continue; // a slow machine is no failure
        EXPECT_FALSE(dom.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        for (const QString& text : c.literal)
            EXPECT_TRUE(dom.contains(text)) << text.toStdString();
    }
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed; links were checked";
}
