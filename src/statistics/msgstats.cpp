/*
 * Writes an HTML report on the messages of one archive or of a tree: a message list, a
 * distribution by size and one by document type, each of them optional. The start archive and the
 * date range are checked first, so that no file is created for a run that cannot give a report.
 * One scan, parent archive before sub-archives, then fills WorkTable and the counter tables
 * together, and the sections are written from them afterwards. The counters only add up, so they
 * are reset before the scan. The last function presets the options for a single archive and opens
 * the finished report.
 */
#include "statistics/msgstats.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/filehelpers.h"
#include "common/foldersizes.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/userarchive.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvvalue.h"
#include "dvhost/entryfiles.h"
#include "platform/core/pump.h"
#include "reports/htmlreport.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 KB = 1024;
constexpr qint64 MB = 1024 * 1024;

HtmlMarkup bold(const QString& text) { return HtmlMarkup(u"<B>"_s) + text + HtmlMarkup(u"</B>"_s); }
HtmlMarkup markup(const QString& html) { return HtmlMarkup(html); }

/** "dd.mm.yyyy hh:mm:ss" of wall-clock seconds, without a time-zone lookup. */
QString wallDateText(qint64 seconds)
{
    // The seconds already are local wall-clock time, so they are read as UTC to keep them
    // unchanged; a conversion to local time would shift them a second time. 0 gives "01.01.1970
    // 00:00:00".
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDate d = t.date();
    const QTime h = t.time();
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", d.day(), d.month(), d.year(), h.hour(),
                  h.minute(), h.second());
    return QString::fromLatin1(text);
}

QString percentText(double part, double whole)
{
    // The caller has to make sure that whole is not 0. 1 of 8 gives "12,50": the C locale writes a
    // point, which is then replaced by a comma.
    return QLocale::c().toString(part / whole * 100.0, 'f', 2).replace(u'.', u',');
}

} // namespace

// Maps a kind to a slot from 0 to 16 in DocTypeTable. Unknown kinds share slot 0 with kind 0, so
// the result can be used as an index without a check. The rows in WriteDocTypeDistribution use the
// same numbers and have to be changed together with these.
int DocTypeIndex(int kind)
{
    if (kind >= 0 && kind <= 12)
        return kind;
    switch (kind) {
    case DvKind::Document: return 13;
    case DvKind::Note: return 14;
    case DvKind::ExtDoc: return 15;
    case DvKind::LinkedEntry: return 16;
    default: return 0;
    }
}

// Lower bound of size class k in bytes. k is clamped, so -1 gives 0 and 17 gives 50 MB again;
// class 16 therefore has no upper bound of its own.
qint64 SizeClassBound(int k)
{
    static constexpr std::array<qint64, 17> bounds = {0,       100 * KB, 500 * KB, 1 * MB,  2 * MB, 3 * MB,
                                                      4 * MB,  5 * MB,   6 * MB,   7 * MB,  8 * MB, 9 * MB,
                                                      10 * MB, 20 * MB,  30 * MB,  40 * MB, 50 * MB};
    return bounds[size_t(std::clamp(k, 0, 16))];
}

// A bound belongs to the class it opens: exactly 100 KB is class 1, one byte less is class 0, and
// 50 MB or more is class 16.
int SizeClassOf(qint64 size)
{
    for (int k = 1; k <= 16; ++k)
        if (SizeClassBound(k) > size)
            return k - 1;
    return 16;
}

MessageStatistics::MessageStatistics(AppContext& ctx, HtmlReport& report)
    : m_ctx(ctx)
    , m_report(report)
{}

MessageStatistics::~MessageStatistics() = default;

