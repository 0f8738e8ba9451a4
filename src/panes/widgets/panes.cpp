/*
 * Fills the two archive panes and the file pane, moves through folders and archives, and passes
 * toolbar commands on to dialogs. A refresh reads rows into the pane's table, then Fill picks one
 * picture per row and hands table and pictures to the PaneModel, which the list view shows.
 * Positions count from 1, and a row's kind is decoded from its key in the archive panes and from
 * its tag in the file pane. The panes share the session's archives and folder path and the
 * settings, so the path or view mode has to be stored before a refresh reads it. PaneSet decides
 * by ViewMode whether the file pane or the right archive pane is the one refreshed and activated
 * beside the left.
 */
#include "panes/widgets/panes.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/precount.h"
#include "common/rights.h"
#include "panes/datafile.h"
#include "panes/paneicons.h"
#include "panes/paneoptions.h"
#include "panes/picturetable.h"
#include "panes/selectioninfo.h"
#include "panes/widgets/panemodel.h"
#include "panes/widgets/pb.h"
#include "platform/core/pump.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/fileicons.h"

#include <QDir>
#include <QPixmap>

using namespace Qt::StringLiterals;
using namespace PaneEntry;

namespace {

// Panel 3 is shared: the file pane writes its count there too, because it takes the right archive
// pane's place.
int statusPanelOf(Side side) { return side == Side::Left ? 2 : 3; }

/** The picture of a document's own ICO attachment, read before the file goes again. */
QIcon ownDocumentIcon(const DvArchive& archive, const QString& itemTag, const QString& tempFolder)
{
    // Each step may yield nothing (no record, no item, no attachment, nothing written); the result
    // is then an empty icon and no error is raised. The first attachment alone is looked at.
    const auto record = PaneOpen::RecordOfTag(itemTag);
    if (!record)
        return {};
    const auto item = archive.GetItem(*record);
    if (!item)
        return {};
    const auto atts = item->Attachments();
    if (!atts)
        return {};
    const auto first = atts->Item(0);
    if (!first)
        return {};
    const QString name = PaneIcons::SafeAttachmentFileName(first->Name().value_or(QString()));
    const auto written = first->SaveAs(RemoveBackslash(tempFolder), name);
    if (!written)
        return {};
    // QPixmap reads the file while it is being constructed, so the copy can be deleted before the
    // icon is used.
    const QIcon icon{QPixmap(*written)};
    (void)FileSystem::DeleteFile(*written, false); // a copy in our work folder, which goes at exit
    return icon;
}

/** Counts the "ED" pictures after the fixed ones: the next own picture of a document is numbered by it. */
int documentPictureCount(const ImageList& list)
{
    // Positions in the image list count from 1, so the last one equals count() and the loop runs
    // up to and including it. With ED0 and ED1 in the list the result is 2, and the next key
    // becomes ED2.
    int n = 0;
    for (int p = PictureTable::LastFixedIcon; p <= list.count(); ++p)
        if (list.key(p).startsWith(u"ED"_s))
            ++n;
    return n;
}

// Position of the selected row as the view reports it; callers pass it on unchecked and rely on
// the model returning no item for a position without a row.
int selectedPosition(const VbListView& view) { return view.selectedPosition(); }

/** Kind and index of the item at a position: from its key in the archive panes, its tag in the file pane. */
DecodedKey decodedAt(const PaneModel& model, int position)
{
    // A position without an item gives a default DecodedKey, so callers can compare the kind
    // without testing for null first.
    const auto* it = model.item(position);
    if (!it)
        return {};
    return DecodeKey(model.kind() == PaneModel::Kind::Archive ? it->key : it->tag);
}

/** Clears the selection; with selectFirst item 1 is selected and the toolbar follows. */
void resetSelection(VbListView& view, const PaneModel& model, MainWindowPort* window, int pane, bool selectFirst)
{
    // Clearing comes first so that item 1 ends up as the sole selection. An empty list stays
    // without a selection, and the toolbar is then not updated here.
    view.clearSelection();
    if (selectFirst && model.count() > 0) {
        view.selectItem(1);
        if (window)
            window->updateViewToolbar(pane);
    }
}

/** Selects the first item of a kind whose text passes; false when there is none. */
bool selectFirstOf(VbListView& view, const PaneModel& model, int kind,
                   const std::function<bool(const VbListModel::Item&)>& matches)
{
    // The search runs from the top and stops at the first hit, so among rows that match equally
    // the uppermost wins. An earlier selection is not cleared here; callers that need a single one
    // call ResetSelection(false) beforehand.
    for (int p = 1; p <= model.count(); ++p) {
        if (decodedAt(model, p).kind == kind && matches(*model.item(p))) {
            view.selectItem(p);
            return true;
        }
    }
    return false;
}

} // namespace

// ---- ArchivePane ---------------------------------------------------------------------------

