/*
 * Writes the archives section of an HTML report, and single rule descriptions.
 * WriteArchivesSection collects the paths of the start archive and, on request, of everything
 * below it in WorkTable; the list is then sorted and each path gets one block with properties,
 * rules and permissions as the options ask. m_pathFolders remembers the ID behind each path, so
 * that a block can still find its archive when the path alone does not. DocArchive and DocRule
 * hold what is being described, and the helpers for destinations and conditions read DocRule
 * instead of taking a parameter. Border, font size and column widths are settings on m_report, so
 * they have to be set before the output they are meant for.
 */
#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "dvhost/dvserver.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/text/vbformat.h"
#include "properties/ruleconditiontext.h"
#include "properties/ruletext.h"
#include "reports/systemdoc.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps the native type of a condition's value, so that it can be formatted as a number, date or
// flag; types without a case of their own become text, and an empty value becomes an invalid
// QVariant.
QVariant variantOf(const DvValue& v)
{
    switch (v.type()) {
    case DvValue::Empty: return {};
    case DvValue::Bool: return v.toBool();
    case DvValue::Int32: return v.toInt();
    case DvValue::Int64: return v.toInt64();
    case DvValue::Double: return v.toDouble();
    case DvValue::Date: return v.toDateTime();
    default: return v.toText();
    }
}

} // namespace

// ---- archives section ----

bool SystemDoc::passesSectionFilter(const DvArchive& archive) const
{
    const ReportOptions& o = m_ctx.options.reports;
    // Both filters must pass when both are on. Rules that cannot be read count as none, so such an
    // archive is left out.
    if (o.DocInpOnlyWithRout) {
        const auto rules = archive.Rules();
        if (!rules || rules->Count().value_or(0) < 1)
            return false;
    }
    // An archive whose ID cannot be read is tested with an empty ID.
    if (o.DocInpOnlyWithRemoteAcc && !IsRemoteAccessOn(archive.ArchiveID().value_or(QString())))
        return false;
    return true;
}

// Returns true only if the start archive was found, is not a link and nothing was cancelled. For a
// link nothing is written and the result is false.
bool SystemDoc::WriteArchivesSection(const QString& startPath, bool withSubArchives, bool isLink)
{
    if (IsCancelRequested())
        return false;
    OpState& op = m_ctx.op;
    op.ProgressArchivesDone = 0;
    const DvTreeWalk treeWalk(m_ctx.session.DvSession);
    const auto arc = m_ctx.session.DvSession.GetArchive(startPath);
    // The table starts with one empty placeholder row; m_statRowCount stays 0 until a real path
    // replaces it.
    WorkTable = FlatTable{QVariant()};
    m_statRowCount = 0;
    m_pathFolders.clear();
    bool result = false;
    if (!arc) {
        WriteErrorLogFailure(QString(), arc.error());
    } else {
        if (!isLink) {
            Pump::letEventsRun();
            // The section heading and its navigation bar belong to a complete document; a run for
            // this section alone goes without them.
            if (state().DocRunning) {
                titleBar(u"#arcprop"_s, u"Archive"_s);
                WriteSectionNavBar(4, {}, {});
                m_report.WriteHtmlBreak(1);
            }
            op.ProgressArchivesDone += 1;
            const QString id = arc->ArchiveID().value_or(QString());
            if (arc->DisplayName().value_or(QString()).isEmpty())
                WriteErrorLog(id, -1, u"Archiv hat keine Bezeichnung"_s);
            const QString path = GetArchiveFullPathOrId(*arc);
            // A start archive that fails the filter only misses its own row; its sub-archives are
            // still collected below.
            if (passesSectionFilter(*arc)) {
                WorkTable[0] = path;
                m_pathFolders.insert(path, id);
                m_statRowCount = 1;
                if (withSubArchives)
                    UpdateProgress(path, true, 1);
            }
            if (!IsCancelRequested()) {
                // Collecting has to finish before the list is written, because sorting and the
                // links between neighbouring blocks need the complete table.
                if (withSubArchives)
                    collectSectionArchives(id);
                writeArchivePropertiesList(options().DocInpOnlyWithRout, withSubArchives);
                result = true;
            }
        }
        SetStatusText(QString());
    }
    // During a complete document the progress display is left open, since this section is only one
    // part of that run.
    if (!state().DocRunning)
        CloseProgress();
    ClearWorkTable(WorkTable);
    // A cancel during the listing comes after result was set to true, so it is checked once more
    // here.
    if (IsCancelRequested())
        result = false;
    return result;
}

