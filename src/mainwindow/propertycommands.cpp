/*
 * Fills the main window's two property views and its item-properties window from the entry
 * selected in an archive pane. ShowProperties asks DispatchProperties which view to use and what
 * to show, builds the rows and passes them to show(), which also records in indexes what a
 * double-click on a row means. PropertyViewDoubleClick later reads that record, so a view has to
 * be filled through show() for its rows to react. FrmMain finds the PropertyPanes object among its
 * children by name.
 */
#include "mainwindow/propertycommands.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/maincontrols.h"
#include "panes/entrytable.h"
#include "panes/widgets/panemodel.h"
#include "platform/ui/widgets/vblistview.h"
#include "properties/widgets/propertyrowsmodel.h"

using namespace Qt::StringLiterals;

namespace {

// The item pointer is borrowed from the pane's model, so use it at once and do not keep it across
// a change of the list. It is null when the model has no item at the selected position.
struct Selected
{
    int kind = 0;
    const VbListModel::Item* item = nullptr;
};

Selected selectedOf(const ArchivePane& pane)
{
    return {pane.GetSelectedKind(), pane.model().item(pane.view().selectedPosition())};
}

} // namespace

PropertyPanes::PropertyPanes(FrmMain& main, const SendStatusTable& sendStatus)
    : QObject(&main)
    , m_main(main)
    , m_sendStatus(sendStatus)
{
    // FrmMain::showProperties searches for exactly this name; if the two differ, the property
    // views silently stay unfilled.
    setObjectName(u"PropertyPanes"_s);
}

void PropertyPanes::show(VbListView& view, const PropertyDisplay& display)
{
    if (auto* model = qobject_cast<PropertyRowsModel*>(view.listModel()))
        model->setRows(display.rows);
    FitPropertyColumns(view);
    indexes.apply(display);
    // Rows count from 1, and 0 means that no row is to be selected.
    if (display.selectRow > 0)
        view.selectItem(display.selectRow);
}

void PropertyPanes::ShowProperties()
{
    const int active = m_main.GetActiveView();
    if (active != 0 && active != 1)
        return;
    ArchivePane& pane = m_main.panes().archivePane(active);
    const AppContext& ctx = m_main.panes().ctx();
    const Selected s = selectedOf(pane);
    // With no item, kind 0 and an empty tag are passed, whatever kind the pane reports, and the
    // null pointer is not followed.
    const PropertyDispatch d = DispatchProperties(active, s.item ? s.kind : 0, s.item ? s.item->tag : QString());
    VbListView& view =
        *(d.target == PropertyDispatch::Target::LPRPView ? m_main.controls()->LPRPView : m_main.controls()->RPRPView);
    switch (d.what) {
    case PropertyDispatch::What::Rule: {
        const auto rules = pane.archive().Rules();
        // If the rule list cannot be read, its error is wrapped as a failed rule, so
        // ShowRuleProperties receives either kind of failure in the same form.
        show(view, ShowRuleProperties(ctx, rules ? rules->Item(int(d.number))
                                                 : DvResult<DvRule>(std::unexpected(rules.error()))));
        break;
    }
    case PropertyDispatch::What::Archive: {
        // A failed lookup is shown as a default-constructed archive instead of leaving the
        // previous entry's rows in the view.
        const auto archive = ctx.session.DvSession.GetArchive(d.tag);
        show(view, ShowArchiveProperties(ctx, archive ? *archive : DvArchive(), false));
        break;
    }
    case PropertyDispatch::What::Message:
        show(view, ShowItemProperties(ctx, pane.archive(), d.number, m_sendStatus));
        break;
    case PropertyDispatch::What::Empty: show(view, {}); break;
    }
}

void PropertyPanes::FillItemPropertyList(int pane)
{
    AppContext& ctx = m_main.panes().ctx();
    const ArchivePane& p = m_main.panes().archivePane(pane);
    const Selected s = selectedOf(p);
    // Keeps its defaults when nothing is selected; the call below is made all the same.
    ItemPropEntry entry;
    if (s.item) {
        entry.kind = s.kind;
        entry.caption = s.item->text;
        entry.tag = s.item->tag;
        // Only an archive entry can be a link: a key ending in S on another kind does not count.
        entry.link = s.kind == PaneEntry::ArchiveEntry && s.item->key.endsWith(u'S');
    }
    ::FillItemPropertyList(ctx, *ctx.ui, itemProp, entry, p.archive(), m_sendStatus, &m_main);
}

void PropertyPanes::PropertyViewDoubleClick(bool leftView)
{
    if (!IsIdle())
        return;
    VbListView& view = *(leftView ? m_main.controls()->LPRPView : m_main.controls()->RPRPView);
    switch (indexes.doubleClick(view.selectedPosition())) {
    case PropertyRowIndexes::Action::ToggleArchiveSize: {
        AppContext& ctx = m_main.panes().ctx();
        // Switched before the rows are rebuilt, so that they are made under the new setting. It
        // stays switched even if no archive is selected and nothing is redrawn.
        ctx.settings.DisplayArcSize = !ctx.settings.DisplayArcSize;
        // The view shows the selection of the other pane's list.
        const Selected s = selectedOf(m_main.panes().archivePane(leftView ? 1 : 0));
        if (s.item && s.kind == PaneEntry::ArchiveEntry) {
            const auto archive = ctx.session.DvSession.GetArchive(s.item->tag);
            show(view, ShowArchiveProperties(ctx, archive ? *archive : DvArchive(), true));
        }
        break;
    }
    case PropertyRowIndexes::Action::OpenItemProperties: m_main.router().trigger(CommandId::ReadItemProperties); break;
    case PropertyRowIndexes::Action::None: break;
    }
}

void ConnectPropertyCommands(CommandRouter& router, FrmMain& main, const SendStatusTable& sendStatus)
{
    // The window becomes the parent and deletes this object, so the plain pointer in the handlers
    // is good for as long as the window lives.
    auto* panes = new PropertyPanes(main, sendStatus);
    for (VbListView* view : {main.controls()->LPRPView, main.controls()->RPRPView}) {
        view->setListModel(new PropertyRowsModel);
        const bool left = view == main.controls()->LPRPView;
        // With panes as the context object, Qt drops the connection when panes is destroyed.
        QObject::connect(view, &QAbstractItemView::doubleClicked, panes,
                         [panes, left] { panes->PropertyViewDoubleClick(left); });
    }
    router.connect(CommandId::LeftItemProperties, [panes] { panes->FillItemPropertyList(0); });
    router.connect(CommandId::RightItemProperties, [panes] { panes->FillItemPropertyList(1); });
}

void FrmMain::showProperties()
{
    // Finds nothing until ConnectPropertyCommands has run for this window, and the call then has
    // no effect.
    if (auto* panes = findChild<PropertyPanes*>(u"PropertyPanes"_s, Qt::FindDirectChildrenOnly))
        panes->ShowProperties();
}
