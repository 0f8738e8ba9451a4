/*
 * Writes the server documentation as one HTML report or as a main file with one file per section.
 * WriteSystemDocumentation opens the report, prepares the section names, writes the contents list
 * and then runs the chosen sections in index order until done or cancelled. WriteDocToc records
 * the listed sections in the context's NavState, which FindNextSection reads for the links between
 * sections, so the contents list has to come first. One section index ties together titles, file
 * names, NavState and the section calls. Report, options and navigation state are held by the
 * context and shared by every SystemDoc built on it.
 */
#include "reports/systemdoc.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mainwindowport.h"
#include "common/precount.h"
#include "common/progress.h"
#include "common/rights.h"

using namespace Qt::StringLiterals;

namespace {} // namespace

SystemDoc::SystemDoc(AppContext& ctx)
    : m_ctx(ctx)
    , m_report(reportOf(ctx))
{}

// Creates the report on first use and afterwards returns the same object, while its environment is
// refilled at each construction. A caller that overrides a value in env must therefore do so after
// building its SystemDoc.
HtmlReport& SystemDoc::reportOf(AppContext& ctx)
{
    if (!ctx.doc.report)
        ctx.doc.report = std::make_shared<HtmlReport>();
    FillReportEnvironment(ctx, ctx.doc.report->env);
    return *ctx.doc.report;
}

DocumentationState& SystemDoc::state() { return m_ctx.doc; }

ReportOptions& SystemDoc::options() { return m_ctx.options.reports; }

QString SystemDoc::serverDescription() const
{
    const DvServer& session = m_ctx.session.DvSession;
    // A null session and a description that cannot be read both give an empty text, so a title bar
    // can be written without a server.
    return session.isNull() ? QString() : session.Description().value_or(QString());
}

void SystemDoc::titleBar(const QString& anchor, const QString& title)
{
    // The style fields keep their values in the report after the bar is written; later output has
    // to set its own.
    m_report.ReportBgColor = u"#99CCFF"_s;
    m_report.ReportFontColor = u"#000000"_s;
    m_report.ReportBorder = u"3"_s;
    m_report.ReportFontSize = u"4"_s;
    m_report.WriteHtmlTitleBar(HtmlReport::MakeHtmlAnchor(anchor) + (u" "_s + title + u" "_s + serverDescription())
                               + HtmlReport::MakeHtmlLinkEnd());
}

// ---- sections, contents, navigation ----

bool SystemDoc::OpenSectionFile(int sectionIndex)
{
    // False here means only that the report is a single file. The full run ignores the result and
    // the section goes on in the report already open.
    if (!m_report.DocMultiPart)
        return false;
    return m_report.OpenHtmlReport(m_report.SectionFileNames.value(sectionIndex), true, m_report.ReportKind, false,
                                   sectionIndex);
}

void SystemDoc::CloseSectionFile(int sectionIndex)
{
    if (!m_report.DocMultiPart)
        return;
    // Called for the NavNextIndex and NavNextFile it leaves in the report, which must be in place
    // before the file is closed; the returned name is not needed.
    FindNextSection(sectionIndex);
    m_report.CloseHtmlReport(true);
}

void SystemDoc::WriteDocToc()
{
    const ReportOptions& o = options();
    // The position in this array is the section index, so the order must match SectionTitle,
    // SectionFileNames and the numbers used in WriteSystemDocumentation. The archive section needs
    // its own switch plus rules or properties; each domain list needs the common domain switch
    // plus its own.
    const bool listed[HtmlReport::SectionCount] = {
        o.DocInpSiteProp,
        o.DocInpUsrList,
        o.DocInpArcTree,
        o.DocInpACLTree,
        o.DocInpArchive && (o.DocInpWithRout || o.DocInpWithProp),
        o.DocInpDomains && o.DocInpDenDom,
        o.DocInpDomains && o.DocInpPermDom,
        o.DocInpDomains && o.DocInpAuthDom,
        o.DocInpDomains && o.DocInpEtrnDom,
        o.DocInpGrabPop3,
        o.DocInpResources,
    };
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportFontSize = u"3"_s;
    m_report.WriteHtmlTocStart();
    m_report.ReportFontSize = u"2"_s;
    auto& nav = state().NavState;
    for (int k = 0; k < HtmlReport::SectionCount; ++k) {
        if (!listed[k]) {
            // NavState outlives the run, so an entry from an earlier documentation has to be
            // emptied or FindNextSection would link to a section that is not listed now.
            nav[k].clear();
            continue;
        }
        // Section 0 is written into the main file, next to this list, and is reached by an anchor
        // instead of a file name.
        const QString target = k == 0 ? u"#siteprop"_s : m_report.SectionFileNames.value(k);
        m_report.WriteHtmlListItem(HtmlReport::MakeHtmlLink(target) + HtmlReport::SectionTitle(k)
                                   + HtmlReport::MakeHtmlLinkEnd());
        nav[k] = m_report.SectionFileNames.value(k);
    }
    m_report.WriteHtmlTocEnd();
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.WriteHtmlBreak(1);
}

