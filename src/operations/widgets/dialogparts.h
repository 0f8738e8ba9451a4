#pragma once

#include <QStringView>

class QCheckBox;
class QDialog;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The parts the operation dialogs share: named controls and their common layout.

QCheckBox* MakeOptionBox(QWidget* parent, QStringView name, QStringView caption);
QPushButton* MakeDialogButton(QWidget* parent, QStringView name, QStringView caption);

/** `left` beside the two buttons stacked at the right; what the caller adds to the result goes below. */
QVBoxLayout* LayoutWithSideButtons(QDialog* dialog, QLayout* left, QPushButton* first, QPushButton* second);
