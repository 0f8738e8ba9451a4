#pragma once

#include "platform/ui/widgets/sizelayout.h"
#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QDialog>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class UiPort;
struct Settings;

/**
 * @brief Editor of one broadcast list: its description and its address text.
 *
 * Closes on "&Schließen", Esc, or when another window of the program becomes active; it never
 * asks about unsaved text. The address text is kept exactly, no-break spaces included.
 */
class DispRnd : public QDialog
{
    Q_OBJECT
public:
    DispRnd(UiPort& ui, const Settings& settings, QWidget* parent = nullptr);
    ~DispRnd() override;

    static constexpr int CreationWidth = 10590;
    static constexpr int CreationHeight = 9150;

    /** Initial folder and proposed name of the save picker, and its filter. */
    QString RndFileFolder;
    QString RndFileName;
    QString DispTextFileFilter;

    /** The address text as the user sees it, line breaks as CR LF. */
    QString addressText() const;
    void setAddressText(const QString& text);

    /** Asks for a file and writes the list; false when nothing was written. */
    bool SaveItemContent();
    void SizeControl(qint16 newWidth, qint16 newHeight);
    void CreateToolTips(const Settings& settings);

    QLabel* L_Descr = nullptr;
    QLineEdit* InpRndDescr = nullptr;
    QLabel* L_AdrrList = nullptr;
    QPlainTextEdit* TextBox = nullptr;
    QAction* MnSave = nullptr;
    QAction* MnClose = nullptr;
    std::unique_ptr<clsToolTipDeluxe> toolTips;

Q_SIGNALS:
    /** After "S&peichern", whether or not a file was written: the list below is refilled. */
    void saved();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    UiPort& m_ui;
    SizeLayout m_layout;
};
