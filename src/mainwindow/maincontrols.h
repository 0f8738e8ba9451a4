#pragma once

#include "panes/mainlayout.h"
#include "panes/viewmodes.h"

#include <QObject>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class VbListView;

/**
 * @brief The controls of the main window's client area and how they are placed.
 *
 * The client area is laid out in twips from the top-left corner below the menu bar, as the
 * geometry settings describe it: the two toolbars are docked there too, so the panes' tops
 * count from the same edge as they always did.
 */
class MainControls : public QObject
{
    Q_OBJECT
public:
    explicit MainControls(QWidget* client);

    QWidget* client() const { return m_client; }
    QWidget* widget(MainLayout::Ctl c) const { return m_widgets[size_t(c)]; }

    VbListView* LMOXView = nullptr;
    VbListView* RMOXView = nullptr;
    VbListView* RFSView = nullptr;
    VbListView* LPRPView = nullptr;
    VbListView* RPRPView = nullptr;
    QLineEdit* FullPathLMOX = nullptr;
    QLineEdit* FullPathRMOX = nullptr;
    QLineEdit* FullPathFS = nullptr;
    QLineEdit* DispItemName = nullptr;
    QTabBar* LMOXTabStrip = nullptr;
    QTabBar* RMOXTabStrip = nullptr;
    QTabBar* RFSTabStrip = nullptr;
    QToolBar* MainToolbar = nullptr;
    QToolButton* ExtAppButton = nullptr;
    QToolBar* DriveBar = nullptr;
    QComboBox* DrvBox = nullptr;
    QToolButton* LMOXPropView = nullptr;
    QToolButton* RMOXPropView = nullptr;
    QToolButton* LMOXMsgRoutView = nullptr;
    QToolButton* RMOXMsgRoutView = nullptr;
    QToolButton* MOXFSView = nullptr;
    QToolButton* MoxDeskArc = nullptr;
    QToolButton* DirArcSync = nullptr;
    QToolButton* ArcDirSync = nullptr;
    QToolButton* DirBack = nullptr;
    QToolButton* GoToDirRoot = nullptr;
    QToolButton* ArcBack = nullptr;
    QToolButton* GoToArcRoot = nullptr;
    QLabel* FilterWarning = nullptr;
    QLabel* L_LMOXWait = nullptr;
    QLabel* L_RFSWait = nullptr;

    /** Moves every control to its place in @p layout and sizes the docked bars to the client. */
    void applyLayout(const MainLayout::ControlLayout& layout);
    /** Visibility, pictures and tool tips of the title-row buttons. */
    void applyViewControls(const ViewControls& vc);
    /** The tab count and fixed tab width of each strip. */
    void applyTabWidths(const MainLayout::ControlLayout& layout);

    /** Height in twips the two bars take, by view mode; the panes start below. */
    int barsHeightPx(bool driveBar) const;

Q_SIGNALS:
    void filterWarningDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* smallButton(MainLayout::Ctl c);
    void placeControls();

    QWidget* m_client;
    std::array<QWidget*, MainLayout::kControlCount> m_widgets{};
    MainLayout::ControlLayout m_layout;
};

/**
 * @brief The six panels of the status bar: text, two counts, user level, date, time.
 *
 * Panels count from 1. A double-click on a panel is reported with its number.
 */
class MainStatusBar : public QObject
{
    Q_OBJECT
public:
    explicit MainStatusBar(QStatusBar* bar);

    /** Builds the panels: "Bereit", two empty counts, the user level, date and time. */
    void InitMainStatusbar(const QString& userLevel);
    void setText(int panel, const QString& text);
    QString text(int panel) const;
    void setPicture(int panel, const QString& pictureKey);
    QString pictureKey(int panel) const;
    void setToolTip(int panel, const QString& text);
    QLabel* panel(int n) const;
    int panelCount() const { return int(m_panels.size()); }

Q_SIGNALS:
    void panelDoubleClicked(int panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();

    QStatusBar* m_bar;
    std::vector<QLabel*> m_panels;
    std::vector<QLabel*> m_pictures;
    std::vector<QString> m_pictureKeys;
    QTimer* m_clock = nullptr;
};
