#include "panes/standins.h"

#include "dvhost/dvarchive.h"
#include "dvhost/fieldtable.h"
#include "platform/fs/filesystem.h"

using namespace Qt::StringLiterals;

namespace standin::panes {

bool IsMailArcOwnFile(const QString& fileName)
{
    for (const QString& own : {u"index2.html"_s, u"index3.html"_s, u"MoxDeskRootArc"_s, u"MoxDeskSubArc"_s,
                               u"MoxDeskDataArc"_s, u"petrel.exe"_s})
        if (fileName.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString ext = fileName.mid(dot).toLower();
    return ext == u".add"_s || ext == u".smtp"_s || ext == u".qvr"_s;
}

QString GetEntryFilePath(const DvArchive& archive, const QString& itemTag)
{
    bool ok = false;
    const qint64 record = itemTag.mid(1).toLongLong(&ok);
    if (!ok)
        return {};
    const auto item = archive.GetItem(record);
    if (!item)
        return {};
    return item->Field(DvFld::FldFileRef).value_or(DvValue()).toText();
}

} // namespace standin::panes
