/*
 * Stores views of the three panes as tabs and brings them back. Each tab is a run of text slots in
 * Settings holding a caption, a target and the view flags; SaveViewToTab, SetStandardTabs and
 * StoreTabProps write them. ActivateTab reads them and changes the current archive or folder in
 * the session and then the mode flags. Nothing here redraws a pane: the results tell the caller
 * whether something changed.
 */
#include "panes/viewtabs.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "common/userarchive.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;
using namespace ViewTab;

// Returns a reference into the settings, so writing to a slot changes the stored tab at once.
TabItemTable& TabTable(Settings& st, TabPane pane)
{
    switch (pane) {
    case TabPane::Left: return st.LMOXTabItems;
    case TabPane::Right: return st.RMOXTabItems;
    case TabPane::Files: break;
    }
    return st.RFSTabItems;
}

// The cast is sound because the other overload only picks a member and writes nothing, and the
// result is const again.
const TabItemTable& TabTable(const Settings& st, TabPane pane) { return TabTable(const_cast<Settings&>(st), pane); }

QString& TabSlot(TabItemTable& table, int tab, int slot)
{
    // The table is flat: slot k of tab 2 lies at 2 * Slots + k. The assertion works only in builds
    // that keep assertions, so callers must pass valid numbers.
    Q_ASSERT(tab >= 0 && tab < Count && slot >= 0 && slot < Slots);
    return table[size_t(tab * Slots + slot)];
}

TabPane TabPaneOf(int activeView, qint16 viewMode)
{
    // The left side is an archive pane in both modes, so viewMode matters only for the other side.
    if (activeView == 0)
        return TabPane::Left;
    return viewMode == 0 ? TabPane::Right : TabPane::Files;
}

std::array<bool, 3> TabStripsVisible(bool viewTabs, qint16 viewMode)
{
    // Order is left, right, files. The last two exclude each other because they share the right
    // side: with tabs on, viewMode 0 gives true, true, false.
    return {viewTabs, viewTabs && viewMode == 0, viewTabs && viewMode != 0};
}

QStringList TabCaptions(const Settings& st, TabPane pane)
{
    QStringList out;
    const TabItemTable& t = TabTable(st, pane);
    for (int n = 0; n < Count; ++n)
        out << t[size_t(n * Slots + TabCaption)];
    return out;
}

QString TabToolTip(AppContext& ctx, TabPane pane, int tab)
{
    const QString target = TabSlot(TabTable(ctx.settings, pane), tab, TabTarget);
    if (target.isEmpty())
        return u"<frei>"_s;
    if (pane == TabPane::Files)
        return FileSystem::FolderExists(target) ? target : u"<Fehler beim Zugriff auf Verzeichnis>"_s;
    const auto archive = ctx.session.DvSession.GetArchive(target);
    // A failed lookup is passed on as the error of the path, so both failures end in the same text
    // below.
    const auto path = archive ? archive->FullPath() : DvResult<QString>(std::unexpected(archive.error()));
    return path ? *path : u"<Fehler beim Zugriff auf Archiv>"_s;
}

namespace {

/** A saved flag applied: "1"/"0" as numbers; an empty or non-numeric slot leaves the flag. */
void restoreFlag(qint16& flag, const QString& slot)
{
    bool ok = false;
    const int v = slot.trimmed().toInt(&ok);
    if (ok)
        flag = qint16(v);
}

/** ChgBothViews counts as set when it is 1 and when it was never given. */
bool bothViews(const QString& slot) { return slot.isEmpty() || slot.trimmed() == u"1"; }

QString flagText(int v) { return QString::number(v); }

} // namespace

