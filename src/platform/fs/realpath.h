#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/fs/filesig.h"

#include <optional>

namespace FolderAnchors {
class Frame;
}

/**
 * @brief Identity of a file-system object: the same folder has the same identity whatever
 * names, links or ".." lead to it.
 */
struct FileId
{
    quint64 dev = 0, ino = 0;

    /** The object path names, links followed; nullopt when there is none. */
    static std::optional<FileId> of(const QString& path);
    /** The object path names itself, a link as a link. */
    static std::optional<FileId> ofLink(const QString& path);
    friend bool operator==(const FileId&, const FileId&) = default;
};

inline size_t qHash(const FileId& id, size_t seed = 0) { return qHashMulti(seed, id.dev, id.ino); }

/**
 * @brief Paths as the kernel resolves them: text from a record, key, control file or dialog is
 * resolved before it is compared, so neither ".." nor a planted link makes a folder look like
 * it lies somewhere it does not.
 *
 * Comparisons ignore case, as the tree's do; where both sides exist, identity decides, so two
 * folders whose names differ in case only are still told apart.
 */
namespace RealPath {
/**
 * The components of an absolute path ("\" counts as "/") with "." and ".." applied as text, the way
 * the store opens a path; nullopt for a relative path or one climbing above "/".
 */
std::optional<QStringList> lexicalParts(const QString& path);
/** What resolve does with the links on the way, and with a name no folder holds. */
enum class Chase
{
    /**
     * Every link resolved, named as the kernel names the object; a name that does not exist is
     * appended as written, with what follows it.
     */
    Links,
    /** Links kept as links, as a walk knows its folders by the records' texts; nullopt unless all exists. */
    Spelling,
};
/**
 * The one route from a path out of a record, key, control file or dialog to the object it names:
 * an absolute path with "." and ".." applied as text (lexicalParts), then a name that does not exist
 * as written matched without regard to case (caseMatch), links as `how` says. nullopt for a relative
 * path or one climbing above "/", and (Spelling) when a name matches none or several. With
 * `asWritten`, the signature of the path where it exists as written (links followed; Spelling
 * only, where the walk asks for it anyway).
 */
std::optional<QString> resolve(const QString& path, Chase how = Chase::Links, FileSig* asWritten = nullptr);
/**
 * resolve for a path out of a record while a walk stands in `holder`, the level above: a link into
 * the holder's folder is followed from there.
 */
std::optional<QString> resolve(const FolderAnchors::Frame& holder, const QString& path, Chase how = Chase::Links,
                               FileSig* asWritten = nullptr);
/**
 * The one entry of folder whose name equals name ignoring case; nullopt when none does, or when
 * several do: which of them a name written in another case meant cannot be told.
 */
std::optional<QString> caseMatch(const QString& folder, const QString& name);
/** caseMatch over a listing already read: the one rule every case-blind look-up follows. */
std::optional<QString> caseMatch(const QStringList& names, const QString& name);
/** Where a path lies against a base. */
enum class Place
{
    Unresolved, ///< either cannot be resolved (a relative path, ".." above "/")
    Same,
    Below,
    Outside, ///< neither the base nor below it: above it, beside it ("/a/bc" by "/a/b"), elsewhere
};
/**
 * Where path lies against base, both resolved: "." and "..", links, names ignoring case as the
 * tree's are, trailing separators. "Below" means below the resolved folder, never a text prefix.
 * The tests below are this one's answers.
 */
Place place(const QString& path, const QString& base);
/** True when path, resolved, is base or lies below it. False when either cannot be resolved. */
bool isWithin(const QString& path, const QString& base);
/** True when path, resolved, lies strictly below base. */
bool isBelow(const QString& path, const QString& base);
/** True when both name the same folder or file once resolved. */
bool isSame(const QString& a, const QString& b);
/**
 * True when path names, once resolved, a folder whose parent folder is base: the kernel's two
 * folders are compared by identity, at a cost that does not grow with their depth. False says
 * nothing more (ask place).
 */
bool isChildOf(const QString& path, const QString& base);
/**
 * The components of a resolved path below a resolved base ("" for the base itself); nullopt when
 * it does not lie within.
 */
std::optional<QString> relativeTo(const QString& resolvedPath, const QString& resolvedBase);
} // namespace RealPath

/**
 * A name in a folder: folder + "/" + name, one separator between them however either ends or
 * starts; either alone when the other is empty. Text only: nothing is resolved.
 */
QString joinPath(const QString& folder, const QString& name);

/**
 * @brief The folders a walk stands in, each known by identity together with every folder above it,
 * so whether a link leads to one of them, or above one, is a single look however deep they lie.
 */
class PathFolders
{
public:
    /** Enters folder (links followed) until the matching leave(); false when it names no folder. */
    bool enter(const QString& folder);
    /** Enters the folder the walk holds as `folder`, its frame. */
    bool enter(const FolderAnchors::Frame& folder);
    void leave();
    /**
     * True when folder, resolved, is one the walk stands in or lies above one of them; also when it
     * names no folder, so a walk that asks before it follows a link never follows that one. False
     * before the first enter().
     */
    bool reaches(const QString& folder) const;
    /** reaches for the folder the walk holds as `folder`, its frame. */
    bool reaches(const FolderAnchors::Frame& folder) const;
    void clear();

private:
    /** enter() of the folder open as fd (taken over; -1 when there is none). */
    bool enterFolder(int fd);
    /** reaches() of the folder open as fd (taken over; -1 when there is none). */
    bool reachesFolder(int fd) const;

    QSet<FileId> m_known;
    QList<QList<FileId>> m_entered; ///< what each enter() added, to take out again
};
