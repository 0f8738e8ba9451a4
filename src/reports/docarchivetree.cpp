/*
 * Walks the archive tree and writes it to the HTML report, as a coloured list with a legend or as
 * a table of folder permissions per archive. Both sections reset the shared WorkTable and
 * ArchiveListCount, then let CollectArchiveTree fill the table with rows of four cells: path,
 * display name, folder and kind. Readers and writers of these rows rely on that width and cell
 * order, so a change to either has to reach them all. ACLList is a scratch list refilled for each
 * folder. An empty WorkTable is one null cell, which the row loops pass over.
 */
#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/userarchive.h"
#include "dvhost/dvserver.h"
#include "platform/core/pump.h"
#include "platform/security/accounts.h"
#include "reports/systemdoc.h"
#include "rights/folderacl.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

QString folderKey(const QString& folder) { return RemoveBackslash(folder).toLower(); }

// Ties the kind number in the fourth cell of a tree row to its look. The tree rows and the legend
// both read it, so their colours stay in step.
struct KindStyle
{
    int kind;
    const char16_t* color;
    bool bold;
    const char16_t* legend;
};

// In the legend's order.
const KindStyle kKinds[] = {
    {1, u"#FF3300", true, u"Dorvan Archiv-Root"},
    {4, u"#66CC00", true, u"Benutzer persönliche Root"},
    {5, u"#339933", false, u"Benutzer Subarchive"},
    {2, u"#FF00CC", true, u"Spezielle Dorvan-Archive"},
    {3, u"#CC33CC", false, u"Subarchive von speziellen Dorvan-Archiven"},
    {0, u"#333399", false, u"Benutzerdefinierte Archive"},
};

// An unlisted number falls back to the last entry, the one for kind 0. The fixed index has to
// follow if entries are added, removed or reordered.
const KindStyle& styleOf(int kind)
{
    for (const KindStyle& s : kKinds)
        if (s.kind == kind)
            return s;
    return kKinds[5];
}

// The archive as the documentation shows it: looked up again by its full path when it has a name
// (the folder's object when that fails), and the root object for the root's folder.
DvResult<DvArchive> resolveArchive(const DvServer& session, const QString& path)
{
    auto arc = session.GetArchive(path);
    if (!arc)
        return arc;
    const auto name = arc->DisplayName();
    // An unreadable name or full path is passed up as an error. collect() then returns at once and
    // the table keeps its placeholder.
    if (!name)
        return std::unexpected(name.error());
    if (!name->isEmpty()) {
        const auto full = arc->FullPath();
        if (!full)
            return std::unexpected(full.error());
        // A name holding the path separator cannot be found by its path: the folder's own object
        // stands in, so the archive and its sub-archives stay in the tree.
        if (auto byPath = session.GetArchive(*full))
            arc = std::move(byPath);
    }
    // The ids are compared as folder keys, so another spelling of the root's folder still yields
    // the root object. If the root or either id cannot be read, the archive found so far is
    // returned.
    if (auto root = session.GetArchiveByType(0)) {
        const auto rootId = root->ArchiveID();
        const auto id = arc->ArchiveID();
        if (rootId && id && folderKey(*rootId) == folderKey(*id))
            return *root;
    }
    return arc;
}

