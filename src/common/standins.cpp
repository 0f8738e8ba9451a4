#include "common/standins.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/mainwindowport.h"
#include "platform/fs/filesystem.h"

using namespace Qt::StringLiterals;

namespace standin {

namespace {
void note(const QString& call) { record().calls << call; }
} // namespace

Record& record()
{
    static Record r;
    return r;
}

Options& options()
{
    static Options o;
    return o;
}

void reset()
{
    record() = Record{};
    options() = Options{};
    Restarting() = false;
}

void SetStatusText(const QString& text, bool refreshPanels)
{
    if (!AppContext::hasCurrent())
        return;
    auto& ctx = AppContext::current();
    if (ctx.session.BatchMode)
        return;
    if (ctx.mainWindow)
        ctx.mainWindow->setStatusText(1, text.isEmpty() ? u"Bereit"_s : text);
    if (refreshPanels)
        ShowMsgFilterState();
}

namespace {

MainWindowPort* paneWindow()
{
    MainWindowPort* w = AppContext::hasCurrent() ? AppContext::current().mainWindow : nullptr;
    return w && w->hasPanes() ? w : nullptr;
}

} // namespace

void PaintViewTitles()
{
    note(u"PaintViewTitles()"_s);
    if (MainWindowPort* w = paneWindow())
        w->paintViewTitles();
}

void RefreshAllViews()
{
    note(u"RefreshAllViews()"_s);
    if (MainWindowPort* w = paneWindow())
        w->refreshAllViews();
}

int GetActiveView()
{
    if (MainWindowPort* w = paneWindow())
        return w->activeView();
    return record().activeView;
}

QList<ListItem> ListItems(ListView view)
{
    if (MainWindowPort* w = paneWindow()) {
        QList<ListItem> items;
        for (const auto& i : w->paneItems(int(view)))
            items.append({i.text, i.key, i.tag, i.entryType, i.selected});
        return items;
    }
    switch (view) {
    case ListView::LMOXView: return record().left;
    case ListView::RMOXView: return record().right;
    case ListView::RFSView: return record().files;
    }
    return {};
}

int GetFSSelectedKind()
{
    for (const auto& item : ListItems(ListView::RFSView))
        if (item.selected)
            return item.entryType;
    return 0;
}

QString GetFSSelectedText()
{
    for (const auto& item : ListItems(ListView::RFSView))
        if (item.selected)
            return item.text;
    return {};
}

void RefreshExtAppButton() { note(u"RefreshExtAppButton()"_s); }

void SaveSettings(bool force) { note(u"SaveSettings(%1)"_s.arg(force ? 1 : 0)); }

void DeleteAllSettings() { note(u"DeleteAllSettings()"_s); }

void RestartSession() { note(u"RestartSession()"_s); }

void DeleteTempFolder() { note(u"DeleteTempFolder()"_s); }

void InitTempFolder(const QString& folder)
{
    note(u"InitTempFolder(%1)"_s.arg(folder));
    if (AppContext::hasCurrent())
        AppContext::current().session.TempFolder = folder;
}

void LoadDesignTemplates() { note(u"LoadDesignTemplates()"_s); }

bool IsUserAdmin(const QString&, const QString&) { return record().isUserAdmin; }

bool& Restarting()
{
    static bool flag = false;
    return flag;
}

MailArcKind GetMailArcKind(const QString& folderPath)
{
    MailArcKind kind;
    for (const QString& name :
         {u"MoxDeskRootArc.qvr"_s, u"MoxDeskRootArc"_s, u"MoxDeskSubArc.qvr"_s, u"MoxDeskSubArc"_s}) {
        if (auto found = FileSystem::findCaseInsensitive(folderPath, name);
            found && FileSystem::FileExists(FileSystem::BuildPath(folderPath, *found))) {
            kind.IsMailArc = true;
            kind.IsMailArcFolder = true;
            kind.MailArcDescriptorFile = FileSystem::BuildPath(folderPath, *found);
            break;
        }
    }
    return kind;
}

bool IsArchiveLink(const DvArchive& archive) { return archive.IsLink() && !archive.Restricted(); }

} // namespace standin
