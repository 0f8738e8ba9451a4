#pragma once

#include "operations/cleaning.h"
#include "operations/trash.h"

#include <QDate>
#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>

struct AppContext;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class clsToolTipDeluxe;

/**
 * @brief "Nachrichten bereinigen": edits the cleaning filter and cleans the selection with it.
 *
 * The load refuses with a box when nothing to clean is selected (refused() then holds). A
 * take-over that fails keeps the window open and cleans nothing.
 */
class ArcCleanDialog : public QDialog
{
    Q_OBJECT
public:
    ArcCleanDialog(AppContext& ctx, CopyMoveRequest request, CleanHooks hooks = {}, std::function<QDate()> today = {},
                   QWidget* parent = nullptr);
    ~ArcCleanDialog() override;

    int run();
    bool refused() const { return m_refused; }

    /** Sets the controls from the clean options; false after a box. */
    bool LoadCleanOptions();
    /** Takes the controls over into the clean options, stopping at the first bad value (box); false then. */
    bool SaveCleanOptions();
    /** Clears the criteria in the controls (not the options). */
    void ResetAllConditions();
    const clsToolTipDeluxe* toolTips() const { return m_toolTips.get(); }

    QGroupBox* F_Opt = nullptr;
    QGroupBox* F_Date = nullptr;
    QGroupBox* F_Status = nullptr;
    QGroupBox* F_Addr = nullptr;
    QGroupBox* F_Cont = nullptr;
    QLineEdit* InpStartDate = nullptr;
    QLineEdit* InpEndDate = nullptr;
    QComboBox* InpAge = nullptr;
    QCheckBox* EnViewed = nullptr;
    QCheckBox* EnUnviewed = nullptr;
    QCheckBox* EnErrors = nullptr;
    QLineEdit* InpFrom = nullptr;
    QLineEdit* InpTo = nullptr;
    QLineEdit* InpRout = nullptr;
    QLineEdit* InpSubject = nullptr;
    QLineEdit* InpContent = nullptr;
    QCheckBox* EnSubArcs = nullptr;
    std::array<QComboBox*, 8> AndOr{}; ///< AndOr1 … AndOr8
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* GetButton = nullptr;
    QPushButton* ResetButton = nullptr;

private:
    void Load();
    void CreateToolTips();
    void InitAndOrControls();
    void ageChosen(int position);
    void okClicked();
    void parameterError(const QString& text);

    AppContext& m_ctx;
    CopyMoveRequest m_request;
    CleanHooks m_hooks;
    std::function<QDate()> m_today;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_refused = false;
};

/** A user chosen in the user picker. */
struct QuickSelResult
{
    QString name;
    qint32 id = 0;
};

/** Shows the user picker for a caller (1 owner, 2 creator); nullopt on Cancel. */
using UserPicker = std::function<std::optional<QuickSelResult>(int caller)>;

/**
 * @brief "Message-Eigenschaften ändern": edits the change options and applies them to the
 * selection. The read-state and priority groups allow one box or none.
 */
class ChItemProp : public QDialog
{
    Q_OBJECT
public:
    ChItemProp(AppContext& ctx, CopyMoveRequest request, CleanHooks hooks = {}, UserPicker picker = {},
               QWidget* parent = nullptr);
    ~ChItemProp() override;

    const clsToolTipDeluxe* presentTips() const { return m_presentTips.get(); }

    QGroupBox* F_Prop = nullptr;
    QLineEdit* InpOwner = nullptr;
    QToolButton* SrcOwner = nullptr;
    QLineEdit* InpCreator = nullptr;
    QToolButton* SrcCreator = nullptr;
    QCheckBox* EnOnlyUnknown = nullptr;
    QLineEdit* InpStatusTime = nullptr;
    QCheckBox* InpViewed = nullptr;
    QCheckBox* InpUnviewed = nullptr;
    QCheckBox* InpPrioHigh = nullptr;
    QCheckBox* InpPrioNorm = nullptr;
    QCheckBox* InpPrioLow = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QCheckBox* EnSubArcs = nullptr;

    /** Writes a chosen user into InpOwner (caller 1) or InpCreator (caller 2). */
    void takeUser(int caller, const QuickSelResult& user);

private:
    void Load();
    void CreateToolTips();
    void groupClicked(QCheckBox* clicked, const QList<QCheckBox*>& group);
    void okClicked();

    AppContext& m_ctx;
    CopyMoveRequest m_request;
    CleanHooks m_hooks;
    UserPicker m_picker;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    std::unique_ptr<clsToolTipDeluxe> m_presentTips;
    bool ClicksEnabled = false;
};

/** @brief "Papierkörbe löschen": confirms emptying every user's trash, optionally on file level. */
class TrashClean : public QDialog
{
    Q_OBJECT
public:
    TrashClean(AppContext& ctx, CopyMoveRequest request, TrashHooks hooks = {}, QWidget* parent = nullptr);
    ~TrashClean() override;

    const clsToolTipDeluxe* toolTips() const { return m_toolTips.get(); }

    QLabel* L_Trash = nullptr;
    QCheckBox* EnPhysDel = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    CopyMoveRequest m_request;
    TrashHooks m_hooks;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};