bool MessageStatistics::WriteMessageStatistics(const QString& reportFile, const QString& archivePath,
                                               bool noOverwriteQuestion)
{
    const ReportOptions& o = m_ctx.options.reports;
    ResetCancelRequest();
    // MsgStatWalk counts only for scope 4, the current archive. The other scopes select from the
    // whole tree and walk it even when the option is off.
    const bool includeSubArchives = o.MsgStatScope != 4 || o.MsgStatWalk;
    const auto start = m_ctx.session.DvSession.GetArchive(archivePath);
    // A report of nothing, or of a range that is no range, is no report: no file, and nothing to open.
    if (archivePath.isEmpty() || !start) {
        // start.error() may be read only when the lookup failed. An empty path whose lookup still
        // succeeded therefore gets a number and a text of its own.
        WriteErrorLog(QString(u"Nachrichten-Statistik: "_s + archivePath), start ? 0 : start.error().number,
                      start ? u"Kein Startarchiv"_s : start.error().text, 0);
        return false;
    }
    // With the limit off the dates may be invalid: m_start and m_end are still computed below, but
    // collectArchive reads them only while MsgStatDateCheck is set.
    if (o.MsgStatDateCheck && (!o.MsgStatStartDate.isValid() || !o.MsgStatEndDate.isValid())) {
        WriteErrorLog(QString(u"Nachrichten-Statistik: "_s + archivePath), 0,
                      u"Datumseingrenzung ist kein gültiges Datum"_s, 0);
        return false;
    }
    // Compared as wall-clock times, as stored: no zone conversion per entry.
    m_start = DvValue::wallSeconds(QDateTime(o.MsgStatStartDate, QTime(0, 0)));
    m_end =
        DvValue::wallSeconds(QDateTime(o.MsgStatEndDate, QTime(0, 0))); // the end is a moment: midnight at its start

    m_report.SetReportStyleDefaults();
    // Done only after the checks above, so a run refused there leaves the older entries of the log
    // in place next to its own.
    if (m_ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    if (!m_report.OpenHtmlReport(reportFile, noOverwriteQuestion, HtmlReport::Statistics, true))
        return false;
    m_report.InitDocSections();
    // Returns normally after a cancel too, so that the report is closed and the progress display
    // ended in each case. The cancel shows only in the return value.
    WriteMessageStatisticsBody(*start, includeSubArchives);
    m_report.CloseHtmlReport(false);
    ShowWait(false);
    CloseProgress();
    return !IsCancelRequested();
}

void MessageStatistics::WriteMessageStatisticsBody(const DvArchive& start, bool includeSubArchives)
{
    const ReportOptions& o = m_ctx.options.reports;
    OpState& op = m_ctx.op;
    // Only a walk needs the count of archives made beforehand. The message figure set here is
    // provisional, as collectArchive replaces it with the number of entries of the archive it
    // reads.
    if (includeSubArchives) {
        ShowWait(true, u"Reportprofil wird generiert"_s);
        MakeArchiveReportProfile(m_ctx, start.ArchiveID().value_or(QString()), false);
        ShowWait(false);
        op.ReportProfile.Messages = op.ReportProfile.Archives;
        InitMOXProgress(u"Nachrichten-Statistik erstellen"_s, 0, true, true);
    }
    op.ProgressArchivesDone = 0;
    WorkTable.clear();
    // The scan adds to these tables and sums, so a second run with the same object would count on
    // from the first without the reset.
    DocTypeTable.fill(0);
    SizeClassCounts.fill(0);
    SizeClassExtTotal = SizeClassIntTotal = 0;

    m_report.ReportFontSize = u"3"_s;
    m_report.WriteHtmlTextBar(bold(u"Nachrichten-Statistik"_s));
    m_report.WriteHtmlBreak(1);
    m_report.WriteHtmlTextBar(bold(start.FullPath().value_or(QString())));

    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlBreak(1);
    m_report.WriteHtmlTextBar(u"Statistik-Optionen:"_s);
    switch (o.MsgStatScope) {
    case 0: m_report.WriteHtmlTextBar(u"Alle Archive"_s); break;
    case 1: m_report.WriteHtmlTextBar(u"Nur Benutzer-Archive"_s); break;
    case 2: m_report.WriteHtmlTextBar(u"Nur System-Archive"_s); break;
    case 3: m_report.WriteHtmlTextBar(u"Alle Archive außer Benutzer und System"_s); break;
    case 4:
        m_report.WriteHtmlTextBar(u"Aktuelles Archiv "_s
                                  + (o.MsgStatWalk ? u"und alle Subarchive"_s : u"ohne Subarchive"_s));
        break;
    default: break;
    }
    if (o.MsgStatCharts && o.MsgStatChartsLen > 0)
        m_report.WriteHtmlTextBar(u" Top "_s + QString::number(o.MsgStatChartsLen));
    // The minimum is given in kilobytes: 500 stands for 512000 bytes. collectArchive uses the same
    // factor for its filter, so heading and selection agree.
    if (o.MsgStatChartsSize > 0)
        m_report.WriteHtmlTextBar(u"Nachrichtengröße >= "_s + FormatByteSize(o.MsgStatChartsSize * 1024));
    switch (o.MsgStatKind) {
    case 0: m_report.WriteHtmlTextBar(u"Externe und interne Nachrichten"_s); break;
    case 1: m_report.WriteHtmlTextBar(u"Nur externe Nachrichten"_s); break;
    case 2: m_report.WriteHtmlTextBar(u"Nur interne Nachrichten"_s); break;
    default: break;
    }
    if (o.MsgStatDateCheck)
        m_report.WriteHtmlTextBar(u"Datum vom "_s + o.MsgStatStartDate.toString(u"dd.MM.yyyy"_s) + u" bis "_s
                                  + o.MsgStatEndDate.toString(u"dd.MM.yyyy"_s));
    m_report.WriteHtmlBreak(1);

    MsgStatTotalSize = MsgStatTotalAttSize = MsgStatExtSize = MsgStatExtAttSize = 0;
    MsgStatIntSize = MsgStatIntAttSize = 0;
    MsgStatExtCount = MsgStatIntCount = 0;
    MsgStatArchiveCount = 0;
    if (IsCancelRequested())
        return;

    // Has to run before the three sections below, which read the tables it fills. After a cancel
    // the tables are incomplete and none of the sections is written.
    CollectMessageStatistics(start, includeSubArchives);
    CloseProgress();
    if (!IsCancelRequested()) {
        ShowWait(true, u"Statistik-Report wird generiert"_s);
        Pump::letEventsRun();
        if (o.MsgStatArcStat)
            WriteMessageList();
        if (o.MsgStatSizeStat)
            WriteSizeDistribution();
        if (o.MsgStatTypeStat)
            WriteDocTypeDistribution();
        m_report.ReportBorder = u"0"_s;
        m_report.ReportFontSize = u"2"_s;
        // Counts the calls of collectArchive, that is the archives in scope, not those that the
        // walk merely passed through.
        m_report.WriteHtmlTextBar(bold(u"Durchsuchte Archive "_s + QString::number(MsgStatArchiveCount)));
        m_report.WriteHtmlBreak(1);
        m_report.WriteHtmlRule();
    }
    ShowWait(false);
    WorkTable.clear();
}

void MessageStatistics::WriteMessageList()
{
    const ReportOptions& o = m_ctx.options.reports;
    const size_t rows = WorkTable.size();
    // The maximum with 0 is needed before the cast: a length of -1 would become a huge unsigned
    // number and list every row, whereas here it lists none.
    const size_t listed = o.MsgStatCharts ? std::min<size_t>(rows, size_t(std::max<int>(o.MsgStatChartsLen, 0))) : rows;
    const QString l = u"left"_s, c = u"center"_s, r = u"right"_s;

    m_report.ReportBorder = u"2"_s;
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlTableHead(QString(), 5);
    m_report.ReportFontSize = u"1"_s;
    m_report.WriteHtmlRow5(u"Betreff"_s, u"Von/An"_s, u"Datum"_s, markup(u"Physische<BR>Größe"_s),
                           markup(u"Attachment<BR>Größe"_s), l, c, c, c, c);
    QString previous;
    for (size_t i = 0; i < listed; ++i) {
        if (IsCancelRequested())
            break;
        const MsgStatRow& row = WorkTable[i];
        // The rows are ordered by size and not by archive, so a heading is written whenever the
        // archive differs from the row before: rows from A, B and A get three headings.
        if (o.MsgStatWalk && row.archive != previous) {
            m_report.WriteHtmlRow5(bold(row.archive), QString(), QString(), QString(), QString(), l, l, l, l, l);
            previous = row.archive;
        }
        m_report.WriteHtmlRow5(row.subject, row.sender, wallDateText(row.date), FormatByteSize(double(row.size)),
                               FormatByteSize(double(row.attachmentSize)), l, l, l, r, r);
        MsgStatTotalSize += double(row.size);
        MsgStatTotalAttSize += double(row.attachmentSize);
        // The row has no field for external or internal; the prefix that collectArchive puts
        // before the sender is the only mark. If the text is changed there, these sums stay at 0.
        if (row.sender.startsWith(u"Ext:"_s)) {
            MsgStatExtSize += double(row.size);
            MsgStatExtAttSize += double(row.attachmentSize);
            ++MsgStatExtCount;
        } else if (row.sender.startsWith(u"Int:"_s)) {
            MsgStatIntSize += double(row.size);
            MsgStatIntAttSize += double(row.attachmentSize);
            ++MsgStatIntCount;
        }
        Pump::tick();
    }
    const HtmlMarkup br = markup(u"<BR>"_s);
    m_report.WriteHtmlRow5(br, br, br, br, br, l, l, l, l, l);
    const auto kindRow = [&](qint64 count, const QString& what, double size, double attSize) {
        // Both totals are divisors, so the share stays empty unless both differ from 0. 300 of
        // 1200 bytes and 50 of 200 attachment bytes give "25,00 % / 25,00 %".
        const QString share =
            MsgStatTotalSize != 0 && MsgStatTotalAttSize != 0
                ? percentText(size, MsgStatTotalSize) + u" % / "_s + percentText(attSize, MsgStatTotalAttSize) + u" %"_s
                : QString();
        m_report.WriteHtmlRow5(bold(u"Speicherplatz "_s + QString::number(count) + what), bold(share), QString(),
                               bold(FormatByteSize(size)), bold(FormatByteSize(attSize)), l, c, r, r, r);
    };
    // Kind 0 stands for both sorts of messages and so writes both rows; kinds 1 and 2 write only
    // the row of the sort that was collected.
    if (o.MsgStatKind == 0 || o.MsgStatKind == 1)
        kindRow(MsgStatExtCount, u" externe Mail(s) gesamt"_s, MsgStatExtSize, MsgStatExtAttSize);
    if (o.MsgStatKind == 0 || o.MsgStatKind == 2)
        kindRow(MsgStatIntCount, u" interne Mail(s) gesamt"_s, MsgStatIntSize, MsgStatIntAttSize);
    m_report.WriteHtmlRow5(bold(u"Speicherplatz "_s + QString::number(rows) + u" Mail(s) gesamt"_s), QString(),
                           QString(), bold(FormatByteSize(MsgStatTotalSize)), bold(FormatByteSize(MsgStatTotalAttSize)),
                           l, c, r, r, r);
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);
}

