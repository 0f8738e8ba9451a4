#pragma once

#include <QString>
#include <optional>

/**
 * @brief What the volume layer tells about the file pane's drive (a mount point here).
 *
 * A value it could not read (no answer from a network server in time, no FAT volume ID)
 * is left empty, and its line is left out of the text.
 */
struct DriveFacts
{
    std::optional<QString> VolumeName;
    QString DriveLetter; ///< the mount point
    int DriveType = 0;   ///< 1 removable, 2 fixed, 3 network, 4 CD-ROM
    std::optional<QString> FileSystem;
    bool IsReady = true;
    std::optional<qint64> TotalSize;
    std::optional<qint64> FreeSpace;
    std::optional<QString> ShareName;
    std::optional<QString> Path;
    std::optional<QString> RootFolder;
    std::optional<quint32> SerialNumber;
};

/** "Removeable", "Harddisk", "Network", "CD-ROM"; empty for any other type. */
QString GetDriveTypeNames(int type);

/** The thirteen lines of the drive box's tool tip, CR LF between them; unreadable lines left out. */
QString GetDriveInfoText(const DriveFacts& drive);
