/*
 * Renames the item behind a list row and restores the selection afterwards. RenameMOXViewItem
 * stores the new name of a message, archive, link or rule, and RenameFSViewItem renames a file or
 * folder on disk; both take the kind of row from a digit and return a RenameOutcome instead of
 * touching the list. ApplyRenameOutcome then refreshes the list where the outcome asks for it and
 * selects the renamed row. A failed save of a message, archive or rule is not reported; the
 * refreshed list shows the stored name.
 */
#include "panes/rename.h"

#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/rights.h"
#include "dvhost/dvrules.h"
#include "dvhost/fieldtable.h"
#include "dvhost/recordfile.h"
#include "panes/listrows.h"
#include "panes/mailarcport.h"
#include "panes/paneoptions.h"
#include "platform/fs/attributes.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

#include <QFile>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuleNameLength = 30;

/** The record or rule number after the tag's first character; nullopt when it is none. */
std::optional<qint32> tagNumber(const QString& tag)
{
    // An empty or one-character tag leaves nothing to convert and gives nullopt, as letters do;
    // "x12" gives 12.
    bool ok = false;
    const qint32 n = tag.mid(1).toInt(&ok);
    return ok ? std::optional<qint32>(n) : std::nullopt;
}

/** A name the folder can hold: not empty, no separator, not "." or "..". */
bool isPlainName(const QString& name)
{
    // The name is appended to a folder path, so a separator in it would move the item into another
    // folder.
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

/** Device and inode of a path, following links as the existence test does. */
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString& path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // An inode number is unique only within its device, so the two are compared together.
    return std::pair{st.st_dev, st.st_ino};
}

} // namespace

RenameOutcome RenameMOXViewItem(AppContext& ctx, bool left, const QString& key, const QString& tag, const QString& text,
                                const QString& typed)
{
    RenameOutcome out;
    out.name = typed;
    // The kind is the digit in second place; a short key gives 0 and a non-digit -1, and both end
    // in the default case.
    const int kind = key.size() >= 2 ? key[1].digitValue() : 0;
    DvServer& server = ctx.session.DvSession;
    DvArchive& shown = left ? ctx.session.LeftArchive : ctx.session.RightArchive;
    switch (kind) {
    case 3: { // message
        // The rename goes on only when this call returns true; otherwise nothing is written and
        // the outcome keeps its initial values apart from the name.
        if (!LacksRightBit200(ctx.session))
            return out;
        if (const auto record = tagNumber(tag)) {
            if (auto item = shown.GetItem(*record)) {
                // What cannot be saved keeps its old name; the refreshed pane shows the name as stored.
                if (item->SetField(DvFld::FldSubject, DvValue::fromText(typed)))
                    (void)item->Save();
            }
        }
        out.after = RenameOutcome::After::RefreshSelectPattern;
        break;
    }
    case 2: { // archive or link
        if (!LacksRightBit200(ctx.session))
            return out;
        // A key ending in "S" is a link: its record in the shown archive is changed, not the
        // display name of an archive.
        if (key.endsWith(u'S')) {
            // The link's own name lives in the parent's archive.dir; the store checks the write right.
            // A record not found is logged there; one not written keeps its name, as the pane shows.
            if (const auto parent = shown.ArchiveID())
                RecordFile::UpdateArcDirRecord(server, *parent, tag, text, typed);
        } else if (auto archive = server.GetArchive(tag)) {
            archive->SetDisplayName(typed);
            (void)archive->Save();
        }
        out.after = RenameOutcome::After::RefreshSelectText;
        break;
    }
    case 4: { // rule
        if (!LacksRightBit2000(ctx.session))
            return out;
        const QString name = typed.left(kRuleNameLength);
        if (const auto number = tagNumber(tag)) {
            if (auto rules = shown.Rules()) {
                if (auto rule = rules->Item(*number); rule && rule->SetName(name))
                    (void)rule->Save();
            }
        }
        // The outcome carries the shortened name: of 35 typed characters 30 are stored, and a
        // selection by all 35 would look for a name the rule does not have.
        out.name = name;
        out.after = RenameOutcome::After::RefreshSelectPattern;
        break;
    }
    default: return out; // the "[..]" row
    }
    out.dropLabel = false;
    return out;
}

