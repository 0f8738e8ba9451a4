/*
 * Builds plans that say which menu items to show or hide and why, without touching a menu itself.
 * In the Enabling functions, rules for the entry kind, the user's rights, the selection count and
 * the view follow one another and write into one plan through set, show and hide. Since a later
 * write replaces an earlier one, the order of the statements is part of the logic, and moving a
 * block can change the result. The functions keep no state between calls, and merge joins two
 * plans under the same rule.
 */
#include "commands/enabling.h"

using namespace Qt::StringLiterals;

// An item keeps the place of its first naming while visibility and reason are replaced: showing A,
// showing B and then hiding A leaves the order A, B with A hidden. Names match by exact spelling
// and case, so the prefixes "MnCxFs" and "MnCxFS" are not interchangeable.
void VisibilityPlan::set(const QString& name, bool visible, const QString& reason)
{
    if (!m_entries.contains(name))
        m_order.append(name);
    m_entries.insert(name, {visible, reason});
}

void VisibilityPlan::show(const QStringList& names, const QString& reason)
{
    for (const QString& n : names)
        set(n, true, reason);
}

void VisibilityPlan::hide(const QStringList& names, const QString& reason)
{
    for (const QString& n : names)
        set(n, false, reason);
}

// Replays the later entries through set, so they win for shared names, and new names go to the
// end. An empty linkPicture in the later plan leaves the earlier picture in place.
void VisibilityPlan::merge(const VisibilityPlan& later)
{
    for (const QString& n : later.m_order) {
        const Entry& e = later.m_entries[n];
        set(n, e.visible, e.reason);
    }
    if (!later.linkPicture.isEmpty())
        linkPicture = later.linkPicture;
    // Once either plan asks for the menu the result does too; a later plan cannot withdraw it.
    showMenu = showMenu || later.showMenu;
}

// Kept is not the same as Hidden: it tells the caller that the plan has no rule for this item.
VisibilityPlan::State VisibilityPlan::state(const QString& name) const
{
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd())
        return State::Kept;
    return it->visible ? State::Shown : State::Hidden;
}

QString VisibilityPlan::reason(const QString& name) const { return m_entries.value(name).reason; }

