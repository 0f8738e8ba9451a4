#include "common/widgets/wait.h"

#include "common/appcontext.h"
#include "platform/ui/widgets/twips.h"

#include <QCloseEvent>
#include <QLabel>

Wait::Wait(OpState& op)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_op(op)
{
    setObjectName(QStringLiteral("Wait"));
    setWindowTitle(QStringLiteral("Bitte Warten"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    L_Wait = new QLabel(QStringLiteral("Informationen werden zusammengestellt"), this);
    L_Wait->setObjectName(QStringLiteral("L_Wait"));
    QRect at = Twips::rect(240, 240, 4140, 240);
    at.setHeight(qMax(at.height(), L_Wait->sizeHint().height()));
    L_Wait->setGeometry(at);
    QSize client = Twips::size(4680, 765);
    client.setHeight(qMax(client.height(), at.bottom() + at.top()));
    setFixedSize(client);
    m_op.WaitShown = true;
}

Wait::~Wait() { m_op.WaitShown = false; }

void Wait::closeEvent(QCloseEvent* event)
{
    // Closed by the program only (it has no close box); the dialog's own close would go through
    // reject, which is kept from Esc.
    m_op.WaitShown = false;
    event->accept();
}
