#pragma once

#include "mailarchive/mailarcimport.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class clsToolTipDeluxe;
struct AppContext;

/** What the import dialogs need of the main window. */
struct ImportDialogHooks
{
    /** The archive picker: the chosen archive's FullPath, or nullopt. */
    std::function<std::optional<QString>(const QString& start)> pickArchive;
    std::function<void()> updateLeftPane;
    /** Called with the worker before it runs (tests put their seams here). */
    std::function<void(MailArcImporter&)> prepare;
};

/**
 * @brief The frame of the three import dialogs: what goes where, the target archive with its
 * picker, the option boxes and OK / Abbrechen.
 *
 * OK resolves the target first ("Falsches Zielarchiv" keeps the dialog open), then writes the
 * boxes to their options, hides the dialog, runs the worker and closes. The main window is
 * ready again when the dialog goes.
 */
class ImportTargetDialog : public QDialog
{
    Q_OBJECT
public:
    ~ImportTargetDialog() override;

    QLabel* CMSrc = nullptr;
    QLineEdit* CMDst = nullptr;
    QToolButton* SrcArc = nullptr;
    QGroupBox* F_Options = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    ImportTargetDialog(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks, QWidget* parent);

    QCheckBox* addOption(const char* name, const QString& caption);
    /** Builds the layout once the boxes are there, and the common texts. */
    void finishLayout(const QString& caption, const QString& sourceText);
    void addToolTip(QWidget* w, const QString& text);

    virtual void storeOptions() = 0;
    virtual void runWorker() = 0;

    AppContext& m_ctx;
    ImportSelection m_selection;
    ImportDialogHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;

private:
    void okClicked();
    void pickClicked();
};

/** "Archivierte Mails in Archiv kopieren": exported mail archives back into the archive tree. */
class MailArcToMOXCopyDialogbox : public ImportTargetDialog
{
    Q_OBJECT
public:
    MailArcToMOXCopyDialogbox(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                              QWidget* parent = nullptr);

    QCheckBox* EnReaded = nullptr;
    QCheckBox* EnDblArcNames = nullptr;
    QCheckBox* EnOrgDirNames = nullptr;
    QCheckBox* EnFSCopyOnlyDirs = nullptr;

protected:
    void storeOptions() override;
    void runWorker() override;
};

/** "Dateien / Verzeichnisse in MOX kopieren": folders become archives, files are copied into their folders. */
class FSToMOXCopyDialogbox : public ImportTargetDialog
{
    Q_OBJECT
public:
    FSToMOXCopyDialogbox(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                         QWidget* parent = nullptr);

    QCheckBox* EnDblArcNames = nullptr;
    QCheckBox* EnOvFiles = nullptr;
    QCheckBox* EnOrgDirNames = nullptr;
    QCheckBox* EnFSCopyOnlyDirs = nullptr;

protected:
    void storeOptions() override;
    void runWorker() override;
};

/** "Externe Dokumente in Archiv kopieren / verschieben": every file becomes an entry. */
class ExtToMOXCopyDialogbox : public ImportTargetDialog
{
    Q_OBJECT
public:
    ExtToMOXCopyDialogbox(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                          QWidget* parent = nullptr);

    /** False when nothing was selected: the box has been shown and the dialog is not to be shown. */
    bool hasSelection() const { return m_hasSelection; }

    QCheckBox* EnReaded = nullptr;
    QCheckBox* EnDblArcNames = nullptr;
    QCheckBox* EnOrgDate = nullptr;
    QCheckBox* EnDocPath = nullptr;

protected:
    void storeOptions() override;
    void runWorker() override;

private:
    bool m_hasSelection = true;
};

/** "Links anlegen": link entries for the selected files and folders in the left pane's archive. */
class CreateLinksDialogBox : public QDialog
{
    Q_OBJECT
public:
    CreateLinksDialogBox(AppContext& ctx, ImportSelection selection, ImportDialogHooks hooks,
                         QWidget* parent = nullptr);
    ~CreateLinksDialogBox() override;

    bool hasSelection() const { return m_hasSelection; }

    QLabel* LnkSrc = nullptr;
    QLabel* L_LnkPref = nullptr;
    QLineEdit* InpLinkPrefix = nullptr;
    QLabel* L_LnkRoot = nullptr;
    QLineEdit* InpLinkRoot = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void CreateToolTips();
    void okClicked();

    AppContext& m_ctx;
    ImportSelection m_selection;
    ImportDialogHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_hasSelection = true;
};

/** Opens the external-documents dialog (mode 0 copy, 1 move) for holders of 0x10 and 0x1000; else nothing. */
void ShowExtToMOXDialog(AppContext& ctx, int mode, const ImportSelection& selection, const ImportDialogHooks& hooks,
                        QWidget* parent);
/** Opens the folder-tree dialog for holders of 0x10 and 0x1000; else nothing. */
void ShowFSToMOXDialog(AppContext& ctx, const ImportSelection& selection, const ImportDialogHooks& hooks,
                       QWidget* parent);
void ShowMailArcToMOXDialog(AppContext& ctx, const ImportSelection& selection, const ImportDialogHooks& hooks,
                            QWidget* parent);
void ShowCreateLinksDialog(AppContext& ctx, const ImportSelection& selection, const ImportDialogHooks& hooks,
                           QWidget* parent);