void MessageStatistics::WriteSizeDistribution()
{
    m_report.colWidth(3, 1) = u"40%"_s;
    m_report.colWidth(3, 2) = u"30%"_s;
    m_report.colWidth(3, 3) = u"30%"_s;
    m_report.ReportBorder = u"2"_s;
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlTableHead(u"Größenverteilung"_s, 3);
    m_report.ReportFontSize = u"1"_s;
    m_report.WriteHtmlRow3(u"Größe"_s, u"Externe Nachrichten"_s, u"Interne Nachrichten"_s);
    qint64 ext = 0, in = 0;
    for (int k = 0; k <= 16; ++k) {
        // Each class has two neighbouring slots, external first: class 3 uses slots 6 and 7.
        // CountSizeClass fills them by the same rule.
        const qint64 e = SizeClassCounts[size_t(2 * k)];
        const qint64 i = SizeClassCounts[size_t(2 * k + 1)];
        if (e != 0 || i != 0) {
            // The last class is open at the top and gets a "> " label, since the clamped bound for
            // 17 would repeat that of 16.
            const QString label = k < 16 ? QString(FormatByteSize(double(SizeClassBound(k)), u"###0") + u" - "_s
                                                   + FormatByteSize(double(SizeClassBound(k + 1)), u"###"))
                                         : QString(u"> "_s + FormatByteSize(double(SizeClassBound(16)), u"###0"));
            m_report.WriteHtmlRow3(label, QString::number(e), QString::number(i));
        }
        ext += e;
        in += i;
    }
    m_report.WriteHtmlRow3(u"Summe"_s, QString::number(ext), QString::number(in));
    m_report.WriteHtmlRow3(u"Gesamtgröße (physisch)"_s, FormatByteSize(SizeClassExtTotal),
                           FormatByteSize(SizeClassIntTotal));
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);
}

