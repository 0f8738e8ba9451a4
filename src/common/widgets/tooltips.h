#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <memory>
#include <optional>

class QWidget;
struct Settings;

/**
 * Creates a window's tool-tip object with the program's standard settings (dark-blue text,
 * 200 pixels wide, after 200 ms for 10 s, a balloon as the settings' EnableBalloonTips says),
 * replacing the one it held.
 */
void InitToolTips(QWidget* frm, std::unique_ptr<clsToolTipDeluxe>& tt, const Settings& settings,
                  std::optional<quint32> textColor = std::nullopt, std::optional<bool> balloon = std::nullopt);
/** With create false destroys the window's tool-tip object; creating takes the settings (above). */
void InitToolTips(QWidget* frm, std::unique_ptr<clsToolTipDeluxe>& tt, bool create);