ArchivePane::ArchivePane(PaneSet& set, Side side, VbListView& view)
    : m_set(set)
    , m_side(side)
    , m_view(view)
    , m_model(new PaneModel(PaneModel::Kind::Archive))
{
    m_view.setListModel(m_model);
}

// Returns a reference into the session, so assigning to the result is how OpenItem moves the pane
// to another archive. A side that has no archive yet is set to the root archive on the first call,
// which means that even this const method can change the session.
DvArchive& ArchivePane::archive() const
{
    Session& s = m_set.ctx().session;
    DvArchive& a = isLeft() ? s.LeftArchive : s.RightArchive;
    if (a.isNull())
        a = s.RootArchive;
    return a;
}

// Collects the settings afresh for each read, so a changed filter, limit or sort order takes
// effect at the next refresh. Limit and sorting are kept per side; the filter and the size check
// apply to both.
ArchiveReadOptions ArchivePane::readOptions() const
{
    const AppContext& c = m_set.ctx();
    ArchiveReadOptions o;
    o.leftPane = isLeft();
    o.itemFilter = quint32(c.settings.DvItemFilter);
    o.inhibitItems = c.settings.DvInhibitItems;
    o.sizeCheck = c.settings.SizeCheck;
    o.limitActive = isLeft() ? c.session.LeftLimitActive : c.session.RightLimitActive;
    o.displayCircularReferences = c.settings.DisplayCircularReferences;
    o.sortColumn = isLeft() ? m_set.sort().LeftSortColumn : m_set.sort().RightSortColumn;
    o.sortAscending = isLeft() ? m_set.sort().LeftSortDirection : m_set.sort().RightSortDirection;
    return o;
}

void ArchivePane::writeCountPanel(const QString& text)
{
    if (MainWindowPort* w = m_set.window())
        w->setStatusText(statusPanelOf(m_side), text);
}

// Fills the table but not the list. The rows become visible when ReadMessages or ReadRules has run
// after it and called Fill.
void ArchivePane::ReadArchives()
{
    PaneReader::ReadArchives(table, archive(), m_set.ctx().session.RootArchive, m_set.systemArchives(), readOptions());
}

void ArchivePane::ReadMessages()
{
    // The count is written here and again at the end of Fill, which may add the damage text; the
    // text from Fill is the one that stays.
    writeCountPanel(PaneReader::ReadMessages(table, archive(), readOptions()));
    Fill();
}

void ArchivePane::ReadRules()
{
    // Panel 3 belongs to the right side, so a tooltip left there is removed before the rules are
    // counted; the left pane must not touch it.
    if (!isLeft())
        if (MainWindowPort* w = m_set.window())
            w->setStatusToolTip(3, QString());
    writeCountPanel(PaneReader::ReadRules(table, archive(), readOptions()));
    Fill();
}

// Chooses a small picture for every table row and passes the table to the model in one go. Both
// picture lists are created with one slot per row because the model takes them by row number; 0
// stands for no picture.
void ArchivePane::Fill()
{
    const AppContext& c = m_set.ctx();
    ImageList& images = PB::instance().MOXSmallArchiveIcons;
    const int rows = table.entryCount();
    std::vector<int> icons(size_t(rows), 0);
    std::vector<int> subIcons(size_t(rows), 0);
    // Own pictures of earlier fills stay in the shared list, so numbering goes on from their
    // count. It is taken once and raised in the loop: with two present, the next documents get ED2
    // and ED3.
    int numbered = documentPictureCount(images);
    bool rules = false;
    for (int r = 0; r < rows; ++r) {
        const MOXListEntry& e = table.entries.at(r);
        switch (e.EntryType) {
        case ControlEntry: icons[size_t(r)] = 3; break;
        case ArchiveEntry: icons[size_t(r)] = e.ArchiveIcon; break;
        case MessageEntry: {
            const int type = e.ItemType;
            // Entries that don't use a file type picture take a fixed one; whether Detail6 holds
            // text is part of that choice.
            if (!PaneIcons::UsesFileTypeImage(type, c.settings.DisplayFileIcons)) {
                icons[size_t(r)] = PaneIcons::GetItemIcon(
                    type, PaneIcons::ItemIconSelector(type, !e.Detail6.isEmpty(), c.settings.DisplayFileIcons));
                break;
            }
            const QString ext = PaneIcons::DocumentExtension(e.Detail6);
            int position = 0;
            // Documents that show their own picture get a new list entry each, made by writing the
            // attachment to the temp folder. The others share one picture per extension, looked up
            // first and added when indexOf returns 0. A new picture goes to the end of the list,
            // so its position is count().
            if (PaneIcons::ShowsOwnPicture(ext)) {
                const QString key = u"ED%1"_s.arg(numbered++);
                if (images.add(key, ownDocumentIcon(archive(), e.itemTag(), c.session.TempFolder)))
                    position = images.count();
            } else {
                const QString key = PaneIcons::FileTypeImageKey(ext);
                position = images.indexOf(key);
                // The icon lookup takes a file name, so a made-up one such as "x.PDF" carries the
                // extension.
                if (position == 0 && images.add(key, FileIcons::forName(u"x."_s + ext)))
                    position = images.count();
            }
            // A picture that could not be made leaves the document picture.
            icons[size_t(r)] = position > 0 ? position : PaneIcons::GetItemIcon(type, 2);
            break;
        }
        // A single rule in the table is enough to switch on the pictures for sub-item 1. Detail6
        // equal to "1" selects between the two rule states.
        case RoutingEntry:
            rules = true;
            icons[size_t(r)] = PaneIcons::GetRoutingIcon(e.RoutingMode);
            subIcons[size_t(r)] = PaneIcons::RoutingStateIcon(e.Detail6 == u"1"_s);
            break;
        default: break;
        }
    }
    m_model->setSubItemImagesShown(rules);
    m_model->setEntries(table.entries, std::move(icons), std::move(subIcons), c.settings.DisplayHiddenChar);
    MainWindowPort* w = m_set.window();
    if (w)
        w->showSortIcons(pane());
    // Every fill takes the focus, so the pane filled last holds it. RefreshAllViews therefore
    // notes the active pane beforehand and sets it again afterwards.
    m_view.setFocus();
    // A list left empty by a record file that cannot be read says why where its count stands, for as long
    // as it is shown.
    QString count =
        PaneReader::CountPanelText(table, isLeft() ? c.session.LeftLimitActive : c.session.RightLimitActive);
    if (const QString damage = m_set.damageReport().check(archive()); !damage.isEmpty())
        count += u" – "_s + damage;
    writeCountPanel(count);
    if (isLeft())
        m_set.ctx().session.LeftItemTotal = table.ItemTotal;
    else
        m_set.ctx().session.RightItemTotal = table.ItemTotal;
}

