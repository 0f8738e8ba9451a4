#include "common/standins.h"

#include "platform/fs/filesystem.h"

using namespace Qt::StringLiterals;

namespace standin {

namespace {
void note(const QString& call) { record().calls << call; }
} // namespace

Record& record()
{
    static Record r;
    return r;
}

void reset() { record() = Record{}; }

void PaintViewTitles() { note(u"PaintViewTitles()"_s); }

void RefreshAllViews() { note(u"RefreshAllViews()"_s); }

int GetActiveView() { return record().activeView; }

QList<ListItem> ListItems(ListView view)
{
    switch (view) {
    case ListView::LMOXView: return record().left;
    case ListView::RMOXView: return record().right;
    case ListView::RFSView: return record().files;
    }
    return {};
}

int GetFSSelectedKind()
{
    for (const auto& item : record().files)
        if (item.selected)
            return item.entryType;
    return 0;
}

QString GetFSSelectedText()
{
    for (const auto& item : record().files)
        if (item.selected)
            return item.text;
    return {};
}

void RefreshExtAppButton() { note(u"RefreshExtAppButton()"_s); }

MailArcKind GetMailArcKind(const QString& folderPath)
{
    static const struct
    {
        QStringView name;
        int kind;
    } descriptors[] = {
        {u"MoxDeskRootArc.qvr", 1}, {u"MoxDeskSubArc.qvr", 2}, {u"MoxDeskDataArc.qvr", 3}, {u"MoxDeskAddrArc.qvr", 4},
        {u"MoxDeskRootArc", 1},     {u"MoxDeskSubArc", 2},     {u"MoxDeskDataArc", 3},
    };
    MailArcKind result;
    for (const auto& d : descriptors) {
        if (auto found = FileSystem::findCaseInsensitive(folderPath, d.name.toString());
            found && FileSystem::FileExists(FileSystem::BuildPath(folderPath, *found))) {
            result.kind = d.kind;
            result.IsMailArc = true;
            result.IsMailArcFolder = d.kind <= 2;
            result.MailArcDescriptorFile = FileSystem::BuildPath(folderPath, *found);
            break;
        }
    }
    return result;
}

bool IsArchiveLink(const DvArchive& archive) { return archive.IsLink() && !archive.Restricted(); }

} // namespace standin
