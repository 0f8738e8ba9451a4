#include "panes/standins.h"

#include "dvhost/dvarchive.h"
#include "dvhost/fieldtable.h"
#include "platform/fs/filesystem.h"

using namespace Qt::StringLiterals;

namespace standin::panes {

MailArcKindResult GetMailArcKind(const QString& folderPath)
{
    static const struct
    {
        const char16_t* name;
        int kind;
    } descriptors[] = {
        {u"MoxDeskRootArc.qvr", 1}, {u"MoxDeskSubArc.qvr", 2}, {u"MoxDeskDataArc.qvr", 3}, {u"MoxDeskAddrArc.qvr", 4},
        {u"MoxDeskRootArc", 1},     {u"MoxDeskSubArc", 2},     {u"MoxDeskDataArc", 3},
    };
    MailArcKindResult r;
    for (const auto& d : descriptors) {
        const auto found = FileSystem::findCaseInsensitive(folderPath, QString::fromUtf16(d.name));
        if (!found || !FileSystem::FileExists(FileSystem::BuildPath(folderPath, *found)))
            continue;
        r.kind = d.kind;
        r.IsMailArc = true;
        r.IsMailArcFolder = d.kind <= 2;
        r.MailArcDescriptorFile = *found;
        break;
    }
    return r;
}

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