RenameOutcome RenameFSViewItem(AppContext& ctx, const QString& key, const QString& tag, const QString& typed,
                               const ReplaceFileFn& replace)
{
    RenameOutcome out;
    out.dropLabel = false;
    out.name = typed;
    // Here the digit comes from the tag; the key holds the file name or the folder path itself.
    const int kind = tag.size() >= 2 ? tag[1].digitValue() : 0;
    const QString folder = AddBackslash(ctx.session.FileViewPath);

    if (kind == 3) { // file
        const MailArcKind arc =
            GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, ctx.session.FileViewPath));
        if (arc.IsMailArcFolder && ctx.options.panes->MailArcFilesHidden) {
            const MailArcEntryPort& port = mailArcEntryPort();
            // A port without this function counts as a failed rename: the label is dropped and the
            // index is left alone.
            if (!port.RenameMailArcEntry || !port.RenameMailArcEntry(ctx.session.FileViewPath, key, typed)) {
                out.dropLabel = true;
                return out;
            }
            if (port.UpdateMailArcIndex)
                port.UpdateMailArcIndex(ctx, folder, false, false, ctx.settings.DateIndexSortedUp);
        } else if (isPlainName(typed)) {
            const QString source = folder + key;
            const QString target = folder + typed;
            // Comparing identities instead of names recognises the file itself where the file
            // system ignores case. From "a.txt" to "A.txt" the target already exists, and without
            // this test the user would be asked to overwrite the file with itself.
            const auto from = fileIdentity(source);
            const auto to = FileSystem::FileExists(target) ? fileIdentity(target) : std::nullopt;
            if (from && to && *from == *to) {
                // The name denotes the file itself: only its letter case may change. A rename that
                // fails keeps the file under its old name; the re-read list shows it.
                if (key != typed)
                    (void)FileSystem::ReplaceFile(source, target);
            } else if (to) {
                // The second button, No, is the default, so Enter does not overwrite; No and
                // Cancel are treated alike.
                const int answer =
                    ctx.ui->msgBox(target + u"\r\nexistiert bereits. Überschreiben ?"_s,
                                   VbMsg::YesNoCancel | VbMsg::Question | VbMsg::DefaultButton2, u"Umbenennen"_s);
                if (answer != VbMsg::Yes) {
                    out.dropLabel = true;
                    return out;
                }
                // A read-only target stays, as a delete without force would leave it. Otherwise one
                // rename replaces it, so a failure keeps both files.
                if (!Attributes::isReadOnly(target))
                    (void)(replace ? replace(source, target) : FileSystem::ReplaceFile(source, target));
            } else {
                (void)FileSystem::MoveFile(source, target);
            }
        }
        // Reached after an unusable name or a failed move too; re-reading the list then brings the
        // old name back.
        out.after = RenameOutcome::After::ReadFilesSelectFiles;
        return out;
    }

    if (kind == 2) { // folder
        const QString path = RemoveBackslash(key);
        const auto dorvanRoot = ctx.session.DvSession.DorvanRoot();
        const QString dir = NormalizeDorvanPath(key, dorvanRoot.value_or(QString()));
        if (!dir.isEmpty()) {
            // The folder may belong to an archive, which is looked up by directory and then again
            // by its full path. If a lookup fails or the display name is empty, no question is
            // asked.
            if (auto byDir = ctx.session.DvSession.GetArchiveByDir(dir)) {
                const auto fullPath = byDir->FullPath();
                auto archive = fullPath ? ctx.session.DvSession.GetArchive(*fullPath)
                                        : DvResult<DvArchive>(std::unexpected(fullPath.error()));
                if (archive && !archive->DisplayName().value_or(QString()).isEmpty()) {
                    const QString question = u"Das Verzeichnis\r\n"_s + key + u"\r\nist als\r\n"_s
                                             + archive->FullPath().value_or(QString())
                                             + u"\r\nin das MOX integriert. Trotzdem umbenennen ?"_s;
                    if (ctx.ui->msgBox(question, VbMsg::YesNo | VbMsg::Exclamation | VbMsg::DefaultButton2,
                                       u"Umbenennen"_s)
                        != VbMsg::Yes) {
                        out.dropLabel = true;
                        return out;
                    }
                }
            }
        }
        const QString renamed = GetParentPath(path) + typed;
        // Stays the old key when the move fails, so that the unchanged folder is selected again.
        out.newKey = key;
        if (isPlainName(typed) && FileSystem::MoveFolder(path, renamed)) {
            out.newKey = AddBackslash(renamed);
        } else {
            ctx.ui->msgBox(u"Unzulässiger Verzeichnisname oder ein gleichnamiges Verzeichnis existiert bereits."_s,
                           VbMsg::OKCancel | VbMsg::Critical, u"Fehler"_s);
        }
        // Runs whether or not the move succeeded, and for the folder on view, not the renamed one.
        if (const auto& update = mailArcEntryPort().UpdateMailArcIndex)
            update(ctx, folder, false, false, ctx.settings.DateIndexSortedUp);
        out.after = RenameOutcome::After::SelectFolder;
        return out;
    }
    return out; // the " [..]" row
}

void ApplyRenameOutcome(ListRows& rows, const RenameOutcome& outcome, const std::function<void()>& refresh)
{
    using After = RenameOutcome::After;
    switch (outcome.after) {
    case After::Nothing: return;
    case After::RefreshSelectPattern:
    case After::RefreshSelectText:
    case After::ReadFilesSelectFiles:
        // The refresh comes before any selecting, because marks set earlier could be lost when the
        // rows are read again.
        if (refresh)
            refresh();
        break;
    // No refresh here: newKey is looked up in the rows as they stand.
    case After::SelectFolder: break;
    }
    ResetViewSelection(rows, false);
    int position = -1;
    switch (outcome.after) {
    case After::RefreshSelectPattern: SelectItemsByPattern(rows, true, outcome.name); break;
    case After::RefreshSelectText: position = FindItemByText(rows, outcome.name); break;
    case After::ReadFilesSelectFiles: SelectFSItemsByPattern(rows, true, outcome.name); break;
    case After::SelectFolder: position = FindFSFolderItem(rows, outcome.newKey); break;
    case After::Nothing: break;
    }
    // The pattern cases have already selected their rows and leave -1 here; position 0 is not
    // selected either.
    if (position > 0)
        rows.setSelected(position, true);
    rows.ensureCurrentVisible();
}
