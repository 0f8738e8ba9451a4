/*
 * Turns the kernel's mount list into the volumes offered to the user, and asks a volume for its
 * sizes without letting a dead server block the caller for good. Mount lines are parsed into
 * records, which the table's constructor filters, classifies, strips of duplicates and sorts by
 * mount point; that mount point is the key for every later lookup. Facts about local devices come
 * in as functions, so a table can also be built from made-up ones.
 */
#include "platform/volumes/volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// mountinfo escapes blanks, tabs, new lines and backslashes as octal.
QString unescape(const QString& s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash: "My\040Disk" gives code 32 and so "My Disk".
        // Where they are no octal number, the backslash stays as it is.
        if (s[i] == u'\\' && i + 3 < s.size()) {
            bool ok = false;
            const int code = s.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

const QStringList& networkTypes()
{
    static const QStringList t{u"cifs"_s, u"smb3"_s, u"nfs"_s,       u"nfs4"_s, u"fuse.sshfs"_s,
                               u"9p"_s,   u"ceph"_s, u"glusterfs"_s, u"afs"_s};
    return t;
}

bool underSystemFolder(const QString& mountPoint)
{
    for (const QString& sys : {u"/proc"_s, u"/sys"_s, u"/dev"_s, u"/run"_s}) {
        if (mountPoint == sys || mountPoint.startsWith(sys + u'/')) {
            // Sticks mounted by the desktop live below /run/media, so this branch of /run counts
            // as a user's volume while "/run/user/1000" does not.
            if (sys == u"/run"_s && (mountPoint == u"/run/media"_s || mountPoint.startsWith(u"/run/media/"_s)))
                return false;
            return true;
        }
    }
    return false;
}

} // namespace

namespace MountTable {

std::vector<Mount> parse(const QString& text)
{
    std::vector<Mount> out;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        // The number of optional fields before the dash varies, so type and source are counted
        // from the dash. The shortest line, "36 35 8:1 / /mnt rw - ext4 /dev/sda1 rw", has 10
        // fields with the dash at 6. Unescaping has to wait until after the split, or a blank in a
        // name would shift the fields.
        const qsizetype dash = f.indexOf(u"-"_s);
        if (f.size() < 10 || dash < 6 || dash + 2 >= f.size())
            continue;
        Mount m;
        m.device = f[2];
        m.root = unescape(f[3]);
        m.mountPoint = unescape(f[4]);
        m.fsType = f[dash + 1];
        m.source = unescape(f[dash + 2]);
        out.push_back(m);
    }
    return out;
}

std::vector<Mount> read()
{
    QFile f(u"/proc/self/mountinfo"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(QString::fromUtf8(f.readAll()));
}

} // namespace MountTable

QString Volume::caption() const
{
    // The file name of "/" is empty, so the root shows its key instead.
    if (key == u"/"_s)
        return key;
    return QFileInfo(key).fileName();
}

QString Volume::imageKey() const
{
    switch (type) {
    case Removable: return u"RemDrv"_s;
    case Fixed: return u"Hdisk"_s;
    case Network: return u"Netwrk"_s;
    case CdRom: return u"Cdisk"_s;
    default: return {};
    }
}

QString Volume::toolTip() const
{
    if (type == Network)
        return shareName;
    if (type == Unknown)
        return {};
    return volumeName;
}

VolumeTable::LocalFacts VolumeTable::systemFacts()
{
    LocalFacts f;
    f.removable = [](const Mount& m) {
        // /sys/dev/block/MAJ:MIN is the partition or the disk; the disk carries the flag.
        const QString dev = QFileInfo(u"/sys/dev/block/"_s + m.device).canonicalFilePath();
        if (dev.isEmpty())
            return false;
        // A partition such as .../sdb/sdb1 has no flag file of its own, so its parent folder, the
        // disk, is tried next. The first file that opens decides.
        for (const QString& dir : {dev, QFileInfo(dev).path()}) {
            QFile flag(dir + u"/removable"_s);
            if (flag.open(QIODevice::ReadOnly))
                return flag.readAll().trimmed() == "1";
        }
        return false;
    };
    f.label = [](const Mount& m) { return QStorageInfo(m.mountPoint).name(); };
    f.serial = [](const Mount&) { return QString(); };
    return f;
}

VolumeTable::VolumeTable(const std::vector<Mount>& mounts, const LocalFacts& facts)
{
    QStringList devices;
    bool rootSeen = false;
    for (const Mount& m : mounts) {
        if (underSystemFolder(m.mountPoint))
            continue;
        const bool root = m.mountPoint == u"/"_s;
        Volume v;
        v.key = m.mountPoint;
        v.source = m.source;
        v.fileSystem = m.fsType.toUpper();
        const bool block = m.source.startsWith(u"/dev/"_s);
        if (networkTypes().contains(m.fsType)) {
            v.type = Volume::Network;
            v.shareName = m.source;
        } else if (m.fsType == u"iso9660"_s || m.fsType == u"udf"_s) {
            v.type = Volume::CdRom;
        } else if (block && facts.removable && facts.removable(m)) {
            v.type = Volume::Removable;
        } else if (block || root) {
            v.type = Volume::Fixed;
        } else {
            continue;
        }
        // A bind mount or a second mount of a device shows the same volume again.
        const QString device = v.type == Volume::Network ? m.source : m.device;
        if (devices.contains(device) || (root && rootSeen))
            continue;
        devices << device;
        rootSeen = rootSeen || root;
        // Network volumes are left out because asking for a label could hang on a server that does
        // not answer.
        if (v.type != Volume::Network) {
            if (facts.label)
                v.volumeName = facts.label(m);
            if (facts.serial && (m.fsType == u"vfat"_s || m.fsType == u"exfat"_s))
                v.serialNumber = facts.serial(m);
        }
        m_volumes.push_back(v);
    }
    // "/" is listed even when no mount was given, or when its device was already taken under an
    // earlier mount point.
    if (!rootSeen) {
        Volume v;
        v.key = u"/"_s;
        v.type = Volume::Fixed;
        m_volumes.push_back(v);
    }
    std::stable_sort(m_volumes.begin(), m_volumes.end(),
                     [](const Volume& a, const Volume& b) { return a.key < b.key; });
}

const Volume* VolumeTable::find(const QString& key) const
{
    for (const Volume& v : m_volumes)
        if (v.key == key)
            return &v;
    return nullptr;
}

QString VolumeTable::keyOf(const QString& path) const
{
    QString best = u"/"_s;
    for (const Volume& v : m_volumes) {
        const QString mp = v.key;
        // The added slash keeps "/media/usb2" out of "/media/usb"; the root already ends in one.
        // Of several matches the longest wins: "/media/usb/a.txt" belongs to "/media/usb", not to
        // "/media".
        const bool inside = path == mp || (mp.endsWith(u'/') ? path.startsWith(mp) : path.startsWith(mp + u'/'));
        if (inside && mp.size() > best.size())
            best = mp;
    }
    return best;
}

QString VolumeTable::keyOfEntry(const QString& entry)
{
    // "[-/media/usb-]" gives "/media/usb". The length check turns away "[-]", whose one dash would
    // serve both ends.
    if (entry.startsWith(u"[-"_s) && entry.endsWith(u"-]"_s) && entry.size() >= 4)
        return entry.mid(2, entry.size() - 4);
    return {};
}

// Owned jointly by the caller and the helper thread, so it lives until the later of the two is
// finished.
struct VolumeProbe::Shared
{
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    std::optional<Sizes> result;
};

VolumeProbe::VolumeProbe(Stat stat, int limitMs)
    : m_stat(std::move(stat))
    , m_limitMs(limitMs)
{}

VolumeProbe::~VolumeProbe() = default;

VolumeProbe::Stat VolumeProbe::systemStat()
{
    return [](const QString& mountPoint) -> std::optional<Sizes> {
        QStorageInfo info(mountPoint);
        if (!info.isValid() || !info.isReady())
            return std::nullopt;
        return Sizes{info.bytesTotal(), info.bytesFree(), info.bytesAvailable()};
    };
}

std::optional<VolumeProbe::Sizes> VolumeProbe::sizes(const Volume& volume)
{
    if (!m_stat)
        return std::nullopt;
    if (volume.type != Volume::Network)
        return m_stat(volume.key);
    // A volume that once ran out of time is not asked again by this probe, which spares the wait
    // and another stuck thread.
    if (m_silent.contains(volume.key))
        return std::nullopt;
    // A dead server must not hang the window: the helper thread may outlive this call.
    auto shared = std::make_shared<Shared>();
    // Captures copies and not the probe itself, which may be gone before the thread ends.
    std::thread([shared, stat = m_stat, key = volume.key] {
        std::optional<Sizes> r = stat(key);
        // Locked only after the query has returned; held during it, the lock would keep the caller
        // waiting past its time limit.
        std::lock_guard lock(shared->mutex);
        shared->result = r;
        shared->answered = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // The check of answered also covers a reply that came before the wait began. Only a timeout
    // marks the volume silent, not a query that returned nothing.
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(m_limitMs), [&] { return shared->answered; })) {
        m_silent << volume.key;
        return std::nullopt;
    }
    return shared->result;
}