// Adds a row for the archive, then recurses, so a parent comes before its children until the table
// is sorted. depth holds the levels still allowed and is shared by reference: 0 lists this archive
// only, a negative value sets no limit. With 1, the start archive lowers it to 0, its sub-archives
// are listed but not entered, and it goes back to 1.
void collect(AppContext& ctx, FlatTable& table, qint32& depth, const QString& archivePath, bool keepHidden,
             QSet<QString>& onPath, const DvArchive* taken = nullptr)
{
    const DvServer& session = ctx.session.DvSession;
    // Taken from its holder's listing, the archive keeps the folder the walk holds.
    const auto arc = taken ? DvResult<DvArchive>(*taken) : resolveArchive(session, archivePath);
    if (!arc || IsArchiveLink(*arc))
        return;
    const auto id = arc->ArchiveID();
    if (!id)
        return;
    // A folder already on the way down is never entered again, whatever the records say.
    const QString key = folderKey(NormalizeUncPath(*id));
    if (onPath.contains(key))
        return;

    const bool hiddenShown = ctx.settings.DisplayHiddenChar;
    QString displayName = GetArchiveDisplayName(*arc);
    QString path = arc->FullPath().value_or(QString());
    ctx.op.ProgressArchivesDone += 1;
    if (ctx.doc.DocRunning)
        UpdateProgress(path, true, 1);
    // Only the shown path and name are changed. The folder cell and the kind tests below work with
    // the id and archivePath as they were read.
    if (!keepHidden) {
        path = StripHashSegment(path, false, hiddenShown);
        displayName = StripHashSegment(displayName, false, hiddenShown);
    }
    // The order decides: the test with 2 runs last, so 4 replaces 5 when both match.
    // IsSpecialArchive is asked only if neither user test matched.
    int kind = 0;
    if (IsUserArchive(ctx, *id, 1))
        kind = 5;
    if (IsUserArchive(ctx, *id, 2))
        kind = 4;
    if (kind == 0)
        kind = IsSpecialArchive(ctx, archivePath);
    // The first row takes over the placeholder cell, so the sizes run 1, 4, 8 and the rows start
    // at 0 and 4. Always adding four would give 5 and shift each row by one cell.
    table.resize(table.size() == 1 ? 4 : table.size() + 4);
    const qsizetype at = table.size() - 4;
    table[at] = path;
    table[at + 1] = displayName;
    table[at + 2] = NormalizeUncPath(*id);
    table[at + 3] = kind;

    // This return comes before depth is lowered and the key is stored, so there is nothing to
    // undo.
    if (depth == 0)
        return;
    if (depth > 0)
        --depth;
    // The key stays only while this archive's branch is walked. That stops a cycle, yet a folder
    // reached through two separate branches is listed in both.
    onPath.insert(key);
    if (const auto subs = arc->SubArchives()) {
        for (int i = 0; i < subs->Count(); ++i) {
            const auto sub = subs->Item(i);
            if (!sub)
                continue;
            const bool link = IsArchiveLink(*sub);
            const auto subId = sub->ArchiveID();
            // A sub-archive that has no readable id or fails this test is skipped alone; its
            // siblings are still visited.
            if (!subId || !IsBelowArchive(*sub, *arc, link, false))
                continue;
            // The tick comes before the check, so a cancel request raised during it is seen before
            // the next branch is entered. Using break rather than return lets the lines after the
            // loop restore onPath and depth.
            Pump::tick();
            if (IsCancelRequested())
                break;
            if (!link)
                collect(ctx, table, depth, *subId, keepHidden, onPath, &*sub);
        }
    }
    onPath.remove(key);
    // Takes back the decrement above. An unlimited, negative depth was not lowered and stays as it
    // is.
    if (depth >= 0)
        ++depth;
}

} // namespace

// Has to run before CollectArchiveTree: rows are appended to whatever the table holds, and
// archiveListCount carries the depth limit into the walk rather than a number of archives.
void ResetArchiveList(FlatTable& workTable, qint32& archiveListCount, qint32 treeDepth)
{
    ResetCancelRequest();
    workTable = FlatTable{QVariant()};
    archiveListCount = treeDepth;
}

void CollectArchiveTree(AppContext& ctx, FlatTable& workTable, qint32& archiveListCount, const QString& archivePath,
                        bool keepHidden)
{
    // The object needs a name so that it lives until the walk is over; a temporary would be
    // destroyed at the end of this statement.
    const DvTreeWalk treeWalk(ctx.session.DvSession);
    QSet<QString> onPath;
    collect(ctx, workTable, archiveListCount, archivePath, keepHidden, onPath);
}

// For a link the table is reset and false is returned before anything is written to the report.
bool SystemDoc::WriteArchiveTreeSection(const QString& startPath, bool isLink, bool sorted)
{
    ResetArchiveList(WorkTable, ArchiveListCount, options().TreeDepth);
    if (isLink)
        return false;
    InitMOXProgress(u"Archiv-Struktur"_s, 1, true, true);
    CollectArchiveTree(m_ctx, WorkTable, ArchiveListCount, startPath, false);
    if (sorted)
        SortWorkTableByText(WorkTable, 0, qint32(WorkTable.size() - 1), true, 4, 0);

    if (state().DocRunning) {
        titleBar(u"#arctree"_s, u"Archiv-Struktur"_s);
        WriteSectionNavBar(2, {}, {});
        m_report.WriteHtmlBreak(1);
    }
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportBorder = u"2"_s;
    m_report.colWidth(3, 1) = u"45%"_s;
    m_report.colWidth(3, 2) = u"10%"_s;
    m_report.colWidth(3, 3) = u"45%"_s;
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlTableHead(u" "_s, 3);
    m_report.WriteHtmlRow3(HtmlMarkup(u"<B>Archiv-Pfad</B>"_s), HtmlMarkup(u"<B>Name</B>"_s),
                           HtmlMarkup(u"<B>Verzeichnis</B>"_s));
    // The placeholder of an empty list is no archive and gets no row.
    for (qsizetype r = 0; r + 3 < WorkTable.size(); r += 4) {
        // Colour and size are set anew for each row, since neighbouring rows can differ in kind.
        // Bold kinds also get size 2, the others size 1.
        const KindStyle& style = styleOf(WorkTable[r + 3].toInt());
        m_report.ReportFontSize = style.bold ? u"2"_s : u"1"_s;
        m_report.ReportFontColor = QString::fromUtf16(style.color);
        auto cell = [&](int offset, int width) -> HtmlMarkup {
            HtmlMarkup text = HtmlMarkup() + HtmlReport::WrapHtmlText(WorkTable[r + offset].toString(), width);
            return style.bold ? HtmlMarkup(u"<B>"_s) + text + HtmlMarkup(u"</B>"_s) : text;
        };
        m_report.WriteHtmlRow3(cell(0, 38), cell(1, 25), cell(2, 38));
    }
    m_report.WriteHtmlTableEnd();
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
    m_report.ReportFontSize = u"1"_s;
    m_report.ReportBorder = u"0"_s;
    m_report.WriteHtmlBreak(1);
    WriteArchiveTreeLegend();
    m_report.WriteHtmlBreak(1);
    m_report.WriteHtmlRule();
    return true;
}

