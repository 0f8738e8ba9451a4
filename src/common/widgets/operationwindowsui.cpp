#include "common/widgets/operationwindowsui.h"

#include "common/widgets/progressbox.h"
#include "common/widgets/wait.h"

#include <QLabel>

OperationWindows::OperationWindows(OpState& op)
    : m_op(op)
{}

OperationWindows::~OperationWindows()
{
    delete m_wait.data();
    delete m_progress.data();
}

void OperationWindows::showWait(const QString& text)
{
    if (!m_wait)
        m_wait = new Wait(m_op);
    m_wait->show();
    m_wait->L_Wait->setText(text);
    m_wait->repaint();
}

void OperationWindows::closeWait()
{
    // Detached at once: a window that is closing is never handed out again.
    if (Wait* window = m_wait.data()) {
        m_wait = nullptr;
        window->close();
    }
}

ProgressView* OperationWindows::progressWindow(bool create)
{
    if (!m_progress && create)
        m_progress = new ProgressBox(m_op);
    return m_progress.data();
}

void OperationWindows::closeProgress()
{
    if (ProgressBox* window = m_progress.data()) {
        m_progress = nullptr;
        window->unload();
    }
}

void OperationWindows::raiseShown()
{
    // Raised and drawn only: taking the activation would pull it away from the main window.
    for (QWidget* window : {static_cast<QWidget*>(m_wait.data()), static_cast<QWidget*>(m_progress.data())}) {
        if (window && window->isVisible()) {
            window->raise();
            window->repaint();
        }
    }
}

Wait* OperationWindows::waitWindow() const { return m_wait.data(); }

ProgressBox* OperationWindows::progressBox() const { return m_progress.data(); }
