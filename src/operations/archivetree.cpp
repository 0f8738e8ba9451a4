/*
 * Builds the node list of a tree that is read ahead of what is open. addRoot starts over with a
 * single node, LoadSubArchives appends the accepted children of one archive, and Expand does that
 * for each child of the opened node. Between two calls of addRoot nodes are only appended, so an
 * index stays valid as parent link, child entry and hook argument until the next one.
 * ExpandCurArchive opens level after level and can find a deeper piece because the expansion
 * before it added that level's nodes.
 */
#include "operations/archivetree.h"

#include "common/archivetests.h"
#include "common/pathtext.h"
#include "dvhost/dvserver.h"
#include "platform/core/pump.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// A name without "#" comes back whole, "a#b" gives "b", and from the third part on the rest stays
// joined: "a#b#c#d" gives "c#d".
QString ShortArchiveNodeText(const QString& displayName)
{
    const QStringList parts = displayName.split(u'#');
    return parts.size() <= 3 ? parts.last() : parts.mid(2).join(u'#');
}

ArchiveTreeLoader::ArchiveTreeLoader(const DvServer& server, ArchiveTreeVariant variant)
    : open([server](const QString& path) { return server.GetArchive(path); })
    , subArchives([](const DvArchive& archive) { return archive.SubArchives(); })
    , m_variant(variant)
{}

int ArchiveTreeLoader::addRoot(const QString& text)
{
    m_nodes.clear();
    m_keys.clear();
    m_selected = -1;
    NodeSerial = 0;
    return addNode(-1, text, text, QString());
}

int ArchiveTreeLoader::addNode(int parent, const QString& path, const QString& text, const QString& tag)
{
    Node n;
    // The serial keeps keys apart when two nodes share a path: serial 12 and path "A/B" give
    // "00000012A/B/". pathOfKey and ExpandCurArchive cut off exactly eight characters, so the
    // width must not change alone.
    n.key = u"%1"_s.arg(NodeSerial, 8, 10, QChar(u'0')) + path + u'/';
    n.text = text;
    n.tag = tag;
    n.parent = parent;
    const int index = int(m_nodes.size());
    m_keys.insert(n.key, index);
    m_nodes.push_back(std::move(n));
    if (parent >= 0)
        m_nodes[size_t(parent)].children.push_back(index);
    if (added)
        added(index);
    return index;
}

QString ArchiveTreeLoader::pathOfKey(const QString& key) { return key.mid(8).chopped(key.endsWith(u'/') ? 1 : 0); }

QString ArchiveTreeLoader::archiveIdOf(int node) const
{
    if (node < 0 || node >= int(m_nodes.size()))
        return {};
    return QString(m_nodes[size_t(node)].tag).remove(u'*');
}

void ArchiveTreeLoader::LoadSubArchives(int node, const QString& path)
{
    struct Entry
    {
        QString name, path, id;
    };
    std::vector<Entry> found; // SubArcNames, SubArcPaths, SubArcIDs

    const auto parent = open(path.isEmpty() ? pathOfKey(m_nodes[size_t(node)].key) : path);
    if (!parent)
        return;
    const auto subs = subArchives(*parent);
    if (!subs || subs->Count() == 0)
        return;
    const QString parentId = parent->ArchiveID().value_or(QString());
    for (int i = 0; i < subs->Count(); ++i) {
        const auto sub = subs->Item(i);
        if (!sub)
            continue;
        const QString id = sub->ArchiveID().value_or(QString());
        if (!IsBelowArchive(*sub, *parent, sub->IsLink(), m_variant.showCircular))
            continue;
        Pump::tick();
        found.push_back({sub->DisplayName().value_or(QString()), sub->FullPath().value_or(QString()), id});
    }
    if (found.empty())
        return;
    if (m_variant.pumpInSort)
        Pump::tick();
    // By character code, so "B" comes before "b".
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : found) {
        ++NodeSerial;
        addNode(node, e.path, m_variant.fullNames ? e.name : ShortArchiveNodeText(e.name), e.id);
    }
}

void ArchiveTreeLoader::select(int node)
{
    m_selected = node;
    if (selected)
        selected(node);
}

void ArchiveTreeLoader::Expand(int node)
{
    select(node);
    // The children exist; load the level below them so their plus signs are right.
    const std::vector<int> children = m_nodes[size_t(node)].children;
    // The list is a copy because LoadSubArchives appends to m_nodes, which may move every node in
    // memory.
    for (int c : children) {
        Pump::tick();
        if (m_nodes[size_t(c)].tag.startsWith(u'*'))
            continue;
        LoadSubArchives(c);
        // Marked even when nothing could be read, so a failed read is not tried again before the
        // next addRoot.
        m_nodes[size_t(c)].tag.prepend(u'*');
    }
}

void ArchiveTreeLoader::ExpandNode(int node)
{
    Expand(node);
    if (expanded)
        expanded(node);
}

bool ArchiveTreeLoader::ExpandCurArchive(const QString& path)
{
    bool found = false;
    QString prefix;
    for (const QString& piece : path.split(u'/')) {
        // Reset for each piece, so the result speaks for the last one: "A/B" looks for "A/" and
        // then "A/B/". A closing "/" in path would add an empty piece and with it the prefix
        // "A/B//".
        found = false;
        prefix += piece + u'/';
        // Only nodes that exist now: each level appears once its parent was opened.
        const int count = int(m_nodes.size());
        for (int n = 0; n < count; ++n) {
            Pump::tick();
            if (QStringView(m_nodes[size_t(n)].key).mid(8) == prefix) {
                ExpandNode(n);
                select(n);
                found = true;
                break;
            }
        }
    }
    return found;
}
