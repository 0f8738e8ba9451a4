/*
 * Creates a window's tool-tip object with common defaults, or destroys its tip while tt keeps the
 * object.
 */
#include "common/widgets/tooltips.h"

#include "common/settings.h"
#include "common/widgets/syscolors.h"

void InitToolTips(QWidget* /*frm*/, std::unique_ptr<clsToolTipDeluxe>& tt, bool create)
{
    // Checked in debug builds only; in a release build, create true does nothing here.
    Q_ASSERT(!create); // creating takes the settings
    if (!create && tt)
        tt->Destroy();
}

void InitToolTips(QWidget* frm, std::unique_ptr<clsToolTipDeluxe>& tt, const Settings& settings,
                  std::optional<quint32> textColor, std::optional<bool> balloon)
{
    tt = std::make_unique<clsToolTipDeluxe>();
    tt->setToolTipAsBalloon(balloon.value_or(settings.EnableBalloonTips));
    tt->Create(frm, true, true);
    tt->setMaxWidth(200);
    tt->setVisibleTime(10000);
    tt->setDelayTime(200);
    // In BGR order 0xC00000 is blue 192 without red or green.
    tt->setToolTipTextColor(TranslateColor(textColor.value_or(0xC00000)));
}
