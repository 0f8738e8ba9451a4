#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
struct AppContext;
class UiPort;
struct Settings;

// What the report dialogs share: their tool tips, the file picker, the run and the unload.

template <typename W>
W* named(W* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

struct ControlToolTip
{
    QWidget* control;
    QString text;
};

/** A depth of archive levels as typed, rounded to a whole number; nothing when it is no number in range. */
std::optional<qint32> TreeDepthFromText(const QString& text);

/** Creates the dialog's tool-tip object and gives each control its tip, not centred. */
void AttachToolTips(QWidget* dialog, const Settings& settings, std::unique_ptr<clsToolTipDeluxe>& toolTips,
                    std::initializer_list<ControlToolTip> tips);

/** The "Ausgabedatei" frame of a report dialog: the file field and its browse button in one row. */
struct ReportFileFrame
{
    QGroupBox* frame;
    QLineEdit* field;    ///< "InpDocFile"
    QPushButton* browse; ///< "SrcDocFile", with the open icon
};
ReportFileFrame MakeReportFileFrame(QWidget* dialog, const QString& frameName);

/** "Dokumentation" save picker for an .htm file; the field keeps its text when the user cancels. */
void BrowseReportFile(AppContext& ctx, QLineEdit* field);

/** Hides the dialog, writes the report and opens it when it was written and openIt is set; then closes. */
void RunReportAndClose(QDialog& dialog, UiPort* ui, const std::function<bool(const QString&)>& writer,
                       const QString& file, bool openIt);

/** The unload of a report dialog: once, drops the tool tips and makes the main window ready. */
void UnloadReportDialog(QWidget* dialog, std::unique_ptr<clsToolTipDeluxe>& toolTips, bool& unloaded);