// Finds the nearest listed section after the given one and leaves the result in the report as well
// as returning it. With entries 1 and 4 filled, a call with 1 passes 2 and 3 and stores index 4
// with its file. When nothing follows, the index is 12 and the name empty.
QString SystemDoc::FindNextSection(int sectionIndex)
{
    const auto& nav = state().NavState;
    m_report.NavNextIndex = 12;
    m_report.NavNextFile.clear();
    for (int k = sectionIndex + 1; k <= 11; ++k) {
        if (!nav[k].isEmpty()) {
            m_report.NavNextIndex = k;
            m_report.NavNextFile = nav[k];
            break;
        }
    }
    return m_report.NavNextFile;
}

void SystemDoc::WriteSectionNavBar(int sectionIndex, const QString& prevAnchor, const QString& nextAnchor)
{
    // Done before the DocRunning test below, so the report's next-section fields are updated even
    // when no bar is written.
    const QString next = FindNextSection(sectionIndex);
    HtmlMarkup bar;
    const HtmlMarkup gap(u"&nbsp; &nbsp;"_s);
    // The link back to the main file makes sense only from a separate section file, hence not in
    // section 0 or in a single-file report.
    if (sectionIndex > 0 && m_report.DocMultiPart)
        bar += HtmlReport::MakeHtmlLink(HtmlReport::GetFileNamePart(m_report.ReportBaseName))
               + HtmlMarkup(u"&laquo;&laquo;"_s) + HtmlReport::MakeHtmlLinkEnd() + HtmlMarkup(u"<BR>"_s);
    // SectionAnchor is set by the run: "#docstrt" at first, later the target of the tree, ACL or
    // archive section once that one has been written.
    bar += HtmlReport::MakeHtmlLink(state().SectionAnchor) + HtmlMarkup(u"&laquo;"_s) + HtmlReport::MakeHtmlLinkEnd();
    if (!prevAnchor.isEmpty())
        bar += gap + HtmlReport::MakeHtmlLink(u"#"_s + prevAnchor) + HtmlMarkup(u" &lt; "_s)
               + HtmlReport::MakeHtmlLinkEnd();
    if (!nextAnchor.isEmpty())
        bar += gap + HtmlReport::MakeHtmlLink(u"#"_s + nextAnchor) + HtmlMarkup(u" &gt; "_s)
               + HtmlReport::MakeHtmlLinkEnd();
    if (!next.isEmpty())
        bar += gap + HtmlReport::MakeHtmlLink(next) + HtmlMarkup(u"&raquo;"_s) + HtmlReport::MakeHtmlLinkEnd();
    if (!state().DocRunning)
        return;
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"3"_s;
    m_report.WriteHtmlTextBar(bar);
}

void SystemDoc::WriteUserStatsToc(const QStringList& statTocList) { ::WriteUserStatsToc(m_report, statTocList); }

void WriteUserStatsToc(HtmlReport& report, const QStringList& statTocList)
{
    report.ReportBgColor = u"#FFFFFF"_s;
    report.ReportFontColor = u"#333399"_s;
    report.ReportFontSize = u"3"_s;
    report.WriteHtmlTocStart();
    report.ReportFontSize = u"2"_s;
    // The list is read in steps of two and only the first text of each pair is shown: element 0
    // links to "#usr1", element 2 to "#usr2", element 4 to "#usr3". The anchors written with the
    // statistics must use the same numbering from 1. An empty list gives an empty contents block.
    for (qsizetype i = 0; i < statTocList.size(); i += 2)
        report.WriteHtmlListItem(HtmlReport::MakeHtmlLink(u"#usr"_s + QString::number(i / 2 + 1)) + statTocList[i]
                                 + HtmlReport::MakeHtmlLinkEnd());
    report.WriteHtmlTocEnd();
    report.ReportFontSize = u"1"_s;
    report.ReportBorder = u"0"_s;
    report.WriteHtmlBreak(1);
}

// ---- the run ----

