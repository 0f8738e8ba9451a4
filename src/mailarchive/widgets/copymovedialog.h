#pragma once

#include <QDialog>

#include <functional>
#include <memory>

struct AppContext;
class QCheckBox;
class QSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class clsToolTipDeluxe;

/**
 * @brief The export dialog: copies or moves the selection of the left archive pane into a folder
 * as an HTML mail archive. Shows what goes where and the twelve options; OK takes the folder and
 * the options over and runs the export it was given.
 *
 * The load refuses with a box when nothing is selected (refused() then holds). The dialog marks
 * the main window busy while it lives.
 */
class CopyMoveDialogBox : public QDialog
{
    Q_OBJECT
public:
    /** copyMode 0 copy, 1 move; selectedItemCount as the opener counted it; run is the export worker. */
    CopyMoveDialogBox(AppContext& ctx, int copyMode, qint32 selectedItemCount, std::function<void()> run,
                      QWidget* parent = nullptr);
    ~CopyMoveDialogBox() override;

    int run();
    bool refused() const { return m_refused; }

    QLabel* CMSrc = nullptr;
    QLineEdit* CMDst = nullptr;
    QToolButton* SrcDir = nullptr;
    QPushButton* ButtonUsrInfo = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QGroupBox* F_Options = nullptr;
    QCheckBox* EnSavAtt = nullptr;
    QCheckBox* EnOnlyAtt = nullptr;
    QCheckBox* EnSavEml = nullptr;
    QCheckBox* EnOnlyEml = nullptr;
    QCheckBox* EnSaveSMTP = nullptr;
    QCheckBox* EnSavCmt = nullptr;
    QCheckBox* EnOnlyCmt = nullptr;
    QCheckBox* EnDstNum = nullptr;
    QCheckBox* EnMakeIndex = nullptr;
    QCheckBox* EnDelArchives = nullptr;
    QCheckBox* EnWithErr = nullptr;
    QCheckBox* EnLinkedArcs = nullptr;
    QCheckBox* EnAddOnly = nullptr;
    QCheckBox* EnMailtoLinks = nullptr;
    QSpinBox* EnIdxSize = nullptr; ///< rows per index page, 0 one page

private:
    void Load();
    void CreateToolTips();
    void applyRules();
    void okClicked();

    AppContext& m_ctx;
    int m_mode = 0;
    qint32 m_selected = 0;
    std::function<void()> m_run;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_refused = false;
};
