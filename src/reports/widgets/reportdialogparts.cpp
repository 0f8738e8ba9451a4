#include "reports/widgets/reportdialogparts.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/filehelpers.h"
#include "common/widgets/tooltips.h"
#include "platform/ui/uiport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>

using namespace Qt::StringLiterals;

void AttachToolTips(QWidget* dialog, std::unique_ptr<clsToolTipDeluxe>& toolTips,
                    std::initializer_list<ControlToolTip> tips)
{
    InitToolTips(dialog, toolTips, true);
    for (const ControlToolTip& t : tips) {
        t.control->setToolTip(t.text);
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

void RunReportAndClose(QDialog& dialog, const std::function<bool(const QString&)>& writer, const QString& file,
                       bool openIt)
{
    dialog.hide();
    QCoreApplication::processEvents();
    const bool written = writer(file);
    if (openIt && written)
        ShellOpenFile(file);
    dialog.accept();
}

void UnloadReportDialog(QWidget* dialog, std::unique_ptr<clsToolTipDeluxe>& toolTips, bool& unloaded)
{
    if (unloaded)
        return;
    unloaded = true;
    InitToolTips(dialog, toolTips, false);
    SetReady(true);
}
