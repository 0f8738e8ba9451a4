#pragma once

#include "operations/deletion.h"

#include <QDialog>
#include <functional>
#include <memory>

struct AppContext;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class clsToolTipDeluxe;

/** Counts the active pane's selection anew (MakeReportProfile); the number of selected items. */
using RecountSelection = std::function<int(bool includeArchives, bool followLinks)>;

/**
 * @brief The delete dialog of the archive panes: says what goes from where and offers deleting
 * the archive structure, erasing folders on disk and following links; OK runs the deletion.
 *
 * Cancel is the default and the Esc button, so only a click on OK deletes. The load refuses
 * with a box when nothing may be deleted (refused() then holds).
 */
class DelMOXDialogBox : public QDialog
{
    Q_OBJECT
public:
    DelMOXDialogBox(AppContext& ctx, CopyMoveRequest request, DeleteHooks hooks = {}, RecountSelection recount = {},
                    QWidget* parent = nullptr);
    ~DelMOXDialogBox() override;

    int run();
    bool refused() const { return m_refused; }

    QLabel* DelSrc = nullptr;
    QGroupBox* F_Options = nullptr;
    QCheckBox* EnDelArchives = nullptr;
    QCheckBox* EnPhysErase = nullptr;
    QCheckBox* EnLinkedArcs = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    /** Shows the selection, or refuses with a box and closes. */
    void DispCounter();

private:
    void Load();
    void CreateToolTips();
    void okClicked();

    AppContext& m_ctx;
    CopyMoveRequest m_request;
    DeleteHooks m_hooks;
    RecountSelection m_recount;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_refused = false;
    bool m_loaded = false;
};
