#pragma once

#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QString>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <utility>

/** The control, named as tests and the settings find it. */
template <typename T>
T* named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

/** Gives each control its tip, as a plain tool tip and in the dialog's tool-tip object when there is one. */
inline void AddToolTips(const std::unique_ptr<clsToolTipDeluxe>& tips,
                        std::initializer_list<std::pair<QWidget*, QString>> table)
{
    for (const auto& [control, text] : table) {
        control->setToolTip(text);
        if (tips)
            tips->AddControl(control, text, false);
    }
}
