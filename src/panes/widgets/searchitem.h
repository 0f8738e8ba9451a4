#pragma once

#include <QDialog>

class ListRows;
class QLineEdit;

/**
 * @brief The type-ahead window: every change of its text selects the first row of the pane
 * whose shown text begins with it. Enter, Esc and leaving the window close it; the selection
 * stays. Marks the main window ready when it closes.
 */
class SearchItem : public QDialog
{
    Q_OBJECT
public:
    /** keyCode: the key pressed with Alt; its character in lower case starts the text. */
    SearchItem(int keyCode, ListRows& rows, QWidget* parent = nullptr);
    ~SearchItem() override;

    QLineEdit* ItemSrcStr = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ListRows& m_rows;
};
