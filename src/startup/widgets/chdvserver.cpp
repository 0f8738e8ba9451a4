/*
 * Lets the user pick or type a server name in a modal dialog and leaves the actual change to the
 * caller. The constructor builds the controls and loads them from the settings' server list and
 * the session's current name. OK writes the name into the session and sets a flag that the caller
 * reads after closing. Accepting and rejecting both pass through done(), which unloads the dialog
 * once.
 */
#include "startup/widgets/chdvserver.h"

#include "common/busystate.h"
#include "common/widgets/tooltips.h"
#include "startup/startup.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ChDvServer::ChDvServer(Startup& startup, QWidget* parent)
    : QDialog(parent)
    , m_startup(startup)
{
    setObjectName(u"ChDvServer"_s);
    setWindowTitle(u"DvHost-Server wechseln"_s);
    // The caller reads the result flags after closing, so closing must not delete the dialog.
    setAttribute(Qt::WA_DeleteOnClose, false);

    L_SrvName = new QLabel(u"Servername :"_s, this);
    L_SrvName->setObjectName(u"L_SrvName"_s);
    SrvName = new QComboBox(this);
    SrvName->setObjectName(u"SrvName"_s);
    SrvName->setEditable(true);
    SrvName->setInsertPolicy(QComboBox::NoInsert);
    SrvName->setMinimumWidth(240);
    L_SrvName->setBuddy(SrvName);

    OkButton = new QPushButton(u"OK"_s, this);
    OkButton->setObjectName(u"OkButton"_s);
    CancelButton = new QPushButton(u"Abbrechen"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(OkButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);

    auto* form = new QFormLayout;
    form->addRow(L_SrvName, SrvName);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setFixedSize(sizeHint());

    connect(OkButton, &QPushButton::clicked, this, &ChDvServer::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &ChDvServer::cancelClicked);
    // Enter cancels until the text is edited, then OK becomes the default. Filling the list raises
    // this signal too, hence the check of m_loaded.
    connect(SrvName, &QComboBox::editTextChanged, this, [this] {
        if (!m_loaded)
            return;
        CancelButton->setDefault(false);
        OkButton->setDefault(true);
    });

    // Load
    SetBusy(2);
    CreateToolTips();
    m_loaded = false;
    for (const QString& server : std::as_const(startup.context().settings.ServerList))
        if (!server.isEmpty())
            SrvName->addItem(server);
    SrvName->setEditText(startup.context().session.ServerName);
    OkButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    CancelButton->setDefault(true);
    m_loaded = true;
}

ChDvServer::~ChDvServer() { unload(); }

void ChDvServer::done(int result)
{
    // The unload belongs to the closing, before the caller acts on the answer, not to the
    // deferred delete that may come after a server change has built the next main window.
    unload();
    QDialog::done(result);
}

// Called from done() and again from the destructor; the flag makes sure the busy state set in the
// constructor is ended just once.
void ChDvServer::unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    InitToolTips(this, m_toolTips, false);
    SetReady(true);
}

void ChDvServer::CreateToolTips()
{
    InitToolTips(this, m_toolTips, m_startup.context().settings);
    m_toolTips->AddControl(SrvName, u"Name des Dorvan Hosts angeben."_s);
}

void ChDvServer::okClicked()
{
    // An empty entry keeps the session's server name but still counts as a change request.
    const QString text = SrvName->currentText();
    if (!text.isEmpty())
        m_startup.context().session.ServerName = text;
    m_change = true;
    accept();
}

void ChDvServer::cancelClicked()
{
    // Set for the Cancel button alone; Escape or a loss of activation closes the dialog with both
    // flags false.
    m_cancel = true;
    reject();
}

bool ChDvServer::event(QEvent* e)
{
    // The next active window is not settled while this event is handled, so the check waits for
    // the event loop.
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        QTimer::singleShot(0, this, &ChDvServer::checkDeactivation);
    return QDialog::event(e);
}

void ChDvServer::checkDeactivation()
{
    if (!isVisible())
        return;
    // Its own boxes and pickers keep it open; any other window closes it.
    for (QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget())
        if (active == this)
            return;
    // Also reached when another application is in front: activeWindow() is then null and the loop
    // does not run.
    reject();
}
