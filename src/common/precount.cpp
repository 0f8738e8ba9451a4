/*
 * Counts what a selection holds, so dialogs can show the figures. The Make functions empty a
 * profile in the context, go through the selected pane items and hand folders and archives to
 * recursive walks that add to that profile. The Count functions add to a profile the caller
 * supplies and do not empty it. Archive walks refuse a folder found among its own ancestors, while
 * folder walks remember the folders they have met during the whole call. The text functions at the
 * end only format finished counts.
 */
#include "common/precount.h"

#include "common/appcontext.h"
#include "common/archivetests.h"
#include "common/busystate.h"
#include "common/mailarcdescriptors.h"
#include "common/paneservices.h"
#include "common/pathtext.h"
#include "platform/core/pump.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/folderanchors.h"

#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Saturating, so a huge tree cannot wrap a count negative.
void add(qint32& counter, qint64 n)
{
    // The sum is formed in 64 bits, where it can pass the 32-bit limit before being clamped:
    // 2147483647 plus 1 stays 2147483647.
    const qint64 sum = qint64(counter) + n;
    counter = qint32(std::clamp<qint64>(sum, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint64 entryCount(const DvArchive& archive, quint32 itemFilter)
{
    // An item list that cannot be read counts as zero, so the archive itself is still counted by
    // the caller.
    const auto items = archive.Items(itemFilter);
    return items ? items->Count() : 0;
}

/** A folder by device and inode, so a walk can tell that it has been there. */
struct FolderId
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
    friend size_t qHash(const FolderId& id, size_t seed = 0) { return qHashMulti(seed, id.device, id.inode); }
};

std::optional<FolderId> folderId(const QString& path)
{
    const FileSig s = FolderAnchors::sig(path);
    // Device and inode say nothing about a folder that does not exist, so no identity is returned,
    // rather than one that several missing folders would share.
    if (!s.exists)
        return std::nullopt;
    return FolderId{s.dev, s.ino};
}

// The folders on the way down from the walk's start: a folder met again (through a
// record naming an ancestor behind a link or a bind mount) is not entered.
class WalkGuard
{
public:
    /** known: the folder's identity as the walk's listing saw it (DvArchive::listedFolder), when there is one. */
    bool enter(const QString& path, const std::optional<FileId>& known = std::nullopt)
    {
        // An identity from the listing is preferred and spares a lookup by path.
        const auto id = known ? std::optional(FolderId{known->dev, known->ino}) : folderId(path);
        if (!id)
            return true;
        if (m_path.contains(*id))
            return false;
        m_path.insert(*id);
        m_stack.append(*id);
        return true;
    }
    void leave()
    {
        if (!m_stack.isEmpty())
            m_path.remove(m_stack.takeLast());
    }

private:
    // The set answers whether a folder is on the current way down; the list keeps the order, so
    // leave() can drop the latest one. Because folders are dropped again, one reached through two
    // separate branches is not refused the second time.
    QSet<FolderId> m_path;
    QList<FolderId> m_stack;
};

// Declared ahead because countArchiveTree calls it before its definition, and it in turn calls
// countSubArchivesOf.
void countSubArchives(const DvServer& server, ReportProfileCounts& profile, const QString& archiveKey, bool followLinks,
                      quint32 itemFilter, WalkGuard& guard);
void countSubArchivesOf(ReportProfileCounts& profile, const DvArchive& archive, bool followLinks, quint32 itemFilter,
                        WalkGuard& guard);

void countFolderTree(FSReportProfileCounts& profile, const QString& path, bool recurse, bool countAllFolders,
                     QSet<FolderId>& seen)
{
    Pump::tick();
    const bool mailArcFolder =
        GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, path)).IsMailArcFolder;
    const auto folder = FileSystem::GetFolder(AddBackslash(path));
    if (folder) {
        // A folder reached a second time (a loop through a bind mount or a link) counts once.
        if (const auto id = folderId(folder->Path)) {
            // Returning here skips both the counts and the descent. The folder is recorded before
            // its subfolders are visited, which is what ends a loop.
            if (seen.contains(*id))
                return;
            seen.insert(*id);
        }
    }
    // A plain folder left out of the counts also leaves out its files, but the walk still goes on
    // below it to find mail-archive folders deeper down. A folder that cannot be opened may count
    // as a folder, with no files added.
    if (mailArcFolder || countAllFolders) {
        add(profile.Folders, 1);
        if (folder)
            add(profile.Files, folder->Files().size());
    }
    if (!folder || !recurse)
        return;
    // SubFolders leaves out links, so a link never takes the walk outside the tree.
    for (const auto& sub : folder->SubFolders())
        countFolderTree(profile, sub.Path, recurse, countAllFolders, seen);
}

