#pragma once

// The archive tree as the tree window and the picker load it: one root node, sub-archives added
// level by level one level ahead of what is open, sorted by display name, circular references
// filtered. The nodes live here; a view mirrors them through the hooks.

#include "dvhost/dvarchive.h"

#include <QHash>
#include <QString>
#include <functional>
#include <vector>

class DvServer;

/** Where the two windows differ. */
struct ArchiveTreeVariant
{
    bool showCircular = false; ///< the IsBelowPath switch: every sub-archive is shown
    bool fullNames = true;     ///< false: a name with "#" parts shows its last part
    bool pumpInSort = false;
};

/** The node text of a display name: split at "#" into at most three parts, the last one. */
QString ShortArchiveNodeText(const QString& displayName);

/**
 * @brief The nodes of the archive tree window and the picker, and their loading: one level ahead of
 * what is open, each node's sub-archives read once (its tag then starts with "*"). What changes in the
 * tree afterwards shows only after a new addRoot; a view mirrors the nodes through the hooks.
 */
class ArchiveTreeLoader
{
public:
    struct Node
    {
        QString key; ///< 8-digit serial, the path text, "/"
        QString text;
        QString tag; ///< ArchiveID; "*" in front once the node's own sub-archives were loaded
        int parent = -1;
        std::vector<int> children;
    };

    ArchiveTreeLoader(const DvServer& server, ArchiveTreeVariant variant);

    // Seams: how an archive is opened and its sub-archives read (tests count the reads).
    std::function<DvResult<DvArchive>(const QString& path)> open;
    std::function<DvResult<DvArchives>(const DvArchive& archive)> subArchives;

    // The view: a node was added, is to be shown open, or selected.
    std::function<void(int node)> added;
    std::function<void(int node)> expanded;
    std::function<void(int node)> selected;

    /** Clears everything and adds the root node (serial 0); its index (0). */
    int addRoot(const QString& text);
    /** Adds the accepted sub-archives of the node's archive (path when not empty, else the node's path). */
    void LoadSubArchives(int node, const QString& path = {});
    /** The expansion handler: selects the node and loads the level below each of its children. */
    void Expand(int node);
    /** Expand, then the view shows the node open. */
    void ExpandNode(int node);
    /** Opens the tree down to path and selects the deepest node found; true when the whole path was found. */
    bool ExpandCurArchive(const QString& path);

    const std::vector<Node>& nodes() const { return m_nodes; }
    const Node& node(int n) const { return m_nodes.at(size_t(n)); }
    int indexOfKey(const QString& key) const { return m_keys.value(key, -1); }
    int selectedNode() const { return m_selected; }
    void select(int node);
    /** Records a selection the view made itself. */
    void noteSelected(int node) { m_selected = node; }
    /** The node's archive folder: its tag without "*" (empty for the root). */
    QString archiveIdOf(int node) const;
    /** The path text of a key: without the serial and the closing "/". */
    static QString pathOfKey(const QString& key);

private:
    int addNode(int parent, const QString& path, const QString& text, const QString& tag);

    ArchiveTreeVariant m_variant;
    std::vector<Node> m_nodes;
    QHash<QString, int> m_keys;
    qint32 NodeSerial = 0;
    int m_selected = -1;
};
