#pragma once

#include "operations/copymove.h"

#include <QDialog>
#include <memory>

struct AppContext;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class clsToolTipDeluxe;

/**
 * @brief The copy and move dialog of the archive panes: shows what goes where, proposes the
 * other pane's archive as target and offers the seven options; OK runs the worker.
 *
 * The load refuses with a box when nothing fits (refused() then holds and exec() is not worth
 * calling). The dialog marks the main window busy while it lives. Enter presses the focused
 * button; there is no default button.
 */
class MOXCopyMoveDialogBox : public QDialog
{
    Q_OBJECT
public:
    MOXCopyMoveDialogBox(AppContext& ctx, CopyMoveRequest request, CopyMoveHooks hooks = {}, QWidget* parent = nullptr);
    ~MOXCopyMoveDialogBox() override;

    /** Shows the dialog modally unless the load refused. */
    int run();
    bool refused() const { return m_refused; }

    QLabel* CMSrc = nullptr;
    QLineEdit* CMDst = nullptr;
    QToolButton* SrcArc = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QCheckBox* EnCopyOnlyArcs = nullptr;
    QCheckBox* EnDblArcNames = nullptr;
    QCheckBox* EnDelArchives = nullptr;
    QCheckBox* EnLinkedArcs = nullptr;
    QCheckBox* EnSaveOrgArcs = nullptr;
    QCheckBox* EnCpyProp = nullptr;
    QCheckBox* EnRoutings = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load();
    void CreateToolTips();
    void okClicked();

    AppContext& m_ctx;
    CopyMoveRequest m_request;
    CopyMoveHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_refused = false;
};
