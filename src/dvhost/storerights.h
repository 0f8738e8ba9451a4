#pragma once

#include <QString>

#include <optional>

namespace FolderAnchors {
class Frame;
}
struct StoreLogon;
class StorePaths;

/** How far the logged-on user reaches into a folder, by where it really lies in the tree. */
enum class AccessClass
{
    None,
    Container,
    Common,
    Own,
    Admin
};

/**
 * @brief The rights of the logged-on user in the archive tree: the access class of a folder and
 * the rights it grants, the typed archives and their folders, and who may change an archive's
 * structure or its rules.
 *
 * Holds nothing of its own: it asks the logon who is logged on and the paths where a folder really
 * lies (links, "." and ".." resolved), so an answer is never one for another folder's name.
 */
class StoreRights
{
public:
    StoreRights(const StoreLogon& logon, const StorePaths& paths)
        : m_logon(logon)
        , m_paths(paths)
    {}
    StoreRights(const StoreRights&) = delete;
    StoreRights& operator=(const StoreRights&) = delete;

    bool isAdmin() const;
    /**
     * The class of the folder an archive holds, by where the kernel keeps that folder now
     * (StorePaths::realRelToRoot): no name resolved, and a folder that left the tree since it was got
     * is None. A frame that found no folder is classed by the folder its path really names.
     */
    AccessClass classify(const FolderAnchors::Frame& held) const;
    /**
     * classify for a frame opened just now: by where the kernel found the folder as it opened it
     * (Frame::place()), without looking again; one whose place is not known as classify(held).
     */
    AccessClass classifyAsFound(const FolderAnchors::Frame& got) const;
    static qint32 accessRights(AccessClass c);
    /** Typed archives: code of the folder, -1 when untyped. */
    int typeOf(const QString& folder) const;
    static QString typeFolder(int code, const QString& uid);
    static QString typeName(int code);
    bool mayChangeStructure(const QString& folder) const;
    bool mayEditRules(const QString& folder) const;

private:
    AccessClass classifyRel(const std::optional<QString>& rel) const;
    const StoreLogon& m_logon;
    const StorePaths& m_paths;
};