// Walks the tree depth first and adds each passing sub-archive before going into its children. An
// archive that cannot be opened or has no sub-archives simply ends its branch, without an error.
void SystemDoc::collectSectionArchives(const QString& folder)
{
    if (IsCancelRequested())
        return;
    const auto arc = m_ctx.session.DvSession.GetArchive(folder);
    // Pending events get a chance to run here, so a cancel may have arrived by the next line;
    // hence the second test.
    Pump::tick();
    if (IsCancelRequested() || !arc)
        return;
    const auto subs = arc->SubArchives();
    if (!subs || subs->Count() < 1)
        return;
    const QString id = arc->ArchiveID().value_or(QString());
    for (int i = 0; i < subs->Count(); ++i) {
        if (IsCancelRequested())
            break;
        const auto sub = subs->Item(i);
        // Links are neither listed nor entered, so the walk does not leave the tree through them.
        if (!sub || IsArchiveLink(*sub))
            continue;
        const auto subId = sub->ArchiveID();
        if (!subId || !IsBelowArchive(*sub, *arc, false, false))
            continue;
        const QString path = GetArchiveFullPathOrId(*sub);
        if (passesSectionFilter(*sub)) {
            // m_statRowCount works as a flag, not as a count: at 0 the placeholder is still free.
            // If the start archive was filtered out and sub-archives A and B pass, A overwrites
            // the placeholder and B is appended, giving two rows.
            if (m_statRowCount > 0)
                WorkTable.append(QVariant());
            m_statRowCount = 1;
            WorkTable.last() = path;
            m_pathFolders.insert(path, *subId);
        }
        // Counts every sub-archive visited, including those the filter rejected, so this number
        // can exceed the rows in WorkTable.
        m_ctx.op.ProgressArchivesDone += 1;
        UpdateProgress(path, true, 1);
        Pump::tick();
        if (sub->DisplayName().value_or(QString()).isEmpty())
            WriteErrorLog(*subId, -1, u"Archiv hat keine Bezeichnung"_s);
        // Runs for a rejected sub-archive too, because archives deeper down may still pass the
        // filter.
        collectSectionArchives(*subId);
        if (IsCancelRequested())
            break;
    }
}

void SystemDoc::writeArchivePropertiesList(bool onlyWithRout, bool withSubArchives)
{
    // No archive passed the filter: the placeholder is no archive, so no block.
    if (m_statRowCount == 0)
        return;
    OpState& op = m_ctx.op;
    op.ReportProfile.Messages = qint32(WorkTable.size());
    // The archive total is set here only for a run of this section alone; within a complete
    // document it is left as it is.
    if (!state().DocRunning)
        op.ReportProfile.Archives = qint32(WorkTable.size());
    if (withSubArchives)
        InitMOXProgress(u"Archiv-Eigenschaften"_s, 1, true, true);
    // The order must be final before the loop, because the row index becomes the number in each
    // block's anchor and in the links to its neighbours.
    SortWorkTableByText(WorkTable, 0, qint32(WorkTable.size() - 1), true, 1, 0);
    // The counter held the archives visited while collecting; from here on it counts the blocks
    // written.
    op.ProgressArchivesDone = 0;
    for (qsizetype i = 0; i < WorkTable.size(); ++i) {
        op.ProgressArchivesDone += 1;
        const QString path = WorkTable[i].toString();
        if (withSubArchives)
            UpdateProgress(path, true, 1);
        WriteArchivePropertiesBlock(path, onlyWithRout, int(i));
        Pump::tick();
        if (IsCancelRequested())
            break;
    }
}

// ---- one archive's block ----