// Re-reads this side, or redraws the property view when that is what the side shows (mode 1); no
// table is read in that case. If the other side shows properties, they are redrawn last, after
// this side has its new rows and selection.
void ArchivePane::Refresh()
{
    AppContext& c = m_set.ctx();
    MainWindowPort* w = m_set.window();
    SetBusy(1);
    const qint16 own = isLeft() ? c.settings.LMOXViewMode : c.settings.RMOXViewMode;
    const qint16 other = isLeft() ? c.settings.RMOXViewMode : c.settings.LMOXViewMode;
    if (own == 1) {
        if (w)
            w->showProperties();
    } else {
        // The archives have to be read before the rules or messages, because the second call ends
        // in Fill and shows whatever the table holds by then.
        ReadArchives();
        if ((isLeft() ? c.settings.LMOXViewModeRouting : c.settings.RMOXViewModeRouting) != 0)
            ReadRules();
        else
            ReadMessages();
        m_view.selectItem(1);
        if (w) {
            w->updateViewToolbar(pane());
            w->showPanePath(pane());
        }
    }
    if (other == 1 && w)
        w->showProperties();
    SetReady(true);
}

int ArchivePane::GetItemKind(int position) const { return decodedAt(*m_model, position).kind; }

// With nothing selected this is the kind of a default DecodedKey, so OpenItem needs no separate
// test before its switch.
int ArchivePane::GetSelectedKind() const { return GetItemKind(selectedPosition(m_view)); }

// The index comes from the row's key and names the entry's place in the table, not the position in
// the view.
qint32 ArchivePane::GetSelectedIndex() const { return decodedAt(*m_model, selectedPosition(m_view)).index; }

QList<int> ArchivePane::selected() const { return m_view.selectedPositions(); }

void ArchivePane::ResetSelection(bool selectFirst)
{
    resetSelection(m_view, *m_model, m_set.window(), pane(), selectFirst);
}

// Looks at archive rows alone, so a message with the same tag is passed over. Case is ignored, as
// in the comparison of archive IDs in OpenItem.
bool ArchivePane::FindItemByTag(const QString& tag)
{
    return selectFirstOf(m_view, *m_model, ArchiveEntry,
                         [&tag](const VbListModel::Item& it) { return it.tag.compare(tag, Qt::CaseInsensitive) == 0; });
}

// Without a selected row there is no text, and the caller leaves the selection line as it was. The
// file path is handed over as a function, so it is worked out only if ArchiveText asks for it.
std::optional<QString> ArchivePane::SelectionText() const
{
    const auto* it = m_model->item(selectedPosition(m_view));
    if (!it)
        return std::nullopt;
    const DvArchive& shown = archive();
    const Session& session = m_set.ctx().session;
    return SelectionInfo::ArchiveText(DecodeKey(it->key).kind, HasRightBit10(session), LacksRightBit2000(session),
                                      it->text, it->tag, shown.ArchiveID().value_or(QString()),
                                      [&] { return GetEntryFilePath(shown, it->tag); });
}