namespace Enabling {

// The bits behind props and rules deny when set, while those behind admin and arcMove grant. A
// word of 0 is thus a non-administrator who may edit: step 1 hides MnProperties, step 2 shows it
// again, and MnSiteInformation stays hidden.
VisibilityPlan InitUserMode(UserRights r)
{
    VisibilityPlan p;
    // Step 1: administrator items.
    if (r.admin()) {
        p.show({u"MnDoc"_s, u"MnStatistics"_s, u"MnSiteInformation"_s, u"MnUserList"_s, u"MnBroadcastLists"_s,
                u"MnChangeServer"_s, u"ArcDirSync"_s, u"DirArcSync"_s, u"MnDocSiteProp"_s, u"MnUserListDoc"_s,
                u"MnProperties"_s, u"MnCxStat"_s, u"MnCxMsgStat"_s, u"MnCxArcCleaning"_s, u"MnCxProp"_s,
                u"MnCxChgItemProp"_s},
               u"administrator"_s);
    } else {
        p.show({u"MnDoc"_s, u"MnStatistics"_s}, u"not an administrator"_s);
        p.hide({u"MnSiteInformation"_s, u"MnUserList"_s, u"MnBroadcastLists"_s, u"MnChangeServer"_s, u"ArcDirSync"_s,
                u"DirArcSync"_s, u"MnCxArcCleaning"_s, u"MnDocSiteProp"_s, u"MnUserListDoc"_s, u"MnProperties"_s,
                u"MnCxProp"_s, u"MnCxChgItemProp"_s},
               u"not an administrator"_s);
    }
    // Step 2 overrides: archive properties or rules may be edited.
    if (r.props() || r.rules()) {
        p.show({u"MnCxProp"_s, u"MnCxStat"_s, u"MnCxMsgStat"_s, u"MnCxArcCleaning"_s, u"MnProperties"_s},
               u"may edit archive properties or rules"_s);
    } else {
        // Reached only when both rights are denied, and then for administrators too: with word
        // 0x2210, MnDoc is shown in step 1 and ends hidden, while MnUserList stays shown.
        p.hide({u"MnDoc"_s, u"MnStatistics"_s, u"MnCxDoc"_s, u"MnCxArcTree"_s, u"MnCxStat"_s, u"MnCxMsgStat"_s,
                u"MnCxArcCleaning"_s, u"MnProperties"_s},
               u"may edit neither archive properties nor rules"_s);
    }
    return p;
}

namespace {

VisibilityPlan moxViewMenus(int kind, bool multi, bool userArchive, UserRights r)
{
    VisibilityPlan p;
    // Hidden first, so that the rules below name only the cases that open an item again. MnNewDir,
    // MnMakeLinks and MnMailArcOp are not named again and stay hidden in archive views.
    p.hide({u"MnAddToMOX"_s, u"MnMailArcToMox"_s, u"MnCopyTreeToMOX"_s, u"MnReminderCfg"_s, u"MnMakeLinks"_s,
            u"MnNewDir"_s, u"MnMailArcOp"_s, u"MnCleanTrash"_s, u"MnRemAcc"_s, u"MnMigration"_s,
            u"MnDelDblArcEntries"_s, u"MnDelCircArcEntries"_s, u"MnDelArcEntry"_s},
           u"archive view"_s);
    p.show({u"MnNewArc"_s, u"MnAddressBook"_s}, u"archive view"_s);
    p.linkPicture = u"ALink"_s;
    p.set(u"MnShowLog"_s, r.admin(), u"administrator"_s);

    // The parent entry ends here, so the rules below on copying, renaming and moving cannot reopen
    // what it hides, whatever the rights.
    if (kind == ControlEntry) {
        p.hide({u"MnMove"_s, u"MnDelete"_s, u"MnCopy"_s, u"MnRename"_s, u"MnChgItemProp"_s, u"MnArcCleaning"_s,
                u"MnCxArcCleaning"_s, u"MnCleanTrash"_s, u"MnProperties"_s, u"MnArcTree"_s},
               u"parent entry"_s);
        p.set(u"MnMigration"_s, r.admin(), u"parent entry, administrator"_s);
        return p;
    }
    p.set(u"MnCopy"_s, true, u"an entry"_s);
    if (r.admin()) {
        p.show({u"MnChgItemProp"_s, u"MnReminderCfg"_s, u"MnArcCleaning"_s, u"MnMigration"_s, u"MnArcTree"_s},
               u"administrator"_s);
        p.hide({u"MnCxReminder"_s, u"MnCxTrashCleaning"_s, u"MnCleanTrash"_s, u"MnRemAcc"_s, u"MnCxRemAcc"_s},
               u"administrator"_s);
        // Reopens, for an archive, items the administrator step has just hidden. With several
        // archives selected MnCxReminder is not set here and stays hidden, while the two trash
        // items depend on userArchive alone.
        if (kind == ArchiveEntry) {
            p.set(u"MnCxTrashCleaning"_s, userArchive, u"administrator, archive in a user tree"_s);
            p.set(u"MnCleanTrash"_s, userArchive, u"administrator, archive in a user tree"_s);
            p.set(u"MnRemAcc"_s, true, u"administrator, archive"_s);
            for (const QString& n : {u"MnDelDblArcEntries"_s, u"MnDelCircArcEntries"_s, u"MnDelArcEntry"_s})
                p.set(n, !multi, u"administrator, one archive"_s);
            if (!multi)
                p.set(u"MnCxReminder"_s, userArchive, u"administrator, one archive in a user tree"_s);
        }
    } else {
        p.set(u"MnChgItemProp"_s, false, u"not an administrator"_s);
    }
    if (r.props()) {
        p.set(u"MnRename"_s, !multi, u"may edit properties, one entry"_s);
        p.show({u"MnArcCleaning"_s, u"MnProperties"_s}, u"may edit properties"_s);
    } else {
        p.hide({u"MnRename"_s, u"MnArcCleaning"_s, u"MnProperties"_s}, u"may not edit properties"_s);
    }
    // Overrides the rights steps for MnArcCleaning: an archive shows it even after the properties
    // rule hid it, and other kinds hide it even for an administrator.
    if (kind == ArchiveEntry)
        p.show({u"MnDocCurObj"_s, u"MnArcCleaning"_s}, u"archive"_s);
    else
        p.hide({u"MnDocCurObj"_s, u"MnArcCleaning"_s, u"MnArcTree"_s}, u"not an archive"_s);
    // With the right, each kind that gets this far can be moved and deleted; without it a message
    // still can, but an archive or a routing rule cannot.
    if (r.arcMove())
        p.show({u"MnMove"_s, u"MnDelete"_s}, u"may move archives"_s);
    else
        for (const QString& n : {u"MnMove"_s, u"MnDelete"_s})
            p.set(n, kind == MessageEntry, u"may not move archives: messages only"_s);
    if (kind == RoutingEntry)
        p.hide({u"MnChgItemProp"_s, u"MnArcCleaning"_s, u"MnCleanTrash"_s, u"MnRemAcc"_s}, u"routing rule"_s);
    return p;
}

} // namespace

VisibilityPlan ArchiveViewMenus(int kind, bool multi, bool userArchive, bool ruleView, UserRights rights)
{
    // The user-archive test is only made for an administrator's archive entry.
    VisibilityPlan p = moxViewMenus(kind, multi, userArchive, rights);
    // Has to come last, because the steps before it may have shown both items for an archive.
    if (ruleView)
        p.hide({u"MnChgItemProp"_s, u"MnArcCleaning"_s}, u"rule view"_s);
    return p;
}

VisibilityPlan FileViewMenus(int kind, bool shownIsMailArc, UserRights r)
{
    VisibilityPlan p;
    const bool usable = kind != DirBackEntry;
    for (const QString& n : {u"MnCopy"_s, u"MnMove"_s, u"MnMailArcToMox"_s, u"MnCopyTreeToMOX"_s, u"MnDelete"_s,
                             u"MnRename"_s, u"MnProperties"_s})
        p.set(n, usable, usable ? u"file view entry"_s : u"parent entry"_s);
    p.hide({u"MnNewArc"_s, u"MnDocCurObj"_s, u"MnArcCleaning"_s, u"MnChgItemProp"_s, u"MnAddToMOX"_s,
            u"MnReminderCfg"_s, u"MnAddressBook"_s, u"MnCleanTrash"_s, u"MnRemAcc"_s, u"MnMigration"_s,
            u"MnDelDblArcEntries"_s, u"MnDelCircArcEntries"_s, u"MnDelArcEntry"_s, u"MnShowLog"_s},
           u"file view"_s);
    p.show({u"MnNewDir"_s, u"MnMakeLinks"_s}, u"file view"_s);
    // Depends on the folder being shown, not on the selected entry.
    p.set(u"MnMailArcOp"_s, shownIsMailArc, u"folder of a mail archive"_s);
    p.linkPicture = u"Link"_s;
    if (kind == DirEntry && r.admin())
        p.set(u"MnAddToMOX"_s, true, u"administrator, folder"_s);
    return p;
}

// Works in layers: first archive or not, then message and routing rule refine the second case,
// then selection count and rule view. The parent entry gets only the general rules, so an item
// such as MnCxStat is not named for it and keeps its state.
VisibilityPlan ArchiveContextMenu(int kind, bool multi, bool userArchive, bool ruleView, UserRights r)
{
    VisibilityPlan p;
    if (kind == ArchiveEntry) {
        p.hide({u"MnCxPhysFile"_s, u"MnCxTrashCleaning"_s, u"MnCleanTrash"_s, u"MnCxRemAcc"_s,
                u"MnCxDelDblArcEntries"_s, u"MnCxDelCircArcEntries"_s, u"MnCxExpertTools"_s, u"MnCxDelArcEntry"_s},
               u"archive"_s);
        p.set(u"MnCxArcCleaning"_s, true, u"archive"_s);
        p.set(u"MnMOXCxAddTab"_s, !multi, u"one archive"_s);
        if (r.props()) {
            for (const QString& n : {u"MnCxDoc"_s, u"MnCxArcTree"_s, u"MnCxStat"_s, u"MnCxMsgStat"_s, u"MnCxRename"_s})
                p.set(n, !multi, u"may edit properties, one archive"_s);
            // The archive-tree tools are an administrator's: offered to no one else (their commands refuse anyway).
            for (const QString& n :
                 {u"MnCxDelDblArcEntries"_s, u"MnCxDelCircArcEntries"_s, u"MnCxExpertTools"_s, u"MnCxDelArcEntry"_s})
                p.set(n, !multi && r.admin(), u"administrator, may edit properties, one archive"_s);
        } else {
            p.hide({u"MnCxDoc"_s, u"MnCxArcTree"_s, u"MnCxStat"_s, u"MnCxMsgStat"_s, u"MnCxRename"_s},
                   u"may not edit properties"_s);
        }
        if (r.admin()) {
            p.set(u"MnCxPhysDir"_s, !multi, u"administrator, one archive"_s);
            p.set(u"MnCxMOXFileProperties"_s, !multi, u"administrator, one archive"_s);
            p.show({u"MnCxChgItemProp"_s, u"MnCxRemAcc"_s, u"MnCxMOXACL"_s}, u"administrator"_s);
            p.set(u"MnCxTrashCleaning"_s, userArchive, u"administrator, archive in a user tree"_s);
            p.set(u"MnCleanTrash"_s, userArchive, u"administrator, archive in a user tree"_s);
        } else {
            p.hide(
                {u"MnCxPhysDir"_s, u"MnCxMOXFileProperties"_s, u"MnCxChgItemProp"_s, u"MnCxRemAcc"_s, u"MnCxMOXACL"_s},
                u"not an administrator"_s);
        }
        p.set(u"MnCxMove"_s, r.arcMove(), u"may move archives"_s);
        p.set(u"MnCxDel"_s, r.arcMove(), u"may move archives"_s);
    } else {
        p.hide({u"MnCxDoc"_s, u"MnCxArcTree"_s, u"MnCxRemAcc"_s, u"MnMOXCxAddTab"_s, u"MnCxDelDblArcEntries"_s,
                u"MnCxDelCircArcEntries"_s, u"MnCxExpertTools"_s, u"MnCxDelArcEntry"_s, u"MnCxPhysDir"_s},
               u"not an archive"_s);
        p.set(u"MnCxPhysFile"_s, r.admin() && !multi, u"administrator, one entry"_s);
        // The arcMove right is not asked here; it limits these two items for archives only.
        p.show({u"MnCxMove"_s, u"MnCxDel"_s}, u"not an archive"_s);
    }
    if (kind == MessageEntry) {
        p.hide({u"MnCxStat"_s, u"MnCxMsgStat"_s, u"MnCxPhysDir"_s, u"MnCxArcCleaning"_s, u"MnCleanTrash"_s,
                u"MnCxRemAcc"_s, u"MnCxTrashCleaning"_s, u"MnCxMOXACL"_s, u"MnCxArcTree"_s},
               u"message"_s);
        if (r.admin()) {
            p.set(u"MnCxChgItemProp"_s, true, u"administrator, message"_s);
            p.set(u"MnCxPhysFile"_s, !multi, u"administrator, one message"_s);
            p.set(u"MnCxMOXFileProperties"_s, !multi, u"administrator, one message"_s);
        } else {
            p.hide({u"MnCxChgItemProp"_s, u"MnCxPhysFile"_s, u"MnCxMOXFileProperties"_s}, u"not an administrator"_s);
        }
        p.set(u"MnCxDoc"_s, r.props() && !multi, u"may edit properties, one message"_s);
    }
    if (kind == RoutingEntry) {
        p.hide({u"MnCxStat"_s, u"MnCxMsgStat"_s, u"MnCxChgItemProp"_s, u"MnCxArcCleaning"_s, u"MnCxPhysFile"_s,
                u"MnCxMOXFileProperties"_s, u"MnCleanTrash"_s, u"MnCxRemAcc"_s, u"MnCxTrashCleaning"_s,
                u"MnCxMOXACL"_s},
               u"routing rule"_s);
        // A routing rule needs rules() where a message needs props(): with word 0x200, one
        // selected rule offers MnCxDoc and one selected message does not. Both reopen what the
        // non-archive step hid.
        p.set(u"MnCxDoc"_s, r.rules() && !multi, u"may edit rules, one rule"_s);
        p.set(u"MnCxArcTree"_s, r.rules() && !multi, u"may edit rules, one rule"_s);
    }
    p.set(u"MnCxProp"_s, !multi, u"one entry"_s);
    // These names lack the "Cx", so MnCxChgItemProp and MnCxArcCleaning keep the result of the
    // steps above. MnCleanTrash is hidden even for an archive in a user tree.
    if (ruleView)
        p.hide({u"MnChgItemProp"_s, u"MnArcCleaning"_s, u"MnCleanTrash"_s}, u"rule view"_s);
    return p;
}

VisibilityPlan FileContextMenu(bool viewEmpty, int kind, const MailArcFacts& mail, UserRights r)
{
    VisibilityPlan p;
    // The plan returned here is empty: showMenu stays false and no item changes its state.
    if (viewEmpty || kind == DirBackEntry)
        return p;
    // A file's own descriptor test finds no folder descriptor.
    const bool selectedFolder = kind == FileEntry ? false : mail.selectedIsMailArcFolder;
    if (kind == FileEntry) {
        p.hide(
            {u"MnCxFsShowArc"_s, u"MnCxFSAddToMOX"_s, u"MnCxFSDispMailArcAsMOX"_s, u"MnCxFSACL"_s, u"MnCxFSAddTab"_s},
            u"file"_s);
        p.show({u"MnCxFsShowItem"_s, u"MnCxFsDisplayFile"_s}, u"file"_s);
        // Tests the folder on display, as opposed to selectedKind for a folder entry below; kinds
        // 0, 3 and 4 hide the item.
        p.set(u"MnCxFSArcMailInMOX"_s, mail.shownKind == 1 || mail.shownKind == 2,
              u"file in a mail root or sub-archive"_s);
    }
    if (kind == DirEntry) {
        p.set(u"MnCxFsShowArc"_s, !selectedFolder, u"folder that is no mail archive"_s);
        p.set(u"MnCxFSDispMailArcAsMOX"_s, mail.selectedKind == 1 || mail.selectedKind == 2,
              u"mail root or sub-archive folder"_s);
        p.hide({u"MnCxFsShowItem"_s, u"MnCxFsDisplayFile"_s, u"MnCxFSArcMailInMOX"_s}, u"folder"_s);
        p.show({u"MnCxFSAddToMOX"_s, u"MnCxFSAddTab"_s}, u"folder"_s);
        p.set(u"MnCxFSACL"_s, r.admin(), u"administrator"_s);
    }
    // Has to follow the file and folder blocks: for a non-administrator it hides MnCxFsShowItem,
    // just shown for a file, and MnCxFSAddToMOX, just shown for a folder. MnCxFsDisplayFile is not
    // listed and stays shown for a file.
    if (r.admin())
        p.set(u"MnCxFsAddMailArcToMOX"_s, selectedFolder, u"administrator, mail archive folder"_s);
    else
        p.hide({u"MnCxFsAddMailArcToMOX"_s, u"MnCxFsShowArc"_s, u"MnCxFsShowItem"_s, u"MnCxFSAddToMOX"_s},
               u"not an administrator"_s);
    p.set(u"MnDelete"_s, true, u"file view context menu"_s);
    p.showMenu = true;
    return p;
}

} // namespace Enabling
