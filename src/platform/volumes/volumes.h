#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** @brief One line of the kernel's mount table (procfs mountinfo). */
struct Mount
{
    QString device;     ///< major:minor
    QString root;       ///< the folder of the file system mounted here ("/" unless a bind mount)
    QString mountPoint; ///< unescaped
    QString fsType;
    QString source; ///< "/dev/sdb1", "//srv/data", "srv:/export"
};

/** @brief The kernel's mount table, read anew at every drive-bar rebuild. */
namespace MountTable {

/** Parses mountinfo text; lines that do not parse are skipped. */
std::vector<Mount> parse(const QString& mountinfo);
/** The mount table of this process; empty when it cannot be read. */
std::vector<Mount> read();

} // namespace MountTable

/** @brief A volume as the drive bar lists it; the drive types of the Parts. */
struct Volume
{
    enum Type : int
    {
        Unknown = 0,
        Removable = 1,
        Fixed = 2,
        Network = 3,
        CdRom = 4,
        RamDisk = 5,
    };

    QString key; ///< the mount point; the drive-box entry is "[-" + key + "-]"
    Type type = Unknown;
    QString volumeName; ///< the label, empty when there is none
    QString fileSystem; ///< the mount type upper-cased ("EXT4", "VFAT", "CIFS")
    QString shareName;  ///< the source of a network volume, else empty
    QString source;
    QString serialNumber; ///< FAT volume ID "XXXX-XXXX" when known

    /** The button caption: the mount point's last name, "/" for the root. */
    QString caption() const;
    /** The picture key of the drive bar ("Hdisk", "RemDrv", "Netwrk", "Cdisk"), empty for none. */
    QString imageKey() const;
    /** The tool tip: the volume name, for a network volume its share name. */
    QString toolTip() const;
};

/**
 * @brief The volumes of the machine in place of drive letters.
 *
 * "/" always; then every mount of a network, optical, removable or other block device, sorted
 * by mount point. System folders (proc, sys, dev, run except run/media) and a second mount of a
 * device already listed are left out; tmpfs, ramfs and other virtual file systems are not
 * listed. Nothing here touches a network mount.
 */
class VolumeTable
{
public:
    /** What the table asks about a local block device; tests give their own. */
    struct LocalFacts
    {
        std::function<bool(const Mount&)> removable;
        std::function<QString(const Mount&)> label;
        std::function<QString(const Mount&)> serial;
    };
    static LocalFacts systemFacts();

    explicit VolumeTable(const std::vector<Mount>& mounts, const LocalFacts& facts = systemFacts());

    const std::vector<Volume>& volumes() const { return m_volumes; }
    const Volume* find(const QString& key) const;
    /** The key of the volume whose mount point is the longest prefix of @p path at a "/" boundary. */
    QString keyOf(const QString& path) const;

    static QString entryText(const QString& key) { return QStringLiteral("[-") + key + QStringLiteral("-]"); }
    /** The key inside a drive-box entry, the text between "[-" and "-]". */
    static QString keyOfEntry(const QString& entry);
    /** The network entry's key. */
    static QString networkKey() { return QStringLiteral("\\"); }

private:
    std::vector<Volume> m_volumes;
};

/** @brief The folder the file view last showed on each volume, kept by the session that showed it. */
class VolumeFolders
{
public:
    /** The folder last shown on the volume of key; its mount point (the key) at first. */
    QString lastFolder(const QString& key) const { return m_last.value(key, key); }
    void setLastFolder(const QString& key, const QString& folder) { m_last.insert(key, folder); }

private:
    QHash<QString, QString> m_last;
};

/**
 * @brief Sizes of a volume. Local volumes are asked at once; a network volume is asked on a
 * helper thread with a time limit, and one that does not answer is not asked again until the
 * next rebuild (a new probe).
 */
class VolumeProbe
{
public:
    struct Sizes
    {
        qint64 total = 0;
        qint64 free = 0;
        qint64 available = 0;
    };
    using Stat = std::function<std::optional<Sizes>(const QString& mountPoint)>;

    explicit VolumeProbe(Stat stat = systemStat(), int limitMs = 500);
    ~VolumeProbe();

    std::optional<Sizes> sizes(const Volume& volume);

    static Stat systemStat();

private:
    struct Shared;
    Stat m_stat;
    int m_limitMs;
    QStringList m_silent;
};
