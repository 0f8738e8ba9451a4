/*
 * Supplies the building blocks from which the operation dialogs are assembled: named controls, the
 * Cancel and OK pair, the common layout and the tool-tip registration. Widgets are owned by the
 * parent passed in, so callers keep plain pointers.
 */
#include "operations/widgets/dialogparts.h"

#include "common/widgets/tooltips.h"
#include "platform/ui/widgets/tooltipdeluxe.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QCheckBox* MakeOptionBox(QWidget* parent, QStringView name, QStringView caption)
{
    auto* b = new QCheckBox(caption.toString(), parent);
    b->setObjectName(name.toString());
    return b;
}

QPushButton* MakeDialogButton(QWidget* parent, QStringView name, QStringView caption)
{
    auto* b = new QPushButton(caption.toString(), parent);
    b->setObjectName(name.toString());
    return b;
}

QLabel* MakeSourceLabel(QWidget* parent, QStringView name, int lines)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name.toString());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A minimum rather than a fixed height: 4 lines at a spacing of 16 pixels reserve 64, and
    // longer text can still grow.
    label->setMinimumHeight(lines * label->fontMetrics().lineSpacing());
    label->setMinimumWidth(320);
    return label;
}

void MakeDeleteButtons(QDialog* dialog, QPushButton*& cancel, QPushButton*& ok)
{
    cancel = MakeDialogButton(dialog, u"CancelButton", u"Abbrechen");
    ok = MakeDialogButton(dialog, u"OkButton", u"OK");
    // Qt makes buttons in a dialog auto-default, so a focused OK would react to Enter; with this
    // off, Enter goes to Cancel. The caller connects OK itself.
    ok->setAutoDefault(false);
    cancel->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QWidget::setTabOrder(cancel, ok);
}

QVBoxLayout* LayoutWithSideButtons(QDialog* dialog, QLayout* left, QPushButton* first, QPushButton* second)
{
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(first);
    buttons->addWidget(second);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(buttons);
    // Installs the dialog's top-level layout, and a widget can have only one, so call this once
    // per dialog.
    auto* root = new QVBoxLayout(dialog);
    root->addLayout(top);
    return root;
}

void AddToolTips(QWidget* window, const Settings& settings, std::unique_ptr<clsToolTipDeluxe>& tips,
                 std::initializer_list<std::pair<QWidget*, QString>> list)
{
    InitToolTips(window, tips, settings);
    if (tips)
        for (const auto& [control, text] : list)
            tips->AddControl(control, text, false);
}