void SystemDoc::WriteArchivePropertiesBlock(const QString& archivePath, bool onlyWithRules, int listIndex)
{
    const DvServer& session = m_ctx.session.DvSession;
    const auto root = session.GetArchiveByType(0);
    auto arc = session.GetArchive(archivePath);
    // Second attempt with the ID noted while collecting, for a path that the session cannot
    // resolve.
    if (!arc && m_pathFolders.contains(archivePath))
        arc = session.GetArchive(m_pathFolders.value(archivePath));
    // A path that names no archive gets no block.
    if (!arc)
        return;
    // Fetches the archive again through its own full path. The result is taken only if it exists
    // and is no link; otherwise the first one stays.
    if (!arc->DisplayName().value_or(QString()).isEmpty())
        if (auto again = session.GetArchive(arc->FullPath().value_or(QString())); again && !IsArchiveLink(*again))
            arc = again;
    if (root) {
        // Both IDs are compared without a trailing backslash and in lower case, so "C:\Arc\" and
        // "c:\arc" count as the same archive.
        const QString rootKey = RemoveBackslash(root->ArchiveID().value_or(QString())).toLower();
        if (RemoveBackslash(arc->ArchiveID().value_or(QString())).toLower() == rootKey)
            arc = root;
    }
    DocArchive = *arc;
    if (IsArchiveLink(DocArchive))
        return;
    const auto rules = DocArchive.Rules();
    // Rules that cannot be read count as 0, so with onlyWithRules set the block is dropped before
    // anything has been written.
    const int ruleCount = rules ? rules->Count().value_or(0) : 0;
    if (onlyWithRules && ruleCount < 1)
        return;

    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"4"_s;
    m_report.WriteHtmlBreak(1);
    // The anchor is built from the list index, "arc3" for index 3, and has to match the names the
    // neighbouring blocks link to.
    m_report.WriteHtmlTitleBar(HtmlReport::MakeHtmlAnchor(u"arc"_s + QString::number(listIndex)) + HtmlMarkup(u"<U>"_s)
                               + GetArchiveFullPathOrId(DocArchive) + HtmlMarkup(u"</U>"_s)
                               + HtmlReport::MakeHtmlLinkEnd());
    if (state().DocRunning) {
        // The ends of the list have no neighbour: with three blocks, index 0 gets no previous and
        // "arc1" as next, index 2 gets "arc1" as previous and no next.
        const QString prev = listIndex == 0 ? QString() : u"arc"_s + QString::number(listIndex - 1);
        const QString next = listIndex >= WorkTable.size() - 1 ? QString() : u"arc"_s + QString::number(listIndex + 1);
        WriteSectionNavBar(4, prev, next);
    }
    m_report.ReportTableWidth = m_report.ReportTableWidth2;
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlBreak(2);
    m_report.ReportFontSize = u"3"_s;
    m_report.WriteHtmlBoldTextBar(u"Archiv-Eigenschaften"_s);
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlBreak(1);
    m_report.SetColWidths2();

    const bool hiddenShown = m_ctx.settings.DisplayHiddenChar;
    const QString id = DocArchive.ArchiveID().value_or(QString());
    m_report.WriteHtmlPairTable(u"Anzeigename : "_s,
                                StripHashSegment(GetArchiveDisplayName(DocArchive), false, hiddenShown));
    m_report.WriteHtmlPairTable(
        u"Fullpath : "_s,
        HtmlReport::WrapHtmlText(StripHashSegment(GetArchiveFullPathOrId(DocArchive), false, hiddenShown), 60));
    m_report.WriteHtmlPairTable(u"ArchiveID : "_s, NormalizeUncPath(HtmlReport::WrapHtmlText(id, 60)));

    // The same spelling must be used for ArcStatCurrentName, since the comparison below is
    // case-sensitive and this side is in lower case without a trailing backslash.
    const QString folder = NormalizeUncPath(RemoveBackslash(id)).toLower();
    double size = 0;
    const double cached = m_ctx.options.reports.ArcStatSizeSum;
    // A sum already known for this folder saves measuring it again. A cached 0 counts as not
    // known, so the folder is then measured; if that fails too, the size stays 0.
    if (folder == m_ctx.options.reports.ArcStatCurrentName && cached != 0)
        size = cached;
    else if (auto bytes = FileSystem::folderSize(NormalizeUncPath(RemoveBackslash(id))))
        size = double(*bytes);
    m_report.WriteHtmlPairTable(u"Größe : "_s, Vb::Format(size, u"#,#0") + u"  ("_s + FormatByteSize(size) + u")"_s);
    if (auto packed = DocArchive.Packed())
        m_report.WriteHtmlPairTable(u"Gepackt : "_s, HtmlReport::BoolToJaNein(*packed));
    if (auto subs = DocArchive.SubArchives())
        m_report.WriteHtmlPairTable(u"Subarchive : "_s, QString::number(subs->Count()));

    if (LacksRightBit200(m_ctx.session) && options().DocInpWithProp)
        WriteArchiveSettings(id);
    m_report.ReportBorder = u"0"_s;

    if (options().DocInpWithRout && LacksRightBit2000(m_ctx.session) && ruleCount >= 1) {
        // Rules by name, case-blind: rows of (name, index).
        FlatTable order;
        // Every rule gets a pair, even one that cannot be read, which enters with an empty name;
        // the index kept beside the name is what finds the rule after sorting.
        for (int i = 0; i < ruleCount; ++i) {
            const auto rule = rules->Item(i);
            order << (rule ? rule->Name().value_or(QString()) : QString()) << i;
        }
        // The upper bound is where the last pair starts. Rules "b" and "a" give b, 0, a, 1, so the
        // bound is 2, and sorting yields a, 1, b, 0.
        SortACLTable(order, 0, qint32(order.size() - 2), true, 2, 0);
        ACLList.clear();
        for (const QVariant& v : order)
            ACLList << v.toString();
        m_report.WriteHtmlBreak(1);
        m_report.ReportFontSize = u"3"_s;
        m_report.WriteHtmlBoldTextBar(u"Regeln"_s);
        m_report.ReportFontSize = u"2"_s;
        m_report.WriteHtmlBreak(1);
        // Steps from pair to pair; r + 1 holds the rule's original index, which is what the lookup
        // by number needs, not its place in the sorted list.
        for (qsizetype r = 0; r + 1 < order.size(); r += 2)
            WriteRuleDescription(id, order[r + 1].toInt());
    }
    if (options().DocInpACL)
        WriteFolderPermissions(id);
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.WriteHtmlBreak(1);
    m_report.WriteHtmlRule();
}

