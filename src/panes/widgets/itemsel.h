#pragma once

#include <QDialog>

class ListRows;
class QLabel;
class QLineEdit;
class QPushButton;

/**
 * @brief The pattern selection dialog: widens (modes 0, 2) or narrows (1, 3) the selection of a
 * pane by a pattern; the archive panes by the shown texts, the file pane by the file names.
 *
 * Marks the main window busy while it is open and ready when it closes.
 */
class ItemSel : public QDialog
{
    Q_OBJECT
public:
    ItemSel(int selectionMode, const QString& firstPattern, ListRows& rows, QWidget* parent = nullptr);
    ~ItemSel() override;

    static QString captionFor(int selectionMode);

    QLineEdit* SelStr = nullptr;
    QLabel* L_WildCards = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void okClicked();

    int m_mode;
    ListRows& m_rows;
};
