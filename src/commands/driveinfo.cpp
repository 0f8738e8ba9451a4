#include "commands/driveinfo.h"

#include "common/pathtext.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString DriveTypeName(int type)
{
    switch (type) {
    case Volume::Removable: return u"Removeable"_s;
    case Volume::Fixed: return u"Harddisk"_s;
    case Volume::Network: return u"Network"_s;
    case Volume::CdRom: return u"CD-ROM"_s;
    default: return {};
    }
}

QString DriveInfoText(const Volume& v, const std::optional<VolumeProbe::Sizes>& sizes)
{
    QStringList lines;
    if (v.type != Volume::Network)
        lines << u"Volumename: "_s + v.volumeName;
    lines << u"Laufwerk: "_s + v.key;
    lines << u"Typ: "_s + DriveTypeName(v.type);
    lines << u"Filesystem: "_s + v.fileSystem;
    lines << u"Bereit: Ja"_s; // a listed volume is mounted
    if (sizes) {
        lines << u"Größe: "_s + FormatByteSize(double(sizes->total));
        lines << u"Belegt: "_s + FormatByteSize(double(sizes->total - sizes->free));
        lines << u"Frei: "_s + FormatByteSize(double(sizes->free));
        lines << u"Verfügbar für Benutzer: "_s + FormatByteSize(double(sizes->free));
    }
    lines << u"Freigabename: "_s + v.shareName;
    lines << u"Pfad: "_s + v.key;
    lines << u"Root: "_s + v.key;
    if (!v.serialNumber.isEmpty())
        lines << u"Seriennummer: "_s + v.serialNumber;
    return lines.join(u"\r\n"_s);
}
