/*
 * Writes an HTML report on the message counts and folder sizes of an archive tree, in up to three
 * sections: user summary, user details and archive statistics. For a section the options are
 * changed under a guard, the tree is read into nodes, the nodes in scope are flattened into
 * WorkTable, and that table is sorted, cut and written as rows. The disk walk that measures the
 * folders has to finish before the nodes are built, because a node looks its sizes up there.
 * WorkTable, the options and the progress counters are shared between the sections, so these run
 * one after another.
 */
#include "statistics/archivestats.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mainwindowport.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/userarchive.h"
#include "platform/core/pump.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/folderanchors.h"
#include "reports/htmlreport.h"
#include "reports/systemdoc.h"

#include <QLocale>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

/** The lookup form of a folder: NormalizeUncPath, no trailing separator, lower case. Never opened. */
QString folderKey(const QString& folder) { return RemoveBackslash(NormalizeUncPath(folder)).toLower(); }

/** The identity of the folder path names, links followed (through a walk's frames). */
std::optional<FileId> folderId(const QString& path)
{
    struct stat st = {};
    // A file or a failed stat gives no identity, which FolderSizeTree::find takes as the sign to
    // try another spelling of the path.
    if (!FolderAnchors::stat(path, st) || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // An inode number is unique only within one file system, so the device number has to be part
    // of the key.
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

QString germanNumber(double value, int decimals)
{
    // The locale is fixed so that the report has decimal commas whatever the system language is:
    // 12.34 with one decimal becomes "12,3".
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', decimals);
}

HtmlMarkup bold(const QString& text) { return HtmlMarkup(u"<B>"_s) + text + HtmlMarkup(u"</B>"_s); }

// The sorted column is recognised by comparing texts, so the header passed by WriteStatsTable and
// the one chosen by its sort switch must agree to the last character, including the trailing blank
// of "Nachrichten selbst ". An empty markedHeader marks nothing.
HtmlMarkup marked(const QString& header, const QString& markedHeader)
{
    if (header != markedHeader)
        return HtmlMarkup() + header;
    return HtmlMarkup(u"<U><B>"_s) + header + HtmlMarkup(u"</B></U>"_s);
}

/** Values 1 to 5 of a record: total and own messages, total archives, total and own size. */
double recordValue(const ArcStatRecord& r, int field)
{
    // Counts and sizes are all returned as double so that one comparison in WriteStatsTable serves
    // every sort field. A folder without sizes counts as 0 and therefore ends up behind the larger
    // ones in the descending order.
    switch (field) {
    case 1: return double(r.totalMessages);
    case 2: return double(r.ownMessages);
    case 3: return double(r.totalArchives);
    case 4: return double(r.totalSize.value_or(0));
    case 5: return double(r.ownSize.value_or(0));
    default: return 0;
    }
}

// A folder that could not be listed is shown like an empty one, with size 0.
QString sizeText(const std::optional<qint64>& size) { return FormatByteSize(double(size.value_or(0))); }

} // namespace

// ---- folder sizes ----------------------------------------------------------------------------

void FolderSizeTree::walk(const QString& folder)
{
    // Without this, the folders of an earlier walk would stay in the map and could still be found.
    m_sizes.clear();
    // Each level is listed from the one above it, held while the walk is below it.
    const QString top = RemoveBackslash(NormalizeUncPath(folder));
    const FolderAnchors::Frame here(top);
    sizeOf(here, top);
}

qint64 FolderSizeTree::walkFolder(const FolderAnchors::Frame& above, const QString& name, const QString& folder)
{
    // walkFolder and sizeOf call each other once per folder level, so the recursion is as deep as
    // the folder tree, with one frame alive on each level until everything below it has been
    // summed.
    const FolderAnchors::Frame here(FolderAnchors::Frame::child, above, name);
    return sizeOf(here, folder);
}

qint64 FolderSizeTree::sizeOf(const FolderAnchors::Frame& here, const QString& folder)
{
    const auto entries = DirScan::scan(here, {}, QStringLiteral("*.*"));
    // Nothing is stored in m_sizes here, so find() can tell an unreadable folder (no result) from
    // an empty one (an entry with two zeros).
    if (!entries)
        return 0;
    Sizes sizes;
    for (const DirEntry& e : *entries) {
        if (e.isLink())
            continue; // neither a linked file nor a linked folder is part of this folder's size
        if (e.isDir())
            sizes.total += walkFolder(here, e.name, AddBackslash(folder) + e.name);
        else
            sizes.own += e.size;
    }
    // Up to here total holds only the subfolders. With files of 10 and 20 bytes and one subfolder
    // of 50, own is 30 and total goes from 50 to 80, which is also what the parent folder adds to
    // its own total.
    sizes.total += sizes.own;
    // By identity, not by text: the paths of a tree nested deep are thousands of characters long,
    // and an archive's folder may be named through a link.
    if (const auto id = FolderAnchors::idNow(here))
        m_sizes.insert(*id, sizes);
    Pump::tick();
    return sizes.total;
}

std::optional<FolderSizeTree::Sizes> FolderSizeTree::find(const QString& folder,
                                                          const std::optional<FileId>& known) const
{
    // The identity from the listing spares a stat of the path. If the walk did not meet that
    // folder, the search goes on with the path instead of giving up.
    if (known)
        if (const auto it = m_sizes.constFind(*known); it != m_sizes.constEnd())
            return *it;
    const QString path = RemoveBackslash(NormalizeUncPath(folder));
    auto id = folderId(path);
    // The path may differ in upper and lower case from the name on disk. The stored spelling is
    // looked up only when the path as given names no folder, so the usual case costs a single
    // stat.
    if (!id)
        if (const auto spelled = RealPath::resolve(path, RealPath::Chase::Spelling))
            id = folderId(*spelled);
    // A missing identity is turned into the end iterator, so "no such folder" and "folder not
    // walked" leave through the same test below.
    const auto it = id ? m_sizes.constFind(*id) : m_sizes.constEnd();
    if (it == m_sizes.constEnd())
        return std::nullopt;
    return *it;
}

// ---- saved options ---------------------------------------------------------------------------

StatOptionsGuard::StatOptionsGuard(ReportOptions& o)
    : m_options(o)
    , m_sortWithSize(o.SortWithSize)
    , m_arcTypes(o.ArcTypes)
    , m_chartsLen(o.ChartsLen)
    , m_enableArcCharts(o.EnableArcCharts)
    , m_chartsMinimumSize(o.ChartsMinimumSize)
    , m_enableUserStats(o.EnableUserStats)
    , m_enableArchiveStats(o.EnableArchiveStats)
    , m_singleArchiveRun(o.ArcStatSingleArchiveRun)
    , m_enableUserDetails(o.EnableUserDetails)
    , m_enableActiveUsers(o.EnableActiveUsers)
    , m_enableOldUsers(o.EnableOldUsers)
{}

// Runs on every way out of the block that holds the guard. An option that a section changes has to
// appear both in the constructor and here, otherwise the change leaks into the next section.
// ArcStatSizeSum and ArcStatCurrentName are not in the set, so a total stored during a section
// survives it. The options object must outlive the guard, which keeps a reference to it.
StatOptionsGuard::~StatOptionsGuard()
{
    ReportOptions& o = m_options;
    o.SortWithSize = m_sortWithSize;
    o.ArcTypes = m_arcTypes;
    o.ChartsLen = m_chartsLen;
    o.EnableArcCharts = m_enableArcCharts;
    o.ChartsMinimumSize = m_chartsMinimumSize;
    o.EnableUserStats = m_enableUserStats;
    o.EnableArchiveStats = m_enableArchiveStats;
    o.ArcStatSingleArchiveRun = m_singleArchiveRun;
    o.EnableUserDetails = m_enableUserDetails;
    o.EnableActiveUsers = m_enableActiveUsers;
    o.EnableOldUsers = m_enableOldUsers;
}

// ---- the report ------------------------------------------------------------------------------

struct ArchiveStatistics::Node
{
    // Complete as soon as buildTree returns the node: the totals already contain those of the
    // children, so later steps copy the record without adding anything up.
    ArcStatRecord rec;
    QString id;
    std::vector<Node> children; ///< the sub-archives a walk enters: no link, folder below this one
};

// The user test is created here as well as at the start of each run, because the public methods
// IsInArcStatScope and CollectSectionRows use it and may be called without WriteArchiveStatistics.
ArchiveStatistics::ArchiveStatistics(AppContext& ctx, HtmlReport& report)
    : m_ctx(ctx)
    , m_report(report)
    , m_users(std::make_unique<UserArchiveTest>(ctx.session.DvSession))
{}

// Defined here and not in the header, because the unique_ptr needs the complete type
// UserArchiveTest to delete it, and the header only declares that class.
ArchiveStatistics::~ArchiveStatistics() = default;

// Hands out the live options, not a copy: what a section sets under its StatOptionsGuard is seen
// at once by the scope test, the collector and the table writer.
ReportOptions& ArchiveStatistics::opt() const { return m_ctx.options.reports; }

QString ArchiveStatistics::serverName() const { return m_ctx.session.DvSession.Description().value_or(QString()); }

bool ArchiveStatistics::WriteArchiveStatistics(const QString& fileName, const QString& archivePath,
                                               bool includeSubArchives)
{
    ReportOptions& o = opt();
    const bool batch = m_ctx.session.BatchMode;
    OpState& op = m_ctx.op;
    const DvTreeWalk treeWalk(m_ctx.session.DvSession);
    const auto start = m_ctx.session.DvSession.GetArchive(archivePath);
    ArcStatStartPath = start ? GetArchiveFullPathOrId(*start) : QString();
    m_report.SetReportStyleDefaults();
    // Both sums are set only when a section happens to cover the matching root folder, so a value
    // from an earlier run would otherwise remain.
    o.ArcStatSizeSum = 0;
    ArcStatUserRootSize = 0;
    // The key of the session's root folder. CollectSectionRows compares its own folder with it to
    // see whether the section's total is that of the whole root.
    o.ArcStatCurrentName = folderKey(m_ctx.session.RootArchive.ArchiveID().value_or(QString()));
    ResetCancelRequest();
    m_users = std::make_unique<UserArchiveTest>(m_ctx.session.DvSession);

    bool result = false;
    if (!start) {
        // A report of nothing is no report: no file, and the caller neither opens nor mails one.
        WriteErrorLog(QString(u"Archiv-Statistik: "_s + archivePath), start.error().number, start.error().text, 0);
    } else if (m_report.OpenHtmlReport(fileName, batch || o.ArcStatSingleArchiveRun, HtmlReport::Statistics, true)) {
        if (!batch)
            ShowWait(true, u"Reportprofil wird generiert"_s);
        m_report.InitDocSections();
        Pump::letEventsRun();
        // A cancel skips the sections but not the closing calls after them, so the file that was
        // opened is still ended properly.
        if (!IsCancelRequested()) {
            if (o.ArcStatSingleArchiveRun) {
                StatOptionsGuard saved(o);
                o.EnableArchiveStats = true;
                o.EnableUserStats = o.EnableActiveUsers = o.EnableOldUsers = false;
                ShowWait(false);
                InitMOXProgress(u"Archiv-Statistik erstellen"_s, 1, true, true);
                Pump::letEventsRun();
                WriteArchiveStatsSection(archivePath, includeSubArchives);
            } else {
                if (o.EnableUserStats && (o.EnableActiveUsers || o.EnableOldUsers)) {
                    // The guard ends with this block. That matters for the two conditions that
                    // follow: they must read the caller's EnableUserDetails and
                    // EnableArchiveStats, not the false set on the next line.
                    StatOptionsGuard saved(o);
                    o.EnableUserDetails = o.EnableArchiveStats = false;
                    ShowWait(false);
                    // The sections share the progress counters, so the figures of the section
                    // before have to be cleared before a new progress display starts.
                    op.ReportProfile.Messages = op.ReportProfile.Archives = 0;
                    op.ProgressMessagesDone = op.ProgressArchivesDone = 0;
                    InitMOXProgress(u"Benutzer-Zusammenfassung erstellen"_s, 1, true, true);
                    Pump::letEventsRun();
                    // The summary starts at the archive of type 1, the same one whose folder
                    // WriteUserDetailSections puts in front of the user folders. The false passed
                    // here does not keep the users out, since CollectSectionRows goes below the
                    // start archive whenever EnableUserStats is set.
                    if (const auto users = m_ctx.session.DvSession.GetArchiveByType(1))
                        WriteArchiveStatsSection(users->ArchiveID().value_or(QString()), false);
                }
                // Details are a kind of user statistics: without those their contents would lead nowhere.
                if (o.EnableUserStats && o.EnableUserDetails) {
                    StatOptionsGuard saved(o);
                    o.EnableArchiveStats = o.EnableActiveUsers = o.EnableOldUsers = false;
                    // With this flag the rows are taken without asking IsInArcStatScope, so the
                    // whole tree of a listed user appears in that user's table.
                    o.ArcStatSingleArchiveRun = true;
                    ShowWait(false);
                    op.ReportProfile.Messages = op.ReportProfile.Archives = 0;
                    op.ProgressMessagesDone = op.ProgressArchivesDone = 0;
                    InitMOXProgress(u"Benutzer-Details erstellen"_s, 0, true, true);
                    Pump::letEventsRun();
                    WriteUserDetailSections();
                }
                if (o.EnableArchiveStats) {
                    StatOptionsGuard saved(o);
                    o.EnableUserStats = o.EnableUserDetails = o.EnableActiveUsers = o.EnableOldUsers = false;
                    ShowWait(false);
                    InitMOXProgress(u"Archiv-Statistik erstellen"_s, 1, true, true);
                    Pump::letEventsRun();
                    WriteArchiveStatsSection(archivePath, includeSubArchives);
                }
            }
        }
        m_report.WriteHtmlRule();
        m_report.CloseHtmlReport(false);
        if (!batch) {
            CloseProgress();
            ShowWait(false);
        }
        // After a cancel the file exists and is closed, but the result is false, so the caller can
        // tell it from a full report.
        result = !IsCancelRequested();
    }

    WorkTable.clear();
    if (!batch && m_ctx.mainWindow && m_ctx.mainWindow->activeView() == 2)
        m_ctx.mainWindow->refreshAllViews(); // the new report may lie in the folder the file pane shows
    SetStatusText(QString());
    return result;
}

// Works bottom-up: a node starts with its own figures and adds the finished totals of each child.
// An archive with 5 messages, a child with 3 and a link with 2 gets totalMessages 10 and
// totalArchives 3, for itself, the child and the link. The link gets no node and therefore no row.
// If the statistics or the sub-archives cannot be read, the node keeps what it has.
ArchiveStatistics::Node ArchiveStatistics::buildTree(const DvArchive& archive, const FolderSizeTree& sizes)
{
    Node n;
    n.id = archive.ArchiveID().value_or(QString());
    n.rec.name = GetArchiveFullPathOrId(archive);
    const auto stats = archive.Statistics();
    n.rec.ownMessages = stats ? stats->Count() : 0;
    n.rec.totalMessages = n.rec.ownMessages;
    if (const auto s = sizes.find(n.id, archive.listedFolder())) {
        n.rec.totalSize = s->total;
        n.rec.ownSize = s->own;
    }
    Pump::tick();
    const auto subs = archive.SubArchives();
    if (!subs)
        return n;
    for (int i = 0; i < subs->Count(); ++i) {
        // The nodes already built are returned as they are. Their totals are then too small, which
        // is why the callers ask for the cancel again before they go on.
        if (IsCancelRequested())
            break;
        const auto sub = subs->Item(i);
        if (!sub)
            continue;
        const bool link = IsArchiveLink(*sub);
        // A link counts where it stands, even when it names a folder elsewhere; anything else only below its parent.
        if (!IsBelowArchive(*sub, archive, link, false))
            continue;
        if (link) {
            const auto linkStats = sub->Statistics();
            n.rec.totalMessages += linkStats ? linkStats->Count() : 0;
            n.rec.totalArchives += 1;
            continue;
        }
        // Only the counts are added up from the child. Its size is already part of this folder's
        // total, because the disk walk included the subfolders.
        Node child = buildTree(*sub, sizes);
        n.rec.totalMessages += child.rec.totalMessages;
        n.rec.totalArchives += child.rec.totalArchives;
        n.children.push_back(std::move(child));
    }
    return n;
}

bool ArchiveStatistics::IsInArcStatScope(const QString& archivePath) const
{
    const ReportOptions& o = opt();
    // In the user statistics the user test decides alone and ArcTypes is not consulted.
    if (o.EnableUserStats)
        return m_users->test(archivePath, 0, o);
    const QString path = NormalizeUncPath(archivePath).toLower();
    // Gives an empty string when there is no root archive. Every path starts with the empty
    // string, so the callers below have to test for it before they compare. Both sides of the
    // comparison are lower case.
    const auto prefix = [this](const QString& name) {
        const auto root = m_ctx.session.DvSession.GetArchiveByType(0);
        return root ? NormalizeUncPath(AddBackslash(root->ArchiveID().value_or(QString())).toLower()) + name
                    : QString();
    };
    switch (o.ArcTypes) {
    case 0: return true;
    case 1: return m_users->test(archivePath, 0, o);
    case 2: {
        const QString system = prefix(u"system"_s);
        return !system.isEmpty() && path.startsWith(system);
    }
    case 3: {
        const QString system = prefix(u"system"_s);
        const QString user = prefix(u"user"_s);
        // Without a root archive both prefixes are empty and each archive is taken, whereas case 2
        // then takes none.
        return !(!system.isEmpty() && path.startsWith(system)) && !(!user.isEmpty() && path.startsWith(user));
    }
    default: return false;
    }
}

void ArchiveStatistics::collectRows(const Node& node)
{
    const ReportOptions& o = opt();
    OpState& op = m_ctx.op;
    // The summary stops after the first level below the users' root, since the row of each user
    // archive already carries the totals of its subtree.
    const bool summary = o.EnableUserStats && !o.EnableUserDetails;
    for (const Node& child : node.children) {
        if (IsCancelRequested())
            return;
        if (o.EnableUserDetails) {
            ++op.ProgressMessagesDone;
            UpdateProgress(child.rec.name, false, 0);
        } else {
            ++op.ProgressArchivesDone;
            UpdateProgress(child.rec.name, true, 1);
        }
        // An archive out of scope loses its row but not its subtree: the descent below continues
        // and tests each sub-archive for itself.
        if (o.ArcStatSingleArchiveRun || IsInArcStatScope(child.id))
            WorkTable.push_back(child.rec);
        Pump::tick();
        if (!summary)
            collectRows(child);
    }
}

void ArchiveStatistics::WriteArchiveStatsSection(const QString& archivePath, bool includeSubArchives)
{
    if (IsCancelRequested())
        return;
    WorkTable.clear();
    const auto archive = m_ctx.session.DvSession.GetArchive(archivePath);
    if (!archive)
        return;
    // A link gets no section of its own, in line with buildTree, which counts links but does not
    // enter them.
    if (IsArchiveLink(*archive)) {
        SetStatusText(QString());
        return;
    }
    const ReportOptions& o = opt();
    m_report.ReportBgColor = u"#99CCFF"_s;
    m_report.ReportFontColor = u"#000000"_s;
    m_report.ReportBorder = u"3"_s;
    m_report.ReportFontSize = u"4"_s;
    HtmlMarkup title;
    // The detail title reads UserStatAnchorA and UserStatAnchorB, which WriteUserDetailSections
    // must have set before the call. The first user gets the anchor "usr1".
    if (o.EnableUserStats && o.EnableUserDetails)
        title =
            HtmlReport::MakeHtmlAnchor(u"usr%1"_s.arg(UserStatAnchorB)) + u" Benutzer-Statistik "_s + UserStatAnchorA;
    else if (o.EnableUserStats)
        title = HtmlReport::MakeHtmlAnchor(u"arcprop"_s) + u" Benutzer-Statistik "_s + serverName();
    else
        title = HtmlReport::MakeHtmlAnchor(u"arcprop"_s) + u" Archiv-Statistik "_s + serverName();
    m_report.WriteHtmlTitleBar(title + HtmlReport::MakeHtmlLinkEnd());
    m_report.WriteHtmlBreak(1);

    CollectSectionRows(*archive, includeSubArchives);
    WriteStatsTable(); // after a cancel it stops at its first row

    SetStatusText(QString());
    WorkTable.clear();
}

void ArchiveStatistics::CollectSectionRows(const DvArchive& archive, bool includeSubArchives)
{
    ReportOptions& o = opt();
    OpState& op = m_ctx.op;
    WorkTable.clear();
    const QString id = archive.ArchiveID().value_or(QString());
    const QString name = GetArchiveFullPathOrId(archive);
    // One pass over the tree: counts through the object API, sizes from one walk of the folder.
    const bool walkSubArchives = includeSubArchives || o.EnableUserStats;
    FolderSizeTree sizes;
    // Has to come before buildTree, which looks up each archive in this map; with an empty map no
    // record would have a size.
    sizes.walk(id);
    const Node tree = buildTree(archive, sizes);
    UserStatMessageCount = tree.rec.totalMessages;
    UserStatArchiveCount = tree.rec.totalArchives;
    const QString folder = folderKey(id);
    if (folder == o.ArcStatCurrentName && tree.rec.totalSize && !o.EnableUserStats)
        o.ArcStatSizeSum = double(*tree.rec.totalSize);
    // The base for the percentages in the user rows. Only the summary sets it, and the detail
    // tables that follow in the same run use the same value.
    if (o.EnableUserStats && !o.EnableUserDetails && folder == m_users->usersRoot())
        ArcStatUserRootSize = tree.rec.totalSize.value_or(0);

    if (o.ArcStatSingleArchiveRun || IsInArcStatScope(id))
        WorkTable.push_back(tree.rec);
    // In the details the two counters change their meaning: the archive counter stands for the
    // users and is driven by WriteUserDetailSections, while the message counter steps through the
    // archives of one user in collectRows.
    if (o.EnableUserDetails) {
        op.ReportProfile.Messages = qint32(tree.rec.totalArchives);
        op.ProgressMessagesDone = 1;
        UpdateProgress(name, false, 0);
        UpdateProgress(name, true, 1);
    } else {
        op.ReportProfile.Archives = qint32(walkSubArchives ? tree.rec.totalArchives : 1);
        op.ReportProfile.Messages = qint32(tree.rec.totalMessages);
        op.ProgressArchivesDone = 1;
        UpdateProgress(name, true, 1);
    }
    if (walkSubArchives && !IsCancelRequested())
        collectRows(tree);
}

void ArchiveStatistics::WriteUserDetailSections()
{
    WorkTable.clear();
    StatTocList.clear();
    const auto usersRoot = m_ctx.session.DvSession.GetArchiveByType(1);
    const QString prefix =
        usersRoot ? NormalizeUncPath(AddBackslash(usersRoot->ArchiveID().value_or(QString()))) : QString();
    if (const auto users = m_ctx.session.DvSession.Users()) {
        const int n = users->Count().value_or(0);
        for (int i = 0; i < n; ++i)
            if (const auto user = users->Item(i))
                StatTocList.append({user->Name(), prefix + FormatHexId(user->ID())});
    }
    // Must come before the numbering, as the position in this list becomes the anchor number.
    // Names that differ only in case keep the order in which the session lists them.
    std::stable_sort(StatTocList.begin(), StatTocList.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    m_ctx.op.ReportProfile.Archives = qint32(StatTocList.size());
    QStringList toc;
    // Flattens the pairs into one list in which names and folders alternate.
    for (const auto& [name, folder] : StatTocList)
        toc << name << folder;
    WriteUserStatsToc(m_report, toc);
    for (int k = 0; k < StatTocList.size(); ++k) {
        UserStatAnchorA = StatTocList[k].first;
        UserStatAnchorB = k + 1;
        m_ctx.op.ProgressArchivesDone = UserStatAnchorB;
        WriteArchiveStatsSection(StatTocList[k].second, true);
        m_report.WriteHtmlBreak(1);
    }
}

void ArchiveStatistics::WriteStatsTable()
{
    const ReportOptions& o = opt();
    const bool userTable = o.EnableUserStats;
    const bool details = o.EnableUserDetails;

    // Sort key (the record's value number) and the header it marks.
    int field = 0;
    QString markedHeader;
    // The user table has only total columns, so the choices for own figures and sub-archives fall
    // back to a total there. SortWithSize 1, for example, sorts archives by value 5 but users by
    // value 4. An unknown choice leaves field at 0: the rows stay in the order of collection and
    // no header is marked.
    switch (o.SortWithSize) {
    case 0: field = 4, markedHeader = u"Größe total"_s; break;
    case 1: field = userTable ? 4 : 5, markedHeader = userTable ? u"Größe total"_s : u"Größe selbst"_s; break;
    case 2: field = 1, markedHeader = u"Nachrichten total"_s; break;
    case 3:
        field = userTable ? 1 : 2, markedHeader = userTable ? u"Nachrichten total"_s : u"Nachrichten selbst "_s;
        break;
    case 4: field = userTable ? 1 : 3, markedHeader = userTable ? u"Nachrichten total"_s : u"Subarchive"_s; break;
    default: break;
    }
    if (field != 0)
        std::stable_sort(WorkTable.begin(), WorkTable.end(), [field](const ArcStatRecord& a, const ArcStatRecord& b) {
            // A strict comparison in a stable sort, so archives with equal values keep their
            // depth-first order.
            return recordValue(a, field) > recordValue(b, field);
        });

    const bool charts = o.EnableArcCharts;
    // Cuts after the sort, so the largest remain: ChartsLen 10 with 4 rows examines 4, with 50
    // rows the first 10. A length of 0 means no cut.
    const qsizetype examined =
        charts && o.ChartsLen > 0 ? std::min<qsizetype>(o.ChartsLen, WorkTable.size()) : qsizetype(WorkTable.size());

    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"3"_s;
    m_report.WriteHtmlBreak(1);
    m_report.ReportBorder = u"2"_s;

    QString caption;
    if (userTable) {
        // Both user kinds together give "Aktive & Verwaiste Benutzer-Archive".
        if (!details) {
            if (o.EnableActiveUsers)
                caption += u"Aktive "_s;
            if (o.EnableActiveUsers && o.EnableOldUsers)
                caption += u"& "_s;
            if (o.EnableOldUsers)
                caption += u"Verwaiste "_s;
        }
        caption += u"Benutzer-Archive"_s;
    } else {
        caption = o.ArcStatSingleArchiveRun ? ArcStatStartPath : u"Archive"_s;
    }
    if (charts) {
        caption += u" ("_s;
        if (o.ChartsLen > 0)
            caption += u"Top %1"_s.arg(o.ChartsLen);
        if ((o.SortWithSize == 0 || o.SortWithSize == 1) && o.ChartsMinimumSize > 0)
            caption += u" >= "_s + QLocale(QLocale::German).toString(o.ChartsMinimumSize, 'g', 15) + u"MB"_s;
        caption += u" )"_s;
    }

    if (userTable) {
        m_report.colWidth(3, 1) = u"50%"_s;
        m_report.colWidth(3, 2) = u"20%"_s;
        m_report.colWidth(3, 3) = u"20%"_s;
        m_report.WriteHtmlTableHead(caption, 3);
        m_report.ReportFontSize = u"2"_s;
        m_report.WriteHtmlRow3(marked(u"Name"_s, markedHeader), marked(u"Nachrichten total"_s, markedHeader),
                               marked(u"Größe total"_s, markedHeader));
        m_report.ReportFontSize = u"1"_s;
        if (!details)
            m_report.WriteHtmlRow3(HtmlMarkup(u"<B>Benutzer Gesamt</B> "_s), QString(),
                                   bold(FormatByteSize(double(ArcStatUserRootSize))));
    } else {
        m_report.colWidth(6, 1) = u"35%"_s;
        for (int c = 2; c <= 6; ++c)
            m_report.colWidth(6, c) = u"13%"_s;
        m_report.WriteHtmlTableHead(caption, 6);
        m_report.ReportFontSize = u"2"_s;
        m_report.WriteHtmlRow6(marked(u"Archiv"_s, markedHeader), marked(u"Nachrichten total"_s, markedHeader),
                               marked(u"Nachrichten selbst "_s, markedHeader), marked(u"Subarchive"_s, markedHeader),
                               marked(u"Größe total"_s, markedHeader), marked(u"Größe selbst"_s, markedHeader));
        m_report.ReportFontSize = u"1"_s;
    }

    // The minimum is a size, so it applies only while the table is sorted by size. It is given in
    // megabytes: 2 becomes 2097152 bytes. The test below uses the same figure as the sort, own
    // size for archives sorted that way and total size otherwise.
    const bool sizeLimit = charts && (o.SortWithSize == 0 || o.SortWithSize == 1);
    const double minimum = o.ChartsMinimumSize * 1048576.0;
    qsizetype count = 0;
    for (qsizetype r = 0; r < examined; ++r) {
        const ArcStatRecord& rec = WorkTable[size_t(r)];
        if (!sizeLimit || recordValue(rec, !userTable && o.SortWithSize == 1 ? 5 : 4) >= minimum) {
            if (userTable)
                WriteUserStatsRow(size_t(r));
            else
                WriteArchiveStatsRow(size_t(r));
        }
        Pump::tick();
        ++count;
        if (IsCancelRequested())
            return; // the table stays open; the report is still closed by the driver
    }
    if (userTable)
        m_report.WriteHtmlRow3(bold(u"%1 Benutzer-Archive"_s.arg(count)), QString(), QString());
    else
        m_report.WriteHtmlRow6(bold(u"%1 Archive"_s.arg(count)), u" "_s, u" "_s, u" "_s, u" "_s, u" "_s);
    m_report.WriteHtmlTableEnd();
    m_report.WriteHtmlBreak(1);
}

QString FormatUserShare(double percent)
{
    if (percent == 0)
        return u"0"_s;
    if (percent >= 10)
        return germanNumber(percent, 1);
    if (percent >= 1)
        return germanNumber(percent, 2);
    return germanNumber(percent, 3);
}

void ArchiveStatistics::WriteUserStatsRow(size_t r)
{
    const ArcStatRecord& rec = WorkTable[r];
    const qsizetype slash = rec.name.indexOf(u'/');
    // Drops everything up to the first slash, so "A/B/C" is shown as "B/C"; a name without a slash
    // stays whole.
    const QString name = slash < 0 ? rec.name : rec.name.mid(slash + 1);
    const double total = double(rec.totalSize.value_or(0));
    // As long as no summary has set the root size it is 0, and the share is then 0 instead of a
    // division by zero.
    const double share = ArcStatUserRootSize != 0 ? total / double(ArcStatUserRootSize) * 100.0 : 0.0;
    const QString first = opt().EnableUserDetails ? name : u"%1. "_s.arg(r + 1) + name;
    m_report.WriteHtmlRow3(first, QString::number(rec.totalMessages),
                           FormatByteSize(total) + u" ("_s + FormatUserShare(share) + u"%)"_s);
}

void ArchiveStatistics::WriteArchiveStatsRow(size_t r)
{
    const ArcStatRecord& rec = WorkTable[r];
    const QString name = opt().EnableArcCharts ? u"%1. "_s.arg(r + 1) + rec.name : rec.name;
    // totalArchives includes the archive itself, but the column shows sub-archives: a record with
    // 3 is written as 2.
    m_report.WriteHtmlRow6(name, QString::number(rec.totalMessages), QString::number(rec.ownMessages),
                           QString::number(rec.totalArchives - 1), sizeText(rec.totalSize), sizeText(rec.ownSize));
}