// Checks the target first and returns Nothing or Refused before session or settings are touched.
// The saved flags are applied only after that, and the caller learns from Activated that the panes
// have to follow.
TabActivation ActivateTab(AppContext& ctx, TabPane pane, int tab)
{
    Settings& st = ctx.settings;
    Session& s = ctx.session;
    TabItemTable& t = TabTable(st, pane);
    const QString target = TabSlot(t, tab, TabTarget);
    if (target.isEmpty())
        return TabActivation::Nothing;

    if (pane == TabPane::Files) {
        if (!FileSystem::FolderExists(target)) {
            ctx.ui->msgBox(u"Tab: "_s + target
                               + u"\r\nDas gespeicherte Verzeichnis ist nicht vorhanden oder der angemeldete Benutzer "
                                 u"hat keine Zugriffsrechte."_s,
                           VbMsg::Exclamation | VbMsg::OKOnly, u"Fehler beim Aktivieren"_s);
            return TabActivation::Refused;
        }
        s.FileViewPath = target;
    } else {
        // The right is tested first, so the user archive check runs only for users without it.
        // Both come before the archive is opened.
        if (!HasRightBit10(ctx.session) && !IsUserArchive(ctx, target, 1)) {
            ctx.ui->msgBox(u"Tab: "_s + target
                               + u"\r\nDer angemeldete Benutzer hat keine Berechtigung zum Anzeigen des gespeicherten "
                                 u"Archivs.\r\nBitte löschen Sie den Tab oder speichern Sie ein neues Ziel."_s,
                           VbMsg::Exclamation | VbMsg::OKOnly, u"Fehler beim Aktivieren"_s);
            return TabActivation::Refused;
        }
        // An archive that cannot be opened leaves the pane on the one it showed.
        if (auto archive = s.DvSession.GetArchive(target))
            (pane == TabPane::Left ? s.LeftArchive : s.RightArchive) = *archive;
    }

    // With any value but 0 a tab switches only its archive or folder and the current view flags
    // stay.
    if (st.RestoreViewTabsMode != 0)
        return TabActivation::Activated;
    // With ChgBothViews at "0", a left tab restores only the left flags and a right tab only the
    // right ones, while a file tab restores ViewMode and the right flags. When it counts as set,
    // all five flags are restored.
    const bool both = bothViews(TabSlot(t, tab, ChgBothViews));
    const bool left = pane == TabPane::Left || both;
    const bool right = pane != TabPane::Left || both;
    const bool mode = pane == TabPane::Files || both;
    if (mode)
        restoreFlag(st.ViewMode, TabSlot(t, tab, SavedViewMode));
    if (left) {
        restoreFlag(st.LMOXViewModeRouting, TabSlot(t, tab, SavedLMOXViewModeRouting));
        restoreFlag(st.LMOXViewMode, TabSlot(t, tab, SavedLMOXViewMode));
    }
    if (right) {
        restoreFlag(st.RMOXViewModeRouting, TabSlot(t, tab, SavedRMOXViewModeRouting));
        restoreFlag(st.RMOXViewMode, TabSlot(t, tab, SavedRMOXViewMode));
    }
    return TabActivation::Activated;
}

