#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
struct AppContext;

/**
 * @brief "Dokumentation" of a message entry: whether its header and internal fields are included.
 *
 * Load shows CxMsgDocExtProps, "Ok" stores the choice and runs the document once the dialog has
 * unloaded; "Abbrechen" and closing keep the choice and run nothing. Neither button is a default
 * or cancel button: Enter and Esc act only on a button that has the focus.
 */
class CxMsgDocDialog : public QDialog
{
    Q_OBJECT
public:
    using Worker = std::function<void()>;

    CxMsgDocDialog(AppContext& ctx, Worker worker, QWidget* parent = nullptr);
    ~CxMsgDocDialog() override;

    /** Shows the dialog modally; after "Ok" the worker runs once it has unloaded. */
    void run();

    void CreateToolTips();

    QCheckBox* EnExtProps = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    AppContext& m_ctx;
    Worker m_worker;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_unloaded = false;
};
