#pragma once

#include <QString>

/** The labels of the progress window's two scales. */
enum class ProgressLabel
{
    PMin,
    PCur,
    PMax,
    AMin,
    ACur,
    AMax,
};

/**
 * @brief Bounds and value of a progress bar with the bar's own refusals: a maximum not
 * above the minimum, a minimum not below the maximum, or a value outside the bounds is
 * not taken, and the bar keeps what it had.
 */
struct ProgressBarState
{
    int minimum = 0;
    int maximum = 100;
    int value = 0;

    bool setMinimum(int v);
    bool setMaximum(int v);
    bool setValue(int v);
};

/** @brief The progress window as the progress services write it. */
class ProgressView
{
public:
    virtual ~ProgressView() = default;

    /** Shows the window modeless and without owner. */
    virtual void showWindow() = 0;
    virtual void setCaption(const QString& caption) = 0;
    /** The archive line (ArcStr) or the item line (ProgStr). */
    virtual void setLine(bool archiveLine, const QString& text) = 0;
    virtual void setLabel(ProgressLabel label, const QString& text) = 0;
    virtual void setLabelVisible(ProgressLabel label, bool visible) = 0;
    virtual void setTimerVisible(bool visible) = 0;
    virtual void setTimerText(const QString& text) = 0;
    /** The bar; implementations apply the refusals of ProgressBarState. */
    virtual void setBarMinimum(int v) = 0;
    virtual void setBarMaximum(int v) = 0;
    virtual void setBarValue(int v) = 0;
    /** Brings the window up to date: drawn with its texts, Enter and Esc reach its button. */
    virtual void refresh() = 0;
};

/**
 * @brief The wait and progress windows, created on first use and unloaded when closed.
 *
 * The program installs the widget implementation in AppContext::opWindows; logic tests
 * install a recorder; batch runs and tests without windows leave it null.
 */
class OperationWindowsPort
{
public:
    virtual ~OperationWindowsPort() = default;

    /** Creates the wait window if needed, shows it modeless with the text and draws it at once. */
    virtual void showWait(const QString& text) = 0;
    /** Unloads the wait window; harmless when there is none. */
    virtual void closeWait() = 0;

    /** The progress window; created hidden when create is set and there is none, else null. */
    virtual ProgressView* progressWindow(bool create) = 0;
    /** Unloads the progress window; harmless when there is none. */
    virtual void closeProgress() = 0;

    /** Brings the shown wait and progress windows in front of the main window, drawn with their texts. */
    virtual void raiseShown() {}
};
