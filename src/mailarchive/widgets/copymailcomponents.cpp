/*
 * Lists the files of an entry with check boxes and copies the ticked ones into the folder given
 * below the list. The constructor makes one row per component, items() reads the ticks back by row
 * number, and okClicked() hands that result to CopyMailArcParts. The busy state lasts from
 * construction to destruction, not just for the copy.
 */
#include "mailarchive/widgets/copymailcomponents.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

using namespace Qt::StringLiterals;

CopyMailComponents::CopyMailComponents(AppContext& ctx, const QList<MailComponent>& items,
                                       std::function<void()> activateLeft, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_items(items)
    , m_activateLeft(std::move(activateLeft))
{
    setObjectName(u"CopyMailComponents"_s);
    setWindowTitle(u"Maileintrag-Archivkomponenten exportieren"_s);
    // Its counterpart is SetReady(true) in the destructor, so OK, Abbrechen and closing the window
    // all end the busy state.
    SetBusy(2);

    CompListView = new QListWidget(this);
    CompListView->setObjectName(u"CompListView"_s);
    // Row i must stay the row of m_items[i], because items() matches them by index alone. Sorting
    // the list or removing a row would put ticks on the wrong files.
    for (const MailComponent& c : std::as_const(m_items)) {
        auto* item = new QListWidgetItem(c.path, CompListView);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.checked ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, c.key);
    }
    CMDst = new QLineEdit(ctx.settings.LastMailExportFile, this);
    CMDst->setObjectName(u"CMDst"_s);
    CMDst->setToolTip(u"Zielverzeichnis für Mail-Komponenten"_s);
    SrcDir = new QToolButton(this);
    SrcDir->setObjectName(u"SrcDir"_s);
    SrcDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SrcDir->setToolTip(u"Zielverzeichnis auswählen"_s);
    OKButton = new QPushButton(u"OK"_s, this);
    OKButton->setObjectName(u"OKButton"_s);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);

    auto* grid = new QGridLayout(this);
    auto* compLabel = new QLabel(u"Komponenten:"_s, this);
    compLabel->setObjectName(u"L_Comps"_s);
    auto* dstLabel = new QLabel(u"Zielverzeichnis:"_s, this);
    dstLabel->setObjectName(u"L_Dst"_s);
    grid->addWidget(compLabel, 0, 0, 1, 2);
    grid->addWidget(CompListView, 1, 0, 1, 2);
    grid->addWidget(dstLabel, 2, 0, 1, 2);
    grid->addWidget(CMDst, 3, 0);
    grid->addWidget(SrcDir, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 4, 0, 1, 2);
    resize(620, 360);

    connect(SrcDir, &QToolButton::clicked, this, [this] {
        const QString chosen = BrowseForFolder(m_ctx.ui, u"Zielverzeichnis"_s, CMDst->text());
        // An empty result leaves the folder already entered as it is.
        if (!chosen.isEmpty())
            CMDst->setText(chosen);
    });
    connect(OKButton, &QPushButton::clicked, this, &CopyMailComponents::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

CopyMailComponents::~CopyMailComponents() { SetReady(true); }

// Works on a copy, so m_items keeps the marks it was built with. Only the checked flag is taken
// from the list; the second bound keeps item(i) from returning null should the list have fewer
// rows than m_items.
QList<MailComponent> CopyMailComponents::items() const
{
    QList<MailComponent> out = m_items;
    for (int i = 0; i < out.size() && i < CompListView->count(); ++i)
        out[i].checked = CompListView->item(i)->checkState() == Qt::Checked;
    return out;
}

// The dialog is hidden before the copy starts, and the folder is remembered first, as typed, so it
// is offered next time however the copy ends. accept() comes after the callback, so Accepted means
// that both have run.
void CopyMailComponents::okClicked()
{
    hide();
    m_ctx.settings.LastMailExportFile = CMDst->text();
    CopyMailArcParts(items(), CMDst->text());
    // The callback is optional, and calling an empty std::function would throw.
    if (m_activateLeft)
        m_activateLeft();
    accept();
}
