#pragma once

#include "operations/archiverepair.h"
#include "operations/pathrepair.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class UiPort;
class clsToolTipDeluxe;

/** @brief "Doppelte Archiveinträge löschen": shows the count; OK removes all entries but the first. */
class DelDblArcEntries : public QDialog
{
    Q_OBJECT
public:
    DelDblArcEntries(AppContext& ctx, const DoubleEntries& found, std::function<void()> refreshActiveView,
                     QWidget* parent = nullptr);
    ~DelDblArcEntries() override;

    QLabel* L_SrcArc = nullptr;
    QLineEdit* SrcArc = nullptr;
    QLabel* L_DblCnt = nullptr;
    QLineEdit* DblCnt = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    std::function<void()> m_refresh;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};

/** @brief "Zirkulare Archiveinträge suchen / entfernen": lists the pairs; OK removes the circular records. */
class DelCircArcEntries : public QDialog
{
    Q_OBJECT
public:
    DelCircArcEntries(AppContext& ctx, const CircularEntries& found, std::function<void()> refreshActiveView,
                      QWidget* parent = nullptr);
    ~DelCircArcEntries() override;

    QLabel* L_SrcArc = nullptr;
    QLineEdit* SrcArc = nullptr;
    QLabel* L_ListCircRef = nullptr;
    QPlainTextEdit* ListCircRef = nullptr;
    QLabel* L_DblCnt = nullptr;
    QLineEdit* DblCnt = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    AppContext& m_ctx;
    std::function<void()> m_refresh;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};

/**
 * @brief "Experten-Tools": blocks or restores the content of the selected archive. Closes itself when
 * another window takes the focus, except for its own boxes.
 */
class ExpertTools : public QDialog
{
    Q_OBJECT
public:
    ExpertTools(AppContext& ctx, std::function<RepairSelection()> selection, QWidget* parent = nullptr);
    ~ExpertTools() override;

    QLabel* L_RenArcDat = nullptr;
    QPushButton* HideArcItems = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    bool event(QEvent* e) override;

private:
    AppContext& m_ctx;
    std::function<RepairSelection()> m_selection;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool m_running = false;
};

/** @brief "Offline-Migration": shows the configured prefix pair and start folder; the button runs the migration. */
class MigrationDialog : public QDialog
{
    Q_OBJECT
public:
    MigrationDialog(UiPort& ui, MigrationSettings settings, QWidget* parent = nullptr);

    QLineEdit* InpOldPrefix = nullptr;
    QLineEdit* InpNewPrefix = nullptr;
    QLineEdit* InpStartFolder = nullptr;
    QPushButton* BtnStartMig = nullptr;

private:
    UiPort& m_ui;
    MigrationSettings m_settings;
};