void countArchiveTree(const DvServer& server, ReportProfileCounts& profile, const QString& archiveKey, bool followLinks,
                      quint32 itemFilter)
{
    const DvTreeWalk treeWalk(server);
    // The key is first turned into a full path, and the archive opened by that path is the one
    // counted. A failure at any of the three steps ends in the same branch below.
    const auto first = server.GetArchive(archiveKey);
    const auto fullPath = first ? first->FullPath() : DvResult<QString>(fail(0, {}));
    const auto archive = fullPath ? server.GetArchive(*fullPath) : DvResult<DvArchive>(fail(0, {}));
    if (!archive) {
        // An archive that cannot be opened counts as one archive with no entries.
        add(profile.Archives, 1);
        return;
    }
    // A link is not descended into, even with followLinks: that flag only decides whether the link
    // itself counts as one archive. Its messages are left out either way.
    if (IsArchiveLink(*archive)) {
        if (followLinks)
            add(profile.Archives, 1);
        return;
    }
    add(profile.Messages, entryCount(*archive, itemFilter));
    add(profile.Archives, 1);
    // Without an ID there is no key to walk from, so the archive keeps its own counts and its
    // sub-archives are left out.
    const auto id = archive->ArchiveID();
    if (!id)
        return;
    WalkGuard guard;
    // The start is entered too, so that a sub-archive leading back to it is refused.
    guard.enter(*id);
    countSubArchives(server, profile, *id, followLinks, itemFilter, guard);
}

void countSubArchives(const DvServer& server, ReportProfileCounts& profile, const QString& archiveKey, bool followLinks,
                      quint32 itemFilter, WalkGuard& guard)
{
    // An archive that cannot be opened adds nothing here, unlike in countArchiveTree, where it
    // counts as one.
    const auto archive = server.GetArchive(archiveKey);
    if (archive)
        countSubArchivesOf(profile, *archive, followLinks, itemFilter, guard);
}

/** Below archive, the one the walk took from its holder's listing, handed down, not looked up again. */
void countSubArchivesOf(ReportProfileCounts& profile, const DvArchive& archive, bool followLinks, quint32 itemFilter,
                        WalkGuard& guard)
{
    Pump::tick();
    const auto parentId = archive.ArchiveID();
    const auto subs = archive.SubArchives();
    if (!parentId || !subs)
        return;
    for (int i = 0; i < subs->Count(); ++i) {
        const auto sub = subs->Item(i);
        if (!sub)
            continue;
        if (sub->IsLink()) {
            if (followLinks)
                add(profile.Archives, 1);
            continue;
        }
        const auto subId = sub->ArchiveID();
        // A listed archive without an ID, or one that does not lie below its holder, is skipped
        // with everything under it. This comes before the guard, so such an archive is not
        // entered.
        if (!subId || !IsBelowArchive(*sub, archive, false, false))
            continue;
        if (!guard.enter(*subId, sub->listedFolder()))
            continue;
        add(profile.Messages, entryCount(*sub, itemFilter));
        add(profile.Archives, 1);
        Pump::tick();
        // The sub-archive stays entered while its own subtree is walked, so leave() must come
        // after the recursion.
        countSubArchivesOf(profile, *sub, followLinks, itemFilter, guard);
        guard.leave();
    }
}

bool moreThanOneSelected(MainWindowPort* window, int pane)
{
    int n = 0;
    // The counter rises for selected items only, and the loop stops at the second one.
    for (const auto& item : PaneServices::PaneItems(window, pane))
        if (item.selected && ++n > 1)
            return true;
    return false;
}

QString plural(qint32 n, QStringView one, QStringView ending)
{
    // The ending is added for every number but 1: "1 Archiv", but "0 Archive" and "3 Archive".
    return QString::number(n) + one + (n == 1 ? QStringView() : ending);
}

} // namespace