void MessageStatistics::WriteDocTypeDistribution()
{
    // The order here is the order in the report, not that of the slots. Each slot from 0 to 16
    // appears once; a new result of DocTypeIndex needs a row here, otherwise its count would not
    // be shown.
    static const struct
    {
        int index;
        const char16_t* label;
        bool italic;
    } rows[] = {{1, u"Adressen", false},      {2, u"Mails", false},
                {3, u"Faxe", false},          {4, u"SMS", false},
                {5, u"VoicMails", false},     {6, u"DMails", false},
                {7, u"Termine", false},       {9, u"Videostreams", false},
                {10, u"Audiostreams", false}, {11, u"TVProgramm", false},
                {12, u"Aufgaben", false},     {13, u"Dokumente", false},
                {14, u"Notizen", false},      {15, u"Externe Dokumente", false},
                {8, u"Links", true},          {16, u"Verknüpfte Nachrichten", true},
                {0, u"Unbekannt", true}};
    m_report.colWidth(2, 1) = u"30%"_s;
    m_report.colWidth(2, 2) = u"70%"_s;
    m_report.ReportBorder = u"2"_s;
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlTableHead(u"Dokumentenverteilung"_s, 2);
    m_report.ReportFontSize = u"1"_s;
    for (const auto& row : rows) {
        const qint64 count = DocTypeTable[size_t(row.index)];
        // Types without entries get no row, so the table can consist of its title alone.
        if (count <= 0)
            continue;
        const HtmlMarkup pre(row.italic ? u"<I>"_s : QString()), post(row.italic ? u"</I>"_s : QString());
        m_report.WriteHtmlRow2(pre + QString::fromUtf16(row.label) + post, pre + QString::number(count) + post);
    }
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);
}

