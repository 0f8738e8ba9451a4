#include "reports/docruns.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/filehelpers.h"
#include "common/precount.h"
#include "common/progress.h"
#include "reports/messagedoc.h"
#include "reports/singledocs.h"
#include "reports/systemdoc.h"

using namespace Qt::StringLiterals;

namespace {

/**
 * The navigation of a document that is no full documentation: its bars lead back to its own head
 * and to no section of an earlier documentation, whose files and anchors this document lacks.
 * The state of that documentation is back when the document is done.
 */
class OwnNavigation
{
public:
    explicit OwnNavigation(DocumentationState& state)
        : m_state(state)
        , m_anchor(state.SectionAnchor)
        , m_nav(state.NavState)
    {
        m_state.SectionAnchor = u"#docstrt"_s;
        m_state.NavState.fill(QString());
    }
    ~OwnNavigation()
    {
        m_state.SectionAnchor = m_anchor;
        m_state.NavState = m_nav;
    }
    OwnNavigation(const OwnNavigation&) = delete;
    OwnNavigation& operator=(const OwnNavigation&) = delete;

private:
    DocumentationState& m_state;
    QString m_anchor;
    std::array<QString, 12> m_nav;
};

/** The selected archive rows before the pane's first message, in list order. */
QList<MainWindowPort::PaneItem> markedArchives(const QList<MainWindowPort::PaneItem>& rows)
{
    QList<MainWindowPort::PaneItem> out;
    for (const MainWindowPort::PaneItem& row : rows) {
        const QChar type = row.key.size() > 1 ? row.key.at(1) : QChar();
        if (type == u'3')
            break; // archives come before the messages
        if (type == u'2' && row.selected)
            out << row;
    }
    return out;
}

/** Runs a worker on the rows of the main window's active pane; false without a window. */
template <typename Worker>
bool onActivePane(AppContext& ctx, Worker worker)
{
    MainWindowPort* window = ctx.mainWindow;
    if (!window)
        return false;
    const int view = window->activeView();
    return worker(view, window->paneItems(view));
}

} // namespace

bool MakeSystemDoc(AppContext& ctx, int activeView, const QList<MainWindowPort::PaneItem>& rows, bool withSubArchives,
                   const QString& reportFile)
{
    if (activeView != 0 && activeView != 1)
        return false;
    SetStatusText(u"Bitte Warten"_s);
    SystemDoc doc(ctx);
    HtmlReport& report = doc.report();
    report.SetReportStyleDefaults();
    doc.state().DocRunning = false;
    // The marked archives always go into the one file named, whatever the split option says.
    report.env.MultiPartFiles = false;
    if (!report.OpenHtmlReport(reportFile, false, HtmlReport::Documentation, true)) {
        SetStatusText(u"Bereit"_s);
        return false;
    }
    // A cancel left over from an earlier run must not end this one before it starts.
    ResetCancelRequest();
    bool result = true;
    for (const MainWindowPort::PaneItem& row : markedArchives(rows)) {
        const bool link = row.key.endsWith(u'S');
        const bool written = doc.WriteArchivesSection(row.tag, withSubArchives, link);
        // A link writes nothing; it must not drop the archives after it nor keep the file closed.
        if (link && !IsCancelRequested())
            continue;
        result = written;
        if (!result)
            break;
    }
    SetStatusText(u"Bereit"_s);
    report.CloseHtmlReport(false);
    return result;
}

bool MakeSystemDoc(AppContext& ctx, bool withSubArchives, const QString& reportFile)
{
    return onActivePane(ctx, [&](int view, const QList<MainWindowPort::PaneItem>& rows) {
        return MakeSystemDoc(ctx, view, rows, withSubArchives, reportFile);
    });
}

bool MakeArchiveTreeDoc(AppContext& ctx, int activeView, const QList<MainWindowPort::PaneItem>& rows)
{
    if (activeView != 0 && activeView != 1)
        return false;
    MakeReportProfile(ctx, true, false);
    SetStatusText(u"Bitte Warten"_s);
    ShowWait(true, u"Reportprofil wird generiert"_s);
    const QString file = DocTempFile(ctx);
    SystemDoc doc(ctx);
    doc.state().DocRunning = true;
    const bool opened = OpenTempDoc(doc, file);
    if (opened) {
        const OwnNavigation navigation(doc.state());
        for (const MainWindowPort::PaneItem& row : markedArchives(rows)) {
            doc.WriteArchiveTreeSection(row.tag, false, ctx.options.reports.SortedTree);
            CloseProgress();
        }
        doc.report().CloseHtmlReport(false);
    }
    return EndTempDocRun(ctx.ui, file, opened);
}

bool MakeArchiveTreeDoc(AppContext& ctx)
{
    return onActivePane(ctx, [&ctx](int view, const QList<MainWindowPort::PaneItem>& rows) {
        return MakeArchiveTreeDoc(ctx, view, rows);
    });
}

bool MakeMessageDoc(AppContext& ctx, int activeView, const QList<MainWindowPort::PaneItem>& rows)
{
    if (activeView != 0 && activeView != 1)
        return false;
    DvArchive archive = activeView == 0 ? ctx.session.LeftArchive : ctx.session.RightArchive;
    if (archive.isNull())
        archive = ctx.session.RootArchive; // a pane without its own archive shows the root
    SetStatusText(u"Bitte Warten"_s);
    // Only a message row names an entry; its tag is "R" and the record number.
    const auto row = MainWindowPort::selectedItem(rows);
    bool isNumber = false;
    const qint64 recordNumber =
        row && row->entryType == 3 && row->tag.startsWith(u'R') ? row->tag.mid(1).toLongLong(&isNumber) : 0;
    const QString file = DocTempFile(ctx);
    SystemDoc doc(ctx);
    const bool opened = isNumber && !archive.isNull() && OpenTempDoc(doc, file);
    if (opened) {
        WriteMessageDocumentation(ctx, doc.report(), archive, recordNumber, ctx.options.reports.CxMsgDocExtProps);
        doc.report().CloseHtmlReport(false);
        ShellOpenFile(ctx.ui, file);
    }
    SetStatusText(u"Bereit"_s);
    return opened;
}

bool MakeMessageDoc(AppContext& ctx)
{
    return onActivePane(
        ctx, [&ctx](int view, const QList<MainWindowPort::PaneItem>& rows) { return MakeMessageDoc(ctx, view, rows); });
}
