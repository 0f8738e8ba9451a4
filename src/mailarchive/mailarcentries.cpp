#include "mailarchive/mailarcentries.h"

#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "mailarchive/mailarcnames.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/fserror.h"
#include "platform/fs/realpath.h"
#include "platform/text/cp1252.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

bool isMissing(const DvError& e)
{
    return e.number == qint32(FsError::FileNotFound) || e.number == qint32(FsError::PathNotFound);
}

DvResult<void> deleteFile(const MailArcEntrySeams& seams, const QString& path)
{
    return seams.deleteFile ? seams.deleteFile(path) : FileSystem::DeleteFile(path, true);
}

DvResult<void> moveFile(const MailArcEntrySeams& seams, const QString& from, const QString& to)
{
    return seams.moveFile ? seams.moveFile(from, to) : FileSystem::MoveFile(from, to);
}

QString stored(const QVariant& v) { return v.typeId() == QMetaType::Bool ? QString() : v.toString().trimmed(); }

bool hasDescriptor(const std::array<QVariant, 8>& parts) { return parts[0].typeId() != QMetaType::Bool; }

/** Resolves a stored path; logs and gives "" for one that leads outside the entry's folder. */
QString inside(const QString& folder, const QString& value, const QString& descriptor)
{
    const QString path = MailArcStoredPath(folder, value);
    if (path.isEmpty())
        WriteErrorLog(descriptor, qint32(FsError::PathFileAccess), value, 0);
    return path;
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\');
}

/** A component folder that holds nothing but its data descriptor. */
bool onlyDataDescriptor(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return false;
    auto entries = DirScan::scan(path, u"*"_s);
    if (!entries)
        return false;
    for (const DirEntry& e : *entries)
        if (e.isDir() || (e.name != u"MoxDeskDataArc.qvr"_s && e.name != u"MoxDeskDataArc"_s))
            return false;
    return true;
}

} // namespace

QString ReplaceBaseName(const QString& path, const QString& newBase)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/')) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return path.left(cut) + newBase + (dot >= cut ? path.mid(dot) : QString());
}

QString MailArcStoredPath(const QString& folder, const QString& value)
{
    if (value.isEmpty())
        return {};
    const QString root = QDir::cleanPath(folder);
    QString relative = value;
    relative.replace(u'\\', u'/');
    if (relative.startsWith(u'/'))
        return {};
    const QString path = QDir::cleanPath(root + u'/' + relative);
    if (!path.startsWith(root + u'/'))
        return {};
    // A folder on the way that is a link (planted "Attachments" -> elsewhere) would take the delete
    // or move out of the mail archive; the file's own name may be a link, which goes as a link.
    return RealPath::isWithin(QFileInfo(path).path(), root) ? path : QString();
}

bool DeleteMailEntryComponents(const QString& folder, const QString& fileName, const MailArcEntrySeams& seams)
{
    const QString base = AddBackslash(folder);
    const QString page = base + fileName;
    const auto parts = ReadMailArcEntryComponents(page);
    if (!hasDescriptor(parts))
        return false;
    const QString descriptor = EntryDescriptorPath(page);

    // Page and descriptor stay unless every component is gone: a file that could not be deleted
    // must not lose the descriptor that names it.
    bool complete = true;
    auto drop = [&](const QString& value) {
        if (value.isEmpty())
            return;
        const QString path = inside(folder, value, descriptor);
        if (path.isEmpty())
            return;
        if (auto r = deleteFile(seams, path); !r && !isMissing(r.error()))
            complete = false;
    };
    for (int i : {0, 1, 2, 7})
        drop(stored(parts[i]));
    for (const QString& a : SplitAttachmentList(stored(parts[3])))
        drop(a);

    bool result = false;
    if (complete) {
        result = true;
        for (int i : {5, 6}) {
            const QString path = inside(folder, stored(parts[i]), descriptor);
            if (path.isEmpty())
                continue;
            if (auto r = deleteFile(seams, path); !r && !isMissing(r.error()))
                result = false;
        }
    }

    for (const QString& name :
         {u"Attachments"_s, u"HTMLMails"_s, u"FaxImages"_s, u"Eml"_s, u"VCards"_s, u"VoiceMails"_s, u"Comments"_s})
        if (onlyDataDescriptor(base + name))
            (void)FileSystem::DeleteFolder(base + name, false);
    return result;
}

