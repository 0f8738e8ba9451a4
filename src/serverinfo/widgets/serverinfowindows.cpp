/*
 * Shows server data in one modal list window created on demand: property rows for the site or the
 * user, or the server's broadcast files with commands to edit, add and delete them. The show
 * methods fill the window first and then block in exec. The edit signals arrive while that call is
 * still running, so the editor opens on top of the list, and a save or a deletion refills the list
 * in place. Both windows sit in QPointers that are cleared once a window is done with, which makes
 * the next use build a fresh one.
 */
#include "serverinfo/widgets/serverinfowindows.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "platform/fs/fileio.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/vblistview.h"
#include "serverinfo/rndfile.h"
#include "serverinfo/widgets/disprnd.h"
#include "serverinfo/widgets/listform.h"

#include <QLineEdit>
#include <QSortFilterProxyModel>

using namespace Qt::StringLiterals;

ServerInfoWindows::ServerInfoWindows(AppContext& ctx, UiPort& ui, QWidget* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_ui(ui)
    , m_parent(parent)
{}

ListForm* ServerInfoWindows::listForm() const { return m_list; }

DispRnd* ServerInfoWindows::editor() const { return m_editor; }

// Hands back the window with its caption set and without rows or columns, so each filler adds its
// own columns. The mode takes effect at creation; a window that still exists is reused as it was
// built.
ListForm* ServerInfoWindows::prepareList(bool broadcastMode, const QString& caption)
{
    m_ctx.options.reports.ListFormBroadcastMode = broadcastMode;
    if (!m_list) {
        m_list = new ListForm(m_ctx.options.reports.ListFormBroadcastMode, m_parent);
        connect(m_list, &ListForm::editRequested, this, &ServerInfoWindows::OpenRndFile);
        connect(m_list, &ListForm::newRequested, this, &ServerInfoWindows::NewBroadcast);
        connect(m_list, &ListForm::deleteRequested, this, &ServerInfoWindows::DeleteBroadcast);
        // An open editor is a child of the list and is closed first, which lets its own exec
        // return before the list goes.
        connect(m_list, &ListForm::unloading, this, [this] {
            if (m_editor)
                m_editor->close();
            // Gone once control is back in the loop; the next filler creates a new one.
            m_list = nullptr;
        });
    }
    m_list->setWindowTitle(caption);
    m_list->clearList();
    return m_list;
}

void ServerInfoWindows::showInformation(const QString& caption, const QList<InfoRow>& rows)
{
    SetBusy(2);
    ListForm* list = prepareList(false, caption);
    // The shares add up to 1: with 8100 twips of list width, 8000 are divided into 3200 and 4800.
    list->addColumn(u"Eigenschaft"_s, 0.4);
    list->addColumn(u"Wert"_s, 0.6);
    for (const InfoRow& row : rows)
        list->addRow(row.label, row.value);
    list->exec();
}

void ServerInfoWindows::ShowSiteInformation()
{
    const Session& s = m_ctx.session;
    const DvHostAPI* api = s.DvApi ? &*s.DvApi : nullptr;
    // Without a session the call is replaced by an error result, so the row builder gets a value
    // or an error and the window opens in both cases.
    const auto site = s.DvSession.isNull() ? DvResult<DvSite>(fail(91, u"Keine Sitzung"_s)) : s.DvSession.Site();
    showInformation(u"Site Information"_s, SiteInformationRows(api, site));
}

void ServerInfoWindows::ShowUserInformation()
{
    const Session& s = m_ctx.session;
    const auto user = s.DvSession.isNull() ? DvResult<DvUser>(fail(91, u"Keine Sitzung"_s)) : s.DvSession.CurrentUser();
    showInformation(u"Benutzer-Informationen"_s, UserInformationRows(user, s.ServerBackendType));
}

void ServerInfoWindows::ShowBroadcastLists()
{
    SetBusy(2);
    if (FillBroadcastList()) {
        m_list->exec();
        return;
    }
    // Filled but not shown: destroying it makes the main window ready.
    if (m_list)
        m_list->done(QDialog::Rejected);
    else
        SetReady(true);
}

// A missing session, failing resources and a failing count all end as a count of 0, and so in the
// same box as a server without lists. Also runs as a refill after a save or a deletion; the result
// is ignored there and the window stays open, with its headings alone if nothing is left.
bool ServerInfoWindows::FillBroadcastList()
{
    const DvServer& session = m_ctx.session.DvSession;
    DvResult<DvBroadcastLists> lists = fail(91, u"Keine Sitzung"_s);
    if (!session.isNull())
        if (auto resources = session.Resources())
            lists = resources->BroadcastLists();
    const auto path = lists ? lists->Path() : DvResult<QString>(std::unexpected(lists.error()));
    // The separator at the end matters: opening and deleting build their paths by appending the
    // file name directly.
    state.BroadcastFolder = AddBackslash(NormalizeUncPath(path ? *path : QString()));
    state.RndFileFolder = state.BroadcastFolder;
    ListForm* list = prepareList(true, u"Rundsendungen "_s + state.BroadcastFolder);
    list->addColumn(u"Beschreibung"_s, 0.5);
    list->addColumn(u"Dateiname"_s, 0.5);
    const int count = lists ? lists->Count().value_or(0) : 0;
    // With a count of 3 the loop asks for 0 to 3: a collection from 0 fails at 3, one from 1 fails
    // at 0, and both give three rows. The check keeps a count of 0 from asking for item 0.
    if (count >= 1) {
        // Up to and including the count: the collection may count from 0 or from 1.
        for (int i = 0; i <= count; ++i)
            if (const auto item = lists->Item(i))
                list->addRow(item->Description(), item->FileName());
        list->ListTable->proxy()->setSortCaseSensitivity(Qt::CaseInsensitive);
        list->ListTable->proxy()->sort(0, Qt::AscendingOrder);
        // Selected after sorting, because the sort decides which row comes first.
        list->ListTable->selectItem(list->ListTable->positionOf(list->ListTable->model()->index(0, 0)));
        return true;
    }
    m_ui.msgBox(u"Es sind keine Rundsendungen definiert"_s, VbMsg::OKOnly | VbMsg::Exclamation, u"Rundsendungen"_s);
    return false;
}

void ServerInfoWindows::showEditor(const QString& caption, const QString& description, const QString& addresses)
{
    if (!m_editor) {
        // With the list as parent the modal editor stays above it and is destroyed with it; the
        // main window serves when there is no list.
        m_editor = new DispRnd(m_ui, m_ctx.settings, m_list ? static_cast<QWidget*>(m_list) : m_parent.data());
        connect(m_editor, &DispRnd::saved, this, [this] { FillBroadcastList(); });
    }
    m_editor->setWindowTitle(caption);
    m_editor->InpRndDescr->setText(description);
    m_editor->setAddressText(addresses);
    m_editor->RndFileFolder = state.RndFileFolder;
    m_editor->RndFileName = state.RndFileName;
    m_editor->DispTextFileFilter = BroadcastFilter;
    m_editor->exec();
    // Unloaded: the next opening creates a new editor.
    if (QPointer<DispRnd> closed = m_editor) {
        // Cleared by hand because deleteLater leaves the object alive until the event loop runs,
        // and until then the pointer would still offer the closed editor for reuse. An editor
        // destroyed during exec has already reset the pointer and skips this block.
        m_editor = nullptr;
        closed->deleteLater();
    }
}

std::optional<std::pair<QString, QString>> ServerInfoWindows::selectedList() const
{
    if (!m_list || !m_list->broadcastMode())
        return std::nullopt;
    // Positions count from 1; 0 means that no row is selected.
    const int position = m_list->ListTable->selectedPosition();
    const VbListModel::Item* item = position ? m_list->ListTable->listModel()->item(position) : nullptr;
    if (!item)
        return std::nullopt;
    return std::pair{item->text, item->subItems.value(0)};
}

void ServerInfoWindows::OpenRndFile()
{
    const auto selected = selectedList();
    if (!selected)
        return;
    // Stored before the file is read, so the name is remembered even if reading fails.
    state.RndFileName = selected->second;
    const QString path = state.BroadcastFolder + state.RndFileName;
    const auto content = RndFile::read(path);
    if (!content) {
        m_ui.msgBox(u"Fehler beim Öffnen von "_s + path, VbMsg::OKOnly | VbMsg::Critical, u"Rundsendung"_s);
        return;
    }
    m_ctx.options.properties.TextFileFolder = state.BroadcastFolder;
    showEditor(selected->first, content->description, content->addresses);
}

void ServerInfoWindows::NewBroadcast()
{
    if (!m_list || !m_list->broadcastMode())
        return;
    showEditor(u"Neue Rundsendung"_s, {}, {});
}

void ServerInfoWindows::DeleteBroadcast()
{
    const auto selected = selectedList();
    if (!selected)
        return;
    // The selection is a copy of the row's texts, so the path stays valid whatever happens to the
    // list while the question is open.
    const QString path = state.BroadcastFolder + selected->second;
    const int answer = m_ui.msgBox(u"Rundsendedatei "_s + path + u" löschen?"_s,
                                   VbMsg::YesNo | VbMsg::Question | VbMsg::DefaultButton2, u"Löschen"_s);
    if (answer != VbMsg::Yes)
        return;
    // A failing deletion is not reported; the list shows what is left.
    (void)FileIo::remove(path);
    FillBroadcastList();
}