// ---- routing rules ----

void SystemDoc::WriteRuleDoc(const QString& archivePath, int ruleIndex)
{
    // Documents a single rule outside the archive list. If the archive is not found nothing is
    // written; if only the rule is missing, the heading and archive path still appear.
    const auto arc = m_ctx.session.DvSession.GetArchive(archivePath);
    if (!arc)
        return;
    DocArchive = *arc;
    m_report.ReportFontSize = u"3"_s;
    m_report.WriteHtmlBoldTextBar(u"Regel"_s);
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlPairTable(u"Archiv : "_s, GetArchiveFullPathOrId(DocArchive));
    m_report.WriteHtmlBreak(1);
    WriteRuleDescription(archivePath, ruleIndex);
    m_report.WriteHtmlRule();
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
}

// Fetches archive and rule afresh from path and index, so it depends on no earlier call. After the
// common lines the routing mode decides which details follow.
void SystemDoc::WriteRuleDescription(const QString& archivePath, int ruleIndex)
{
    const auto arc = m_ctx.session.DvSession.GetArchive(archivePath);
    if (!arc)
        return;
    const auto rules = arc->Rules();
    if (!rules)
        return;
    const auto rule = rules->Item(ruleIndex);
    // A rule that is not there gets no description.
    if (!rule)
        return;
    // Has to be set before writeRuleConditions and writeDestinations are called, since both read
    // the rule from this member.
    DocRule = *rule;
    // A mode that cannot be read counts as 0 and is therefore described as "Verteilen".
    const qint32 mode = DocRule.RoutingMode().value_or(0);
    // A flag that cannot be read is shown as no.
    auto yesNo = [](const DvResult<bool>& v) { return HtmlReport::BoolToJaNein(v.value_or(false)); };

    m_report.ReportFontSize = u"2"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.WriteHtmlBoldTextBar(DocRule.Name().value_or(QString()));
    static const std::pair<qint32, const char16_t*> kinds[] = {
        {0, u"Verteilen"},      {1, u"Weiterleiten"}, {2, u"Auto-Reply"},
        {3, u"Neue Nachricht"}, {4, u"Sonstiges"},    {6, u"Generell umleiten"},
    };
    // Stays empty for a mode without an entry in the table, such as 5; the switch below then adds
    // no details either.
    QString kindText;
    for (const auto& [value, text] : kinds)
        if (value == mode)
            kindText = QString::fromUtf16(text);
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlPairTable(u"Typ : "_s, kindText);
    m_report.ReportFontSize = u"1"_s;
    m_report.WriteHtmlPairTable(u"Aktiviert :"_s, yesNo(DocRule.Active()));
    m_report.WriteHtmlPairTable(u"Anzahl Zugriffe :"_s, QString::number(DocRule.HitCount().value_or(0)));
    m_report.WriteHtmlPairTable(u"Letzter Zugriff :"_s, FormatDateText(DocRule.LastAccess().value_or(QDateTime())));

    switch (mode) {
    case 0:
        m_report.ReportBorder = u"0"_s;
        m_report.WriteHtmlCellTable(DocRule.DistributeAsCopy().value_or(false)
                                        ? u"Als Kopie verteilen (kopieren)"_s
                                        : u"Original-Nachricht zustellen (verschieben)"_s);
        m_report.WriteHtmlBreak(1);
        writeRuleConditions();
        m_report.ReportBorder = u"2"_s;
        m_report.WriteHtmlBreak(1);
        // The conditions table may have switched to four column widths, so the width for the
        // single destination column is set after it.
        m_report.SetColWidths1();
        writeDestinations();
        break;
    case 1:
        m_report.WriteHtmlBreak(1);
        writeRuleConditions();
        m_report.WriteHtmlBreak(1);
        // Set after the conditions, which leave border 2 and four column widths behind when they
        // wrote a table.
        m_report.ReportBorder = u"0"_s;
        m_report.SetColWidths2();
        m_report.WriteHtmlTableHead(u" "_s, 2);
        m_report.WriteHtmlRow2(u"Weiterleiten an : "_s, DocRule.ForwardTo().value_or(QString()));
        m_report.WriteHtmlRow2(u"Weiterleiten als : "_s, GetMsgTypeName(DocRule.ForwardAs().value_or(0)));
        m_report.WriteHtmlRow2(u"Ohne Anhang : "_s, yesNo(DocRule.WithoutAttachment()));
        m_report.WriteHtmlRow2(u"Nur Betreff : "_s, yesNo(DocRule.SubjectOnly()));
        m_report.WriteHtmlRow2(u"Include-Dateien"_s, u" "_s);
        m_report.WriteHtmlRow2(u"Vor Original-Nachricht "_s, DocRule.TextBefore().value_or(QString()));
        m_report.WriteHtmlRow2(u"Nach Original-Nachricht "_s, DocRule.TextAfter().value_or(QString()));
        m_report.WriteHtmlTableEnd();
        break;
    case 2:
        m_report.WriteHtmlBreak(1);
        m_report.ReportBorder = u"0"_s;
        // The line asks the opposite of the stored flag: RouteOnlySubject false, or unreadable,
        // gives yes.
        m_report.WriteHtmlPairTable(u"Original-Nachricht zurücksenden : "_s,
                                    HtmlReport::BoolToJaNein(!DocRule.RouteOnlySubject().value_or(false)));
        m_report.WriteHtmlPairTable(u"Absender ersetzen : "_s, DocRule.ReplaceSender().value_or(QString()));
        m_report.WriteHtmlPairTable(u"Include-Dateien"_s, u" "_s);
        m_report.WriteHtmlPairTable(u"Vor Original-Nachricht "_s, DocRule.TextBefore().value_or(QString()));
        m_report.WriteHtmlPairTable(u"Nach Original-Nachricht "_s, DocRule.TextAfter().value_or(QString()));
        m_report.WriteHtmlBreak(1);
        writeRuleConditions();
        break;
    case 3:
        m_report.WriteHtmlBreak(1);
        m_report.ReportBorder = u"0"_s;
        m_report.SetColWidths2();
        m_report.WriteHtmlTableHead(u" "_s, 2);
        m_report.WriteHtmlRow2(u"Neue Nachricht:"_s, QString());
        m_report.WriteHtmlRow2(u"Betreff"_s, QString());
        m_report.WriteHtmlRow2(u"An"_s, DocRule.ForwardTo().value_or(QString()));
        m_report.WriteHtmlRow2(u"Nachricht als : "_s, GetMsgTypeName(DocRule.ForwardAs().value_or(0)));
        // For this mode TextBefore names the message template and is looked up as a file, while
        // the forward and reply modes print it as it is.
        m_report.WriteHtmlRow2(u"Nachricht-Vorlage"_s, FindRuleByFile(m_ctx, DocRule.TextBefore().value_or(QString())));
        m_report.WriteHtmlTableEnd();
        m_report.WriteHtmlBreak(1);
        writeRuleConditions();
        m_report.ReportBorder = u"0"_s;
        break;
    case 4:
        m_report.WriteHtmlBreak(1);
        m_report.ReportBorder = u"0"_s;
        m_report.WriteHtmlPairTable(u"Eintrag endgültig löschen :"_s, yesNo(DocRule.DeletePermanently()));
        m_report.WriteHtmlPairTable(u"Eintrag durch andere Farbe kennzeichnen : "_s,
                                    QString::number(DocRule.MarkWithColor().value_or(0)));
        m_report.WriteHtmlPairTable(u"Eintrag durch Symbol kennzeichnen : "_s,
                                    QString::number(DocRule.MarkWithSymbol().value_or(0)));
        m_report.WriteHtmlBreak(1);
        writeRuleConditions();
        break;
    // This mode lists only its destinations; conditions and validity period are not written for
    // it.
    case 6:
        m_report.WriteHtmlBreak(1);
        m_report.ReportBorder = u"2"_s;
        m_report.SetColWidths1();
        writeDestinations();
        m_report.WriteHtmlBreak(1);
        m_report.ReportBorder = u"0"_s;
        break;
    default: break;
    }
    m_report.WriteHtmlBreak(2);
}

