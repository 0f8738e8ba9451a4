/*
 * Checks the documents made from a selection: archive trees, a single message and the permissions
 * list. Most tests build pane rows with row(), pass them with a pane number to the function that
 * makes the document, then read the one output file back through page() and compare its content,
 * the files opened and the status left in ctx. treeSections and danglingLinks turn the HTML into
 * lists that can be compared. Several tests plant an earlier document at the output path first, so
 * an untouched file can be told from a rewritten one.
 */
#include "sysdoc_fixture.h"

#include "dvhost/dvconstants.h"
#include "dvhost/fieldtable.h"
#include "reports/docruns.h"
#include "reports/singledocs.h"

#include <QDir>
#include <QRegularExpression>

using PaneItem = MainWindowPort::PaneItem;

namespace {

PaneItem row(const char* key, const QString& tag, bool selected, bool current = false)
{
    // The fourth value is the digit after the first letter of the key: T2I1A gives 2, T3I1 gives
    // 3. A key without a digit there would give 0.
    const QString k = QString::fromLatin1(key);
    return {QString(), k, tag, k.mid(1, 1).toInt(), selected, current};
}

/** The archive paths of the tree sections of a page, one list per section, in order. */
QList<QStringList> treeSections(const QString& page)
{
    QList<QStringList> out;
    // Matches the first cell of a row when it is left aligned, with or without bold, and captures
    // its text up to the next tag.
    static const QRegularExpression cell(QStringLiteral("<TR><TD ALIGN='left'> <FONT [^>]*>(?:<B>)?([^<]*)"));
    // Splitting leaves the page head in front of the first anchor; mid(1) drops it, so two anchors
    // give two parts and a page without any gives an empty list.
    for (QString part : page.split(QStringLiteral("<A name='arctree'>")).mid(1)) {
        // Stops before the legend, so that its cells are not taken for archives.
        part = part.left(part.indexOf(QStringLiteral("Legende")));
        QStringList paths;
        for (const auto& m : cell.globalMatch(part))
            if (m.captured(1) != QStringLiteral("Archiv-Pfad"))
                paths << m.captured(1);
        // Appended even when empty, so the index still corresponds to the section's place on the
        // page.
        out << paths;
    }
    return out;
}

/** Every href of a page that names neither an anchor of it nor a file beside it. */
QStringList danglingLinks(const QString& file)
{
    const QString page = QString::fromLatin1(readFile(file));
    static const QRegularExpression href(QStringLiteral("href=['\"]([^'\"]*)['\"]"));
    QStringList out;
    for (const auto& m : href.globalMatch(page)) {
        const QString target = m.captured(1);
        // A target such as #docstrt is looked up as the anchor docstrt in the same page; others
        // are taken as file names relative to the folder of the page.
        const bool ok = target.startsWith(u'#')
                            ? page.contains(QStringLiteral("<A name='") + target.mid(1) + QStringLiteral("'>"))
                            : QFileInfo::exists(QFileInfo(file).dir().filePath(target));
        if (!ok)
            out << target;
    }
    return out;
}

} // namespace

class SelectionDocsTest : public WorkFolderFixture
{
protected:
    QString page() const { return QString::fromLatin1(readFile(docFile())); }
    /** A saved e-mail in the archive with the subject; its pane tag "R" and the record number. */
    QString mail(const QString& folder, const QString& subject)
    {
        auto archive = tree.admin.GetArchive(folder);
        EXPECT_TRUE(archive.has_value());
        // ASSERT macros return without a value and cannot be used in a function returning a
        // string, hence the explicit exit before archive is dereferenced.
        if (!archive)
            return {};
        auto item = archive->NewItem(DvKind::EMail);
        EXPECT_TRUE(item.has_value());
        EXPECT_TRUE(item->SetField(DvFld::FldSubject, DvValue::fromText(subject)).has_value());
        EXPECT_TRUE(item->Save().has_value());
        return QStringLiteral("R") + QString::number(item->RecordNumber());
    }
    QString common() const { return QFileInfo(tree.vertrieb).path(); }
};