// Puts the standard colours back at the end, so that output after the legend does not take on the
// colour of its last row.
void SystemDoc::WriteArchiveTreeLegend()
{
    m_report.ReportFontSize = u"2"_s;
    m_report.WriteHtmlTableHead(u"Legende"_s, 1);
    m_report.ReportBorder = u"0"_s;
    m_report.ReportFontSize = u"1"_s;
    for (const KindStyle& s : kKinds) {
        m_report.ReportFontColor = QString::fromUtf16(s.color);
        m_report.WriteHtmlRow1(QString::fromUtf16(s.legend));
    }
    m_report.WriteHtmlTableEnd();
    m_report.ReportBgColor = u"#FFFFFF"_s;
    m_report.ReportFontColor = u"#333399"_s;
}

// ---- folder permissions ----

namespace {

// Cuts the server name from a UNC path: \\srv\share gives srv, and \\srv without a share gives srv
// too. A path without two leading backslashes, such as C:\Data, gives an empty string.
QString serverOf(const QString& path)
{
    if (!path.startsWith(u"\\\\"_s))
        return {};
    const qsizetype end = path.indexOf(QLatin1Char('\\'), 2);
    return path.mid(2, end < 0 ? -1 : end - 2);
}

// Whether the logged-on user administers the folder's server (the machine's administrators here:
// the settings' AdminGroup).
bool userIsAdmin(const QString& server, const QString& adminGroup)
{
    return Accounts::isUserAdmin(server, QString(), adminGroup);
}

// Only the text 0 reads as allowed; other values, an empty one included, are shown as denied.
QString allowWord(const QString& type) { return type == u"0"_s ? u"Zulassen"_s : u"Verweigern"_s; }

// Only the breaks between the lines are added as markup; the lines themselves go in as plain
// strings.
HtmlMarkup accessText(const QString& text)
{
    HtmlMarkup out;
    const QStringList lines = text.split(u"\r\n"_s);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += HtmlMarkup(u"<BR>"_s);
        out += lines[i];
    }
    return out;
}

FlatTable toTable(const QStringList& list)
{
    FlatTable t;
    for (const QString& s : list)
        t << s;
    return t;
}

QStringList fromTable(const FlatTable& t)
{
    QStringList list;
    for (const QVariant& v : t)
        list << v.toString();
    return list;
}

// SortACLTable takes a FlatTable, so the strings are converted there and back. The upper bound is
// the start of the last row, not the last cell: nine strings in rows of three give 6.
void sortRows(QStringList& list, int width)
{
    FlatTable t = toTable(list);
    SortACLTable(t, 0, qint32(t.size() - width), true, width, 0);
    list = fromTable(t);
}

} // namespace

// The checks that can end the method come before the first output, so no heading appears without a
// readable list. Backend 0 uses three strings per entry, backend 1 two, and other backends write
// nothing.
void SystemDoc::WriteFolderPermissions(const QString& folder)
{
    const qint32 backend = m_ctx.session.ServerBackendType;
    if (backend == 0) {
        if (!userIsAdmin(serverOf(folder), m_ctx.settings.AdminGroup))
            return;
        if (!ReadWin32DirACL(RemoveBackslash(folder), ACLList))
            return;
        sortRows(ACLList, 3);
        m_report.WriteHtmlBreak(1);
        m_report.ReportBgColor = u"#FFFFFF"_s;
        m_report.ReportFontColor = u"#333399"_s;
        m_report.ReportBorder = u"2"_s;
        m_report.ReportFontSize = u"2"_s;
        m_report.SetColWidths3();
        m_report.WriteHtmlTableHead(u"Filesystem-Berechtigungen"_s, 3);
        m_report.ReportFontSize = u"1"_s;
        for (qsizetype i = 0; i + 2 < ACLList.size(); i += 3)
            m_report.WriteHtmlRow3(ACLList[i], allowWord(ACLList[i + 1]), accessText(ACLList[i + 2]));
    } else if (backend == 1) {
        if (!ReadNwDirTrustees(m_ctx.rights, RemoveBackslash(folder), false, ACLList))
            return;
        sortRows(ACLList, 2);
        m_report.WriteHtmlBreak(1);
        m_report.ReportBgColor = u"#FFFFFF"_s;
        m_report.ReportFontColor = u"#333399"_s;
        m_report.ReportBorder = u"2"_s;
        m_report.ReportFontSize = u"2"_s;
        m_report.SetColWidths2();
        m_report.WriteHtmlTableHead(u"Filesystem-Rechte"_s, 2);
        m_report.ReportFontSize = u"1"_s;
        for (qsizetype i = 0; i + 1 < ACLList.size(); i += 2)
            m_report.WriteHtmlRow2(ACLList[i], ACLList[i + 1]);
    } else {
        return;
    }
    m_report.WriteHtmlTableEnd();
    m_report.ReportBorder = u"0"_s;
    ACLList = QStringList{QString()};
}

