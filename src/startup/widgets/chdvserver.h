#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class Startup;

/**
 * @brief "DvHost-Server wechseln": the server to log on to, from the recently used ones or typed.
 *
 * Closing it tells the caller what to do: changeRequested() after OK (the caller then runs
 * ChangeDorvanServer), cancelled() after Cancel. It unloads itself when another window
 * that is not its own becomes active.
 */
class ChDvServer : public QDialog
{
    Q_OBJECT
public:
    explicit ChDvServer(Startup& startup, QWidget* parent = nullptr);
    ~ChDvServer() override;

    void CreateToolTips();

    bool changeRequested() const { return m_change; }
    bool cancelled() const { return m_cancel; }

    QLabel* L_SrvName = nullptr;
    QComboBox* SrvName = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;

    void done(int result) override;

protected:
    bool event(QEvent* e) override;

private:
    void okClicked();
    void cancelClicked();
    void checkDeactivation();
    void unload();

    Startup& m_startup;
    bool m_loaded = false;
    bool m_change = false;
    bool m_cancel = false;
    bool m_unloaded = false;
};