TEST_F(SelectionDocsTest, ArchiveTreeOneSectionPerMarkedArchiveInListOrder)
{
    ReportOptions& o = ctx.options.reports;
    struct Case
    {
        const char* name;
        qint32 depth;
        QList<PaneItem> rows;
        QList<qsizetype> sectionSizes; // rows of each section
    };
    const Case cases[] = {
        {"two archives and a message",
         -1,
         {row("T1I0", rootId(), true), row("T2I1A", tree.vertrieb2024, true), row("T2I2A", common(), false),
          row("T2I3A", tree.vertrieb, true), row("T3I1", QStringLiteral("R1"), true), row("T2I4A", tree.adminIn, true)},
         {3, 5}},
        {"depth 0: each archive alone",
         0,
         {row("T2I1A", tree.vertrieb, true), row("T2I2A", tree.vertrieb2024, true)},
         {1, 1}},
        {"nothing marked: the frame only", -1, {row("T2I1A", tree.vertrieb, false)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Depth 0 yields one row per section, the marked archive itself; with -1 the archives
        // below it are listed as well.
        o.TreeDepth = c.depth;
        // Forgets the opens of the earlier case, since each case expects exactly one.
        ui.clear();
        ASSERT_TRUE(MakeArchiveTreeDoc(ctx, 1, c.rows));
        const QString p = page();
        const QList<QStringList> sections = treeSections(p);
        // Fatal on purpose: sectionSizes is indexed by the same i below and must be as long.
        ASSERT_EQ(sections.size(), c.sectionSizes.size()) << p.toStdString();
        for (qsizetype i = 0; i < sections.size(); ++i)
            EXPECT_EQ(sections[i].size(), c.sectionSizes[i]) << sections[i].join(u'|').toStdString();
        EXPECT_TRUE(p.contains(QStringLiteral("System Dokumentation ")));
        EXPECT_TRUE(p.contains(QStringLiteral("</BODY></HTML>")));
        EXPECT_EQ(opened(), QStringList{docFile()});
        EXPECT_FALSE(ctx.op.Busy);
        EXPECT_FALSE(ctx.op.WaitShown);
        EXPECT_FALSE(ctx.op.ProgressShown);
        EXPECT_EQ(mainWindow.panels[1].text, QStringLiteral("Bereit"));
    }
    // The sections keep the list order, whatever the sort of the tree within each.
    o.TreeDepth = -1;
    ASSERT_TRUE(MakeArchiveTreeDoc(ctx, 0, {row("T2I1A", tree.vertrieb2024, true), row("T2I2A", tree.adminIn, true)}));
    const QList<QStringList> sections = treeSections(page());
    ASSERT_EQ(sections.size(), 2);
    // value(0) gives an empty string for an empty section, so the check fails instead of reading
    // out of range.
    EXPECT_TRUE(sections[0].value(0).endsWith(QStringLiteral("/2024")));
    EXPECT_FALSE(sections[1].value(0).contains(QStringLiteral("Vertrieb")));
    EXPECT_TRUE(ctx.doc.DocRunning);
}

TEST_F(SelectionDocsTest, ArchiveTreeNavigationStaysInsideTheDocument)
{
    // After a full documentation its sections exist only in its own files; the tree document
    // links back to its own head and to nothing of them.
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        ctx.settings.MultiPartFiles = split;
        doc = std::make_unique<SystemDoc>(ctx);
        // A file name per pass, as an existing main file would bring up the overwrite question.
        const QString main = tmp.path() + (split ? QStringLiteral("/geteilt.htm") : QStringLiteral("/ganz.htm"));
        ASSERT_TRUE(doc->WriteSystemDocumentation(main, rootId(), true, false));
        // Taken after the full run: writing the tree document must leave both values as they were,
        // although it goes through the same ctx.
        const QString anchorBefore = ctx.doc.SectionAnchor;
        const auto navBefore = ctx.doc.NavState;
        ASSERT_TRUE(MakeArchiveTreeDoc(ctx, 0, {row("T2I1A", tree.vertrieb, true), row("T2I2A", tree.adminIn, true)}));
        EXPECT_TRUE(danglingLinks(docFile()).isEmpty()) << danglingLinks(docFile()).join(u' ').toStdString();
        // Two archives are marked, so there are two sections with one link each back to the head.
        EXPECT_EQ(page().count(QStringLiteral("<A href='#docstrt'>&laquo;</A>")), 2);
        EXPECT_EQ(ctx.doc.SectionAnchor, anchorBefore);
        EXPECT_EQ(ctx.doc.NavState, navBefore);
    }
}

TEST_F(SelectionDocsTest, ArchiveTreeWritesNothingForTheFilePaneOrWithoutAWorkFolder)
{
    writeFile(docFile(), "earlier document");
    EXPECT_FALSE(MakeArchiveTreeDoc(ctx, 2, {row("T2I1A", tree.vertrieb, true)}));
    EXPECT_EQ(readFile(docFile()), QByteArray("earlier document"));
    // plain is a file, so the folder plain/sub/ below it cannot be created.
    writeFile(tmp.path() + QStringLiteral("/plain"), "x");
    ctx.session.TempFolder = tmp.path() + QStringLiteral("/plain/sub/");
    EXPECT_FALSE(MakeArchiveTreeDoc(ctx, 0, {row("T2I1A", tree.vertrieb, true)}));
    ctx.session.TempFolder.clear();
    EXPECT_FALSE(MakeArchiveTreeDoc(ctx, 0, {row("T2I1A", tree.vertrieb, true)}));
    // With an empty folder the bare file name would land in the current directory; nothing may
    // appear there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("doc$temp.html")));
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_FALSE(ctx.op.WaitShown);
}

TEST_F(SelectionDocsTest, MessageDocumentOfTheSelectedEntry)
{
    const QString first = mail(tree.adminIn, QStringLiteral("Erste Nachricht"));
    const QString second = mail(tree.adminIn, QStringLiteral("Zweite Nachricht"));
    auto in = tree.admin.GetArchive(tree.adminIn);
    ASSERT_OK(in);
    // The tag holds just a record number, so the archive it belongs to comes from the session:
    // RightArchive for pane 1, LeftArchive for pane 0 in the next test.
    ctx.session.RightArchive = *in;
    struct Case
    {
        const char* name;
        QList<PaneItem> rows;
        // The start of the expected subject; null also stands for a return value of false and an
        // untouched file.
        const char* documented; // nothing when no document is written
    };
    const Case cases[] = {
        {"the current of two selected", {row("T3I1", first, true), row("T3I2", second, true, true)}, "Zweite"},
        {"the first selected when the current is not",
         {row("T3I1", first, true), row("T3I2", second, false, true)},
         "Erste"},
        {"an archive row is no entry", {row("T2I1A", tree.vertrieb, true, true)}, nullptr},
        {"nothing selected", {row("T3I1", first, false, true)}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(docFile(), "earlier document");
        ui.clear();
        EXPECT_EQ(MakeMessageDoc(ctx, 1, c.rows), c.documented != nullptr);
        if (c.documented) {
            EXPECT_TRUE(page().contains(QStringLiteral("<U>") + QString::fromLatin1(c.documented)));
            EXPECT_EQ(opened(), QStringList{docFile()});
        } else {
            EXPECT_EQ(readFile(docFile()), QByteArray("earlier document"));
            EXPECT_TRUE(opened().isEmpty());
        }
        EXPECT_EQ(mainWindow.panels[1].text, QStringLiteral("Bereit"));
    }
    EXPECT_TRUE(ui.calls(ScriptedUi::Kind::MsgBox).isEmpty());
}

TEST_F(SelectionDocsTest, MessageDocumentExtendedAsChosenAndNeverFromTheFilePane)
{
    const QString tag = mail(tree.adminIn, QStringLiteral("Mit Details"));
    auto in = tree.admin.GetArchive(tree.adminIn);
    ASSERT_OK(in);
    ctx.session.LeftArchive = *in;
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended);
        ctx.options.reports.CxMsgDocExtProps = extended;
        ASSERT_TRUE(MakeMessageDoc(ctx, 0, {row("T3I1", tag, true, true)}));
        EXPECT_EQ(page().contains(QStringLiteral("Internals")), extended);
        EXPECT_TRUE(page().contains(QStringLiteral("Eigenschaften")));
    }
    // ui is not cleared inside the loop, so both documents are counted.
    EXPECT_EQ(opened().size(), 2);

    ui.clear();
    // Emptied so that a status text set by the refused call would show.
    mainWindow.panels.clear();
    writeFile(docFile(), "earlier document");
    EXPECT_FALSE(MakeMessageDoc(ctx, 2, {row("T3I1", tag, true, true)}));
    EXPECT_EQ(readFile(docFile()), QByteArray("earlier document"));
    EXPECT_TRUE(mainWindow.panels.isEmpty()); // not even a status text
    // No work folder: nothing anywhere.
    ctx.session.TempFolder.clear();
    EXPECT_FALSE(MakeMessageDoc(ctx, 0, {row("T3I1", tag, true, true)}));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("doc$temp.html")));
    EXPECT_TRUE(opened().isEmpty());
}