void ArchivePane::OpenItem()
{
    AppContext& c = m_set.ctx();
    MainWindowPort* w = m_set.window();
    const int kind = GetSelectedKind();
    switch (kind) {
    // Goes up one level and selects the archive just left. Its ID must be saved before archive()
    // is assigned, since it is searched for afterwards. In the root archive the IDs are equal, so
    // the pane is merely read again.
    case ControlEntry: {
        const QString from = archive().ArchiveID().value_or(QString());
        const QString root = c.session.RootArchive.ArchiveID().value_or(QString());
        if (from.toUpper() != root.toUpper())
            if (auto parent = archive().Parent())
                archive() = *parent;
        Refresh();
        // The refresh has selected item 1; that is cleared so that only the archive come from is
        // selected, or nothing if it is not in the list.
        ResetSelection(false);
        FindItemByTag(from);
        if ((isLeft() ? c.settings.RMOXViewMode : c.settings.LMOXViewMode) == 1 && w)
            w->showProperties();
        if (w)
            w->updateViewToolbar(pane());
        break;
    }
    case ArchiveEntry: {
        // The tag is used before Refresh, which refills the model that this item pointer comes
        // from; the pointer must not be used after that. If the archive can't be opened, the
        // current one is read again.
        const auto* it = m_model->item(selectedPosition(m_view));
        if (auto target = c.session.DvSession.GetArchive(it->tag))
            archive() = *target;
        Refresh();
        ResetSelection(true);
        break;
    }
    case MessageEntry: OpenMessage(); break;
    // A rule opens or closes the properties on the opposite side. With false, closing them doesn't
    // change the active pane.
    case RoutingEntry: m_set.TogglePropView(isLeft() ? Side::Right : Side::Left, false); break;
    default: break;
    }
    if (isLeft())
        m_set.ShowLeftSelectionInfo();
    else
        m_set.ShowRightSelectionInfo();
}

void ArchivePane::OpenMessage()
{
    const auto* it = m_model->item(selectedPosition(m_view));
    AppContext& c = m_set.ctx();
    if (!it || !c.ui)
        return;
    const auto opened =
        PaneOpen::OpenMessage(archive(), it->tag, c.session.TempFolder, *c.ui, m_set.replaceFile, m_set.association);
    // An entry without a mail form opens nothing by design; any other failure is told, not swallowed.
    if (opened || opened.error().text.isEmpty())
        return;
    // The log gets the number and text as reported, while the status line gets a reason meant for
    // the user. When that reason is empty or just says the record file is damaged, the more exact
    // cause replaces it.
    const DvError& e = opened.error();
    WriteErrorLog(it->text, e.number, e.text, 0);
    QString why = PaneReader::UnreadableText(e);
    if (why.isEmpty() || why == u"Datensatzdatei beschädigt")
        why = FileIo::causeOf(e);
    SetStatusText(why + u" (siehe Fehlerprotokoll)"_s);
}

QStringList ArchivePane::ItemInfo() const
{
    const int position = selectedPosition(m_view);
    const auto* it = m_model->item(position);
    if (!it)
        return {};
    // The key's index leads back to the table, so the values listed are those stored there, even
    // where setShownText has put another text in a cell.
    const qint32 base = DecodeKey(it->key).index;
    QStringList info{it->tag, it->key, QString::number(position), QString::number(base)};
    for (int k = 0; k < kMOXWidth; ++k)
        info << table.slot(base, k).toString();
    return info;
}

// ---- FilePane ------------------------------------------------------------------------------

FilePane::FilePane(PaneSet& set, VbListView& view)
    : m_set(set)
    , m_view(view)
    , m_model(new PaneModel(PaneModel::Kind::Files))
{
    m_view.setListModel(m_model);
}

FSReadOptions FilePane::readOptions() const
{
    // The values are matched to the fields of FSReadOptions by order alone: sorting mode,
    // direction, then whether the archive's helper files are hidden. Changing the order of those
    // fields means changing it here too.
    const AppContext& c = m_set.ctx();
    return {c.settings.FSSortingMode, c.settings.FSSortingDirection, c.options.panes->MailArcFilesHidden};
}

// CheckFSPath must run first because it may replace the session's path. The folder is then kept in
// a local copy, so that both reads use the same one although events are handled between them.
void FilePane::Refresh()
{
    MainWindowPort* w = m_set.window();
    SetBusy(1);
    CheckFSPath();
    const QString folder = m_set.ctx().session.FileViewPath;
    ReadFSFolders(folder);
    Pump::letEventsRun();
    ReadFSFiles(folder);
    // IsMailArc is known only after ReadFSFiles. The button is first set without picture and tip;
    // UpdateMailArcButton then supplies them, and for an archive kind it doesn't know the empty
    // ones remain.
    if (w)
        w->setMailArcButton(IsMailArc, QString(), QString());
    UpdateMailArcButton();
    Pump::letEventsRun();
    if (w) {
        w->showPanePath(2);
        w->updateViewToolbar(2);
    }
    SetReady(true);
}

