#pragma once

#include "panes/viewtabs.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class clsToolTipDeluxe;

/**
 * @brief "Tab Eigenschaften": name, target and the both-windows switch of one view tab, with the
 * display state it restores. Stores on "&Ok" after the checks; marks the main window ready on close.
 */
class TabProperties : public QDialog
{
    Q_OBJECT
public:
    struct Hooks
    {
        /** The archive picker: shows it at the start path; the chosen FullPath, or nullopt. */
        std::function<std::optional<QString>(const QString& start)> pickArchive;
        /** After a store: the window rewrites captions and tool tips of the strips. */
        std::function<void()> tabsChanged;
    };

    TabProperties(AppContext& ctx, int activeView, int tabPropIndex, Hooks hooks, QWidget* parent = nullptr);
    ~TabProperties() override;

    void CreateToolTips();

    QLabel* L_TabName = nullptr;
    QLineEdit* TabName = nullptr;
    QLabel* L_TabPath = nullptr;
    QLineEdit* TabPath = nullptr;
    QPushButton* SrcArc = nullptr;
    QLabel* L_TabPropView = nullptr;
    QTreeWidget* TabPropView = nullptr;
    QCheckBox* EnChgBothViews = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    TabPropValues edited() const;
    void srcArcClicked();
    void saveClicked();

    AppContext& m_ctx;
    int m_view;
    int m_index;
    Hooks m_hooks;
    TabPropValues m_loaded;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
};
