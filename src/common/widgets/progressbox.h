#pragma once

#include "common/operationwindows.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
struct OpState;

/**
 * @brief The modeless progress window: item and archive lines, two scales around a bar,
 * the remaining time and "Abbrechen", which Enter and Esc press as well.
 *
 * Cancelling sets the cancel flag and leaves the window open until the operation ends
 * and closes it; its title bar's close box cancels the same way.
 */
class ProgressBox : public QDialog, public ProgressView
{
    Q_OBJECT
public:
    explicit ProgressBox(OpState& op);
    ~ProgressBox() override;

    QLineEdit* ProgStr = nullptr;
    QLabel* L_PMin = nullptr;
    QLabel* L_PCur = nullptr;
    QLabel* L_PMax = nullptr;
    QProgressBar* ProgBar = nullptr;
    QLabel* L_AMin = nullptr;
    QLabel* L_ACur = nullptr;
    QLabel* L_AMax = nullptr;
    QLineEdit* ArcStr = nullptr;
    QLabel* ProgTimer = nullptr;
    QPushButton* CancelButton = nullptr;

    QLabel* label(ProgressLabel which) const;

    /** Unloads the window for good (the operation's end). */
    void unload();

    // ProgressView
    void showWindow() override;
    void setCaption(const QString& caption) override;
    void setLine(bool archiveLine, const QString& text) override;
    void setLabel(ProgressLabel which, const QString& text) override;
    void setLabelVisible(ProgressLabel which, bool visible) override;
    void setTimerVisible(bool visible) override;
    void setTimerText(const QString& text) override;
    void setBarMinimum(int v) override;
    void setBarMaximum(int v) override;
    void setBarValue(int v) override;
    void refresh() override;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void place(QLabel* l);

    OpState& m_op;
    ProgressBarState m_bar;
    bool m_unloading = false;
};
