/*
 * Carries out the steps that the report dialogs have in common, from the file field to closing.
 * MakeReportFileFrame builds the field and button, BrowseReportFile fills the field, and
 * RunReportAndClose hands a file name to the caller's writer. AttachToolTips and
 * UnloadReportDialog work on a tool-tip pointer and a flag that the dialog owns and passes by
 * reference, so nothing is stored here between calls.
 */
#include "reports/widgets/reportdialogparts.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <cmath>

using namespace Qt::StringLiterals;

std::optional<qint32> TreeDepthFromText(const QString& text)
{
    bool ok = false;
    const double depth = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(depth) || depth < -2147483648.0 || depth > 2147483647.0)
        return std::nullopt;
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return qint32(std::nearbyint(depth)); // halves to even, as the old conversion did
}

void AttachToolTips(QWidget* dialog, const Settings& settings, std::unique_ptr<clsToolTipDeluxe>& toolTips,
                    std::initializer_list<ControlToolTip> tips)
{
    InitToolTips(dialog, toolTips, settings);
    for (const ControlToolTip& t : tips) {
        t.control->setToolTip(QString(t.text).replace(u"\r\n"_s, u"\n"_s));
        // The pointer can still be empty after InitToolTips; the controls then have just the Qt
        // tip.
        if (toolTips)
            toolTips->AddControl(t.control, t.text, false);
    }
}

void BrowseReportFile(AppContext& ctx, QLineEdit* field)
{
    if (!ctx.ui)
        return;
    if (const auto chosen = ctx.ui->saveFileName(u"Dokumentation"_s, u"Dokumente (*.htm)|*.htm"_s, field->text()))
        field->setText(*chosen);
}

void RunReportAndClose(QDialog& dialog, UiPort* ui, const std::function<bool(const QString&)>& writer,
                       const QString& file, bool openIt)
{
    dialog.hide();
    // Lets the hiding take effect before the writer occupies this thread.
    QCoreApplication::processEvents();
    const bool written = writer(file);
    if (openIt && written)
        ShellOpenFile(ui, file);
    // Closes as accepted even when the writer failed, so the dialog's result does not tell whether
    // a report exists.
    dialog.accept();
}

void UnloadReportDialog(QWidget* dialog, std::unique_ptr<clsToolTipDeluxe>& toolTips, bool& unloaded)
{
    if (unloaded)
        return;
    // Set before the work, so a nested call returns at once.
    unloaded = true;
    InitToolTips(dialog, toolTips, false);
    SetReady(true);
}

ReportFileFrame MakeReportFileFrame(QWidget* dialog, const QString& frameName)
{
    using namespace Qt::StringLiterals;
    auto* frame = named(new QGroupBox(u"Ausgabedatei"_s, dialog), frameName);
    auto* field = named(new QLineEdit(frame), u"InpDocFile"_s);
    auto* browse = named(new QPushButton(frame), u"SrcDocFile"_s);
    browse->setIcon(dialog->style()->standardIcon(QStyle::SP_DialogOpenButton));
    auto* row = new QHBoxLayout(frame);
    row->addWidget(field, 1);
    row->addWidget(browse);
    return {frame, field, browse};
}
