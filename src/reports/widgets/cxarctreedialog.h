#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct AppContext;

/**
 * @brief "Archiv-Baum": the depth and order of the archive-tree document of the marked archives.
 *
 * Load fills both controls from TreeDepth and SortedTree (shared with the system documentation);
 * OK writes them back (an empty depth is -1, a text that is no number keeps the old depth), runs
 * the document with the dialog hidden and unloads. Cancel writes nothing. The main window is busy
 * while the dialog is loaded.
 */
class CxArcTreeDialog : public QDialog
{
    Q_OBJECT
public:
    using Worker = std::function<void()>;

    CxArcTreeDialog(AppContext& ctx, Worker worker, QWidget* parent = nullptr);
    ~CxArcTreeDialog() override;

    void CreateToolTips();

    QLabel* L_TreeDepth = nullptr;
    QLineEdit* InpArcTreeDepth = nullptr;
    QCheckBox* InpSortedTree = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void done(int result) override;

private:
    void okClicked();

    AppContext& m_ctx;
    Worker m_worker;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_unloaded = false;
};
