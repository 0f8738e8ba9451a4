#include "reports/widgets/cxdocdialog.h"

#include "common/appcontext.h"
#include "common/busystate.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CxDocDialog::CxDocDialog(AppContext& ctx, int docMode, Worker worker, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_worker(std::move(worker))
{
    setObjectName(u"CxDocDialog"_s);
    InpSubArc = new QCheckBox(u"Subarchive einschließen"_s, this);
    InpSubArc->setObjectName(u"InpSubArc"_s);
    OKButton = new QPushButton(u"OK"_s, this);
    OKButton->setObjectName(u"OKButton"_s);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    OKButton->setDefault(true);
    CancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    auto* root = new QVBoxLayout(this);
    root->addWidget(InpSubArc);
    root->addLayout(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        m_ctx.options.reports.CxDocSubArc = InpSubArc->isChecked() ? 1 : 0;
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Load
    SetBusy(2);
    switch (docMode) {
    case 3: setWindowTitle(u"Archive-Statistik"_s); break;
    case 4: setWindowTitle(u"Nachrichten-Statistik"_s); break;
    default: setWindowTitle(u"Dokumentation"_s); break;
    }
    InpSubArc->setChecked(m_ctx.options.reports.CxDocSubArc == 1);
}

void CxDocDialog::run()
{
    if (exec() == QDialog::Accepted && m_worker)
        m_worker(m_ctx.options.reports.CxDocSubArc == 1);
}

bool CxDocDialog::event(QEvent* e)
{
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (!isVisible() || m_unloaded)
                return;
            // Another window of the program taking over unloads the dialog, as Cancel does.
            for (QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget())
                if (active == this)
                    return;
            reject();
        });
    return QDialog::event(e);
}

void CxDocDialog::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        SetReady(true);
    }
    QDialog::done(result);
}
