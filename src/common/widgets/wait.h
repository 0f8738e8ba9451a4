#pragma once

#include <QDialog>

class QLabel;
struct OpState;

/** @brief The small modeless "Bitte Warten" window with one line of text. */
class Wait : public QDialog
{
    Q_OBJECT
public:
    explicit Wait(OpState& op);
    ~Wait() override;

    QLabel* L_Wait = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override {} // no buttons, and Esc does not close it

private:
    OpState& m_op;
};
