/*
 * Collects the label and value rows of a property display from the file system, and works out
 * which path a pane entry's properties belong to. The two path helpers yield a path with kind 2 or
 * 3, or nothing for other entries; ShowPathProperties passes a path and kind to the caller's
 * display function and reports a failure. Only an empty path or a failed lstat gives no rows at
 * all; other values that cannot be read get a fallback or lose their row.
 */
#include "panes/fileprops.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/pathtext.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <memory>
#include <sys/acl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// acl_free releases both the access list and the text made from it, so one deleter serves both
// pointers in aclText.
struct AclFree
{
    void operator()(void* p) const { acl_free(p); }
};

/** The access list as text; empty where the file system keeps none beyond the mode. */
QString aclText(const QString& path)
{
    std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree> acl(
        acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS));
    if (!acl)
        return {};
    std::unique_ptr<char, AclFree> text(acl_to_text(acl.get(), nullptr));
    return text ? QString::fromLocal8Bit(text.get()).trimmed().replace(u'\n', u' ') : QString();
}

QString modeText(mode_t m)
{
    QString s = S_ISDIR(m) ? u"d"_s : S_ISLNK(m) ? u"l"_s : u"-"_s;
    const char* bits = "rwxrwxrwx";
    // The mask starts at the owner's read bit and moves right, so a folder with mode 0755 reads
    // "drwxr-xr-x (0755)". Set-user-ID, set-group-ID and sticky bits show only in the octal part.
    for (int i = 0; i < 9; ++i)
        s += (m & (0400 >> i)) ? QChar(QLatin1Char(bits[i])) : QChar(u'-');
    return s + u" ("_s + QString::number(m & 07777, 8).rightJustified(4, u'0') + u')';
}

} // namespace

std::optional<FilePropertyRows> ReadFileProperties(const QString& path)
{
    struct stat st
    {};
    // lstat does not follow a symbolic link, so mode and size are the link's own, and a link whose
    // target is gone still gets rows.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    const QFileInfo info(path);
    const bool folder = S_ISDIR(st.st_mode);
    qint64 size = qint64(st.st_size);
    // For a folder, st_size does not cover the contents, so the folder's size is asked for
    // separately and shown as 0 when there is no answer.
    if (folder)
        size = FileSystem::folderSize(path).value_or(0);
    const QString type = folder ? u"Verzeichnis"_s : QMimeDatabase().mimeTypeForFile(info).name();
    FilePropertyRows rows{
        {u"Name"_s, info.fileName().isEmpty() ? path : info.fileName()},
        {u"Ort"_s, info.absolutePath()},
        {u"Typ"_s, type},
        {u"Größe"_s, FormatByteSize(double(size)) + u" ("_s + QString::number(size) + u" Bytes)"_s},
        {u"Geändert"_s, FormatDateText(info.lastModified())},
        {u"Letzter Zugriff"_s, FormatDateText(info.lastRead())},
        {u"Besitzer"_s, info.owner().isEmpty() ? QString::number(st.st_uid) : info.owner()},
        {u"Gruppe"_s, info.group().isEmpty() ? QString::number(st.st_gid) : info.group()},
        {u"Rechte"_s, modeText(st.st_mode)},
    };
    // Index 4 puts the creation date between size and modification date; the row is left out where
    // the file system gives no valid birth time.
    if (const QDateTime born = info.birthTime(); born.isValid())
        rows.insert(4, {u"Erstellt"_s, FormatDateText(born)});
    if (const QString acl = aclText(path); !acl.isEmpty())
        rows << QPair{u"Zugriffsliste"_s, acl};
    return rows;
}

std::optional<std::pair<QString, int>> MOXEntryPropertiesPath(int entryKind, const QString& tag,
                                                              const QString& entryFilePath)
{
    if (entryKind == 2)
        return std::pair{tag, 2};
    if (entryKind == 3)
        return std::pair{entryFilePath + u".001"_s, 3};
    return std::nullopt;
}

std::optional<std::pair<QString, int>> FSEntryPropertiesPath(int entryKind, const QString& key,
                                                             const QString& fileViewPath)
{
    // A folder's key is used as the path itself, while a file's key is joined to the folder in
    // view.
    if (entryKind == 2)
        return std::pair{key, 2};
    if (entryKind == 3)
        return std::pair{AddBackslash(fileViewPath) + key, 3};
    return std::nullopt;
}

void ShowPathProperties(AppContext& ctx, const QString& path, int kind, const FilePropertiesFn& show)
{
    SetBusy(2);
    const QString shown = NormalizeUncPath(path);
    // Without a display function the result is 0, which counts as failure like any value up to 32,
    // so the message box appears.
    const int result = show ? show(shown, kind) : 0;
    if (result <= 32)
        ctx.ui->msgBox(u"Fehler bei der Anzeige des Filedialogs für\r\n"_s + shown, VbMsg::Exclamation | VbMsg::OKOnly,
                       u"Fehler"_s);
    // Success and failure both come through here, so the busy state set at the start ends either
    // way, after the message box has closed.
    SetReady(true);
}