// Called only for entries that have passed all filters, so the size distribution covers the same
// messages as WorkTable.
void MessageStatistics::CountSizeClass(qint64 size, bool external)
{
    const int k = SizeClassOf(size);
    if (external) {
        ++SizeClassCounts[size_t(2 * k)];
        SizeClassExtTotal += double(size);
    } else {
        ++SizeClassCounts[size_t(2 * k + 1)];
        SizeClassIntTotal += double(size);
    }
}

// ---- the scan --------------------------------------------------------------------------------

bool MessageStatistics::IsInMsgStatScope(const QString& folder) const
{
    const ReportOptions& o = m_ctx.options.reports;
    const QString path = NormalizeUncPath(folder).toLower();
    // Both the root and the name are lowered, to match path. Without a root archive the result is
    // empty.
    const auto prefix = [this](const QString& name) {
        const auto root = m_ctx.session.DvSession.GetArchiveByType(0);
        return root ? NormalizeUncPath(AddBackslash(root->ArchiveID().value_or(QString())) + name).toLower()
                    : QString();
    };
    // Every path starts with the empty string, so a missing root has to be ruled out here. Scope 2
    // then takes nothing and scope 3 takes every archive.
    const auto startsWith = [&path](const QString& p) { return !p.isEmpty() && path.startsWith(p); };
    switch (o.MsgStatScope) {
    case 0:
    case 4: return true;
    // Relies on m_users, which CollectMessageStatistics creates before its first scope test.
    case 1: return m_users->test(folder, 1, o);
    case 2: return startsWith(prefix(u"system"_s));
    case 3: return !startsWith(prefix(u"user"_s)) && !startsWith(prefix(u"system"_s));
    default: return false;
    }
}