void FilePane::CheckFSPath()
{
    Session& s = m_set.ctx().session;
    // Cleared on every check, so the note about a missing folder disappears with the next refresh
    // that finds its folder. An empty path also leads to the fallback, but leaves no note.
    m_gone.clear();
    if (!s.FileViewPath.isEmpty() && FileSystem::FolderExists(s.FileViewPath))
        return;
    // The fallback stays, but a folder asked for and gone is told, not silently swapped.
    if (!s.FileViewPath.isEmpty())
        m_gone = RemoveBackslash(s.FileViewPath);
    // Falls back to the folder of the left archive, or of the root archive if the left side has
    // none. The path is stored with a closing backslash, as the other places that set it do.
    const DvArchive& shown = s.LeftArchive.isNull() ? s.RootArchive : s.LeftArchive;
    s.FileViewPath = AddBackslash(NormalizeUncPath(shown.ArchiveID().value_or(QString())));
}

// Must run before ReadFSFiles, which calls Fill and so shows folders and files together.
void FilePane::ReadFSFolders(const QString& folder) { FSReader::ReadFSFolders(table, folder, readOptions()); }

void FilePane::ReadFSFiles(const QString& folder)
{
    SetStatusText(u"Bitte Warten"_s, false);
    IsMailArc = FSReader::ReadFSFiles(table, folder, readOptions());
    Fill();
}

void FilePane::Fill()
{
    const AppContext& c = m_set.ctx();
    ImageList& images = PB::instance().FSSmallIcons;
    const bool typeIcons = c.settings.DisplayFileIcons;
    if (typeIcons)
        PB::instance().InitFSImages();
    const int rows = int(table.size() / kFSWidth);
    std::vector<int> icons(size_t(rows), 0);
    int own = 0;
    for (int r = 0; r < rows; ++r) {
        // The table is one flat list, kFSWidth slots to a row: row 0 starts at slot 0, row 2 at
        // slot 2 * kFSWidth.
        const qint32 b = r * kFSWidth;
        const int kind = table.GetFSEntryType(b);
        if (kind == DirBackEntry) {
            icons[size_t(r)] = 3;
        } else if (kind == PaneEntry::DirEntry) {
            icons[size_t(r)] = 1;
        } else if (kind == FileEntry) {
            // Picture 4 is the default for files. It stays when type pictures are switched off and
            // when a picture can't be added.
            icons[size_t(r)] = 4;
            if (!typeIcons)
                continue;
            const QString name = table.slot(b, FSCaption).toString();
            const qsizetype dot = name.lastIndexOf(u'.');
            // The part after the last dot counts: "a.tar.gz" gives "GZ". A name without a dot is
            // taken whole, so "readme" gives "README".
            const QString ext = (dot < 0 ? name : name.mid(dot + 1)).toUpper();
            if (ext == u"ICO"_s) {
                // Each of these shows itself: a picture of its own, read now.
                if (images.add(u"DI%1"_s.arg(own++), QIcon(QPixmap(table.FSListFolder + name))))
                    icons[size_t(r)] = images.count();
                continue;
            }
            const QString key = u"DI"_s + ext;
            // The first file of an extension supplies the picture, and later ones find it under
            // the same key; 0 means it is not in the list yet.
            int position = images.indexOf(key);
            if (position == 0 && images.add(key, FileIcons::forName(name)))
                position = images.count();
            if (position > 0)
                icons[size_t(r)] = position;
        }
    }
    m_model->setTable(table.list, std::move(icons));
    MainWindowPort* w = m_set.window();
    if (w) {
        w->showSortIcons(2);
        // A list left empty by a folder that cannot be read, or shown in place of one gone, says why.
        QString count = FSReader::FileCountText(table.FSFileCount);
        if (!table.Unreadable.isEmpty())
            count += u" – "_s + table.Unreadable;
        else if (!m_gone.isEmpty())
            count += u" – Ordner nicht gefunden: "_s + m_gone;
        w->setStatusText(3, count);
    }
    m_view.setFocus();
    // Replaces the waiting text that ReadFSFiles set before reading.
    SetStatusText(u"Bereit"_s, false);
}

// The button offers the opposite of the present state. While helper files are shown it has one
// fixed picture and tip for hiding them; while they are hidden, both depend on the kind of
// archive.
void FilePane::UpdateMailArcButton()
{
    MainWindowPort* w = m_set.window();
    if (!w)
        return;
    const AppContext& c = m_set.ctx();
    if (!c.options.panes->MailArcFilesHidden) {
        w->setMailArcButton(IsMailArc, u"IMOXArcOff"_s,
                            u"Das Verzeichnis ist ein Mailarchiv. Anzeige der Hilfsdateien ausblenden"_s);
        return;
    }
    // The two arrays run in parallel and are indexed with kind - 1: kind 3 takes entry 2, the data
    // archive. The range check below keeps other kinds from reading outside them, so a new kind
    // needs an entry in both and a new limit.
    static const char16_t* const pictures[] = {u"IMoxArcRoot", u"IMOXArcSub", u"IMOXArcData", u"IMOXArcAddr"};
    static const char16_t* const tips[] = {
        u"Das Verzeichnis ist ein Mail-Rootarchiv. Anzeige der Hilfsdateien einblenden",
        u"Das Verzeichnis ist ein Mail-Subarchiv. Anzeige der Hilfsdateien einblenden",
        u"Das Verzeichnis ist ein Mail-Datenarchiv. Anzeige der Hilfsdateien einblenden",
        u"Das Verzeichnis ist ein Adressarchiv. Anzeige der Hilfsdateien einblenden",
    };
    const int kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, c.session.FileViewPath)).kind;
    if (kind >= 1 && kind <= 4)
        w->setMailArcButton(IsMailArc, QString::fromUtf16(pictures[kind - 1]), QString::fromUtf16(tips[kind - 1]));
}

