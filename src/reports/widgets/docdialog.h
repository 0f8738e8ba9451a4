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
struct AppContext;

/**
 * @brief "System-Dokumentation" (mode 0) or "Markierte Objekte dokumentieren" (any other mode).
 *
 * Load fills the controls from the documentation options, GetParms writes them back. OK runs the
 * whole-server documentation or that of the marked archives and opens the file; closing in any
 * way makes the main window ready again.
 */
class DocDialog : public QDialog
{
    Q_OBJECT
public:
    /** Writes the documentation of a mode into a file; true when written and not cancelled. */
    using Runner = std::function<bool(int mode, const QString& file, bool withSubArchives)>;

    DocDialog(AppContext& ctx, int docMode, Runner runner = {}, QWidget* parent = nullptr);
    ~DocDialog() override;

    void EnOkButton();
    void GetParms();
    void CreateToolTips();

    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QGroupBox* F_Doc = nullptr;
    QLineEdit* InpDocFile = nullptr;
    QPushButton* SrcDocFile = nullptr;
    QGroupBox* F_Cont = nullptr;
    QCheckBox* InpArchive = nullptr;
    QCheckBox* InpWithProp = nullptr;
    QCheckBox* InpWithRout = nullptr;
    QCheckBox* InpOnlyWithRout = nullptr;
    QCheckBox* InpOnlyWithRemoteAcc = nullptr;
    QCheckBox* InpDeCrypt = nullptr;
    QCheckBox* InpACL = nullptr;
    QCheckBox* EnSubArc = nullptr;
    QGroupBox* F_Db = nullptr;
    QCheckBox* InpDomains = nullptr;
    QCheckBox* InpPermDom = nullptr;
    QCheckBox* InpDenDom = nullptr;
    QCheckBox* InpAuthDom = nullptr;
    QCheckBox* InpEtrnDom = nullptr;
    QCheckBox* InpGrabPop3 = nullptr;
    QGroupBox* F_Tree = nullptr;
    QCheckBox* InpArcTree = nullptr;
    QCheckBox* InpACLTree = nullptr;
    QLabel* L_TreeDepth = nullptr;
    QLineEdit* InpTreeDepth = nullptr;
    QCheckBox* InpSortedTree = nullptr;
    QGroupBox* F_Sys = nullptr;
    QCheckBox* InpSiteProp = nullptr;
    QCheckBox* InpResources = nullptr;
    QCheckBox* InpUsrList = nullptr;
    QCheckBox* ShowAna = nullptr;
    QCheckBox* InpMultiPart = nullptr;
    QPushButton* GetButton = nullptr;

protected:
    void done(int result) override;

private:
    void Load();
    void archiveClicked();
    void withRoutClicked();
    void withPropClicked();
    void deCryptClicked();
    void domainsClicked();
    void treeClicked();
    void browse();
    void okClicked();

    AppContext& m_ctx;
    int m_mode;
    Runner m_runner;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    std::unique_ptr<clsToolTipDeluxe> m_warnTips;
    bool m_unloaded = false;
};
