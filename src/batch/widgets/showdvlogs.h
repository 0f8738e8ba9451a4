#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class clsToolTipDeluxe;
struct AppContext;

/** What the log dialog needs of the panes. */
struct ShowDvLogsHooks
{
    std::function<int()> activeView;   ///< GetActiveView: 0 left, 1 right, 2 file pane
    std::function<void()> refreshView; ///< RefreshActiveView
};

/**
 * @brief "Dorvan Tx/Rx-Logs im MOX anzeigen": copies the receive and send logs into their
 * sub-archives of the active archive pane's archive, then refreshes the pane.
 */
class ShowDvLogs : public QDialog
{
    Q_OBJECT
public:
    ShowDvLogs(AppContext& ctx, ShowDvLogsHooks hooks, QWidget* parent = nullptr);
    ~ShowDvLogs() override;

    /** The two check-box tips, in red, on a tip object of their own. */
    void CreateToolTips();
    void done(int result) override;

    QCheckBox* RxLogSelect = nullptr;
    QCheckBox* TxLogSelect = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    const clsToolTipDeluxe* toolTips() const { return m_toolTips.get(); }
    const clsToolTipDeluxe* warningTips() const { return m_warningTips.get(); }

private:
    void okClicked();

    AppContext& m_ctx;
    ShowDvLogsHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    std::unique_ptr<clsToolTipDeluxe> m_warningTips;
    bool m_unloaded = false;
};
