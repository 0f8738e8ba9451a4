/*
 * Replaces the wait and progress windows with objects that only remember what was written to them.
 * Opening or closing one also updates the shown flags in the shared OpState, so code that reads
 * those flags sees the same state as the test. The progress recorder is made on demand, and its
 * contents last until the progress window is closed.
 */
#pragma once
// Wait and progress windows for logic tests: keep what the services wrote.
#include "common/appcontext.h"
#include "common/operationwindows.h"

#include <QHash>
#include <QString>
#include <memory>

class RecordingProgress : public ProgressView
{
public:
    bool shown = false;
    QString caption = QStringLiteral("Progress");
    QString itemLine, archiveLine;
    // Starting texts, so a test can tell a label that was rewritten from one left alone; visible
    // starts empty and gains an entry only when a label's visibility is set.
    QHash<ProgressLabel, QString> labels{
        {ProgressLabel::PMin, QStringLiteral("0")},   {ProgressLabel::PCur, QStringLiteral("%")},
        {ProgressLabel::PMax, QStringLiteral("100")}, {ProgressLabel::AMin, QStringLiteral("0")},
        {ProgressLabel::ACur, QStringLiteral("0")},   {ProgressLabel::AMax, QStringLiteral("100")}};
    QHash<ProgressLabel, bool> visible;
    bool timerVisible = true;
    QString timer;
    ProgressBarState bar;
    int refreshes = 0;

    void showWindow() override { shown = true; }
    void setCaption(const QString& c) override { caption = c; }
    void setLine(bool archive, const QString& text) override { (archive ? archiveLine : itemLine) = text; }
    void setLabel(ProgressLabel l, const QString& text) override { labels[l] = text; }
    void setLabelVisible(ProgressLabel l, bool v) override { visible[l] = v; }
    void setTimerVisible(bool v) override { timerVisible = v; }
    void setTimerText(const QString& t) override { timer = t; }
    void setBarMinimum(int v) override { bar.setMinimum(v); }
    void setBarMaximum(int v) override { bar.setMaximum(v); }
    void setBarValue(int v) override { bar.setValue(v); }
    void refresh() override { ++refreshes; }
};

class RecordingOpWindows : public OperationWindowsPort
{
public:
    // Keeps a reference to op, which must therefore outlive this object.
    explicit RecordingOpWindows(OpState& op)
        : m_op(op)
    {}
    QString waitText;
    int waitShows = 0;
    std::unique_ptr<RecordingProgress> progress;

    void showWait(const QString& text) override
    {
        ++waitShows;
        waitText = text;
        m_op.WaitShown = true;
    }
    void closeWait() override { m_op.WaitShown = false; }
    ProgressView* progressWindow(bool create) override
    {
        // Repeated calls return the same recorder with its contents intact. Without create, and
        // with none open, the result is null and the flag stays unchanged.
        if (!progress && create) {
            progress = std::make_unique<RecordingProgress>();
            m_op.ProgressShown = true;
        }
        return progress.get();
    }
    void closeProgress() override
    {
        // Destroys the recorder, so pointers from progressWindow() dangle and its texts are lost;
        // a test has to read them before this call.
        progress.reset();
        m_op.ProgressShown = false;
    }
    int raises = 0;
    void raiseShown() override { ++raises; }

private:
    OpState& m_op;
};