namespace {

// Cancels the permissions document as soon as its walk shows the first archive.
class CancellingWindows : public RecordingOpWindows
{
public:
    explicit CancellingWindows(OpState& op)
        : RecordingOpWindows(op)
        , m_op(op)
    {}
    // Unlike the run tests' class of the same name, no caption is checked: the first archive line
    // cancels. The unnamed namespace keeps the two classes apart when both are linked into one
    // program.
    struct Progress : RecordingProgress
    {
        OpState* op = nullptr;
        void setLine(bool archive, const QString& text) override
        {
            RecordingProgress::setLine(archive, text);
            if (archive)
                op->CancelRequested = true;
        }
    };
    ProgressView* progressWindow(bool create) override
    {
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

TEST_F(SelectionDocsTest, CancelledPermissionsDocumentIsClosedButNotOpened)
{
    CancellingWindows windows(ctx.op);
    ctx.opWindows = &windows;
    writeFile(docFile(), "earlier document");
    // False although a file was written: the cancelled document gets its footer and replaces the
    // earlier one, but is not opened.
    EXPECT_FALSE(MakeACLListDoc(ctx));
    const QString p = page();
    EXPECT_TRUE(p.endsWith(QStringLiteral("</BODY></HTML>\r\n\r\n"))) << p.right(200).toStdString();
    EXPECT_FALSE(p.contains(QStringLiteral("earlier document")));
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_FALSE(ctx.op.Busy);
    EXPECT_EQ(mainWindow.panels[1].text, QStringLiteral("Bereit"));
}
