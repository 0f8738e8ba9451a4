/*
 * Edits one view tab of one pane. The constructor builds the widgets, loads the stored values and
 * shows the display state the tab restores; the Ok button hands the loaded and the edited values
 * together to StoreTabProps, whose answer decides whether the dialog closes. Choosing a target
 * only changes the path field, so nothing is stored before Ok. A pane or tab number out of range
 * leaves the fields empty and turns Ok into a reject.
 */
#include "panes/widgets/tabproperties.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "panes/widgets/pb.h"
#include "platform/ui/uiport.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The widgets are all created before the numbers are checked, so the public pointers are valid
// even when there is no tab to edit.
TabProperties::TabProperties(AppContext& ctx, int activeView, int tabPropIndex, Hooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_view(activeView)
    , m_index(tabPropIndex)
    , m_hooks(std::move(hooks))
{
    setObjectName(u"TabProperties"_s);
    setWindowTitle(u"Tab Eigenschaften"_s);
    auto* form = new QFormLayout;
    L_TabName = new QLabel(u"Name:"_s, this);
    L_TabName->setObjectName(u"L_TabName"_s);
    TabName = new QLineEdit(this);
    TabName->setObjectName(u"TabName"_s);
    form->addRow(L_TabName, TabName);
    L_TabPath = new QLabel(u"Archiv-/ Verzeichnispfad:"_s, this);
    L_TabPath->setObjectName(u"L_TabPath"_s);
    TabPath = new QLineEdit(this);
    TabPath->setObjectName(u"TabPath"_s);
    SrcArc = new QPushButton(this);
    SrcArc->setObjectName(u"SrcArc"_s);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(TabPath);
    pathRow->addWidget(SrcArc);
    form->addRow(L_TabPath, pathRow);
    L_TabPropView = new QLabel(u"Ansicht:"_s, this);
    L_TabPropView->setObjectName(u"L_TabPropView"_s);
    TabPropView = new QTreeWidget(this);
    TabPropView->setObjectName(u"TabPropView"_s);
    TabPropView->setRootIsDecorated(false);
    TabPropView->setHeaderLabels({u"Anzeige"_s, u"Linkes Fenster"_s, u"Rechtes Fenster"_s});
    TabPropView->header()->setSectionResizeMode(QHeaderView::Stretch);
    TabPropView->setSelectionMode(QAbstractItemView::NoSelection);
    form->addRow(L_TabPropView, TabPropView);
    EnChgBothViews = new QCheckBox(u"Ansicht in beiden Fenstern ändern"_s, this);
    EnChgBothViews->setObjectName(u"EnChgBothViews"_s);
    form->addRow(EnChgBothViews);
    SaveButton = new QPushButton(u"&Ok"_s, this);
    SaveButton->setObjectName(u"SaveButton"_s);
    // Makes Enter in one of the text fields act as Ok.
    SaveButton->setDefault(true);
    CancelButton = new QPushButton(u"&Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SaveButton);
    buttons->addWidget(CancelButton);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
    connect(SrcArc, &QPushButton::clicked, this, &TabProperties::srcArcClicked);
    connect(SaveButton, &QPushButton::clicked, this, &TabProperties::saveClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    CreateToolTips();
    // Must come before the cast to TabPane and before the tab is loaded, which rely on a pane from
    // 0 to 2 and an index from 0 to ViewTab::Count - 1.
    if (m_view < 0 || m_view > 2 || m_index < 0 || m_index >= ViewTab::Count) {
        m_index = -1; // nothing to edit: the caller sees the dialog rejected at once
        return;
    }
    const TabPane pane = TabPane(m_view);
    SrcArc->setIcon(PB::instance().picture(pane == TabPane::Files ? u"IconOpenFile"_s : u"AArchive"_s));
    // Kept unchanged while the dialog is open, so that Ok can pass the values as they were beside
    // the edited ones.
    m_loaded = LoadTabProps(m_ctx, pane, m_index);
    TabName->setText(m_loaded.name);
    TabPath->setText(m_loaded.path);
    EnChgBothViews->setChecked(m_loaded.both);
    // For display only: the two rows show appearance and content for the left and right window,
    // and edited() does not read them back.
    const TabDisplayTable d = TabPropDisplay(TabTable(m_ctx.settings, pane), m_index);
    new QTreeWidgetItem(TabPropView, {u"Darstellung"_s, d.viewLeft, d.viewRight});
    new QTreeWidgetItem(TabPropView, {u"Inhalt"_s, d.contentLeft, d.contentRight});
}

// Done in the destructor so that it happens on every way out, be it Ok, cancel or the window's
// close button.
TabProperties::~TabProperties() { SetReady(true); }

void TabProperties::CreateToolTips()
{
    // Has to come first: m_toolTips starts out null and the calls below use it.
    InitToolTips(this, m_toolTips, m_ctx.settings);
    // Pane 2 holds folders, the others hold archives, so the wording of two tips depends on it.
    const bool files = m_view == 2;
    m_toolTips->AddControl(TabName, u"Name des Tabs, frei wählbar"_s);
    m_toolTips->AddControl(TabPath, files ? u"Pfad des Verzeichnisses"_s : u"Pfad des Archivs "_s);
    m_toolTips->AddControl(SrcArc, files ? u"Anderes Zielverzeichnis wählen"_s : u"Anderes Zielarchiv wählen"_s);
    m_toolTips->AddControl(TabPropView, u"Anzeigemodus der beiden Archiv-/Datei-Fenster"_s);
    m_toolTips->AddControl(EnChgBothViews,
                           u"Aktiviert: ändert den Anzeigemodus entsprechend der Tabelle in beiden Fenstern.\r\n"
                           "Deaktiviert: ändert den Anzeigemodus nur im aktiven Fenster."_s);
}

// Takes the fields as they stand, without trimming or checking them.
TabPropValues TabProperties::edited() const { return {TabName->text(), TabPath->text(), EnChgBothViews->isChecked()}; }

// Pane 2 asks for a folder, panes 0 and 1 ask for an archive through the hook; with another pane
// number, or without the hook, the click does nothing. Both pickers start at the path now in the
// field, which may be edited but not yet stored.
void TabProperties::srcArcClicked()
{
    if (m_view == 2) {
        const QString folder = m_ctx.ui->browseForFolder(u"Zielverzeichnis"_s, TabPath->text());
        // An empty answer leaves the path as it was.
        if (!folder.isEmpty())
            TabPath->setText(folder);
    } else if (m_view == 0 || m_view == 1) {
        if (m_hooks.pickArchive) {
            if (auto chosen = m_hooks.pickArchive(TabPath->text()))
                TabPath->setText(*chosen);
        }
    }
}

void TabProperties::saveClicked()
{
    // An index of -1 marks a dialog without a tab, so there is nothing to store.
    if (m_index < 0) {
        reject();
        return;
    }
    // Unchanged values close the dialog without calling the hook. A refusal keeps it open with the
    // input intact, so the user can correct it.
    switch (StoreTabProps(m_ctx, TabPane(m_view), m_index, m_loaded, edited())) {
    case TabPropStore::Unchanged: accept(); break;
    case TabPropStore::Refused: break;
    case TabPropStore::Stored:
        // Called before accept(), so the captions are already rewritten when the caller gets
        // control back. The hook may be unset.
        if (m_hooks.tabsChanged)
            m_hooks.tabsChanged();
        accept();
        break;
    }
}
