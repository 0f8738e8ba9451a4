#pragma once

#include <QDialog>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class clsToolTipDeluxe;
struct AppContext;

/**
 * @brief "Mailarchiv-Kennung setzen": marks the file pane's folder as a root, sub or data mail
 * archive or removes the mark, with the texts its descriptor holds.
 *
 * Changing an existing mark asks first ("Typwechsel"). The dialog marks the main window busy
 * while it lives; `refreshed` runs after OK wrote the mark (the file pane's refresh).
 */
class SetMailArcDialogBox : public QDialog
{
    Q_OBJECT
public:
    SetMailArcDialogBox(AppContext& ctx, const QString& folder, std::function<void()> refreshed = {},
                        QWidget* parent = nullptr);
    ~SetMailArcDialogBox() override;

    /** 0 "Kein Mailarchiv", 1 root, 2 sub, 3 data; -1 when no option is chosen. */
    int ReadMailType() const;

    QGroupBox* F_ArcType = nullptr;
    QRadioButton* SetMailNo = nullptr;
    QRadioButton* SetMailRoot = nullptr;
    QRadioButton* SetMailSub = nullptr;
    QRadioButton* SetMailData = nullptr;
    QGroupBox* F_UsrInfo = nullptr;
    QLineEdit* ArcFormDispName = nullptr;
    QLineEdit* ArcFormFullPath = nullptr;
    QLineEdit* ArcFormDirName = nullptr;
    QPlainTextEdit* ArcFormComment = nullptr;
    QPlainTextEdit* ArcFormCopyRight = nullptr;
    QPushButton* CopyUsrInfo = nullptr;
    QPushButton* SetUsrInfo = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* QuitButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    void CreateToolTips();
    void okClicked();
    void showUserInfo();

    AppContext& m_ctx;
    QString m_folder;
    std::function<void()> m_refreshed;
    int m_kindAtLoad = 0;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};
