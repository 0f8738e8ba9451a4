#include "operations/widgets/dialogparts.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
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

QVBoxLayout* LayoutWithSideButtons(QDialog* dialog, QLayout* left, QPushButton* first, QPushButton* second)
{
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(first);
    buttons->addWidget(second);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(buttons);
    auto* root = new QVBoxLayout(dialog);
    root->addLayout(top);
    return root;
}