int MakeReportProfile(AppContext& ctx, bool includeArchives, bool followLinks, std::optional<quint32> itemFilter)
{
    const quint32 filter = itemFilter.value_or(quint32(ctx.settings.DvItemFilter));
    SetStatusText(u"Bitte Warten"_s, false);
    int result = 0;
    auto& profile = ctx.op.ReportProfile;
    // The walks only add, so counts from an earlier selection would remain without this reset.
    profile = {};
    ShowWait(true, u"Reportprofil wird generiert"_s);
    // Any active view other than 0 reads the right pane, the file pane's 2 included. Without a
    // window the view is 0 and the item list is empty, so the result is 0.
    const bool left = PaneServices::GetActiveView(ctx.mainWindow) == 0;
    const bool routing = (left ? ctx.settings.LMOXViewModeRouting : ctx.settings.RMOXViewModeRouting) == 1;
    for (const auto& item : PaneServices::PaneItems(ctx.mainWindow, left ? 0 : 1)) {
        if (!item.selected)
            continue;
        // Every selected item raises the result, including archives that are not walked because of
        // routing mode or includeArchives.
        ++result;
        if (item.entryType == 3 || item.entryType == 4) {
            add(profile.SelMessages, 1);
            add(profile.Messages, 1);
        }
        if (!routing && includeArchives && item.entryType == 2) {
            // The selected archive is counted here before the key is tested. With followLinks off,
            // one whose key ends in "S" therefore shows up in SelArchives but adds nothing to
            // Archives or Messages.
            add(profile.SelArchives, 1);
            if (followLinks || !item.key.endsWith(u'S'))
                countArchiveTree(ctx.session.DvSession, profile, item.tag, followLinks, filter);
        }
    }
    ShowWait(false, u"Reportprofil wird generiert"_s);
    SetStatusText(u"Bereit"_s, false);
    return result;
}

void MakeArchiveReportProfile(AppContext& ctx, const QString& archiveKey, bool followLinks)
{
    SetStatusText(u"Bitte Warten"_s, false);
    const auto archive = ctx.session.DvSession.GetArchive(archiveKey);
    // Emptied before the walk, which adds to whatever the profile holds.
    ctx.op.ReportProfile = {};
    const QString id = archive ? archive->ArchiveID().value_or(QString()) : QString();
    countArchiveTree(ctx.session.DvSession, ctx.op.ReportProfile, id, followLinks, quint32(ctx.settings.DvItemFilter));
}

int MakeFSReportProfile(AppContext& ctx, bool countAllFolders)
{
    SetStatusText(u"Bitte Warten"_s, false);
    int result = 0;
    auto& profile = ctx.op.FSReportProfile;
    profile = {};
    ShowWait(true, u"Reportprofil wird generiert"_s);
    for (const auto& item : PaneServices::PaneItems(ctx.mainWindow, 2)) {
        if (!item.selected)
            continue;
        ++result;
        // The kind is the digit at the second character of the tag, so "x3" means 3, a file.
        // Shorter tags give 0 and add to neither count, though the item is still part of the
        // result.
        const int type = item.tag.size() > 1 ? item.tag.at(1).digitValue() : 0;
        if (type == 3) {
            add(profile.SelFiles, 1);
            add(profile.Files, 1);
        } else if (type == 2) {
            add(profile.SelFolders, 1);
            // The item's text is only a name, so the folder shown in the pane is put in front.
            // Each selected folder starts a walk with its own record of visited folders.
            CountFolderTree(profile, AddBackslash(ctx.session.FileViewPath) + item.text, true, countAllFolders);
        }
    }
    ShowWait(false, u"Reportprofil wird generiert"_s);
    SetStatusText(u"Bereit"_s, false);
    return result;
}

void CountArchiveTree(const DvServer& server, ReportProfileCounts& profile, const QString& archiveKey, bool followLinks,
                      quint32 itemFilter)
{
    countArchiveTree(server, profile, archiveKey, followLinks, itemFilter);
}

void CountSubArchives(const DvServer& server, ReportProfileCounts& profile, const QString& archiveKey, bool followLinks,
                      quint32 itemFilter)
{
    const DvTreeWalk treeWalk(server);
    WalkGuard guard;
    // Marks the start as entered without counting it: the caller gets the figures for what lies
    // below archiveKey.
    guard.enter(archiveKey);
    countSubArchives(server, profile, archiveKey, followLinks, itemFilter, guard);
}

void CountFolderTree(FSReportProfileCounts& profile, const QString& path, bool recurse, bool countAllFolders)
{
    // A fresh set for each call: repeats are recognised within one tree, while two calls for the
    // same folder add it twice.
    QSet<FolderId> seen;
    countFolderTree(profile, path, recurse, countAllFolders, seen);
}

bool CountSelectedLeftItems(MainWindowPort* window) { return moreThanOneSelected(window, 0); }

bool CountSelectedRightItems(MainWindowPort* window) { return moreThanOneSelected(window, 1); }

QString GetArcMsgCountText(const ReportProfileCounts& p)
{
    return plural(p.Archives, u" Archiv", u"e") + u" / "_s + plural(p.Messages, u" Message", u"s") + u" "_s;
}

QString GetRuleCountText(const ReportProfileCounts& p) { return plural(p.Messages, u" Regel", u"n") + u"\r\n"_s; }

QString GetDirFileCountText(const FSReportProfileCounts& p)
{
    return plural(p.Folders, u" Verzeichnis", u"se") + u"\r\n"_s + plural(p.Files, u" Datei", u"en") + u"\r\n"_s;
}
