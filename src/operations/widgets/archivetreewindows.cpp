/*
 * Shows the archive hierarchy in two dialogs: a picker that returns one archive to its caller, and
 * a navigation window that moves the left or right archive pane. In both, an ArchiveTreeLoader
 * holds the nodes and an ArchiveTreeBinding carries new, opened and selected nodes to the view,
 * and the user's opening and selecting back to the loader. The binding has to exist before the
 * root node is added, because the view is filled through its callbacks. The navigation window
 * writes the chosen archive into the session and then calls the pane's update hook.
 */
#include "operations/widgets/archivetreewindows.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "dvhost/dvserver.h"
#include "panes/widgets/pb.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/tooltipdeluxe.h"
#include "platform/ui/widgets/vbtreeview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The list belongs to the PB singleton and is filled on first use. A reference is returned because
// the trees are given its address, so it must outlive them.
const ImageList& archiveIcons()
{
    PB& pb = PB::instance();
    if (pb.MOXSmallArchiveIcons.count() == 0)
        pb.InitImageLists();
    return pb.MOXSmallArchiveIcons;
}

VbTreeView* makeTree(QWidget* parent)
{
    auto* tree = new VbTreeView(parent);
    tree->setObjectName(u"ArchiveTree"_s);
    tree->setImageList(&archiveIcons());
    tree->clearNodes();
    return tree;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default, so Enter pressed in the tree would otherwise
    // trigger one of them.
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout* buttonRow(QWidget* left, QPushButton* ok, QPushButton* quit)
{
    auto* row = new QHBoxLayout;
    if (left)
        row->addWidget(left);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(quit);
    return row;
}

} // namespace

// ---- ArchiveTreeBinding

ArchiveTreeBinding::ArchiveTreeBinding(ArchiveTreeLoader& loader, VbTreeView& view)
    : m_loader(loader)
    , m_view(view)
{
    // The parent is looked up by its loader index, so a parent has to be added before its
    // children. A negative parent index marks the root, which keeps the same icon when open.
    loader.added = [this](int n) {
        const auto& node = m_loader.node(n);
        const bool root = node.parent < 0;
        const QString image = root ? u"AArchive"_s : u"FolderClosed"_s;
        m_view.addNode(root ? QString() : m_loader.node(node.parent).key, node.key, node.text, image,
                       root ? image : u"FolderOpen"_s);
    };
    // Opening the node in the view raises Expand again. The flag makes the handler below ignore
    // that echo, so the loader is not asked to expand a node it is already expanding.
    loader.expanded = [this](int n) {
        m_showing = true;
        m_view.expandNode(m_view.node(m_loader.node(n).key));
        m_showing = false;
    };
    loader.selected = [this](int n) { m_view.selectNode(m_view.node(m_loader.node(n).key)); };
    m_expand = QObject::connect(&view, &VbTreeView::Expand, &view, [this](QTreeWidgetItem* item) {
        if (m_showing)
            return;
        const int n = m_loader.indexOfKey(VbTreeView::keyOf(item));
        if (n >= 0)
            m_loader.Expand(n);
    });
    // A selection that the loader already holds is not reported back, which keeps the two sides
    // from notifying each other in circles.
    m_current = QObject::connect(&view, &QTreeWidget::currentItemChanged, &view, [this](QTreeWidgetItem* item) {
        const int n = m_loader.indexOfKey(VbTreeView::keyOf(item));
        if (n >= 0 && n != m_loader.selectedNode())
            m_loader.noteSelected(n);
    });
}

// The view is the context object of both connections and lives on as a child widget, so Qt would
// not cut them when the binding goes. The lambdas on both sides capture this and would then use a
// dead object.
ArchiveTreeBinding::~ArchiveTreeBinding()
{
    QObject::disconnect(m_expand);
    QObject::disconnect(m_current);
    m_loader.added = nullptr;
    m_loader.expanded = nullptr;
    m_loader.selected = nullptr;
}

// ---- SelUserArc

SelUserArc::SelUserArc(AppContext& ctx, const QString& selArcPath, QWidget* parent)
    : QDialog(parent)
    , SelArcPath(selArcPath)
    , m_ctx(ctx)
    , m_loader(ctx.session.DvSession, ArchiveTreeVariant{false, true, false})
{
    setObjectName(u"SelUserArc"_s);
    setWindowTitle(u"Archiv-Auswahl"_s);
    ArchiveTree = makeTree(this);
    OKButton = makeButton(this, u"OKButton"_s, u"&Ok"_s);
    QuitButton = makeButton(this, u"QuitButton"_s, u"&Abbrechen"_s);
    auto* root = new QVBoxLayout(this);
    root->addWidget(ArchiveTree, 1);
    root->addLayout(buttonRow(nullptr, OKButton, QuitButton));
    // Before :: the compiler looks up types and namespaces alone, so this names the window class
    // although the member ArchiveTree hides it in this scope.
    resize(ArchiveTree::MinWidthPx, ArchiveTree::MinHeightPx);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(QuitButton, &QPushButton::clicked, this, &QDialog::reject);
    m_binding = std::make_unique<ArchiveTreeBinding>(m_loader, *ArchiveTree);

    // The top archive is the root node itself.
    const DvServer& server = ctx.session.DvSession;
    if (const auto start = server.GetArchive(SelArcPath); start && start->IsRoot())
        SelArcPath = u"Archive"_s;
    const int rootNode = m_loader.addRoot(u"Archive"_s);
    m_loader.LoadSubArchives(rootNode);
    m_loader.ExpandNode(rootNode);
    // An empty start path leaves the tree at the opened root without a message. After an unknown
    // path the dialog stays usable.
    if (!SelArcPath.isEmpty() && !m_loader.ExpandCurArchive(SelArcPath))
        ctx.ui->msgBox(u"Das Archiv "_s + SelArcPath + u" existiert nicht"_s, VbMsg::Exclamation, u"Fehler"_s);
    ArchiveTree->setFocus();
}

