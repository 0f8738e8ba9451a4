#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct AppContext;

/**
 * @brief "Archiv-Statistik": the options of the archive and user statistics and their file.
 *
 * Load fills the controls from the statistics options, GetParms writes them back. OK runs the
 * report over the whole archive tree and opens it; closing in any way makes the main window
 * ready again.
 */
class StatisticDialog : public QDialog
{
    Q_OBJECT
public:
    /** Writes the report into a file; true when written and not cancelled. Tests pass their own. */
    using Writer = std::function<bool(const QString& fileName)>;

    explicit StatisticDialog(AppContext& ctx, Writer writer = {}, QWidget* parent = nullptr);
    ~StatisticDialog() override;

    void EnOkButton();
    void GetParms();
    void CreateToolTips();

    QGroupBox* F_DocFile = nullptr;
    QLineEdit* InpDocFile = nullptr;
    QPushButton* SrcDocFile = nullptr;
    QGroupBox* F_Arc = nullptr;
    QCheckBox* EnArcStats = nullptr;
    QRadioButton* InpAllArcs = nullptr;
    QRadioButton* InpUserArcs = nullptr;
    QRadioButton* InpSysArcs = nullptr;
    QRadioButton* InpOtherArcs = nullptr;
    QCheckBox* InpUserStats = nullptr;
    QCheckBox* EnActArcs = nullptr;
    QCheckBox* EnOldArcs = nullptr;
    QCheckBox* EnUsrDetails = nullptr;
    QGroupBox* F_Sort = nullptr;
    QCheckBox* InpChart = nullptr;
    QLabel* L_ChartsLen1 = nullptr;
    QLineEdit* InpChartsLen = nullptr;
    QLabel* L_ChartsLen2 = nullptr;
    QLabel* L_Size1 = nullptr;
    QLineEdit* InpChartsSize = nullptr;
    QLabel* L_Size2 = nullptr;
    QRadioButton* InpSortSumSize = nullptr;
    QRadioButton* InpSortSelfSize = nullptr;
    QRadioButton* InpSortSumMsg = nullptr;
    QRadioButton* InpSortSelfMsg = nullptr;
    QRadioButton* InpSortSubArcs = nullptr;
    QCheckBox* ShowAna = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* GetButton = nullptr;

protected:
    void done(int result) override;

private:
    void Load();
    void enableScopes();
    void enableUserBoxes();
    void enableCharts();
    void browse();
    void okClicked();

    AppContext& m_ctx;
    Writer m_writer;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_unloaded = false;
};
