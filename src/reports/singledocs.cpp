/*
 * Writes a short HTML document about one server object into the work folder and hands it to the
 * shell for viewing. Each entry point builds a SystemDoc on the context, opens the document
 * through OpenTempDoc, runs a section writer, closes the report and only then opens the file. The
 * report, the options and the DocRunning flag belong to the context rather than to the SystemDoc,
 * so what one run sets there is still present for the next.
 */
#include "reports/singledocs.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/filehelpers.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/progress.h"
#include "reports/systemdoc.h"

using namespace Qt::StringLiterals;

namespace {

bool simpleDoc(AppContext& ctx, void (SystemDoc::*writer)())
{
    const QString file = DocTempFile(ctx);
    SystemDoc doc(ctx);
    if (!OpenTempDoc(doc, file))
        return false;
    // DocRunning lives in the context and is set to true by the full documentation and the ACL
    // list. Clearing it here makes WriteSectionNavBar return before it writes a bar, as a single
    // section has no neighbours to link to.
    doc.state().DocRunning = false;
    (doc.*writer)();
    doc.report().CloseHtmlReport(false);
    ShellOpenFile(ctx.ui, file);
    return true;
}

} // namespace

QString DocTempFile(const AppContext& ctx)
{
    // Temporary documents belong in the private work folder only, never in the current folder.
    if (ctx.session.TempFolder.isEmpty())
        return {};
    return AddBackslash(ctx.session.TempFolder) + u"doc$temp.html"_s;
}

bool OpenTempDoc(SystemDoc& doc, const QString& file)
{
    doc.report().SetReportStyleDefaults();
    // The document is one file, whatever the split option of the documentation says.
    doc.report().env.MultiPartFiles = false;
    // The empty-name test comes first, so a missing work folder never reaches OpenHtmlReport.
    // Constructing a SystemDoc refills env, hence the override above must come after construction
    // and before this call.
    return !file.isEmpty() && doc.report().OpenHtmlReport(file, true, HtmlReport::Documentation, true);
}

bool MakeSitePropertiesDoc(AppContext& ctx) { return simpleDoc(ctx, &SystemDoc::WriteSiteInfoSection); }

bool MakeCurrentUserDoc(AppContext& ctx) { return simpleDoc(ctx, &SystemDoc::WriteUserDetailsSection); }

bool MakeUserListDoc(AppContext& ctx) { return simpleDoc(ctx, &SystemDoc::WriteUserListSection); }

bool MakeACLListDoc(AppContext& ctx)
{
    SetBusy(1);
    const QString file = DocTempFile(ctx);
    SystemDoc doc(ctx);
    bool opened = false;
    if (OpenTempDoc(doc, file)) {
        SetStatusText(u"Bitte Warten"_s);
        ShowWait(true, u"Reportprofil wird generiert"_s);
        doc.report().SetReportStyleDefaults();
        doc.state().DocRunning = true;
        const QString root =
            ctx.session.RootArchive.isNull() ? QString() : ctx.session.RootArchive.ArchiveID().value_or(QString());
        // The counting pass runs before InitMOXProgress; an empty root stands for a null root
        // archive or an ID that could not be read.
        MakeArchiveReportProfile(ctx, root, false);
        ShowWait(false, u"Reportprofil wird generiert"_s);
        InitMOXProgress(u"Archiv-Zugriffsrechte (ACL)"_s, 1, true, true);
        doc.WriteArchiveACLSection(root, false, true, false);
        CloseProgress();
        doc.report().CloseHtmlReport(false);
        // A cancelled run still closes its report, but the partial file is not shown and the
        // caller gets false.
        opened = !IsCancelRequested();
    }
    SetStatusText(u"Bereit"_s);
    SetReady(true);
    if (opened)
        ShellOpenFile(ctx.ui, file);
    return opened;
}

bool MakeCurrentObjectDoc(AppContext& ctx, const QString& archiveId, const QString& ruleTag)
{
    SetStatusText(u"Bitte Warten"_s);
    const QString file = DocTempFile(ctx);
    SystemDoc doc(ctx);
    bool opened = false;
    bool isNumber = false;
    // "R12" gives 12; "R" alone leaves an empty text, so isNumber stays false and no document is
    // opened.
    const int rule = ruleTag.mid(1).toInt(&isNumber);
    if (ruleTag.startsWith(u'R') && isNumber && OpenTempDoc(doc, file)) {
        doc.WriteRuleDoc(archiveId, rule);
        doc.report().CloseHtmlReport(false);
        ShellOpenFile(ctx.ui, file);
        opened = true;
    }
    SetStatusText(u"Bereit"_s);
    return opened;
}

bool MakeArchiveDoc(AppContext& ctx, const QString& archiveId, bool includeSubArchives)
{
    if (archiveId.isEmpty())
        return false;
    SetStatusText(u"Bitte Warten"_s);
    SetBusy(1);
    ShowWait(true, u"Reportprofil wird generiert"_s);
    const QString file = DocTempFile(ctx);
    SystemDoc doc(ctx);
    const bool opened = OpenTempDoc(doc, file);
    if (opened) {
        // This is a reference to the context's own options, so the values set below outlast this
        // call.
        ReportOptions& o = doc.options();
        o.DocInpArchive = true;
        o.DocInpWithProp = true;
        o.DocInpWithRout = true;
        o.DocInpDeCrypt = false;
        doc.state().DocRunning = false;
        o.DocInpOnlyWithRout = false;
        o.DocInpOnlyWithRemoteAcc = false;
        doc.WriteArchivesSection(archiveId, includeSubArchives, false);
        doc.report().CloseHtmlReport(false);
    }
    // Called on failure too, so that the status text and the wait window are reset either way.
    return EndTempDocRun(ctx.ui, file, opened);
}

bool EndTempDocRun(UiPort* ui, const QString& file, bool written)
{
    SetStatusText(u"Bereit"_s);
    ShowWait(false);
    SetReady(true);
    if (written)
        ShellOpenFile(ui, file);
    return written;
}
