#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct AppContext;

/** What the address dialogs ask of the panes; empty members do nothing. */
struct AddrDialogHooks
{
    /** The file selected in the file view when the right pane shows it; "" otherwise. */
    std::function<QString()> selectedFile;
    /** UpdateFSPane: the file pane reads its folder anew. */
    std::function<void()> refreshFilePane;
    /** The active archive pane goes back to its message view, refreshed. */
    std::function<void()> showMessages;
};

/**
 * @brief Three check boxes ";", "," and "TAB" acting as one choice: a click sets the separator and
 * clears the other two; clicking the checked box clears it and keeps the separator.
 */
class SeparatorBoxes
{
public:
    SeparatorBoxes(QWidget* parent, bool dorvanHint);
    QCheckBox* CSVSemiColon;
    QCheckBox* CSVComma;
    QCheckBox* CSVTab;
    QString separator;
    /** Checks the box of the separator; another separator checks none. */
    void show(const QString& sep);
    void setEnabled(bool on);
    /** A click while `ready` says so. */
    void clicked(QCheckBox* box, bool ready);
    /** Connects the three boxes: each click acts only while `ready` is set, and clears it meanwhile. */
    void connectClicks(QObject* owner, bool& ready);
    QList<QCheckBox*> boxes() const { return {CSVSemiColon, CSVComma, CSVTab}; }
};

/** A click handler of a dialog's own controls: runs only while `ready` is set, with it cleared meanwhile. */
template <typename F>
void WhileReady(bool& ready, F&& handler)
{
    if (!ready)
        return;
    ready = false;
    handler();
    ready = true;
}

/** The dialog buttons at the right, each at least the standard width; none acts on Enter unless made default. */
QHBoxLayout* AddrButtonRow(std::initializer_list<QPushButton*> buttons);

/** The part of a path after its last separator; "" when it ends in one. */
QString GetNameFromFile(const QString& path);
/** The part of a path up to and including its last separator; "" without one. */
QString GetPathFromFile(const QString& path);

/** @brief "Adressen exportieren": source, format, separator, target and options, then the export. */
class AddrBookExp : public QDialog
{
    Q_OBJECT
public:
    AddrBookExp(AppContext& ctx, AddrDialogHooks hooks = {}, QWidget* parent = nullptr);
    ~AddrBookExp() override;

    void GetExpFileName();
    void SetExpFileName();
    void GetParms();

    QGroupBox* F_Addr;
    QRadioButton* ExpCurArc;
    QRadioButton* ExpGlobalAddr;
    QRadioButton* ExpPersAddr;
    QCheckBox* ExpSubArcs;
    QCheckBox* AddrBooksOvw;
    QGroupBox* F_ExpFormat;
    QRadioButton* FrmtCSV;
    QRadioButton* FrmtXL;
    QRadioButton* FrmtGW;
    QRadioButton* FrmtVCF;
    SeparatorBoxes separators;
    QLabel* L_AddrFile;
    QLineEdit* AddrFileName;
    QPushButton* SrcAddrFile;
    QPushButton* OkButton;
    QPushButton* GetButton;
    QPushButton* CancelButton;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void formatClicked(int format);
    void browse();
    void ok();

    AppContext& m_ctx;
    AddrDialogHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_ready = false;
    bool m_unloaded = false;
    int m_format = 2;
    int m_source = 0;
    QString m_target;
};

/** @brief "Adressen importieren": file or folder, format filter, separator and target archive. */
class AddrBookInp : public QDialog
{
    Q_OBJECT
public:
    AddrBookInp(AppContext& ctx, AddrDialogHooks hooks = {}, QWidget* parent = nullptr);
    ~AddrBookInp() override;

    QString GetImportFolder(const QString& start);
    std::optional<QString> GetImportFile(const QString& start, const QString& ext);
    void SetImpFileExt();
    void GetImportFileType(const QString& path);
    void GetParms();

    QLabel* L_AddrFile;
    QLineEdit* AddrFileName;
    QPushButton* SrcAddrFile;
    QGroupBox* F_Addr;
    QCheckBox* ImpSubArcs;
    QRadioButton* ImpCurArc;
    QRadioButton* ImpPersAddr;
    QRadioButton* ImpGlobalAddr;
    QGroupBox* F_ExpFormat;
    QRadioButton* FrmtCSV;
    QRadioButton* FrmtXL;
    QRadioButton* FrmtGW;
    QRadioButton* FrmtVCF;
    SeparatorBoxes separators;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QPushButton* GetButton;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void formatClicked(int format);
    void subArcsClicked();
    void ok();

    AppContext& m_ctx;
    AddrDialogHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_ready = false;
    bool m_unloaded = false;
    int m_format = 6;
    int m_target = 0; // 0 current archive, 1 public, 2 personal address book
    QString m_ext = QStringLiteral(".xls");
};

/** The ArchiveID of the archive an address dialog's source or target option names; "" when there is none. */
QString AddrDialogArchiveId(const AppContext& ctx, int source);
