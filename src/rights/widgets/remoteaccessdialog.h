#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class clsToolTipDeluxe;
struct AppContext;

/**
 * @brief "Remote Access bearbeiten": the mode and options of the remote-access change, kept in
 * the session's options. OK stores them, hides the dialog and runs apply; "Übernehmen" only stores.
 * The main window is busy while the dialog lives.
 */
class ChRemoteAcc : public QDialog
{
    Q_OBJECT
public:
    ChRemoteAcc(AppContext& ctx, std::function<void()> apply, QWidget* parent = nullptr);
    ~ChRemoteAcc() override;

    void SetAccStat();
    void NewUserData(bool enable);
    void GetParms();
    void done(int result) override;

    QRadioButton* OptNewAcc = nullptr;
    QRadioButton* OptUseStartArc = nullptr;
    QRadioButton* OptAccOn = nullptr;
    QRadioButton* OptAccOff = nullptr;
    QRadioButton* OptDelAcc = nullptr;
    QGroupBox* F_Opt = nullptr;
    QCheckBox* EnNewArcIni = nullptr;
    QCheckBox* EnActivate = nullptr;
    QCheckBox* EnSubArcs = nullptr;
    QCheckBox* EnOnlyEnabledArcs = nullptr;
    QLabel* L_OptAcc = nullptr;
    QCheckBox* OptAccIni = nullptr;
    QLabel* L_And = nullptr;
    QCheckBox* OptArcIni = nullptr;
    QGroupBox* F_NewRemAcc = nullptr;
    QLabel* L_UserName = nullptr;
    QLineEdit* InpNewUserName = nullptr;
    QLabel* L_Password = nullptr;
    QLineEdit* InpNewPassword = nullptr;
    QPushButton* GetButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void CreateToolTips();
    void modeClicked();
    void andShown();

    AppContext& m_ctx;
    std::function<void()> m_apply;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_unloaded = false;
};
