#pragma once

#include "operations/deletefs.h"

#include <QDialog>
#include <memory>

struct AppContext;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class clsToolTipDeluxe;

/** What the file-pane delete dialog calls after the deletion; unset ones are skipped. */
struct DelFSHooks
{
    std::function<void()> refreshActiveView;
    std::function<void()> updateFSPane;
};

/**
 * @brief The delete dialog of the file pane: what goes from where, the two options, Cancel as
 * the default button. OK runs DeleteFSSelection and, when asked, rebuilds the folder's index pages.
 */
class DelFSDialogBox : public QDialog
{
    Q_OBJECT
public:
    DelFSDialogBox(AppContext& ctx, FSDeleteRequest request, DelFSHooks hooks, QWidget* parent = nullptr);
    ~DelFSDialogBox() override;

    /** Shows the dialog modally unless the load refused. */
    int run();
    bool refused() const { return m_refused; }
    void CreateToolTips();

    QLabel* DFSSrc = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* OKButton = nullptr;
    QGroupBox* F_Options = nullptr;
    QCheckBox* EnDelDirs = nullptr;
    QCheckBox* EnMakeIdx = nullptr;

private:
    void Load();
    void okClicked();

    AppContext& m_ctx;
    FSDeleteRequest m_request;
    DelFSHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_refused = false;
};
