#pragma once

#include "dvhost/dvarchive.h"
#include "operations/structureexport.h"
#include "operations/widgets/archivetreewindows.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class clsToolTipDeluxe;
struct AppContext;
struct OrphanRequest;

/** What the archive dialogs need of the panes. */
struct ArchivePaneHooks
{
    std::function<int()> activeView;   ///< GetActiveView: 0 left, 1 right, 2 file pane
    std::function<void()> refreshView; ///< RefreshActiveView
    /** Refreshes the pane and selects the archive with this folder in it, alone. */
    std::function<void(int view, const QString& archiveId)> showCreated;
};

/**
 * @brief "Neues Archiv anlegen": creates an archive in the active pane's archive, or (with a
 * request) takes an orphaned folder into the tree as "Verwaistes Archiv in MOX aufnehmen".
 */
class CreateArcDialog : public QDialog
{
    Q_OBJECT
public:
    /** request null: a new archive; else the folder to integrate, changed only on OK. */
    CreateArcDialog(AppContext& ctx, ArchivePaneHooks hooks, OrphanRequest* request, QWidget* parent = nullptr);
    ~CreateArcDialog() override;

    /** Integration mode: true when OK took the folder in. */
    bool integrated() const { return m_integrated; }

    QLabel* L_NewArc = nullptr;
    QLineEdit* InpNewArc = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* InpArcDir = nullptr;
    QCheckBox* EnRepArcFiles = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    ArchivePaneHooks m_hooks;
    OrphanRequest* m_request;
    bool m_integrated = false;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};

/** @brief "Archiv-Verknüpfung erstellen": links an archive into the active pane's archive. */
class CreateArcShortCut : public QDialog
{
    Q_OBJECT
public:
    CreateArcShortCut(AppContext& ctx, ArchivePaneHooks hooks, QWidget* parent = nullptr);
    ~CreateArcShortCut() override;

    QLabel* L_InpArc = nullptr;
    QLineEdit* InpArc = nullptr;
    QToolButton* SrcArc = nullptr;
    QLabel* L_InpShortCutName = nullptr;
    QLineEdit* InpShortCutName = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    /** The picker; the default shows SelUserArc. Tests replace it. */
    std::function<std::optional<ArchiveChoice>(const QString& start)> pick;

private:
    AppContext& m_ctx;
    ArchivePaneHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};

/** @brief "Export Archiv-Baum": the options and file of the archive-structure CSV. */
class ExpArcTreeDialog : public QDialog
{
    Q_OBJECT
public:
    ExpArcTreeDialog(AppContext& ctx, std::function<ArcTreeExportSource()> source, QWidget* parent = nullptr);
    ~ExpArcTreeDialog() override;

    void EnOkButton();

    QGroupBox* F_Options = nullptr;
    QCheckBox* InpEnFieldNames = nullptr;
    QCheckBox* InpArcRoot = nullptr;
    QCheckBox* InpRelPath = nullptr;
    QLabel* L_TreeDepth = nullptr;
    QLineEdit* InpTreeDepth = nullptr;
    QGroupBox* F_Doc = nullptr;
    QLineEdit* InpExpFile = nullptr;
    QToolButton* SrcDocFile = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    std::function<ArcTreeExportSource()> m_source;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};

/** @brief "Import Archiv-Baum": the file and option of the archive-structure import. */
class ImpArcTreeDialog : public QDialog
{
    Q_OBJECT
public:
    ImpArcTreeDialog(AppContext& ctx, ArchivePaneHooks hooks, QWidget* parent = nullptr);
    ~ImpArcTreeDialog() override;

    void EnOkButton();

    QGroupBox* F_Opt = nullptr;
    QCheckBox* EnSaveOrgDir = nullptr;
    QGroupBox* F_Doc = nullptr;
    QLineEdit* InpImpFile = nullptr;
    QToolButton* SrcDocFile = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    ArchivePaneHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};