// Takes its target either from the selected row or from what the pane shows now, then records the
// current view flags beside it.
void SaveViewToTab(AppContext& ctx, TabPane pane, int tab, bool fromSelection, const QString& selectedTagOrKey)
{
    Settings& st = ctx.settings;
    Session& s = ctx.session;
    TabItemTable& t = TabTable(st, pane);
    if (pane == TabPane::Files) {
        const QString path = fromSelection ? selectedTagOrKey : s.FileViewPath;
        const QString bare = RemoveBackslash(path);
        // The last path part becomes the caption: D:/data/in gives "in". Without a slash
        // lastIndexOf returns -1, so the text is taken whole.
        QString caption = bare.mid(bare.lastIndexOf(u'/') + 1);
        if (caption.isEmpty())
            caption = bare; // the root folder is named by itself
        TabSlot(t, tab, TabCaption) = caption;
        TabSlot(t, tab, TabTarget) = path;
    } else {
        // Stays empty when the pane shows no archive or the selected one cannot be opened.
        std::optional<DvArchive> archive;
        if (!fromSelection) {
            const DvArchive& shown = pane == TabPane::Left ? s.LeftArchive : s.RightArchive;
            if (!shown.isNull())
                archive = shown;
        } else if (auto found = s.DvSession.GetArchive(selectedTagOrKey)) {
            archive = *found;
        }
        const auto name = archive ? archive->DisplayName() : DvResult<QString>(std::unexpected(DvError{}));
        const auto id = archive ? archive->ArchiveID() : DvResult<QString>(std::unexpected(DvError{}));
        // Caption and target are written together or not at all, so a tab does not end up with the
        // name of one archive and the target of another.
        if (name && id) {
            TabSlot(t, tab, TabCaption) = *name;
            TabSlot(t, tab, TabTarget) = NormalizeUncPath(*id);
        }
    }
    // All five flags are stored whichever pane the tab belongs to; ActivateTab decides later which
    // of them to use.
    TabSlot(t, tab, SavedViewMode) = flagText(st.ViewMode);
    TabSlot(t, tab, SavedLMOXViewModeRouting) = flagText(st.LMOXViewModeRouting);
    TabSlot(t, tab, SavedLMOXViewMode) = flagText(st.LMOXViewMode);
    TabSlot(t, tab, SavedRMOXViewModeRouting) = flagText(st.RMOXViewModeRouting);
    TabSlot(t, tab, SavedRMOXViewMode) = flagText(st.RMOXViewMode);
    // A choice made earlier is kept. An empty slot becomes "1", the same meaning bothViews gives
    // to an empty one.
    if (TabSlot(t, tab, ChgBothViews).isEmpty())
        TabSlot(t, tab, ChgBothViews) = u"1"_s;
}

bool DeleteTab(AppContext& ctx, TabPane pane, int tab)
{
    if (ctx.ui->msgBox(u"Tab wirklich löschen?"_s, VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2,
                       u"Tab löschen"_s)
        != VbMsg::Yes)
        return false;
    TabItemTable& t = TabTable(ctx.settings, pane);
    // Clearing every slot makes the tab free: an empty target is what ActivateTab and TabToolTip
    // test for.
    for (int k = 0; k < Slots; ++k)
        TabSlot(t, tab, k).clear();
    return true;
}

bool DeleteAllTabs(AppContext& ctx, TabPane pane)
{
    if (ctx.ui->msgBox(u"Wirklich alle Tabs löschen?"_s, VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2,
                       u"Alle Tabs löschen"_s)
        != VbMsg::Yes)
        return false;
    // Empties the whole table, including tabs beyond the configured item count.
    TabTable(ctx.settings, pane).fill(QString());
    return true;
}

namespace {

struct StandardRow
{
    QString name;
    QString target;
};

/** Builds rows around one current archive: a lookup error keeps it, a lookup without archive clears it. */
class StandardRows
{
public:
    // Keeps a reference to the server, which therefore has to outlive this object.
    StandardRows(DvServer& server, bool stripSlash)
        : m_server(server)
        , m_strip(stripSlash)
    {}

    StandardRow byType(int type) { return take(m_server.GetArchiveByType(type)); }
    StandardRow byPath(const QString& path) { return take(m_server.GetArchive(path)); }
    /** The archive of a type, without making it a row (for R). */
    QString idOfType(int type)
    {
        // Leaves m_current alone, so a lookup here does not change what a later failing row falls
        // back to.
        auto a = m_server.GetArchiveByType(type);
        if (a && !a->isNull())
            return a->ArchiveID().value_or(QString());
        return {};
    }

private:
    // The result depends on the calls before it: if the second lookup fails, its row repeats the
    // first archive. A failing first lookup gives an empty row.
    StandardRow take(const DvResult<DvArchive>& found)
    {
        if (found)
            m_current = found->isNull() ? std::nullopt : std::optional<DvArchive>(*found);
        if (!m_current)
            return {};
        // If the ID cannot be read, the row gets an empty target and so describes a free tab.
        QString target = NormalizeUncPath(m_current->ArchiveID().value_or(QString()));
        if (m_strip)
            target = RemoveBackslash(target);
        return {m_current->DisplayName().value_or(QString()), target};
    }

    DvServer& m_server;
    bool m_strip;
    std::optional<DvArchive> m_current;
};

} // namespace