void MessageStatistics::CollectMessageStatistics(const DvArchive& start, bool walk)
{
    const DvTreeWalk treeWalk(m_ctx.session.DvSession);
    m_users = std::make_unique<UserArchiveTest>(m_ctx.session.DvSession);
    WorkTable.clear();
    ++m_ctx.op.ProgressArchivesDone;
    if (walk)
        UpdateProgress(start.FullPath().value_or(QString()), true, 1);
    // A start archive out of scope is not read, but the walk below it still takes place, because
    // its sub-archives are tested one by one. The false marks it as the start, where linked
    // entries are treated like ordinary ones.
    if (IsInMsgStatScope(start.ArchiveID().value_or(QString())))
        if (!collectArchive(start, false))
            return;
    if (IsCancelRequested())
        return;
    if (walk)
        CollectSubArchiveStatistics(start);
    // Largest first; equal sizes in no particular order.
    std::sort(WorkTable.begin(), WorkTable.end(),
              [](const MsgStatRow& a, const MsgStatRow& b) { return a.size > b.size; });
}

// Returns false only after a cancel. An archive whose entries cannot be read counts as done and
// returns true, so the walk goes on with the next one.
bool MessageStatistics::collectArchive(const DvArchive& archive, bool subArchive)
{
    const ReportOptions& o = m_ctx.options.reports;
    OpState& op = m_ctx.op;
    ++MsgStatArchiveCount;
    const QString folder = NormalizeUncPath(archive.ArchiveID().value_or(QString()));
    const QString fullPath = archive.FullPath().value_or(QString());
    const auto items = archive.Items(quint32(m_ctx.settings.DvItemFilter));
    op.ReportProfile.Messages = items ? items->Count() : 0;
    op.ProgressMessagesDone = 0;
    UpdateProgress(QString(), false, 3);
    if (!items)
        return true;
    // One listing of the folder gives every entry's physical size.
    FolderFileList files;
    // The folder is listed through the frame the archive already holds, if that is open; the path
    // serves only as the second way.
    if (const FolderAnchors::Frame& held = archive.heldFolder(); held.ok())
        files.ReadFolderFileList(held);
    else
        files.ReadFolderFileList(folder);
    // Kilobytes to whole bytes, with a fraction cut off: 1.5 becomes 1536. At 0 the size filter
    // lets through every size from 0 up.
    const qint64 minimum = qint64(o.MsgStatChartsSize * 1024.0);
    for (int i = 0; i < items->Count(); ++i) {
        // Counted before the tests below, so that entries skipped by them still move the progress
        // forward.
        ++op.ProgressMessagesDone;
        UpdateProgress(QString(), false, 3);
        Pump::tick();
        const auto x = items->Index(i);
        if (!x)
            continue;
        int kind = x->ItemKind;
        // Only entries of this kind are sorted more finely. The tests are not exclusive and the
        // last match wins: an entry that meets all three is counted as ExtDoc.
        if (kind == DvKind::EMail) {
            if (x->SendStatus == DvKind::Document)
                kind = DvKind::Document;
            if (x->DocType == DvKind::Note)
                kind = DvKind::Note;
            if (x->ExtDocType == 2)
                kind = DvKind::ExtDoc;
        }
        // Only below the start archive does the lowest bit of LinkFlags make an entry a linked
        // one. It is then counted by type but adds neither a row nor a size. In the start archive
        // the same entry goes through as a normal message.
        const bool linked = subArchive && (x->LinkFlags & 1);
        if (linked)
            kind = DvKind::LinkedEntry;
        // Placed before the filters for kind, size and date, so the document types cover each
        // entry that could be read, whatever the limits leave in the list.
        ++DocTypeTable[size_t(DocTypeIndex(kind))];
        if (kind == DvKind::Link || linked)
            continue;
        const qint64 size = files.FindFileInList(DvEntryFileBase(quint32(x->RecordNumber)));
        const bool external = x->External;
        // A MsgStatKind outside 0 to 2 rejects every entry instead of passing all of them.
        if ((o.MsgStatKind == 1 && !external) || (o.MsgStatKind == 2 && external) || o.MsgStatKind < 0
            || o.MsgStatKind > 2)
            continue;
        if (size < minimum)
            continue;
        const qint64 date = x->Date;
        // Both limits are inclusive: an entry dated exactly m_start or m_end is kept.
        if (o.MsgStatDateCheck && (date < m_start || date > m_end))
            continue;
        CountSizeClass(size, external);
        qint64 attachments = 0;
        // The full item is fetched only when the index points to attachments or DocTypesMissing is
        // set, and only after the filters, so rejected entries do not cost this step. An item,
        // attachment or size that cannot be read adds 0.
        if (x->AttachCount > 0 || x->DocTypesMissing) {
            if (const auto item = items->Item(i))
                if (const auto atts = item->Attachments())
                    for (int a = 0; a < atts->Count().value_or(0); ++a)
                        if (const auto att = atts->Item(a))
                            attachments += att->Size().value_or(0);
        }
        WorkTable.push_back({x->Subject.toString(), (external ? u"Ext:"_s : u"Int:"_s) + x->Sender.toString(), size,
                             attachments, fullPath, date});
        if (IsCancelRequested())
            return false;
    }
    return true;
}

