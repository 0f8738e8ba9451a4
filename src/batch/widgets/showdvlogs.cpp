/*
 * Dialog with one check box per traffic log; OK copies the ticked logs into the active pane's
 * archive, refreshes the view and closes. The copies run directly in the click handler, so the
 * dialog stays open until they end. The constructor sets the busy state and done() releases it,
 * whichever button closes the dialog.
 */
#include "batch/widgets/showdvlogs.h"

#include "batch/dvlogs.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString warningTip(const QString& log, const QString& archive)
{
    return log + u" in Archiv \""_s + archive
           + u"\" kopieren. Diese Option sollte nur bei wenig oder gar keinem Mailverkehr benutzt werden."_s;
}

} // namespace

ShowDvLogs::ShowDvLogs(AppContext& ctx, ShowDvLogsHooks hooks, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_hooks(std::move(hooks))
{
    SetBusy(1);
    setObjectName(u"ShowDvLogs"_s);
    setWindowTitle(u"Dorvan Tx/Rx-Logs im MOX anzeigen"_s);

    RxLogSelect = new QCheckBox(u"Eingangsprotokoll"_s, this);
    RxLogSelect->setObjectName(u"RxLogSelect"_s);
    TxLogSelect = new QCheckBox(u"Ausgangsprotokoll"_s, this);
    TxLogSelect->setObjectName(u"TxLogSelect"_s);
    OkButton = new QPushButton(u"OK"_s, this);
    OkButton->setObjectName(u"OkButton"_s);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);

    auto* boxes = new QVBoxLayout;
    boxes->addWidget(RxLogSelect);
    boxes->addWidget(TxLogSelect);
    boxes->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);
    // Passing the dialog installs this as its top layout; the stretch of 1 below gives spare width
    // to the check boxes, not the buttons.
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(boxes, 1);
    layout->addSpacing(16);
    layout->addLayout(buttons);

    connect(OkButton, &QPushButton::clicked, this, &ShowDvLogs::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    CreateToolTips();
}

ShowDvLogs::~ShowDvLogs() = default;

void ShowDvLogs::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_ctx.settings);
    // The warning tips are a set of their own and must be initialised before AddControl is called
    // on them.
    InitToolTips(this, m_warningTips, m_ctx.settings, 255u);
    m_warningTips->AddControl(RxLogSelect, warningTip(u"Eingangsprotokoll dorvan.rec"_s, u"Eingangsprotokoll"_s));
    m_warningTips->AddControl(TxLogSelect, warningTip(u"Ausgangsprotokoll dorvan.log"_s, u"Ausgangsprotokoll"_s));
}

void ShowDvLogs::okClicked()
{
    // Read once, so both logs go to the same pane's archive.
    const int view = m_hooks.activeView ? m_hooks.activeView() : 0;
    // Each copy logs its own failure.
    if (RxLogSelect->isChecked())
        (void)ShowDvLogsCopy(m_ctx, view, DvLogKind::Receive);
    // Runs even when the first copy failed; the two boxes are independent.
    if (TxLogSelect->isChecked())
        (void)ShowDvLogsCopy(m_ctx, view, DvLogKind::Send);
    // The refresh follows failed copies too, since one may already have created a sub-archive.
    if (m_hooks.refreshView)
        m_hooks.refreshView();
    accept();
}

// accept() and reject() both end here. The flag lets the clean-up run once only, so a repeated
// call cannot report ready a second time.
void ShowDvLogs::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        InitToolTips(this, m_toolTips, false);
        InitToolTips(this, m_warningTips, false);
        SetReady(true);
    }
    QDialog::done(result);
}