SelUserArc::~SelUserArc() = default;

// The root node has no archive ID and gives empty texts, as does an archive that fails to open;
// the caller cannot tell these two apart.
ArchiveChoice SelUserArc::ReturnSelection() const
{
    const QString id = m_loader.archiveIdOf(m_loader.selectedNode());
    if (id.isEmpty())
        return {};
    const auto archive = m_ctx.session.DvSession.GetArchive(id);
    if (!archive)
        return {};
    return {archive->FullPath().value_or(QString()), archive->DisplayName().value_or(QString())};
}

// Cancel gives nullopt, while OK on the root gives a choice with empty texts, so callers must test
// the optional and not the path.
std::optional<ArchiveChoice> PickArchive(AppContext& ctx, const QString& start, QWidget* parent)
{
    SelUserArc picker(ctx, start, parent);
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    return picker.ReturnSelection();
}

// ---- ArchiveTree

ArchiveTree::ArchiveTree(AppContext& ctx, Hooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
    , m_loader(ctx.session.DvSession,
               ArchiveTreeVariant{ctx.settings.DisplayCircularReferences, ctx.settings.DisplayHiddenChar, true})
{
    setObjectName(u"ArchiveTree"_s);
    setWindowTitle(u"Dorvan Archive System"_s);
    Tree = makeTree(this);
    EnArcRefresh = new QCheckBox(u"Archivansicht aktualisieren"_s, this);
    EnArcRefresh->setObjectName(u"EnArcRefresh"_s);
    OKButton = makeButton(this, u"OKButton"_s, u"&Ok"_s);
    QuitButton = makeButton(this, u"QuitButton"_s, u"&Abbrechen"_s);
    auto* root = new QVBoxLayout(this);
    root->addWidget(Tree, 1);
    root->addLayout(buttonRow(EnArcRefresh, OKButton, QuitButton));
    setMinimumSize(MinWidthPx, MinHeightPx);
    resize(MinWidthPx, MinHeightPx);

    InitToolTips(this, m_toolTips, m_ctx.settings);
    if (m_toolTips)
        m_toolTips->AddControl(EnArcRefresh,
                               u"Listenansicht synchron zur Baumansicht aktualisieren. Bei vielen Archiveinträgen "
                               u"kann die Baumnavigation dadurch verzögert werden."_s);
    SetStatusText(u"Bitte Warten"_s);
    SetBusy(2);

    m_binding = std::make_unique<ArchiveTreeBinding>(m_loader, *Tree);
    const DvArchive& rootArchive = ctx.session.RootArchive;
    // A session rooted below the top archive shows that archive's own name at the root, and its
    // path is passed to LoadSubArchives.
    const QString rootText = rootArchive.IsRoot() ? u"Archive"_s : rootArchive.DisplayName().value_or(QString());
    const int rootNode = m_loader.addRoot(rootText);
    EnArcRefresh->setChecked(ctx.settings.RefreshArchiveSyncToTreeView);
    m_loader.LoadSubArchives(rootNode, rootArchive.FullPath().value_or(QString()));
    m_loader.ExpandNode(rootNode);
    (void)m_loader.ExpandCurArchive(ctx.session.LeftArchive.FullPath().value_or(QString()));

    // Connected after the checkbox has been preset and the tree filled, so neither step moves a
    // pane.
    connect(EnArcRefresh, &QCheckBox::toggled, this, [this](bool on) {
        if (on && Loaded)
            SyncPaneToNode();
    });
    connect(Tree, &VbTreeView::NodeClick, this, [this] {
        if (EnArcRefresh->isChecked() && Loaded)
            SyncPaneToNode();
        Tree->setFocus();
    });
    // OK moves the pane even with the checkbox off. Cancel stores nothing and does not bring back
    // an archive that earlier clicks replaced.
    connect(OKButton, &QPushButton::clicked, this, [this] {
        m_ctx.settings.RefreshArchiveSyncToTreeView = EnArcRefresh->isChecked();
        SyncPaneToNode();
        accept();
    });
    connect(QuitButton, &QPushButton::clicked, this, &QDialog::reject);
    Loaded = true;
    SetStatusText(u"Bereit"_s);
}

ArchiveTree::~ArchiveTree()
{
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

void ArchiveTree::SyncPaneToNode()
{
    const QString id = m_loader.archiveIdOf(m_loader.selectedNode());
    // The root node has no folder; the pane keeps its archive ("" would open the top archive).
    const auto archive =
        id.isEmpty() ? DvResult<DvArchive>(std::unexpected(DvError{})) : m_ctx.session.DvSession.GetArchive(id);
    // The right pane is chosen just for active view 1 in view mode 0. View 2, the file pane, gives
    // pane 0, and so does an unset hook.
    const int pane = m_hooks.activeView && m_hooks.activeView() == 1 && m_ctx.settings.ViewMode == 0 ? 1 : 0;
    // If the archive cannot be opened the session keeps its old one, but the pane is still updated
    // below.
    if (archive)
        (pane == 1 ? m_ctx.session.RightArchive : m_ctx.session.LeftArchive) = *archive;
    if (m_hooks.updatePane)
        m_hooks.updatePane(pane);
}
