/*
 * Serves pane queries and repaint requests from the current context's main window if it has panes.
 * Without such a window, queries are answered from one process-wide record and requests have no
 * effect beyond their note. Requests are noted in the record in either case, while queries leave
 * no note.
 */
#include "common/standins.h"

#include "common/appcontext.h"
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

void reset() { record() = Record{}; }

namespace {

MainWindowPort* paneWindow()
{
    // hasCurrent() is asked before current() is touched; a missing context, a null window and a
    // window without panes all give nullptr, which sends the callers to the record.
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
    // The first selected item in list order decides, so with several selected the later ones are
    // ignored.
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


} // namespace standin