// Writes one table for the whole tree and repeats the archive path in each permission row. The
// result is true only if the walk was not cancelled and the backend is 0 or 1.
bool SystemDoc::WriteArchiveACLSection(const QString& startPath, bool isLink, bool sortTree, bool withTitle)
{
    bool result = false;
    ResetCancelRequest();
    if (isLink)
        return false;
    ResetArchiveList(WorkTable, ArchiveListCount, options().TreeDepth);
    m_ctx.op.ProgressArchivesDone = 0;
    CollectArchiveTree(m_ctx, WorkTable, ArchiveListCount, startPath, false);
    // A cancelled walk leaves an incomplete tree, so none of it is written; the shared lists are
    // still reset at the end.
    if (!m_ctx.op.CancelRequested) {
        if (sortTree)
            SortWorkTableByText(WorkTable, 0, qint32(WorkTable.size() - 1), true, 4, 0);
        if (withTitle) {
            titleBar(u"#arcacl"_s, u"Archiv-Zugriffsrechte (ACL)"_s);
            WriteSectionNavBar(3, {}, {});
            m_report.WriteHtmlBreak(1);
        }
        m_report.ReportBgColor = u"#FFFFFF"_s;
        m_report.ReportFontColor = u"#333399"_s;
        m_report.ReportBorder = u"2"_s;
        m_report.ReportFontSize = u"2"_s;
        const qint32 backend = m_ctx.session.ServerBackendType;
        if (backend == 0) {
            const char16_t* widths[] = {u"50%", u"20%", u"10%", u"20%"};
            for (int k = 0; k < 4; ++k)
                m_report.colWidth(4, k + 1) = QString::fromUtf16(widths[k]);
            m_report.WriteHtmlTableHead(u"Filesystem-Berechtigungen"_s, 4);
        } else if (backend == 1) {
            m_report.colWidth(3, 1) = u"40%"_s;
            m_report.colWidth(3, 2) = u"30%"_s;
            m_report.colWidth(3, 3) = u"30%"_s;
            m_report.WriteHtmlTableHead(u"Filesystem-Rechte"_s, 3);
        } else {
            return false;
        }
        m_report.ReportFontSize = u"1"_s;
        const QString l = u"left"_s, c = u"center"_s;
        for (qsizetype r = 0; r + 3 < WorkTable.size(); r += 4) {
            const QString path = WorkTable[r].toString();
            const QString folder = WorkTable[r + 2].toString();
            // A folder on a server the user does not administer, or with an unreadable list, adds
            // no rows, and the loop goes on with the next archive.
            if (backend == 0) {
                if (!userIsAdmin(serverOf(folder), m_ctx.settings.AdminGroup)
                    || !ReadWin32DirACL(RemoveBackslash(folder), ACLList))
                    continue;
                sortRows(ACLList, 3);
                for (qsizetype i = 0; i + 2 < ACLList.size(); i += 3)
                    m_report.WriteHtmlRow4(path, ACLList[i], allowWord(ACLList[i + 1]), accessText(ACLList[i + 2]), l,
                                           c, l, l);
            } else {
                if (!ReadNwDirTrustees(m_ctx.rights, RemoveBackslash(folder), false, ACLList))
                    continue;
                sortRows(ACLList, 2);
                for (qsizetype i = 0; i + 1 < ACLList.size(); i += 2)
                    m_report.WriteHtmlRow3(path, ACLList[i], ACLList[i + 1]);
            }
        }
        m_report.WriteHtmlTableEnd();
        m_report.ReportBorder = u"0"_s;
        m_report.WriteHtmlBreak(1);
        m_report.WriteHtmlRule();
        result = true;
    }
    ACLList = QStringList{QString()};
    WorkTable = FlatTable{QVariant()};
    return result;
}
