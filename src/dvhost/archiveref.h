#pragma once

#include "platform/fs/realpath.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

/**
 * The full path of names of an archive as a walk reached it: the path of the archive above and this
 * one's name, put together only when asked, and then kept. A walk down a chain thousands deep would
 * otherwise build, and hold, a path as long as the depth at every level, though few walks show one.
 */
class ReachedPath
{
public:
    explicit ReachedPath(QString text)
        : m_text(std::move(text))
    {}
    ReachedPath(std::shared_ptr<const ReachedPath> above, QString name)
        : m_above(std::move(above))
        , m_name(std::move(name))
    {}

    const std::shared_ptr<const ReachedPath>& above() const { return m_above; }
    const QString& name() const { return m_name; }

    const QString& text() const
    {
        if (m_text)
            return *m_text;
        // Up to the nearest path already put together, then down again: no recursion as deep as
        // the chain, and nothing kept on the way but this one's.
        std::vector<const ReachedPath*> up;
        const ReachedPath* known = this;
        while (!known->m_text && known->m_above) {
            up.push_back(known);
            known = known->m_above.get();
        }
        QString text = known->m_text.value_or(QString());
        for (auto it = up.rbegin(); it != up.rend(); ++it)
            text += QLatin1Char('/') + (*it)->m_name;
        m_text = std::move(text);
        return *m_text;
    }

private:
    std::shared_ptr<const ReachedPath> m_above;
    QString m_name;
    mutable std::optional<QString> m_text;
};

/** How an archive object was reached. */
struct ArchiveRef
{
    enum Kind
    {
        Root,
        Record,
        Link,
        Orphan
    };
    Kind kind = Record;
    QString folder;                                // on-disk folder (the target's for links)
    QString archiveId;                             // tag-3 text of its record
    QString holder;                                // folder whose archive.dir holds the record
    int pos = 0;                                   // record position hint in the holder
    QString linkName;                              // the record's display name when reached (re-finds link records)
    std::shared_ptr<const ReachedPath> parentPath; // FullPath of the holder as reached
    /** Its own, below parentPath, as last put together: asked for again while its name stays. */
    std::shared_ptr<const ReachedPath> reached;
    /**
     * The folder's identity when a listing named it, in a walk or not. Every later step in it (lock, reads,
     * removals, deferred ones too) proves the folder is still that one, or fails naming it.
     */
    std::optional<FileId> listed;
};
