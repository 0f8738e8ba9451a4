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

#include <functional>
#include <optional>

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

DvResult<void> writeFile(const MailArcEntrySeams& seams, const QString& path, const QByteArray& bytes)
{
    return seams.writeFile ? seams.writeFile(path, bytes) : FileIo::writeAtomic(path, bytes);
}

/** Whether path names a file other than `own`, also one whose name differs only in letter case. */
bool takenByAnother(const QString& path, const QString& own)
{
    const QFileInfo info(path);
    const auto found = FileSystem::findCaseInsensitive(info.path(), info.fileName());
    if (!found)
        return false;
    const QFileInfo other(info.path() + u'/' + *found);
    return other.canonicalFilePath() != QFileInfo(own).canonicalFilePath();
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
        if (onlyDataDescriptor(base + name)) // it holds nothing but its mark: one left loses nothing
            (void)FileSystem::DeleteFolder(base + name, false);
    return result;
}

bool RenameMailArcEntry(const QString& folder, const QString& oldFileName, const QString& newFileName,
                        const MailArcEntrySeams& seams)
{
    // A name the descriptor cannot record as it is would leave the renamed files unnamed there.
    if (!isPlainName(newFileName) || DescriptorReadBack(newFileName) != newFileName)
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
    // A new name taken by another file, in any letter case (the archive is read where case does not
    // count), would be overwritten or stop the rename half-way: refuse first.
    for (const Move& m : moves)
        if (m.to != m.from && takenByAnother(m.to, m.from))
            return false;

    // Both texts are read before anything changes: what cannot be read cannot be rewritten.
    auto descriptorBytes = FileIo::readAll(descriptor);
    auto pageBytes = FileIo::readAll(page);
    if (!descriptorBytes || !*descriptorBytes || !pageBytes || !*pageBytes)
        return false;

    // Each step done leaves how to undo it; a step that fails undoes the others, newest first.
    QList<std::function<DvResult<void>()>> undo;
    auto failed = [&](const QString& subject, const DvError& error) {
        WriteErrorLogFailure(subject, error);
        for (auto it = undo.crbegin(); it != undo.crend(); ++it)
            if (auto r = (*it)(); !r)
                WriteErrorLogFailure(subject, r.error());
        return false;
    };
    auto move = [&](const Move& m) -> std::optional<DvError> {
        if (auto r = moveFile(seams, m.from, m.to); !r) {
            if (isMissing(r.error()))
                return std::nullopt;
            return r.error();
        }
        undo.append([&seams, m] { return moveFile(seams, m.to, m.from); });
        return std::nullopt;
    };
    auto rewrite = [&](const QString& path, const QByteArray& before,
                       const QByteArray& after) -> std::optional<DvError> {
        if (auto w = writeFile(seams, path, after); !w)
            return w.error();
        undo.append([&seams, path, before] { return writeFile(seams, path, before); });
        return std::nullopt;
    };

    for (const Move& m : moves)
        if (m.index <= 2)
            if (auto e = move(m))
                return failed(m.from, *e);

    // The descriptor keeps names in its own form (a character Windows-1252 lacks as "&#N;").
    QString text = Cp1252::decode(**descriptorBytes);
    for (const Move& m : moves)
        text.replace(EncodeDescriptorValue(m.oldValue), EncodeDescriptorValue(m.newValue));
    if (auto e = rewrite(descriptor, **descriptorBytes, Cp1252::encode(text)))
        return failed(descriptor, *e);

    const int flags = stored(parts[4]).toInt();
    QString html = Cp1252::decode(**pageBytes);
    for (const Move& m : moves) {
        const bool linked = m.index == 7 || m.index == 0 || (m.index == 1 && !(flags & 4) && !(flags & 8));
        if (!linked)
            continue;
        html.replace(HrefPath(m.oldValue), HrefPath(m.newValue));
        html.replace(BackslashToSlash(m.oldValue), BackslashToSlash(m.newValue));
    }
    if (auto e = rewrite(page, **pageBytes, Cp1252::encode(html)))
        return failed(page, *e);

    for (const Move& m : moves)
        if (m.index >= 5 || m.index == 7)
            if (auto e = move(m))
                return failed(m.from, *e);
    return true;
}
