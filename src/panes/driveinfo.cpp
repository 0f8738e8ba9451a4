/*
 * Builds the drive tool tip as a list of labelled lines joined at the end, so a missing value
 * drops its whole line and leaves no gap. Sizes pass through a helper that keeps an empty optional
 * empty, which lets the same rule cover them.
 */
#include "panes/driveinfo.h"

#include "common/pathtext.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString GetDriveTypeNames(int type)
{
    switch (type) {
    case 1: return u"Removeable"_s;
    case 2: return u"Harddisk"_s;
    case 3: return u"Network"_s;
    case 4: return u"CD-ROM"_s;
    default: return {};
    }
}

QString GetDriveInfoText(const DriveFacts& d)
{
    QStringList lines;
    auto add = [&](const QString& label, const std::optional<QString>& value) {
        if (value)
            lines << label + *value;
    };
    auto size = [](const std::optional<qint64>& v) -> std::optional<QString> {
        if (!v)
            return std::nullopt;
        return FormatByteSize(double(*v));
    };
    add(u"Volumename: "_s, d.VolumeName);
    add(u"Laufwerk: "_s, d.DriveLetter);
    // The type name is a plain string, so an unknown type still gets this line, with nothing after
    // the label.
    add(u"Typ: "_s, GetDriveTypeNames(d.DriveType));
    add(u"Filesystem: "_s, d.FileSystem);
    add(u"Bereit: "_s, d.IsReady ? u"Ja"_s : u"Nein"_s);
    add(u"Größe: "_s, size(d.TotalSize));
    std::optional<qint64> used;
    // Used space needs both figures; with either one missing its line is dropped.
    if (d.TotalSize && d.FreeSpace)
        used = *d.TotalSize - *d.FreeSpace;
    add(u"Belegt: "_s, size(used));
    add(u"Frei: "_s, size(d.FreeSpace));
    add(u"Verfügbar für Benutzer: "_s, size(d.FreeSpace));
    add(u"Freigabename: "_s, d.ShareName);
    add(u"Pfad: "_s, d.Path);
    add(u"Root: "_s, d.RootFolder);
    // Upper-case hex without leading zeros: 0x0012ABCD appears as 12ABCD.
    if (d.SerialNumber)
        lines << u"Seriennummer: "_s + QString::number(*d.SerialNumber, 16).toUpper();
    return lines.join(u"\r\n"_s);
}