void MessageStatistics::CollectSubArchiveStatistics(const DvArchive& archive)
{
    const auto subs = archive.SubArchives();
    if (!subs)
        return;
    const QString parentId = archive.ArchiveID().value_or(QString());
    for (int i = 0; i < subs->Count(); ++i) {
        const auto sub = subs->Item(i);
        // Neither the messages of a link nor the archives below it are read, so an archive reached
        // through a link does not enter the figures at that place.
        if (!sub || IsArchiveLink(*sub))
            continue;
        const QString id = sub->ArchiveID().value_or(QString());
        // A sub-archive that is not below its parent is left out together with everything under
        // it.
        if (!IsBelowArchive(*sub, archive, false, false))
            continue;
        ++m_ctx.op.ProgressArchivesDone;
        UpdateProgress(GetArchiveFullPathOrId(*sub), true, 1);
        // Out of scope skips only the reading, and the recursion below still looks at the
        // sub-archives. A false from collectArchive means a cancel and ends this level.
        if (IsInMsgStatScope(id) && !collectArchive(*sub, true))
            return;
        Pump::tick();
        CollectSubArchiveStatistics(*sub);
        // The recursion returns nothing, so each level has to ask for the cancel itself before it
        // takes the next sub-archive.
        if (IsCancelRequested())
            return;
    }
}

// ---- the selected archive --------------------------------------------------------------------

void WriteMsgStatReport(AppContext& ctx, const QString& archiveId, bool includeSubArchives)
{
    // Matched by SetReady at the end. There is no return in between, and a new one would leave the
    // busy state on.
    SetBusy(2);
    ReportOptions& o = ctx.options.reports;
    // Scope 4 lets MsgStatWalk decide about the sub-archives, and the settings below switch off
    // the limits on number, size, date and kind. Which of the three sections appear is not set
    // here and stays as the options have it.
    o.MsgStatScope = 4;
    o.MsgStatWalk = includeSubArchives;
    o.MsgStatCharts = false;
    o.MsgStatChartsSize = 0;
    o.MsgStatDateCheck = false;
    o.MsgStatKind = 0;
    // Temporary reports belong in the private work folder only.
    if (!archiveId.isEmpty() && !ctx.session.TempFolder.isEmpty()) {
        // The name is fixed, so each call reuses the same file; the true passed below suppresses
        // the overwrite question.
        const QString file = AddBackslash(ctx.session.TempFolder) + u"stat$temp.html"_s;
        HtmlReport report(ctx);
        MessageStatistics stats(ctx, report);
        // A refused or cancelled run returns false, and then nothing is opened.
        if (stats.WriteMessageStatistics(file, NormalizeUncPath(archiveId), true))
            ShellOpenFile(ctx.ui, file);
    }
    SetReady(true);
}
