#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <memory>
#include <optional>

class QWidget;

/**
 * Creates a window's tool-tip object with the program's standard settings (dark-blue text,
 * 200 pixels wide, after 200 ms for 10 s, a balloon as EnableBalloonTips says), replacing
 * the one it held, or with create false destroys it.
 */
void InitToolTips(QWidget* frm, std::unique_ptr<clsToolTipDeluxe>& tt, bool create,
                  std::optional<quint32> textColor = std::nullopt, std::optional<bool> balloon = std::nullopt);
