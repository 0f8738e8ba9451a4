#pragma once

#include "common/operationwindows.h"

#include <QPointer>

class ProgressBox;
class Wait;
struct OpState;

/** @brief The program's wait and progress windows, created on first use and unloaded when closed. */
class OperationWindows : public OperationWindowsPort
{
public:
    explicit OperationWindows(OpState& op);
    ~OperationWindows() override;

    void showWait(const QString& text) override;
    void closeWait() override;
    ProgressView* progressWindow(bool create) override;
    void closeProgress() override;
    void raiseShown() override;

    Wait* waitWindow() const;
    ProgressBox* progressBox() const;

private:
    OpState& m_op;
    QPointer<Wait> m_wait;
    QPointer<ProgressBox> m_progress;
};