void FilePane::OpenFSFolderEntry()
{
    Session& s = m_set.ctx().session;
    const int kind = GetSelectedKind();
    if (kind == DirBackEntry) {
        const QString from = s.FileViewPath;
        const QString parent = FileSystem::GetParentFolderName(RemoveBackslash(s.FileViewPath));
        // A folder with no parent keeps its path and isn't read again; only the selection is
        // reset.
        if (!parent.isEmpty()) {
            s.FileViewPath = AddBackslash(parent);
            Refresh();
        }
        ResetSelection(false);
        FindFolderItem(from);
    } else if (kind == PaneEntry::DirEntry) {
        // The row's key is the folder's full path and is copied into the session before Refresh
        // replaces the rows. Files are neither of the two kinds, so nothing happens for them.
        s.FileViewPath = m_model->item(selectedPosition(m_view))->key;
        Refresh();
        ResetSelection(true);
    }
}

int FilePane::GetItemKind(int position) const { return decodedAt(*m_model, position).kind; }

int FilePane::GetSelectedKind() const { return GetItemKind(selectedPosition(m_view)); }

// Decoded from the tag, so it is the place where the reading first wrote the entry, which can
// differ from the row shown now.
qint32 FilePane::GetSelectedNumber() const { return decodedAt(*m_model, selectedPosition(m_view)).index; }

void FilePane::ResetSelection(bool selectFirst) { resetSelection(m_view, *m_model, m_set.window(), 2, selectFirst); }

