#pragma once

#include "platform/ui/widgets/sizelayout.h"

#include <QDialog>

class QAction;
class QMenu;
class VbListView;

/**
 * @brief The modal two-column list of the information commands and the broadcast lists.
 *
 * Holds no data of its own: a filler sets the caption, columns and rows, then shows it.
 * Closing always destroys it; in information mode losing the focus to another window of
 * the program closes it too.
 */
class ListForm : public QDialog
{
    Q_OBJECT
public:
    /** Creation reads the mode: the "&Bearbeiten" menu is there in broadcast mode only. */
    explicit ListForm(bool broadcastMode, QWidget* parent = nullptr);

    static constexpr int CreationWidth = 8430;
    static constexpr int CreationHeight = 5925;

    bool broadcastMode() const { return m_broadcastMode; }

    /** Removes every row and column. */
    void clearList();
    /** Adds a column whose width is a share of the list's width less 100 twips. */
    void addColumn(const QString& heading, double share);
    /** Appends a row; the second column may stay empty. */
    void addRow(const QString& text, const QString& value);

    /** Lays the controls out for a new size in twips: only the list and its second column follow. */
    void SizeControl(qint16 newWidth, qint16 newHeight);

    void done(int result) override;

    VbListView* ListTable = nullptr;
    QAction* MnClose = nullptr;
    QMenu* MnBroadcast = nullptr;
    QAction* MnEditBrcst = nullptr;
    QAction* MnNewBrcst = nullptr;
    QAction* MnDelBrcst = nullptr;

Q_SIGNALS:
    void editRequested();
    void newRequested();
    void deleteRequested();
    /** The window is being destroyed (before the main window becomes ready). */
    void unloading();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_broadcastMode;
    bool m_unloaded = false;
    SizeLayout m_layout;
};

/** True when a window that just became active should close a focus-closing window w. */
bool LostFocusToOtherWindow(QWidget* w);
