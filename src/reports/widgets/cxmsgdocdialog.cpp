#include "reports/widgets/cxmsgdocdialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "platform/ui/widgets/twips.h"
#include "reports/widgets/reportdialogparts.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

using namespace Qt::StringLiterals;

CxMsgDocDialog::CxMsgDocDialog(AppContext& ctx, Worker worker, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_worker(std::move(worker))
{
    setObjectName(u"CxMsgDocDialog"_s);
    setWindowTitle(u"Dokumentation"_s);
    EnExtProps = named(new QCheckBox(u"Erweiterte Objekt-Informationen"_s, this), u"EnExtProps"_s);
    OkButton = named(new QPushButton(u"Ok"_s, this), u"OkButton"_s);
    CancelButton = named(new QPushButton(u"Abbrechen"_s, this), u"CancelButton"_s);
    EnExtProps->setGeometry(Twips::rect(135, 240, 2520, 240));
    // The caption is wider than its box at some font sizes; it may use the whole row.
    EnExtProps->setMinimumWidth(EnExtProps->sizeHint().width());
    OkButton->setGeometry(Twips::rect(120, 600, 1440, 375));
    CancelButton->setGeometry(Twips::rect(1680, 600, 1455, 375));
    for (QPushButton* b : {OkButton, CancelButton}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setFixedSize(Twips::size(3255, 1065)
                     .expandedTo(QSize(EnExtProps->x() + EnExtProps->width() + Twips::toPx(120), Twips::toPx(1065))));
    setTabOrder(OkButton, CancelButton);
    setTabOrder(CancelButton, EnExtProps);

    connect(OkButton, &QPushButton::clicked, this, [this] {
        m_ctx.options.reports.CxMsgDocExtProps = EnExtProps->isChecked();
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Load
    SetBusy(2);
    CreateToolTips();
    EnExtProps->setChecked(m_ctx.options.reports.CxMsgDocExtProps);
    OkButton->setFocus();
}

CxMsgDocDialog::~CxMsgDocDialog() = default;

void CxMsgDocDialog::CreateToolTips()
{
    AttachToolTips(this, m_ctx.settings, m_toolTips,
                   {{EnExtProps, u"SMTP-Header und systeminterne Informationen in die Dokumentation aufnehmen."_s}});
}

void CxMsgDocDialog::run()
{
    if (exec() == QDialog::Accepted && m_worker)
        m_worker();
}

void CxMsgDocDialog::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses only a button that has the focus: this window's focus, which is there
        // even before the window manager has made the window active.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        e->accept();
        return;
    case Qt::Key_Escape: e->accept(); return;
    default: QDialog::keyPressEvent(e);
    }
}

void CxMsgDocDialog::done(int result)
{
    UnloadReportDialog(this, m_toolTips, m_unloaded);
    QDialog::done(result);
}
