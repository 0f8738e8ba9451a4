#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
struct AppContext;

/**
 * @brief "Einstellungen": edits the display options, the defaults of the archive operations,
 * the address export, the template set, the integration, the external application, the work
 * folder, automatic saving and (for a qualified administrator) the forced standard rights.
 *
 * The load fills the controls from the settings, OK writes them back and refreshes the panes,
 * "Speichern" writes them and saves, "Standard" resets everything and restarts. While it is
 * open the main window is busy.
 */
class DornOptions : public QDialog
{
    Q_OBJECT
public:
    explicit DornOptions(AppContext& context, QWidget* parent = nullptr);
    ~DornOptions() override;

    /** Writes the controls to the settings and the per-operation copies. */
    void SetDornOptions();
    /** Fills the template-set list from DesignPath and shows ArchiveDesign. */
    void InitSelFormDesign();
    void CreateToolTips();

    // Form state
    qint32 SelExportFormat = 2;
    QString SelCsvSeparator;
    bool ChoiceEventsOn = false;
    std::unique_ptr<clsToolTipDeluxe> DlgToolTips;

    QGroupBox* F_DispOpt = nullptr;
    QLineEdit* EnSizeCheck = nullptr;
    QLineEdit* L_EnSizeCheck = nullptr;
    QCheckBox* EnDispArcSize = nullptr;
    QCheckBox* EnCircularRef = nullptr;
    QCheckBox* EnHideArcFiles = nullptr;
    QCheckBox* EnHiddenChar = nullptr;
    QCheckBox* EnDynIcons = nullptr;

    QGroupBox* F_ArcOp = nullptr;
    QCheckBox* EnNoOverWrite = nullptr;
    QCheckBox* EnMakeIndex = nullptr;
    QCheckBox* EnAutorunInf = nullptr;
    QCheckBox* EnAttFolder = nullptr;
    QCheckBox* EnDelArc = nullptr;
    QCheckBox* EnDelDir = nullptr;
    QCheckBox* EnClearLog = nullptr;
    QPushButton* SetUsrInfo = nullptr;
    QCheckBox* EnIdxSortUp = nullptr;

    QGroupBox* F_ExpFormat = nullptr;
    QRadioButton* FrmtCSV = nullptr;
    QRadioButton* FrmtXL = nullptr;
    QRadioButton* FrmtGW = nullptr;
    QRadioButton* FrmtVCF = nullptr;
    QCheckBox* CSVSemiColon = nullptr;
    QCheckBox* CSVComma = nullptr;
    QCheckBox* CSVTab = nullptr;
    QLineEdit* InpDefAddrBook = nullptr;

    QGroupBox* F_FormDesign = nullptr;
    QComboBox* SelFormDesign = nullptr;

    QGroupBox* L_TicInt = nullptr;
    QCheckBox* EnTICInt = nullptr;
    QCheckBox* EnTICFile = nullptr;

    QGroupBox* F_ExtApp = nullptr;
    QLineEdit* InpExtApp = nullptr;
    QToolButton* SrcExtApp = nullptr;
    QLineEdit* InpTempDir = nullptr;
    QToolButton* SrcTempDir = nullptr;

    QGroupBox* L_AutoSave = nullptr;
    QCheckBox* AutoSave = nullptr;

    QGroupBox* F_ShrinkRights = nullptr;
    QCheckBox* EnShrinkRights = nullptr;

    QGroupBox* F_Buttons = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* SetDefault = nullptr;
    QPushButton* Saveopt = nullptr;

public:
    void done(int result) override;

private:
    void build();
    /** The DvHost administrator bit before forcing, and an administrator of this machine. */
    bool qualifiedAdministrator() const;
    void load();
    void formatClicked(qint32 code);
    void separatorClicked(const QString& separator);
    void okClicked();
    void saveClicked();
    void defaultClicked();
    void chooseExtApp();
    void chooseTempDir();
    void unload();

    AppContext& m_context;
    QString m_loadedTempDir;
    bool m_unloaded = false;
};
