/*
 * Runs the complete documentation and checks which sections end up in which file, in what order
 * and with what state left behind. The tests set options, rights or the split mode on ctx, call
 * run(), then read the written files back and compare the anchors found by sectionsIn with
 * kAnchors. CancellingWindows stands in for the usual windows to stop a run midway. In split mode
 * the doc object is built anew after the setting changes, before run() is called.
 */
#include "sysdoc_fixture.h"

#include "common/errorlog.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// In the order a full run writes them, which the tests rely on: in split mode the entry at index k
// is expected in the file numbered k, so usrlist at 1 belongs to report_001.html. Index 0 stays in
// the main file.
const QStringList kAnchors = {QStringLiteral("siteprop"), QStringLiteral("usrlist"),  QStringLiteral("arctree"),
                              QStringLiteral("arcacl"),   QStringLiteral("arcprop"),  QStringLiteral("denydom"),
                              QStringLiteral("permdom"),  QStringLiteral("authdom"),  QStringLiteral("etrndom"),
                              QStringLiteral("grabpop3"), QStringLiteral("resources")};

// The section anchors a page defines, in page order.
QStringList sectionsIn(const QString& page)
{
    QStringList found;
    static const QRegularExpression anchor(QStringLiteral("<A name='([a-z0-9]+)'>"));
    for (auto it = anchor.globalMatch(page); it.hasNext();) {
        const QString name = it.next().captured(1);
        // Other anchors are skipped, repeated ones kept, so a section written twice shows up as a
        // difference.
        if (kAnchors.contains(name))
            found << name;
    }
    return found;
}

// Cancels the run as soon as the archive tree walk shows its first archive.
class CancellingWindows : public RecordingOpWindows
{
public:
    explicit CancellingWindows(OpState& op)
        : RecordingOpWindows(op)
        , m_op(op)
    {}
    struct Progress : RecordingProgress
    {
        // Has to be set before the first setLine call; progressWindow does so right after creating
        // the object.
        OpState* op = nullptr;
        void setLine(bool archive, const QString& text) override
        {
            RecordingProgress::setLine(archive, text);
            // Recorded first, then cancelled. The caption limits this to the tree walk, so an
            // archive line shown under another caption does not stop the run.
            if (archive && caption == QStringLiteral("Archiv-Struktur"))
                op->CancelRequested = true;
        }
    };
    ProgressView* progressWindow(bool create) override
    {
        // Creates the window once and hands out the same one later; with nothing there and create
        // false the result is null.
        if (!progress && create) {
            auto p = std::make_unique<Progress>();
            p->op = &m_op;
            progress = std::move(p);
        }
        return progress.get();
    }

private:
    OpState& m_op;
};

} // namespace

class RunTest : public SysDocFixture
{
protected:
    void SetUp() override
    {
        SysDocFixture::SetUp();
        ctx.options.reports.DocUserDetails = false; // the dialog clears it before every run
        ctx.session.ServerBackendType = 0;          // so that the permissions section is written too
    }
    QString mainFile() const { return tmp.filePath(QStringLiteral("report.html")); }
    bool run() { return doc->WriteSystemDocumentation(mainFile(), rootId(), true, false); }
};

TEST_F(RunTest, SingleFileHoldsEverySectionInOrderAndOneFooter)
{
    ASSERT_TRUE(run());
    const QString page = QString::fromLatin1(readFile(mainFile()));
    EXPECT_EQ(sectionsIn(page), kAnchors);
    EXPECT_EQ(page.count(QStringLiteral("</BODY></HTML>")), 1);
    EXPECT_TRUE(ctx.doc.DocRunning);
    EXPECT_EQ(ctx.doc.SectionAnchor, QStringLiteral("#resources"));
    EXPECT_FALSE(opWindows.progress) << "the progress window is closed at the end";
    EXPECT_EQ(mainWindow.panels[1].text, QStringLiteral("Bereit"));
}

