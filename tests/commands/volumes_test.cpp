/*
 * Turns a fixed mount table into the list of drives and the text describing each one.
 * MountTable::parse reads the lines, and VolumeTable filters and sorts them, asking the supplied
 * functions for what the table cannot tell. VolumeProbe then fetches sizes under a time limit, and
 * DriveInfoText combines volume and sizes. Mounts, device facts and sizes are all made up here, so
 * the results do not depend on the machine.
 */
#include "commands/driveinfo.h"
#include "platform/volumes/volumes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "qstring_print.h"

namespace {

// Root ext4, a USB stick (vfat), a cifs share, an ISO disc, tmpfs, a bind mount of the root's
// device, proc, a USB disk under run/media and a blank in a mount point.
const char* const kMountInfo = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                               "23 22 0:21 / /proc rw,nosuid shared:2 - proc proc rw\n"
                               "24 22 0:22 / /run rw shared:3 - tmpfs tmpfs rw,mode=755\n"
                               "25 22 0:23 / /tmp rw shared:4 - tmpfs tmpfs rw\n"
                               "40 22 8:17 / /mnt/usb rw,relatime shared:20 - vfat /dev/sdb1 rw,fmask=0022\n"
                               "41 22 0:50 / /mnt/share rw,relatime shared:21 - cifs //srv/data rw,vers=3.0\n"
                               "42 22 11:0 / /mnt/cd ro,relatime shared:22 - iso9660 /dev/sr0 ro\n"
                               "43 22 8:2 /home/anna /srv/bind rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                               "44 24 8:33 / /run/media/anna/BACKUP rw shared:23 - ext4 /dev/sdc1 rw\n"
                               "45 22 8:3 / /mnt/my\\040disk rw shared:24 - xfs /dev/sda3 rw\n"
                               "garbage line\n";

// Answers for the devices in the table above. The serial function returns the same number for any
// mount, so an empty serial in a result means that the table left it out on purpose.
VolumeTable::LocalFacts fixtureFacts()
{
    VolumeTable::LocalFacts f;
    f.removable = [](const Mount& m) { return m.source == "/dev/sdb1" || m.source == "/dev/sdc1"; };
    f.label = [](const Mount& m) { return m.source == "/dev/sdb1" ? QStringLiteral("STICK") : QString(); };
    f.serial = [](const Mount&) { return QStringLiteral("1A2B-3C4D"); };
    return f;
}

TEST(Volumes, MountTableFixtureGivesTheDriveList)
{
    const std::vector<Mount> mounts = MountTable::parse(QString::fromLatin1(kMountInfo));
    // Eleven lines give ten mounts: the one that does not parse is dropped without stopping the
    // rest. The others keep their order, which the two indexes below rely on.
    ASSERT_EQ(mounts.size(), 10u);
    // A blank in a mount point is written as the octal escape \040 in the mount table and must be
    // decoded.
    EXPECT_EQ(mounts[9].mountPoint, "/mnt/my disk");
    // The root field tells which part of the file system is mounted. Anything but "/" here marks
    // the bind mount.
    EXPECT_EQ(mounts[7].root, "/home/anna");

    const VolumeTable table(mounts, fixtureFacts());
    struct Row
    {
        const char* key;
        Volume::Type type;
        const char* caption;
        const char* image;
        const char* tip;
        const char* fs;
    };
    // Ten mounts leave six drives: proc, both tmpfs mounts and the bind mount fall away. They are
    // ordered by mount point, not by their place in the table. The caption is the last part of the
    // path, and the tip is the share's source or the volume label.
    const Row expected[] = {
        {"/", Volume::Fixed, "/", "Hdisk", "", "EXT4"},
        {"/mnt/cd", Volume::CdRom, "cd", "Cdisk", "", "ISO9660"},
        {"/mnt/my disk", Volume::Fixed, "my disk", "Hdisk", "", "XFS"},
        {"/mnt/share", Volume::Network, "share", "Netwrk", "//srv/data", "CIFS"},
        {"/mnt/usb", Volume::Removable, "usb", "RemDrv", "STICK", "VFAT"},
        {"/run/media/anna/BACKUP", Volume::Removable, "BACKUP", "RemDrv", "", "EXT4"},
    };
    // Must stop the test on a mismatch, since the loop indexes the volumes by the expected count.
    ASSERT_EQ(table.volumes().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Volume& v = table.volumes()[i];
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(v.key, expected[i].key);
        EXPECT_EQ(v.type, expected[i].type);
        EXPECT_EQ(v.caption(), expected[i].caption);
        EXPECT_EQ(v.imageKey(), expected[i].image);
        EXPECT_EQ(v.toolTip(), expected[i].tip);
        EXPECT_EQ(v.fileSystem, expected[i].fs);
    }
    EXPECT_EQ(table.find("/mnt/usb")->serialNumber, "1A2B-3C4D");
    // The CD has no serial number, although the function would have supplied one.
    EXPECT_TRUE(table.find("/mnt/cd")->serialNumber.isEmpty());
    EXPECT_EQ(table.find("/tmp"), nullptr);      // tmpfs
    EXPECT_EQ(table.find("/srv/bind"), nullptr); // the root's device again

    // Longest prefix at a "/" boundary.
    EXPECT_EQ(table.keyOf("/mnt/usb/photos/2024"), "/mnt/usb");
    EXPECT_EQ(table.keyOf("/mnt/usb"), "/mnt/usb");
    // Shares its first characters with /mnt/usb but is not below it, so it belongs to the root.
    EXPECT_EQ(table.keyOf("/mnt/usbstick/x"), "/");
    EXPECT_EQ(table.keyOf("/home/anna"), "/");

    EXPECT_EQ(VolumeTable::entryText("/mnt/x"), "[-/mnt/x-]");
    EXPECT_EQ(VolumeTable::entryText(VolumeTable::networkKey()), "[-\\-]");
    // The reverse of entryText: it strips the frame of "[-" and "-]". Text without that frame
    // gives an empty key.
    EXPECT_EQ(VolumeTable::keyOfEntry("[-/mnt/my disk-]"), "/mnt/my disk");
    EXPECT_EQ(VolumeTable::keyOfEntry("[-\\-]"), "\\");
    EXPECT_EQ(VolumeTable::keyOfEntry("/mnt"), "");

    // Without a root line the root is still listed.
    const VolumeTable bare(MountTable::parse(QStringLiteral("40 22 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n")),
                           fixtureFacts());
    EXPECT_EQ(bare.volumes().front().key, "/");
    VolumeFolders last;
    // Until a folder is stored, the volume's own key is the answer. A stored folder comes back
    // unchanged, trailing slash included.
    EXPECT_EQ(last.lastFolder("/mnt/usb"), "/mnt/usb");
    last.setLastFolder("/mnt/usb", "/mnt/usb/photos/");
    EXPECT_EQ(last.lastFolder("/mnt/usb"), "/mnt/usb/photos/");
}

TEST(Volumes, ANetworkVolumeThatNeverAnswersLosesItsSizeLines)
{
    const VolumeTable table(MountTable::parse(QString::fromLatin1(kMountInfo)), fixtureFacts());
    int localCalls = 0;
    // The stat of the share hangs like a dead server; the local one answers.
    VolumeProbe probe(
        [&localCalls](const QString& mountPoint) -> std::optional<VolumeProbe::Sizes> {
            if (mountPoint == QLatin1String("/mnt/share")) {
                // Far longer than the limit of 100 given to the probe, so these sizes come too
                // late to be used.
                std::this_thread::sleep_for(std::chrono::seconds(3));
                return VolumeProbe::Sizes{1, 1, 1};
            }
            ++localCalls;
            // The LL suffix matters: 2 << 30 does not fit a 32-bit int.
            return VolumeProbe::Sizes{2LL << 30, 1LL << 30, 1LL << 29};
        },
        100);
    // A steady clock is not affected by changes to the system time. Waiting for the share's answer
    // even once would take 3 seconds and break the bound of 2.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.sizes(*table.find("/mnt/share")));
    EXPECT_FALSE(probe.sizes(*table.find("/mnt/share"))); // not asked again
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Without sizes the text drops the size lines but keeps the share name and the type.
    const QString share = DriveInfoText(*table.find("/mnt/share"), probe.sizes(*table.find("/mnt/share")));
    EXPECT_FALSE(share.contains("Größe"));
    EXPECT_TRUE(share.contains("Freigabename: //srv/data"));
    EXPECT_TRUE(share.contains("Typ: Network"));

    const auto sizes = probe.sizes(*table.find("/mnt/usb"));
    ASSERT_TRUE(sizes);
    EXPECT_EQ(localCalls, 1);
    const QStringList lines = DriveInfoText(*table.find("/mnt/usb"), sizes).split("\r\n");
    // Counts the lines between separators. The text has no separator at its end, or the last line
    // would be empty instead of the serial number.
    EXPECT_EQ(lines.size(), 13);
    EXPECT_EQ(lines.first(), "Volumename: STICK");
    EXPECT_EQ(lines[2], "Typ: Removeable");
    // 2 << 30 bytes are shown as 2 GB, so the unit is 1024 cubed; the decimal sign is a comma.
    EXPECT_EQ(lines[5], "Größe: 2,000 GB");
    EXPECT_EQ(lines[6], "Belegt: 1,000 GB");
    // The serial is printed without the dash it has in the volume.
    EXPECT_EQ(lines.last(), "Seriennummer: 1A2B3C4D");
}

} // namespace
