#pragma once

#include "addressbook/widgets/addrbookdialogs.h"
#include "platform/ui/widgets/sizelayout.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QGroupBox;
class VbListView;

/** @brief "Benutzer-Liste": every user with ID, mail address and personal folder; read only. */
class UserList : public QDialog
{
    Q_OBJECT
public:
    UserList(AppContext& ctx, AddrDialogHooks hooks = {}, QWidget* parent = nullptr);

    static constexpr int CreationWidth = 11085;
    static constexpr int CreationHeight = 9315;

    /** Widens the list and its four columns by their shares of the change since the last layout. */
    void SizeControl(qint16 width, qint16 height);
    /** Empties the list and reads the users again. */
    void fill();

    VbListView* UserView;
    QAction* MnClose;
    QAction* MnUsrListExport;

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppContext& m_ctx;
    AddrDialogHooks m_hooks;
    SizeLayout m_layout;
    bool m_unloaded = false;
};

/** @brief "Benutzerliste exportieren": file, format, separator and overwrite; closes when it loses the focus. */
class UserListExp : public QDialog
{
    Q_OBJECT
public:
    UserListExp(AppContext& ctx, AddrDialogHooks hooks = {}, QWidget* parent = nullptr);
    ~UserListExp() override;

    void GetExpFileName();
    void SetExpFileName();

    QGroupBox* L_UsrListName;
    QLineEdit* UsrFileName;
    QPushButton* SrcAddrFile;
    QCheckBox* OvUsrList;
    QGroupBox* F_ExpFormat;
    QRadioButton* FrmtCSV;
    QRadioButton* FrmtXL;
    SeparatorBoxes separators;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    bool exportRunning() const { return m_running; }
    void done(int result) override;

protected:
    bool event(QEvent* event) override;

private:
    void formatClicked(int format);
    void browse();
    void ok();

    AppContext& m_ctx;
    AddrDialogHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_ready = false;
    bool m_unloaded = false;
    bool m_running = false;
    int m_format = 2;
    QString m_ext;
};

/** The user chosen in the quick selection. */
struct UserChoice
{
    QString name;
    qint32 id = 0;
};

/** What the quick selection asks of the panes for the main window; empty members do nothing. */
struct QuickSelHooks
{
    std::function<void()> updateLeftPane;
    std::function<void()> refreshActiveView;
};

/** @brief "Persönliche Archive" / "Benutzerauswahl": pick one user of the server. */
class UserQuickSel : public QDialog
{
    Q_OBJECT
public:
    /** caller 0 the main window (shows the chosen user's archive), 1 owner, 2 creator field. */
    UserQuickSel(AppContext& ctx, int caller, bool fromMain, QuickSelHooks hooks = {}, QWidget* parent = nullptr);

    /** Takes the selected row as the choice and carries it out for the caller. */
    void SelectUserHome();
    const std::optional<UserChoice>& choice() const { return m_choice; }

    VbListView* UsrQuickList;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    void done(int result) override;

private:
    AppContext& m_ctx;
    int m_caller;
    bool m_fromMain;
    QuickSelHooks m_hooks;
    std::optional<UserChoice> m_choice;
    bool m_unloaded = false;
};

/** The user list modally, the main window busy meanwhile. */
void ShowUserList(AppContext& ctx, AddrDialogHooks hooks, QWidget* parent);

/** The quick selection of the main window: nothing without the administrator right. */
void ShowUserQuickSel(AppContext& ctx, QuickSelHooks hooks, QWidget* parent);

/** The quick selection for a field of another dialog (caller 1 or 2); the choice, or nothing on Cancel. */
std::optional<UserChoice> PickUser(AppContext& ctx, int caller, QWidget* parent);
