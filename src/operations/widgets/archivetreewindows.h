#pragma once

#include "operations/archivetree.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QPushButton;
class VbTreeView;
class clsToolTipDeluxe;
struct AppContext;

/** @brief Shows an ArchiveTreeLoader in a VbTreeView: nodes, opening and selection both ways. */
class ArchiveTreeBinding
{
public:
    ArchiveTreeBinding(ArchiveTreeLoader& loader, VbTreeView& view);
    /** The view outlives the loader in its window: its last signals must not reach it. */
    ~ArchiveTreeBinding();

private:
    ArchiveTreeLoader& m_loader;
    VbTreeView& m_view;
    bool m_showing = false; // the loader itself opens the node
    QMetaObject::Connection m_expand, m_current;
};

/** The archive a picker returns: the chosen archive's path and name, both empty for the root node. */
struct ArchiveChoice
{
    QString fullPath;
    QString displayName;
};

/** @brief "Archiv-Auswahl": the archive tree for choosing an archive for another dialog. */
class SelUserArc : public QDialog
{
    Q_OBJECT
public:
    /** Builds the tree and opens it at selArcPath (a path that is not found is reported once). */
    SelUserArc(AppContext& ctx, const QString& selArcPath, QWidget* parent = nullptr);
    ~SelUserArc() override;

    bool ExpandCurArchive(const QString& path) { return m_loader.ExpandCurArchive(path); }
    /** The selected node's archive; empty texts for the root or an archive that cannot be opened. */
    ArchiveChoice ReturnSelection() const;
    const ArchiveTreeLoader& loader() const { return m_loader; }

    VbTreeView* ArchiveTree = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* QuitButton = nullptr;
    QString SelArcPath;

private:
    AppContext& m_ctx;
    ArchiveTreeLoader m_loader;
    std::unique_ptr<ArchiveTreeBinding> m_binding;
};

/**
 * Shows the picker modally at start (the current text of the caller's field); the choice on OK,
 * nullopt on Cancel. The caller writes the path (and, for a link, the name) into its own fields.
 */
std::optional<ArchiveChoice> PickArchive(AppContext& ctx, const QString& start, QWidget* parent);

/** @brief "Dorvan Archive System": the archive tree window that moves the archive panes. */
class ArchiveTree : public QDialog
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<int()> activeView;          ///< GetActiveView
        std::function<void(int pane)> updatePane; ///< UpdateLeftPane (0) or UpdateRightPane (1)
    };
    static constexpr int MinWidthPx = 390;  // 5850 twips
    static constexpr int MinHeightPx = 433; // 6495 twips

    ArchiveTree(AppContext& ctx, Hooks hooks, QWidget* parent = nullptr);
    ~ArchiveTree() override;

    bool ExpandCurArchive(const QString& path) { return m_loader.ExpandCurArchive(path); }
    /** Opens the selected node's archive in the active archive pane (the left one for the file pane). */
    void SyncPaneToNode();
    const ArchiveTreeLoader& loader() const { return m_loader; }

    VbTreeView* Tree = nullptr; ///< objectName "ArchiveTree"
    QCheckBox* EnArcRefresh = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* QuitButton = nullptr;

private:
    AppContext& m_ctx;
    Hooks m_hooks;
    ArchiveTreeLoader m_loader;
    std::unique_ptr<ArchiveTreeBinding> m_binding;
    std::unique_ptr<clsToolTipDeluxe> m_toolTips;
    bool Loaded = false;
};
