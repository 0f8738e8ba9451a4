#include "operations/archivecreate.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvserver.h"
#include "operations/archiverepair.h"
#include "platform/core/errorlogport.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

namespace {

// A folder name typed by the user names one folder inside the parent, nothing else.
bool isPlainFolderName(const QString& name)
{
    return name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\');
}

DvArchive paneArchive(AppContext& ctx, int activeView)
{
    if (activeView == 0)
        return ctx.session.LeftArchive;
    if (activeView == 1)
        return ctx.session.RightArchive;
    return {};
}

} // namespace

std::optional<DvArchive> CreateNewArchive(AppContext& ctx, int activeView, const QString& name,
                                          const QString& folderName)
{
    UiPort& ui = *ctx.ui;
    const DvArchive parent = paneArchive(ctx, activeView);
    // The object API's words for a folder name it would refuse as well.
    DvResult<DvArchive> created = std::unexpected(DvError{DvErr::InvalidName, u"Ungültiger Name: "_s + folderName});
    if (!folderName.isEmpty()) {
        if (isPlainFolderName(folderName)) {
            const QString parentId = parent.ArchiveID().value_or(QString());
            if (!parentId.isEmpty()) {
                const auto occupant =
                    ctx.session.DvSession.GetArchiveByDir(AddBackslash(parentId) + folderName.toUpper());
                if (occupant) {
                    ui.msgBox(u"Das Archiv\r\n"_s + occupant->FullPath().value_or(QString())
                                  + u"\r\nbelegt bereits das angebene Verzeichnis."_s,
                              VbMsg::Critical, u"Fehler"_s);
                    return *occupant;
                }
            }
            created = parent.CreateSubArchive(name + u'{' + folderName + u'}');
        }
    } else {
        created = parent.CreateSubArchive(name);
    }
    if (!created) {
        // The box stays short; the log keeps the reason (a path too long for the record, rights …).
        const QString text = u"Fehler bei Anlegen des Archives "_s + name;
        WriteErrorLogFailure(text, created.error());
        ui.msgBox(text, VbMsg::Critical, u"Fehler"_s);
        return std::nullopt;
    }
    return *created;
}

bool CreateArchiveShortCut(AppContext& ctx, int activeView, const QString& targetPath, const QString& linkName)
{
    DvServer& server = ctx.session.DvSession;
    const auto target = server.GetArchive(targetPath);
    if (!target) {
        const QString text = u"Fehler beim Zugriff auf "_s + targetPath + u'.';
        WriteErrorLogFailure(text, target.error());
        ctx.ui->msgBox(text, VbMsg::OKOnly, u"Fehler"_s);
        return false;
    }
    const DvArchive parent = activeView == 0 ? ctx.session.LeftArchive : ctx.session.RightArchive;
    const QString targetId = target->ArchiveID().value_or(QString());
    // It logs its own failures; the refreshed pane shows whether the link came.
    if (CreateArchiveLink(server, targetId, parent.ArchiveID().value_or(QString()), targetId,
                          target->DisplayName().value_or(QString()), true, linkName))
        ctx.op.OpArchiveCount++;
    return true;
}