void SystemDoc::writeDestinations()
{
    m_report.WriteHtmlTableHead(u"Ziel"_s, 1);
    const int count = DocRule.DestinationCount().value_or(0);
    QStringList paths;
    // The first destination decides whether the rule counts as defined. If its path cannot be
    // read, the loop ends and the table holds only "[nicht definiert]". If the second of three
    // fails instead, the table has three rows with an empty one in the middle.
    bool defined = count > 0;
    for (int i = 0; defined && i < count; ++i) {
        const auto dest = DocRule.Destinations(i);
        // A missing destination is turned into a failed path, so that the test below treats both
        // cases alike.
        const auto full = dest ? dest->FullPath() : DvResult<QString>(std::unexpected(DvError{}));
        if (i == 0 && !full)
            defined = false;
        paths << full.value_or(QString());
    }
    if (defined)
        for (const QString& p : paths)
            m_report.WriteHtmlRow1(p);
    else
        m_report.WriteHtmlRow1(u"[nicht definiert]"_s);
    m_report.WriteHtmlTableEnd();
}

void SystemDoc::writeRuleConditions()
{
    const QDateTime from = DocRule.ValidFrom().value_or(QDateTime());
    // The start date decides for both lines: without it the end date is not shown either.
    if (from.isValid() && !IsUnsetDvDate(from)) {
        m_report.WriteHtmlPairTable(u"Gültig von : "_s, FormatDateText(from));
        m_report.WriteHtmlPairTable(u"Gültig bis : "_s, FormatDateText(DocRule.ValidTo().value_or(QDateTime())));
    }
    const auto conditions = DocRule.Conditions();
    const int count = conditions ? conditions->Count().value_or(0) : 0;
    // Returns before border and widths are changed, so a rule without conditions leaves the report
    // settings as they were.
    if (count < 1)
        return;
    m_report.ReportBorder = u"2"_s;
    m_report.SetColWidths4();
    m_report.WriteHtmlTableHead(u"Bedingungen"_s, 4);
    const QString l = u"left"_s, c = u"center"_s;
    for (int i = 0; i < count; ++i) {
        const auto cond = conditions->Item(i);
        if (!cond)
            continue;
        const auto field = cond->FieldID();
        // A missing or empty field ID becomes nullopt, which keeps it apart from a real field with
        // the number 0.
        const std::optional<qint32> fieldId =
            field && !field->isEmpty() ? std::optional<qint32>(field->toInt()) : std::nullopt;
        const auto value = cond->Value();
        const QString valueText = FormatConditionValue(fieldId, value ? variantOf(*value) : QVariant());
        // The last condition has nothing to join.
        QString link;
        // Each condition stores how it joins the one before it, while the table shows the joining
        // word at the end of the earlier row. For conditions A and B the word comes from B and
        // stands in A's row.
        if (i + 1 < count)
            if (auto nextCond = conditions->Item(i + 1))
                link = GetRuleCombineText(nextCond->Combine().value_or(-1));
        m_report.WriteHtmlRow4(GetRuleFieldLabel(fieldId), GetRuleOperatorText(cond->Operator().value_or(0)), valueText,
                               link, l, c, l, l);
    }
    m_report.WriteHtmlTableEnd();
}