TEST_F(RunTest, RightsDecideWhichSectionsAreWritten)
{
    // With 0x2000 set, adding 0x200 takes arcprop away; none of the three values brings the other
    // sections such as siteprop or denydom.
    struct Case
    {
        qint32 rights;
        QStringList sections;
    } cases[] = {
        {0x0, {QStringLiteral("arcprop"), QStringLiteral("grabpop3"), QStringLiteral("resources")}},
        {0x2200, {QStringLiteral("grabpop3"), QStringLiteral("resources")}}, // may edit neither properties nor rules
        {0x2000, {QStringLiteral("arcprop"), QStringLiteral("grabpop3"), QStringLiteral("resources")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        ctx.session.UserRights = c.rights;
        // An existing file would bring up the overwrite question, which has no prepared answer
        // here.
        QFile::remove(mainFile());
        ASSERT_TRUE(run());
        const QString page = QString::fromLatin1(readFile(mainFile()));
        EXPECT_EQ(sectionsIn(page), c.sections);
        // The contents still list every section switched on.
        EXPECT_TRUE(page.contains(QStringLiteral("<A href='#siteprop'>")));
        EXPECT_TRUE(page.contains(QStringLiteral("<A href='#denydom'>")));
    }
}

TEST_F(RunTest, DeclinedOverwriteKeepsTheFile)
{
    writeFile(mainFile(), "alt");
    ui.answerMsgBox(VbMsg::No, QStringLiteral("existiert bereits"));
    EXPECT_FALSE(run());
    EXPECT_EQ(readFile(mainFile()), QByteArray("alt"));
    EXPECT_EQ(mainWindow.panels[1].text, QStringLiteral("Bereit"));
    // The question comes before any wait window is shown, so a refusal leaves the count at 0.
    EXPECT_EQ(opWindows.waitShows, 0);
}

TEST_F(RunTest, CancelInTheTreeSkipsTheRest)
{
    CancellingWindows windows(ctx.op);
    ctx.opWindows = &windows;
    EXPECT_FALSE(run());
    const QString page = QString::fromLatin1(readFile(mainFile()));
    // arctree is included because its anchor is already on the page when the first archive line
    // triggers the cancel.
    EXPECT_EQ(sectionsIn(page),
              (QStringList{QStringLiteral("siteprop"), QStringLiteral("usrlist"), QStringLiteral("arctree")}));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</BODY></HTML>\r\n\r\n")));
    int cancels = 0;
    for (const auto& e : errorLog.entries)
        cancels += e.subject == QStringLiteral("Abbruch durch Benutzer");
    EXPECT_EQ(cancels, 1);
}

TEST_F(RunTest, SplitModeWritesOneFilePerSectionLinkedInOrder)
{
    ctx.settings.MultiPartFiles = true;
    doc = std::make_unique<SystemDoc>(ctx);
    ASSERT_TRUE(run());
    const QString main = QString::fromLatin1(readFile(mainFile()));
    EXPECT_EQ(sectionsIn(main), QStringList{QStringLiteral("siteprop")});
    EXPECT_TRUE(main.contains(QStringLiteral("<A href=\"report_001.html\" >[Benutzerliste]")));
    // Part k holds kAnchors[k]. The number is padded to three digits: 1 gives report_001.html, 10
    // gives report_010.html.
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        const QString name = QStringLiteral("report_%1.html").arg(k, 3, 10, QLatin1Char('0'));
        const QString page = QString::fromLatin1(readFile(tmp.filePath(name)));
        EXPECT_EQ(sectionsIn(page), QStringList{kAnchors[k]});
        EXPECT_TRUE(page.contains(QStringLiteral("<A href='report.html'>&laquo;&laquo;</A>")));
        const QString next = QStringLiteral("report_%1.html").arg(k + 1, 3, 10, QLatin1Char('0'));
        // Both sides are bools: parts 1 to 9 must link to the next file, while part 10 must not
        // point to report_011.html.
        EXPECT_EQ(page.contains(QStringLiteral("<A href=\"") + next + QStringLiteral("\" >[")), k < 10);
    }
}

TEST_F(RunTest, SplitModeWithoutSiteInformationStillEndsTheMainFile)
{
    ctx.settings.MultiPartFiles = true;
    ctx.options.reports.DocInpSiteProp = false;
    doc = std::make_unique<SystemDoc>(ctx);
    ASSERT_TRUE(run());
    const QString main = QString::fromLatin1(readFile(mainFile()));
    EXPECT_TRUE(sectionsIn(main).isEmpty());
    EXPECT_TRUE(main.contains(QStringLiteral("<A href=\"report_001.html\" >[Benutzerliste]")));
    EXPECT_EQ(main.count(QStringLiteral("</BODY></HTML>")), 1);
}

TEST_F(RunTest, UserDetailsAreWrittenInEitherModeWithTheirNotesLineByLine)
{
    ctx.options.reports.DocUserDetails = true;
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        ctx.settings.MultiPartFiles = split;
        doc = std::make_unique<SystemDoc>(ctx);
        // Files of the single-file pass must go, or the overwrite question would come up and the
        // search below would add their text to that of this pass.
        for (const QString& name : QDir(tmp.path()).entryList({QStringLiteral("report*.html")}, QDir::Files))
            QFile::remove(tmp.filePath(name));
        ASSERT_TRUE(run());
        QString all;
        for (const QString& name : QDir(tmp.path()).entryList({QStringLiteral("report*.html")}, QDir::Files)) {
            const QByteArray bytes = readFile(tmp.filePath(name));
            QByteArray rest = bytes;
            // Once the pairs are gone, any CR or LF left stood alone: a page of a, CR LF, b, LF, c
            // shrinks to ab, LF, c and fails.
            rest.replace("\r\n", "");
            EXPECT_FALSE(rest.contains('\n') || rest.contains('\r')) << name.toStdString() << ": a bare line break";
            all += QString::fromLatin1(bytes);
        }
        EXPECT_EQ(all.count(QStringLiteral("Benutzer Informationen")), 1);
        // The demo's administrator has a note of two lines.
        EXPECT_EQ(cellAfter(all, QStringLiteral("Notizen : ")), QStringLiteral("Administratorin<BR>\r\nZentrale"));
        if (split) {
            const QString main = QString::fromLatin1(readFile(mainFile()));
            EXPECT_TRUE(main.contains(QStringLiteral("Benutzer Informationen"))) << "in the file every run writes";
            EXPECT_LT(main.indexOf(QStringLiteral("Benutzer Informationen")), main.indexOf(QStringLiteral("</BODY>")));
        }
    }
}