bool FilePane::FindFolderItem(const QString& folder)
{
    // Folder keys end in a backslash, so one is added before comparing; otherwise a path passed
    // without it would match no row.
    const QString wanted = AddBackslash(folder);
    return selectFirstOf(m_view, *m_model, PaneEntry::DirEntry, [&wanted](const VbListModel::Item& it) {
        return it.key.compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

std::optional<QString> FilePane::SelectionText() const
{
    const auto* it = m_model->item(selectedPosition(m_view));
    return it ? std::optional<QString>(it->key) : std::nullopt;
}

QStringList FilePane::ItemInfo() const
{
    const int position = selectedPosition(m_view);
    const auto* it = m_model->item(position);
    if (!it)
        return {};
    // The tag names where the reading first wrote the entry; the row's own entry is shown.
    const qint32 base = qint32(position - 1) * kFSWidth;
    // The fourth value is the index from the tag, whereas the slots that follow are read from the
    // shown row. The two can point to different places once the order has changed.
    QStringList info{it->tag, it->key, QString::number(position), QString::number(DecodeKey(it->tag).index)};
    for (int k = 0; k < kFSWidth; ++k)
        info << table.slot(base, k).toString();
    return info;
}

// ---- PaneSet -------------------------------------------------------------------------------

PaneSet::PaneSet(AppContext& ctx, VbListView& leftView, VbListView& rightView, VbListView& filesView,
                 const SystemArchiveTable& systemArchives, PaneSortState& sort)
    : left(*this, Side::Left, leftView)
    , right(*this, Side::Right, rightView)
    , files(*this, filesView)
    , m_ctx(ctx)
    , m_systemArchives(systemArchives)
    , m_sort(sort)
{}

PaneSet::~PaneSet() = default;

// May be null; the callers here test it before use, so the panes can be read without a main
// window.
MainWindowPort* PaneSet::window() const { return m_ctx.mainWindow; }

// Selects the first row but, unlike UpdateLeftPane, doesn't write the selection line.
void PaneSet::InitLeftView()
{
    RefreshLeftView();
    left.ResetSelection(true);
}

void PaneSet::InitRightView()
{
    RefreshRightView();
    right.ResetSelection(true);
}

void PaneSet::UpdateLeftPane()
{
    RefreshLeftView();
    left.ResetSelection(true);
    ShowSelectionInfo();
}

void PaneSet::UpdateRightPane()
{
    RefreshRightView();
    right.ResetSelection(true);
    ShowSelectionInfo();
}

void PaneSet::UpdateFSPane()
{
    RefreshFSView();
    files.ResetSelection(true);
    ShowSelectionInfo();
}

// Any active pane other than 0 means the right-hand place, and ViewMode decides what stands there:
// the file pane if it is not 0, else the right archive pane. The drive bar is rebuilt only on this
// path, not in RefreshAllViews.
void PaneSet::RefreshActiveView()
{
    const int active = GetActiveView();
    if (active == 0) {
        RefreshLeftView();
        left.ResetSelection(true);
    } else if (m_ctx.settings.ViewMode != 0) {
        if (MainWindowPort* w = window())
            w->initDriveBar();
        RefreshFSView();
        files.ResetSelection(true);
    } else {
        RefreshRightView();
        right.ResetSelection(true);
    }
    ShowSelectionInfo();
}

void PaneSet::RefreshAllViews()
{
    // Read before the first refresh, since each fill moves the focus; SetActiveView puts it back
    // once both panes are done.
    const int active = GetActiveView();
    RefreshLeftView();
    left.ResetSelection(true);
    if (m_ctx.settings.ViewMode != 0) {
        RefreshFSView();
        files.ResetSelection(true);
    } else {
        RefreshRightView();
        right.ResetSelection(true);
    }
    SetActiveView(active);
    ShowSelectionInfo();
}

int PaneSet::GetActiveView() const
{
    const MainWindowPort* w = window();
    // Without a window the left pane counts as active.
    return w ? w->activeView() : 0;
}

void PaneSet::SetActiveView(int pane)
{
    MainWindowPort* w = window();
    if (!w)
        return;
    // Any pane but 0 is mapped to the one now standing on the right, so asking for 1 while
    // ViewMode is not 0 activates pane 2.
    if (pane == 0)
        w->setActiveViewPane(0);
    else
        w->setActiveViewPane(m_ctx.settings.ViewMode != 0 ? 2 : 1);
}

void PaneSet::ShowSelectionInfo()
{
    if (GetActiveView() == 0)
        ShowLeftSelectionInfo();
    else if (m_ctx.settings.ViewMode != 0)
        ShowFSSelectionInfo();
    else
        ShowRightSelectionInfo();
}

// With no selected row the line keeps its former text rather than being cleared.
void PaneSet::ShowLeftSelectionInfo()
{
    if (const auto text = left.SelectionText(); text && window())
        window()->setSelectionLine(*text);
}

void PaneSet::ShowRightSelectionInfo()
{
    if (const auto text = right.SelectionText(); text && window())
        window()->setSelectionLine(*text);
}

void PaneSet::ShowFSSelectionInfo()
{
    if (const auto text = files.SelectionText(); text && window())
        window()->setSelectionLine(*text);
}

void PaneSet::setPropView(Side side, bool on)
{
    // The mode is stored and the columns are set up before the update, because a pane's Refresh
    // decides by this mode whether to read the list or show properties.
    const bool isLeft = side == Side::Left;
    (isLeft ? m_ctx.settings.LMOXViewMode : m_ctx.settings.RMOXViewMode) = on ? 1 : 0;
    if (MainWindowPort* w = window()) {
        w->initViewMode();
        w->setPaneColumns(isLeft ? 0 : 1);
    }
    if (isLeft)
        UpdateLeftPane();
    else
        UpdateRightPane();
    // The re-read list writes the count again; the property view leaves the panel empty.
    if (MainWindowPort* w = window(); w && on)
        w->setStatusText(isLeft ? 2 : 3, QString());
}

void PaneSet::ShowPropView(Side side) { setPropView(side, true); }

void PaneSet::HidePropView(Side side) { setPropView(side, false); }

// The activate flag matters only when the properties are being closed. Opening them always makes
// the opposite pane active, the one that keeps its list.
void PaneSet::TogglePropView(Side side, bool activate)
{
    Settings& st = m_ctx.settings;
    MainWindowPort* w = window();
    if (side == Side::Left) {
        if (st.LMOXViewMode != 0) {
            // The other side's mode is reset before HidePropView, so the refresh it starts finds
            // both sides in list mode.
            st.RMOXViewMode = 0;
            HidePropView(Side::Left);
            if (activate && w)
                w->setActiveViewPane(0);
        } else {
            ShowPropView(Side::Left);
            if (w)
                w->setActiveViewPane(1);
        }
        return;
    }
    if (st.RMOXViewMode != 0) {
        st.LMOXViewMode = 0;
        HidePropView(Side::Right);
        if (activate && w)
            w->setActiveViewPane(1);
    } else {
        if (w)
            w->setActiveViewPane(0);
        ShowPropView(Side::Right);
    }
}

void PaneSet::SwapMOXViews()
{
    Settings& st = m_ctx.settings;
    // Works only while two archive panes are shown. Archive, view mode and rules mode change
    // sides; sorting and limits are not exchanged and stay with their side.
    if (st.ViewMode != 0)
        return;
    std::swap(m_ctx.session.LeftArchive, m_ctx.session.RightArchive);
    std::swap(st.LMOXViewMode, st.RMOXViewMode);
    std::swap(st.LMOXViewModeRouting, st.RMOXViewModeRouting);
    if (MainWindowPort* w = window())
        w->initViewMode();
    RefreshAllViews();
}

QList<MainWindowPort::PaneItem> PaneSet::paneItems(int pane) const
{
    // Pane 2 is the file pane, 0 the left one, and any other number means the right one. The kind
    // is decoded from the tag for files and from the key for archives, as in decodedAt.
    const bool fs = pane == 2;
    const ArchivePane& a = pane == 0 ? left : right;
    const PaneModel& model = fs ? files.model() : a.model();
    const VbListView& view = fs ? files.view() : a.view();
    QList<MainWindowPort::PaneItem> items;
    const QList<int> sel = view.selectedPositions();
    const int current = view.currentPosition();
    for (int p = 1; p <= model.count(); ++p) {
        const auto* it = model.item(p);
        items.append(
            {it->text, it->key, it->tag, DecodeKey(fs ? it->tag : it->key).kind, sel.contains(p), p == current});
    }
    return items;
}

void PaneSet::dispatch(PaneCommand command)
{
    // DispatchCommand decides from this snapshot alone what is to happen; the code below only
    // carries it out. The decision is stored in m_lastDispatch even if nothing follows from it.
    DispatchState state;
    state.activeView = GetActiveView();
    state.viewMode = m_ctx.settings.ViewMode;
    state.leftRouting = m_ctx.settings.LMOXViewModeRouting;
    state.rightRouting = m_ctx.settings.RMOXViewModeRouting;
    state.busy = m_ctx.op.Busy;
    state.userRights = m_ctx.session.UserRights;
    const Dispatch d = DispatchCommand(command, state);
    m_lastDispatch = d;
    if (d.clearCancel)
        ResetCancelRequest();
    VbListView& source = d.listView == 0 ? left.view() : d.listView == 1 ? right.view() : files.view();
    switch (d.outcome) {
    case DispatchOutcome::Nothing: return;
    case DispatchOutcome::StartLabelEdit:
        if (startLabelEdit)
            startLabelEdit(source);
        return;
    case DispatchOutcome::RefuseRulesAsFile:
        if (m_ctx.ui)
            m_ctx.ui->msgBox(d.mode == 0 ? u"Regeln können nicht als Datei kopiert werden"_s
                                         : u"Regeln können nicht als Datei verschoben werden"_s,
                             VbMsg::OKOnly | VbMsg::Exclamation, u"Funktion nicht verfügbar"_s);
        return;
    case DispatchOutcome::ExtToMOXDialog:
        // The import opens only for users holding 0x10 and 0x1000.
        if (!HasRightBit10(m_ctx.session) || !HasRightBit1000(m_ctx.session))
            return;
        break;
    default: break;
    }
    // The outcomes that open no dialog have returned by now, before SetBusy, so none of them needs
    // a SetReady. From here on the code must reach the end, or the panes stay busy.
    const bool fsSource = d.listView == 2;
    SetBusy(2);
    // Keeps the selected rows visible while the dialog has the focus.
    source.setHideSelection(false);
    // The selection is counted into the options before the dialog opens. For deleting, whether
    // links are followed comes from the CopyLinkedArcs option instead of the dispatch result.
    if (fsSource) {
        m_ctx.options.panes->SelectedFSItemCount = MakeFSReportProfile(m_ctx, true);
    } else {
        const bool followLinks =
            d.outcome == DispatchOutcome::DeleteMOXDialog ? m_ctx.options.mailArchive.CopyLinkedArcs : d.followLinks;
        m_ctx.options.panes->SelectedItemCount = MakeReportProfile(m_ctx, d.countTrees, followLinks);
    }
    // CopyMode is set for copying and moving alone and keeps its value for other commands; it has
    // to be in place before openDialog runs.
    if (command == PaneCommand::Copy || command == PaneCommand::Move)
        m_ctx.options.panes->CopyMode = d.mode;
    if (openDialog)
        openDialog(d.outcome, d.mode);
    // What the dialog's unload does.
    left.view().setHideSelection(true);
    right.view().setHideSelection(true);
    files.view().setHideSelection(true);
    SetReady(true);
}

void PaneSet::RenameSelection() { dispatch(PaneCommand::Rename); }
void PaneSet::DeleteSelection() { dispatch(PaneCommand::Delete); }
void PaneSet::CopySelection() { dispatch(PaneCommand::Copy); }
void PaneSet::MoveSelection() { dispatch(PaneCommand::Move); }

void PaneSet::RefreshFromToolbar()
{
    // A click during a running operation is dropped, not queued. Otherwise bit 4 of ShiftState
    // chooses between reading all views and just the active one.
    if (m_ctx.op.Busy)
        return;
    SetBusy(1);
    if (m_ctx.options.mainWindow->ShiftState & 4)
        RefreshAllViews();
    else
        RefreshActiveView();
    SetReady(true);
}
