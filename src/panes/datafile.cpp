/*
 * Turns a message's list tag into the file path stored with its item, and a folder path into
 * NetWare notation. The first looks the record up in the archive and gives an empty string at
 * whichever step fails; the second works on text alone.
 */
#include "panes/datafile.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitem.h"
#include "dvhost/fieldtable.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString GetEntryFilePath(const DvArchive& archive, const QString& tag)
{
    if (archive.isNull() || tag.size() < 2)
        return {};
    bool ok = false;
    const qint32 record = tag.mid(1).toInt(&ok);
    if (!ok)
        return {};
    const auto item = archive.GetItem(record);
    if (!item)
        return {};
    const auto value = item->Field(DvFld::FldFileRef);
    return value ? value->toText() : QString();
}

QString GetNetWarePath(const QString& path, const QString& shareName)
{
    QString p = path;
    if (p.size() >= 2 && p[1] == u':') {
        QString share = shareName;
        if (!share.endsWith(u'\\'))
            share += u'\\';
        // mid(3) drops the drive and its backslash, so X:\DIR\SUB becomes \\SERVER\VOLUME\DIR\SUB.
        p = share + p.mid(3);
    }
    if (p.indexOf(u':', 2) >= 0 || p.startsWith(u'/'))
        return p;
    // The two leading backslashes yield two empty parts, so \\SERVER\VOLUME alone has 4 parts and
    // stays as it is.
    const QStringList parts = p.split(u'\\');
    if (parts.size() < 5)
        return p;
    // \\SERVER\VOLUME\DIR\SUB: parts 3, 4 and the rest, counted from 1.
    return parts[2] + u'\\' + parts[3] + u':' + QStringList(parts.mid(4)).join(u'\\');
}
