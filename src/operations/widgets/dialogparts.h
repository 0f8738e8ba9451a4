#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <memory>
#include <utility>

class QCheckBox;
class QDialog;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;
class clsToolTipDeluxe;
struct Settings;

// The parts the operation dialogs share: named controls and their common layout.

QCheckBox* MakeOptionBox(QWidget* parent, QStringView name, QStringView caption);
QPushButton* MakeDialogButton(QWidget* parent, QStringView name, QStringView caption);

/** The text at the upper left that says what an operation does where; `lines` high at least. */
QLabel* MakeSourceLabel(QWidget* parent, QStringView name, int lines);
/**
 * The buttons of a delete dialog: Cancel is the default and the Esc button, so that Enter and
 * Esc close without deleting and only a click on OK deletes.
 */
void MakeDeleteButtons(QDialog* dialog, QPushButton*& cancel, QPushButton*& ok);

/** `left` beside the two buttons stacked at the right; what the caller adds to the result goes below. */
QVBoxLayout* LayoutWithSideButtons(QDialog* dialog, QLayout* left, QPushButton* first, QPushButton* second);

/** Creates the window's tool-tip object (balloons as the settings say) and registers each control's text. */
void AddToolTips(QWidget* window, const Settings& settings, std::unique_ptr<clsToolTipDeluxe>& tips,
                 std::initializer_list<std::pair<QWidget*, QString>> list);