// Prepares up to five rows for the kind of user and pane, then writes as many as the pane has
// tabs. Because StandardRows carries its archive from call to call, the order of the lookups is
// part of the result.
bool SetStandardTabs(AppContext& ctx, TabPane pane)
{
    if (ctx.ui->msgBox(u"Alle Tabs mit Standardzielen belegen?"_s,
                       VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Tab-Standards"_s)
        != VbMsg::Yes)
        return false;
    const bool admin = HasRightBit10(ctx.session);
    const bool files = pane == TabPane::Files;
    StandardRows rows(ctx.session.DvSession, files || admin);
    // Indexes up to 4 are filled below, so Count must be at least 5; rows not filled stay empty.
    std::array<StandardRow, Count> r;
    if (admin && files) {
        // Filled before tab 0, whose target is the folder above this one.
        r[1] = rows.byType(0);
        r[1].name = u"Archive-Root"_s;
        // //srv/data/root gives //srv/data. If no slash is found, or only a leading one, the
        // target stays empty and the tab is free.
        const qsizetype cut = r[1].target.lastIndexOf(u'/');
        r[0] = {u"Dorvan"_s, cut > 0 ? r[1].target.left(cut) : QString()};
        r[2] = rows.byType(1);
        r[3] = rows.byType(2);
        r[4] = rows.byType(100);
    } else if (admin) {
        r[0] = rows.byType(100);
        r[1] = rows.byType(2);
        r[2] = rows.byType(4);
        // The base path comes from idOfType, so only the System archive itself becomes the current
        // row.
        r[3] = rows.byPath(AddBackslash(rows.idOfType(0)) + u"System"_s);
        r[4] = rows.byType(1);
    } else {
        r[0] = rows.byType(100);
        // Without the user's root there is no base, and every tab stays free.
        const QString base = r[0].target.isEmpty() ? QString() : AddBackslash(r[0].target);
        // The fourth folder depends on the pane; the entries go to tabs 1 to 4 because tab 0 holds
        // the user's root.
        const QStringList rest{u"in"_s, u"out"_s, u"system/trash"_s, files ? u"$remind$"_s : u"address"_s};
        for (int k = 0; k < rest.size(); ++k)
            r[size_t(k + 1)] = base.isEmpty() ? StandardRow{} : rows.byPath(base + rest[k]);
    }

    TabItemTable& t = TabTable(ctx.settings, pane);
    const qint16 stored = pane == TabPane::Left    ? ctx.settings.LMOXTabItemCount
                          : pane == TabPane::Right ? ctx.settings.RMOXTabItemCount
                                                   : ctx.settings.RFSTabItemCount;
    // The stored count is limited to the table's size, so an odd setting cannot lead past its end.
    // Tabs from count on keep their content.
    const int count = qBound(0, int(stored), Count);
    for (int k = 0; k < count; ++k) {
        TabSlot(t, k, TabCaption) = r[size_t(k)].name;
        TabSlot(t, k, TabTarget) = r[size_t(k)].target;
        // A right archive tab needs the view with two archive panes, so it stores 0; the others
        // store 1, the view with files.
        TabSlot(t, k, SavedViewMode) = flagText(pane == TabPane::Right ? 0 : 1);
        for (int slot : {SavedLMOXViewModeRouting, SavedLMOXViewMode, SavedRMOXViewModeRouting, SavedRMOXViewMode})
            TabSlot(t, k, slot) = flagText(0);
        // File tabs get "0" and so leave the left side's flags alone when activated.
        TabSlot(t, k, ChgBothViews) = flagText(files ? 0 : 1);
    }
    return true;
}

TabDisplayTable TabPropDisplay(const TabItemTable& table, int tab)
{
    // An empty slot counts as 0, the plain view. Text that is no number gives -1, which the
    // lookups below show as "unbekannt".
    auto num = [&](int slot) {
        const QString v = table[size_t(tab * Slots + slot)].trimmed();
        bool ok = false;
        const int n = v.toInt(&ok);
        return v.isEmpty() ? 0 : (ok ? n : -1);
    };
    auto content = [](int routing) {
        return routing == 0 ? u"Nachrichten"_s : routing == 1 ? u"Regeln"_s : u"unbekannt"_s;
    };
    TabDisplayTable d;
    switch (num(SavedViewMode)) {
    case 0:
        d = {u"Archive"_s, u"Archive"_s, content(num(SavedLMOXViewModeRouting)),
             content(num(SavedRMOXViewModeRouting))};
        break;
    case 1: d = {u"Archive"_s, u"Dateisystem"_s, u"Nachrichten"_s, u"Dateien"_s}; break;
    default: d = {u"unbekannt"_s, u"unbekannt"_s, u"unbekannt"_s, u"unbekannt"_s}; break;
    }
    // Comes after the switch because a property view replaces the texts set there for this side.
    if (num(SavedLMOXViewMode) == 1) {
        d.viewLeft = u"Objekt-Eigenschaften"_s;
        d.contentLeft = u"Eigenschaften"_s;
    }
    if (num(SavedRMOXViewMode) == 1) {
        d.viewRight = u"Objekt-Eigenschaften"_s;
        d.contentRight = u"Eigenschaften"_s;
    }
    return d;
}

TabPropValues LoadTabProps(AppContext& ctx, TabPane pane, int tab)
{
    TabItemTable& t = TabTable(ctx.settings, pane);
    TabPropValues v;
    v.name = TabSlot(t, tab, TabCaption);
    v.both = TabSlot(t, tab, ChgBothViews).trimmed() == u"1";
    const QString target = TabSlot(t, tab, TabTarget);
    if (pane == TabPane::Files) {
        v.path = target;
    } else if (!target.isEmpty()) {
        // The tab stores an archive ID but the dialog shows the full path. If the archive cannot
        // be opened the path stays empty.
        if (auto archive = ctx.session.DvSession.GetArchive(target))
            v.path = archive->FullPath().value_or(QString());
    }
    return v;
}

TabPropStore StoreTabProps(AppContext& ctx, TabPane pane, int tab, const TabPropValues& loaded,
                           const TabPropValues& edited)
{
    // Comparing with the loaded values first lets an unedited dialog close without checks, even
    // when the stored target can no longer be reached.
    if (edited == loaded)
        return TabPropStore::Unchanged;
    // All checks come before the first write to the table, so Refused leaves the tab as it was.
    if (edited.name.isEmpty() || edited.path.isEmpty()) {
        ctx.ui->msgBox(u"Der Tab-Name und das Tab-Archiv bzw.-Verzeichnis dürfen nicht leer sein."_s,
                       VbMsg::Exclamation | VbMsg::OKOnly, u"Fehler"_s);
        return TabPropStore::Refused;
    }
    QString target;
    if (pane == TabPane::Files) {
        if (!FileSystem::FolderExists(edited.path)) {
            ctx.ui->msgBox(u"Das Verzeichnis "_s + edited.path
                               + u" existiert nicht oder es besteht kein Zugriffsrecht."_s,
                           VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
            return TabPropStore::Refused;
        }
        target = edited.path;
    } else {
        const auto archive = ctx.session.DvSession.GetArchive(edited.path);
        const auto id = archive ? archive->ArchiveID() : DvResult<QString>(std::unexpected(archive.error()));
        // The missing ID is tested first because *id may be read only when there is one. The
        // access rule is the one ActivateTab applies, so a target accepted here is not turned down
        // there for the same user.
        if (!id || !(HasRightBit10(ctx.session) || IsUserArchive(ctx, *id, 1))) {
            ctx.ui->msgBox(u"Das Archiv "_s + edited.path + u" existiert nicht oder es besteht kein Zugriffsrecht."_s,
                           VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
            return TabPropStore::Refused;
        }
        target = *id;
    }
    TabItemTable& t = TabTable(ctx.settings, pane);
    TabSlot(t, tab, TabCaption) = edited.name;
    TabSlot(t, tab, TabTarget) = target;
    // The saved view flags are not part of the edited values and keep what SaveViewToTab or
    // SetStandardTabs stored.
    TabSlot(t, tab, ChgBothViews) = flagText(edited.both ? 1 : 0);
    return TabPropStore::Stored;
}