bool RenameMailArcEntry(const QString& folder, const QString& oldFileName, const QString& newFileName,
                        const MailArcEntrySeams& seams)
{
    if (!isPlainName(newFileName))
        return false;
    const QString base = AddBackslash(folder);
    const QString page = base + oldFileName;
    const auto parts = ReadMailArcEntryComponents(page);
    if (!hasDescriptor(parts))
        return false;
    const QString descriptor = EntryDescriptorPath(page);
    const qsizetype dot = newFileName.lastIndexOf(u'.');
    const QString newBase = dot >= 0 ? newFileName.left(dot) : newFileName;
    const QString stem = newBase.endsWith(u"_inf"_s) ? newBase.chopped(4) : newBase;

    struct Move
    {
        int index;
        QString oldValue, newValue, from, to;
    };
    QList<Move> moves; // main part, EML, SMTP, then page-side names and the comment
    for (int i : {0, 1, 2, 7, 5, 6}) {
        const QString value = stored(parts[i]);
        if (value.isEmpty())
            continue;
        const QString from = inside(folder, value, descriptor);
        if (from.isEmpty())
            continue;
        const QString newValue = ReplaceBaseName(value, i == 5 || i == 6 ? newBase : stem);
        const QString to = MailArcStoredPath(folder, newValue);
        if (to.isEmpty())
            return false;
        moves.append({i, value, newValue, from, to});
    }
    // A new name taken by another file would be overwritten or stop the rename half-way: refuse first.
    for (const Move& m : moves)
        if (m.to != m.from && QFileInfo::exists(m.to)
            && QFileInfo(m.to).canonicalFilePath() != QFileInfo(m.from).canonicalFilePath())
            return false;

    auto bytes = FileIo::readAll(descriptor);
    const bool haveText = bytes && *bytes;
    QString text = haveText ? Cp1252::decode(**bytes) : QString();

    QList<const Move*> done;
    for (const Move& m : moves) {
        if (m.index > 2)
            continue;
        if (auto r = moveFile(seams, m.from, m.to); !r) {
            if (isMissing(r.error()))
                continue;
            // Put back what was moved, so the descriptor still names every file.
            for (auto it = done.crbegin(); it != done.crend(); ++it)
                (void)moveFile(seams, (*it)->to, (*it)->from);
            return false;
        }
        done.append(&m);
    }
    // The descriptor keeps names in its own form (a character Windows-1252 lacks as "&#N;").
    for (const Move& m : moves)
        text.replace(EncodeDescriptorValue(m.oldValue), EncodeDescriptorValue(m.newValue));

    if (haveText)
        (void)FileIo::writeAtomic(descriptor, Cp1252::encode(text));
    const int flags = stored(parts[4]).toInt();
    auto pageBytes = FileIo::readAll(page);
    if (pageBytes && *pageBytes) {
        QString html = Cp1252::decode(**pageBytes);
        for (const Move& m : moves) {
            const bool linked = m.index == 7 || m.index == 0 || (m.index == 1 && !(flags & 4) && !(flags & 8));
            if (!linked)
                continue;
            html.replace(HrefPath(m.oldValue), HrefPath(m.newValue));
            html.replace(BackslashToSlash(m.oldValue), BackslashToSlash(m.newValue));
        }
        (void)FileIo::writeAtomic(page, Cp1252::encode(html));
    }
    for (const Move& m : moves)
        if (m.index >= 5 || m.index == 7)
            (void)moveFile(seams, m.from, m.to);
    return true;
}
