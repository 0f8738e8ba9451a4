/*
 * Runs one modal look at a folder's permissions: check the file system, resolve the folder, read
 * its list through the shared rights state, then show it. The early exits and the normal end each
 * release the busy state taken at the start.
 */
#include "rights/widgets/folderaclwindows.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "platform/ui/uiport.h"
#include "rights/folderacl.h"
#include "rights/widgets/dispacl.h"

using namespace Qt::StringLiterals;

void ShowFolderACL(AppContext& ctx, UiPort& ui, const QString& path, QWidget* parent)
{
    SetBusy(2);
    QString fileSystem;
    if (GetFileSystemKind(path, &fileSystem) == FsUnsupported) {
        ui.msgBox(u"Für das Filesystem \""_s + fileSystem + u"\" können keine Berechtigungen ermittelt werden."_s,
                  VbMsg::OKCancel | VbMsg::Exclamation, u"Hinweis"_s);
        SetReady(true);
        return;
    }
    ctx.rights.DispACLPath = ResolveACLFolder(ctx.rights, path);
    if (!ReadFolderACL(ctx.rights, ctx.settings.AdminGroup, ctx.rights.DispACLPath, true)) {
        ui.msgBox(u"Es sind keine Verzeichnis-Berechtigungen definiert."_s, VbMsg::OKCancel | VbMsg::Exclamation,
                  u"Hinweis"_s);
        SetReady(true);
        return;
    }
    // The kind is asked again because the resolved folder can differ from the path checked above;
    // it selects the window's layout.
    const FileSystemKind kind = GetFileSystemKind(ctx.rights.DispACLPath);
    if (kind != FsUnsupported) {
        DispACL window(ui, ctx.rights.ACLList, kind, ctx.rights.DispACLPath, parent);
        window.TextFileFolder = ctx.options.properties.TextFileFolder;
        window.exec();
    }
    SetReady(true);
}
