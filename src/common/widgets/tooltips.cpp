#include "common/widgets/tooltips.h"

#include "common/appcontext.h"
#include "common/currentcontext.h"
#include "common/widgets/syscolors.h"

void InitToolTips(QWidget* frm, std::unique_ptr<clsToolTipDeluxe>& tt, bool create, std::optional<quint32> textColor,
                  std::optional<bool> balloon)
{
    if (!create) {
        if (tt)
            tt->Destroy();
        return;
    }
    tt = std::make_unique<clsToolTipDeluxe>();
    const bool balloonSetting = HasCurrentContext() ? CurrentContext().settings.EnableBalloonTips : false;
    tt->setToolTipAsBalloon(balloon.value_or(balloonSetting));
    tt->Create(frm, true, true);
    tt->setMaxWidth(200);
    tt->setVisibleTime(10000);
    tt->setDelayTime(200);
    tt->setToolTipTextColor(TranslateColor(textColor.value_or(0xC00000)));
}
