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
 * @brief "Nachrichten-Statistik": the options of the message statistics and their file.
 *
 * Load fills the controls from the message-statistics options, GetParms writes them back;
 * Enter applies them ("Übernehmen"). OK runs the report and opens it; closing in any way makes
 * the main window ready again.
 */
class MsgStatisticDialog : public QDialog
{
    Q_OBJECT

public:
    /** Writes the report into a file; true when written and not cancelled. Tests pass their own. */
    using Writer = std::function<bool(const QString& fileName)>;

    explicit MsgStatisticDialog(AppContext& ctx, Writer writer = {}, QWidget* parent = nullptr);
    ~MsgStatisticDialog() override;

    void EnOkButton();
    void GetParms();
    void CreateToolTips();

    QGroupBox* F_DocFile = nullptr;
    QLineEdit* InpDocFile = nullptr;
    QPushButton* SrcDocFile = nullptr;
    QGroupBox* F_SumStat = nullptr;
    QCheckBox* InpEnArcStat = nullptr;
    QCheckBox* InpEnSizeStat = nullptr;
    QCheckBox* InpEnTypeStat = nullptr;
    QGroupBox* F_Arc = nullptr;
    QRadioButton* InpAllArcs = nullptr;
    QRadioButton* InpUserArcs = nullptr;
    QRadioButton* InpSysArcs = nullptr;
    QRadioButton* InpOtherArcs = nullptr;
    QRadioButton* InpCurArc = nullptr;
    QCheckBox* InpEnWalk = nullptr;
    QGroupBox* F_Sort = nullptr;
    QCheckBox* InpChart = nullptr;
    QLabel* L_ChartsLen1 = nullptr;
    QLineEdit* InpChartsLen = nullptr;
    QLabel* L_ChartsLen2 = nullptr;
    QLabel* L_Size1 = nullptr;
    QLineEdit* InpChartsSize = nullptr;
    QLabel* L_Size2 = nullptr;
    QRadioButton* EnAllMsg = nullptr;
    QRadioButton* EnOnlyExtMsg = nullptr;
    QRadioButton* EnOnlyIntMsg = nullptr;
    QCheckBox* EnDateCheck = nullptr;
    QLabel* L_StartDate = nullptr;
    QLineEdit* InpStartDate = nullptr;
    QLabel* L_EndDate = nullptr;
    QLineEdit* InpEndDate = nullptr;
    QCheckBox* ShowAna = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* GetButton = nullptr;

protected:
    void done(int result) override;

private:
    void Load();
    void enableCharts(bool byArcStat);
    void enableDates();
    void browse();
    void okClicked();

    AppContext& m_ctx;
    Writer m_writer;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_unloaded = false;
};
