/*
 * Copies what is known of a mounted volume into one record of facts, from which GetDriveInfoText
 * makes the tool tip.
 */
#include "commands/driveinfo.h"

#include "panes/driveinfo.h"

using namespace Qt::StringLiterals;

QString DriveTypeName(int type) { return GetDriveTypeNames(type); }

QString DriveInfoText(const Volume& v, const std::optional<VolumeProbe::Sizes>& sizes)
{
    DriveFacts f;
    if (v.type != Volume::Network)
        f.VolumeName = v.volumeName;
    f.DriveLetter = v.key;
    f.DriveType = v.type;
    f.FileSystem = v.fileSystem;
    f.IsReady = true; // a listed volume is mounted
    if (sizes) {
        f.TotalSize = sizes->total;
        f.FreeSpace = sizes->free;
    }
    f.ShareName = v.shareName;
    f.Path = v.key;
    f.RootFolder = v.key;
    // The FAT volume ID "XXXX-XXXX" is one 32-bit number.
    bool ok = false;
    // Without the dash, "1A2B-3C4D" parses as 0x1A2B3C4D; text that is empty, not hexadecimal or
    // too long for 32 bits clears ok and leaves SerialNumber untouched.
    if (const quint32 serial = QString(v.serialNumber).remove(u'-').toUInt(&ok, 16); ok)
        f.SerialNumber = serial;
    return GetDriveInfoText(f);
}