bool SystemDoc::WriteSystemDocumentation(const QString& reportFile, const QString& startPath, bool withSubArchives,
                                         bool isLink)
{
    ReportOptions& o = options();
    OpState& op = m_ctx.op;
    bool result = false;
    m_report.SetReportStyleDefaults();
    if (m_ctx.settings.ClearErrorLog)
        DeleteErrorLog();

    if (m_report.OpenHtmlReport(reportFile, false, HtmlReport::Documentation, true)) {
        // Has to precede WriteDocToc, which takes its link targets from SectionFileNames.
        m_report.InitDocSections();
        if (withSubArchives) {
            ShowWait(true, u"Reportprofil wird generiert"_s);
            MakeArchiveReportProfile(m_ctx, startPath, false);
            ShowWait(false, u"Reportprofil wird generiert"_s);
            // The message count of the profile is replaced by the archive count before the
            // progress display starts.
            op.ReportProfile.Messages = op.ReportProfile.Archives;
            InitMOXProgress(u"Dokumentation erstellen"_s, 1, true, true);
        }
        // Must come before the first gate, because a set cancel flag makes gate refuse every
        // section.
        ResetCancelRequest();
        state().DocRunning = true;
        WriteDocToc();
        state().SectionAnchor = u"#docstrt"_s;

        const bool admin = HasRightBit10(m_ctx.session);
        // The flag is read anew at each call, so a cancel during one section skips all later ones
        // while the report is still closed properly below.
        auto gate = [&](bool on) { return on && !op.CancelRequested; };
        auto target = [&](int k) { return m_report.SectionFileNames.value(k); };

        if (gate(o.DocInpSiteProp && admin)) {
            SetProgressCaption(u"Site Informationen"_s);
            WriteSiteInfoSection();
            m_report.WriteHtmlBreak(2);
        }
        // The user's details have no file of their own: split, they go into the main file, the one
        // file sure to be written and linked; otherwise they follow the user list.
        const auto userDetails = [&] {
            if (gate(o.DocUserDetails)) {
                WriteUserDetailsSection();
                m_report.WriteHtmlBreak(2);
            }
        };
        if (m_report.DocMultiPart)
            userDetails();
        // In a split report this ends the main file, so the user details must already be written.
        // In a single file it does nothing, and the details follow the user list.
        CloseSectionFile(0);
        if (gate(o.DocInpUsrList && admin)) {
            SetProgressCaption(u"Benutzerliste"_s);
            OpenSectionFile(1);
            WriteUserListSection();
            m_report.WriteHtmlBreak(2);
            CloseSectionFile(1);
        }
        if (!m_report.DocMultiPart)
            userDetails();
        if (gate(o.DocInpArcTree && admin)) {
            OpenSectionFile(2);
            // The writer's result decides whether SectionAnchor moves on to this section; the ACL
            // and archive sections work the same way.
            if (WriteArchiveTreeSection(startPath, isLink, o.SortedTree)) {
                state().SectionAnchor = target(2);
                m_report.WriteHtmlBreak(2);
                CloseSectionFile(2);
            }
        }
        if (gate(o.DocInpACLTree && admin)) {
            SetProgressCaption(u"Archiv-Zugriffsrechte (ACL)"_s);
            OpenSectionFile(3);
            if (WriteArchiveACLSection(startPath, isLink, o.SortedTree, true)) {
                state().SectionAnchor = target(3);
                m_report.WriteHtmlBreak(2);
                CloseSectionFile(3);
            }
        }
        // Unlike the sections above, this one does not ask for the admin right. One missing bit of
        // the two is enough; a session holding both gets no archive section.
        if (gate(o.DocInpArchive && (LacksRightBit200(m_ctx.session) || LacksRightBit2000(m_ctx.session)))) {
            SetProgressCaption(u"Archive"_s);
            OpenSectionFile(4);
            if (WriteArchivesSection(startPath, withSubArchives, isLink)) {
                state().SectionAnchor = target(4);
                CloseSectionFile(4);
            }
        }
        if (gate(o.DocInpDomains && admin)) {
            // Each row pairs a switch with its section index, progress caption and writer. A new
            // list also needs its place in the array of WriteDocToc.
            const struct
            {
                bool on;
                int index;
                const char16_t* caption;
                void (SystemDoc::*writer)();
            } lists[] = {
                {o.DocInpDenDom, 5, u"Nicht erlaubte Domains", &SystemDoc::WriteDeniedDomainsSection},
                {o.DocInpPermDom, 6, u"Erlaubte Domains", &SystemDoc::WritePermittedDomainsSection},
                {o.DocInpAuthDom, 7, u"Authentifizierungs Domains", &SystemDoc::WriteAuthDomainsSection},
                {o.DocInpEtrnDom, 8, u"ETRN Domains", &SystemDoc::WriteEtrnDomainsSection},
            };
            for (const auto& list : lists) {
                // Tested per list, so a cancel in one domain list also stops those after it.
                if (!gate(list.on))
                    continue;
                SetProgressCaption(QString::fromUtf16(list.caption));
                OpenSectionFile(list.index);
                (this->*list.writer)();
                CloseSectionFile(list.index);
            }
        }
        if (gate(o.DocInpGrabPop3)) {
            SetProgressCaption(u"Grabbing Server Postfächer"_s);
            OpenSectionFile(9);
            WriteGrabMailboxesSection();
            CloseSectionFile(9);
        }
        if (gate(o.DocInpResources)) {
            SetProgressCaption(u"Ressourcen"_s);
            OpenSectionFile(10);
            WriteResourcesSection();
        }

        m_report.CloseHtmlReport(false);
        // Same condition as for InitMOXProgress above, so that the progress display is closed only
        // when it was started.
        if (withSubArchives)
            CloseProgress();
        // After a cancel the report file exists with the sections written so far, but the result
        // is false.
        result = !IsCancelRequested();
    }

    // Reached also when the report could not be opened; the shared work table is reset in both
    // cases.
    WorkTable = FlatTable{QVariant()};
    // The report may have been written into the folder the file pane shows.
    if (m_ctx.mainWindow && m_ctx.mainWindow->activeView() == 2)
        m_ctx.mainWindow->refreshAllViews();
    SetStatusText(u"Bereit"_s);
    return result;
}
