/*
 * Builds commands as argument lists and starts them detached: the text editor on a file of the
 * file pane, and the configured external application on the pane folders. TextEditorCommand and
 * ExternalAppCommand only build their lists; the launch itself goes through start, which takes an
 * empty list to mean that nothing is to run. The help page and the web site go through
 * ShellOpenFile instead. Settings, session folders and pane state are read anew on each call, and
 * nothing is kept between calls.
 */
#include "common/tools.h"

#include "common/appcontext.h"
#include "common/filehelpers.h"
#include "common/paneservices.h"
#include "common/pathtext.h"
#include "platform/core/appinfo.h"
#include "platform/core/programfolders.h"
#include "platform/fs/fileio.h"
#include "platform/shell/desktopapps.h"
#include "platform/shell/processlauncher.h"
#include "platform/ui/uiport.h"

#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString archiveFolder(const DvArchive& archive)
{
    return AddBackslash(NormalizeUncPath(archive.ArchiveID().value_or(QString())));
}

void start(const QStringList& command)
{
    // first() must not be called on an empty list.
    if (!command.isEmpty())
        ProcessLauncher::current().startDetached(command.first(), command.mid(1));
}

// Replaces "%l" and "%r", in any letter case, inside one argument, in one pass, so a folder
// whose name holds "%r" stays as it is.
QString replacePlaceholders(const QString& argument, const QString& left, const QString& right)
{
    QString out;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        // At the last character next is a null QChar, so a trailing "%" is copied as it is.
        const QChar next = i + 1 < argument.size() ? argument.at(i + 1).toLower() : QChar();
        if (argument.at(i) == u'%' && (next == u'l' || next == u'r')) {
            out += next == u'l' ? left : right;
            // Steps over the placeholder's letter: with left "/m/", "-d%Lx" becomes "-d/m/x".
            ++i;
        } else {
            out += argument.at(i);
        }
    }
    return out;
}

} // namespace

QStringList TextEditorCommand(const Settings& settings)
{
    const QString configured = settings.TextEditor.trimmed();
    if (!configured.isEmpty())
        return ProcessLauncher::splitCommand(configured);
    if (QStringList editor = DesktopApps::textEditorCommand(); !editor.isEmpty())
        return editor;
    return {u"xdg-open"_s};
}

void ViewFileInNotepad(const AppContext& ctx)
{
    if (PaneServices::GetFSSelectedKind(ctx.mainWindow) != 3)
        return;
    // "+" binds tighter than "<<", so folder and name form one argument, and spaces in them do not
    // split it.
    start(TextEditorCommand(ctx.settings)
          << AddBackslash(ctx.session.FileViewPath) + PaneServices::GetFSSelectedText(ctx.mainWindow));
}

void CreateNewTextFile(const AppContext& ctx)
{
    // View 2 is the file pane, whose folder FileViewPath receives the new file.
    if (PaneServices::GetActiveView(ctx.mainWindow) != 2)
        return;
    if (!ctx.ui)
        return;
    const auto name = ctx.ui->inputBox(u"\r\n\n\n\n\nNeue Datei: "_s, u"Editor"_s, QString());
    if (!name || name->isEmpty())
        return;
    const QString path = AddBackslash(ctx.session.FileViewPath) + *name;
    QStringList command = TextEditorCommand(ctx.settings);
    // xdg-open opens only what exists; the editors create a named new file themselves.
    if (command.first() == u"xdg-open" && !QFile::exists(path)) {
        if (!FileIo::openNew(path))
            return; // made empty, and closed again
    }
    start(command << path);
}

QStringList ExternalAppCommand(const AppContext& ctx)
{
    const auto& s = ctx.session;
    const QString commandLine = ctx.settings.ExternalApplication;
    QString active;
    // Chosen before the command line is looked at: with any other view active nothing starts, even
    // if the command has placeholders and would not need the active folder.
    switch (PaneServices::GetActiveView(ctx.mainWindow)) {
    case 0: active = archiveFolder(s.LeftArchive); break;
    case 1: active = archiveFolder(s.RightArchive); break;
    case 2: active = AddBackslash(s.FileViewPath); break;
    default: return {};
    }
    // Split before the folders are put in, so a folder with spaces stays inside its argument.
    QStringList command = ProcessLauncher::splitCommand(commandLine);
    if (command.isEmpty())
        return {};
    if (commandLine.contains(u"%l"_s, Qt::CaseInsensitive) || commandLine.contains(u"%r"_s, Qt::CaseInsensitive)) {
        const QString left = archiveFolder(s.LeftArchive);
        // In view mode 1 "%r" stands for the file pane's folder, not the right archive's.
        const QString right = ctx.settings.ViewMode == 1 ? AddBackslash(s.FileViewPath) : archiveFolder(s.RightArchive);
        for (QString& argument : command)
            argument = replacePlaceholders(argument, left, right);
        return command;
    }
    // Without placeholders the active folder becomes the last argument.
    return command << active;
}

void RunExternalApp(const AppContext& ctx) { start(ExternalAppCommand(ctx)); }

QString HelpFilePath()
{
    return AddBackslash(ProgramFolders::installFolder()) + u"help/"_s + AppInfo::title() + u"Main.html"_s;
}

void ShowHelpFile(UiPort* ui) { ShellOpenFile(ui, HelpFilePath()); }

void OpenWebSite(UiPort* ui) { ShellOpenFile(ui, AppInfo::webAddress()); }
