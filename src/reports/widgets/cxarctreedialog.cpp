#include "reports/widgets/cxarctreedialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "platform/ui/widgets/twips.h"
#include "reports/widgets/reportdialogparts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CxArcTreeDialog::CxArcTreeDialog(AppContext& ctx, Worker worker, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_worker(std::move(worker))
{
    setObjectName(u"CxArcTreeDialog"_s);
    setWindowTitle(u"Archiv-Baum"_s);
    L_TreeDepth = named(new QLabel(u"Archiv-Ebenen"_s, this), u"L_TreeDepth"_s);
    InpArcTreeDepth = named(new QLineEdit(this), u"InpArcTreeDepth"_s);
    InpArcTreeDepth->setFixedWidth(Twips::toPx(600));
    InpSortedTree = named(new QCheckBox(u"Tree alphabetisch sortieren"_s, this), u"InpSortedTree"_s);
    OKButton = named(new QPushButton(u"OK"_s, this), u"OKButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    OKButton->setDefault(true);
    CancelButton->setAutoDefault(false);

    auto* depthRow = new QHBoxLayout;
    depthRow->addWidget(L_TreeDepth);
    depthRow->addWidget(InpArcTreeDepth);
    depthRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    auto* root = new QVBoxLayout(this);
    root->addLayout(depthRow);
    root->addWidget(InpSortedTree);
    root->addSpacing(Twips::toPx(120));
    root->addLayout(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKButton, &QPushButton::clicked, this, &CxArcTreeDialog::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Load
    SetBusy(2);
    CreateToolTips();
    InpArcTreeDepth->setText(QString::number(m_ctx.options.reports.TreeDepth));
    InpSortedTree->setChecked(m_ctx.options.reports.SortedTree);
}

CxArcTreeDialog::~CxArcTreeDialog() = default;

void CxArcTreeDialog::CreateToolTips()
{
    AttachToolTips(this, m_ctx.settings, m_toolTips,
                   {{InpArcTreeDepth, u"Anzahl der Archiv-Unterebenen:\r\n-1 - ohne Beschränkung\r\n"
                                      u"0 - Archiv selbst ohne Subarchive\r\n1 - Archiv und eine Subarchiv-Ebene\r\n"
                                      u"2 - Archiv und zwei Subarchiv-Ebenen\r\n3 - ..."_s},
                    {InpSortedTree, u"Archive alphabetisch sortiert auflisten. Bei deaktiverter Option werden die "
                                    u"Archive in der Reihenfolge aufgelistet in der sie vom System zurückgegeben "
                                    u"werden."_s}});
}

void CxArcTreeDialog::okClicked()
{
    ReportOptions& o = m_ctx.options.reports;
    if (InpArcTreeDepth->text().isEmpty())
        InpArcTreeDepth->setText(u"-1"_s);
    if (const auto depth = TreeDepthFromText(InpArcTreeDepth->text()))
        o.TreeDepth = *depth;
    o.SortedTree = InpSortedTree->isChecked();
    hide();
    QCoreApplication::processEvents();
    if (m_worker)
        m_worker();
    accept();
}

void CxArcTreeDialog::done(int result)
{
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}
