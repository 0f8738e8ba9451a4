#pragma once

#include "operations/rulecopy.h"

#include <QDialog>
#include <memory>

struct AppContext;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class clsToolTipDeluxe;

/**
 * @brief The rule copy and move dialog: the selected rules of one pane go into the archive
 * named in CMDst, with the three rule options; OK runs the rule copy.
 */
class RoutCopyMoveDialogBox : public QDialog
{
    Q_OBJECT
public:
    RoutCopyMoveDialogBox(AppContext& ctx, CopyMoveRequest request, RuleHooks hooks = {}, QWidget* parent = nullptr);
    ~RoutCopyMoveDialogBox() override;

    int run();
    bool refused() const { return m_refused; }

    QLabel* CMSrc = nullptr;
    QLineEdit* CMDst = nullptr;
    QToolButton* SrcArc = nullptr;
    QGroupBox* F_Options = nullptr;
    QCheckBox* EnUpdRouteArcs = nullptr;
    QCheckBox* EnDelLostArcs = nullptr;
    QCheckBox* EnCreateArcs = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void Load();
    void CreateToolTips();
    void okClicked();

    AppContext& m_ctx;
    CopyMoveRequest m_request;
    RuleHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_refused = false;
};

/** @brief The rule delete dialog: names the selected rules and their archive; OK deletes them. */
class DelRoutDialogBox : public QDialog
{
    Q_OBJECT
public:
    DelRoutDialogBox(AppContext& ctx, CopyMoveRequest request, RuleHooks hooks = {}, QWidget* parent = nullptr);
    ~DelRoutDialogBox() override;

    int run();
    bool refused() const { return m_refused; }

    QLabel* DelSrc = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    CopyMoveRequest m_request;
    RuleHooks m_hooks;
    bool m_refused = false;
};
