#include "mailarchive/mailarcdesign.h"

#include "common/pathtext.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/safewriter.h"
#include "platform/text/cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kOwnAutorunLine = u";MOX Desk Mail-Archiv";

bool isSafeRelative(const QString& item)
{
    if (item.isEmpty() || item.startsWith(u'/') || QDir::isAbsolutePath(item))
        return false;
    for (const QString& part : item.split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    return true;
}

/**
 * Copies the file at source into the folder `in` holds as name, as a plain copy makes it: the
 * source's mode and time, not flushed (the design's files and the launcher are copied again when
 * missing).
 */
DvResult<void> copyInto(const QString& source, const FolderAnchors::Frame& in, const QString& name,
                        const QString& within)
{
    const auto bytes = FileIo::readAll(source);
    if (!bytes)
        return std::unexpected(bytes.error());
    struct ::stat st = {};
    if (const int err = !*bytes ? ENOENT : ::stat(QFile::encodeName(source).constData(), &st) != 0 ? errno : 0)
        return std::unexpected(
            DvError{FileIo::ReadFailed, u"Lesefehler: "_s + source + u" ("_s + FileIo::osText(err) + u')', err});
    FileIo::AtomicWrite how;
    how.within = within;
    how.durable = false;
    how.newMode = int(st.st_mode & 0777);
    return FileIo::writeAtomicWith(
        in, name,
        [&](int fd) -> DvResult<void> {
            if (auto w = FileIo::writeFully(fd, (*bytes)->constData(), (*bytes)->size(), 0, source); !w)
                return w;
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            (void)::futimens(fd, times); // a time not set leaves the copy's own: its bytes are the same
            return {};
        },
        how);
}

/**
 * Copies the design's file `item` (a safe relative path) into the folder dest holds, making its
 * folders one by one, each from the one above.
 */
DvResult<void> copyDesignFile(const QString& design, const QString& item, const FolderAnchors::Frame& dest,
                              const QString& within)
{
    using FolderAnchors::Frame;
    QStringList parts = item.split(u'/');
    const QString name = parts.takeLast();
    std::shared_ptr<const Frame> sub;
    const Frame* in = &dest;
    for (const QString& part : std::as_const(parts)) {
        bool made = false;
        if (!FolderAnchors::isFolder(*in, part))
            if (auto r = FileIo::makeFolder(*in, part, made, false); !r)
                return r;
        sub = std::make_shared<const Frame>(Frame::child, *in, part);
        if (!sub->ok())
            return std::unexpected(FileIo::replacedError(sub->path()));
        in = sub.get();
    }
    return copyInto(design + item, *in, name, within);
}

/** The lines of the design INI and where the header's line is among them; -1 when it is not there. */
qsizetype findSection(const QString& ini, const QString& header, QStringList& lines)
{
    auto bytes = FileIo::readAll(ini);
    if (!bytes || !*bytes)
        return -1;
    QString text = Cp1252::decode(**bytes);
    text.replace(u"\r\n"_s, u"\n"_s);
    lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed().compare(header, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

/** Copies what the section names into dest, as ReadTemplateIniSection tells. */
DvResult<bool> copySection(const QString& header, const FolderAnchors::Frame& dest, const QString& designPath,
                           const QString& archiveDesign, const QString& within)
{
    const QString design = AddBackslash(designPath);
    QStringList lines;
    const qsizetype at = findSection(design + archiveDesign + u".ini"_s, header, lines);
    if (at < 0)
        return false;

    // Every item is tried; the first that fails is the answer.
    std::optional<DvError> failed;
    for (qsizetype i = at + 1; i <= at + 3 && i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.compare(u"pictures", Qt::CaseInsensitive) != 0 && key.compare(u"files", Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& raw : line.mid(eq + 1).trimmed().split(u',', Qt::SkipEmptyParts)) {
            QString item = raw.trimmed();
            item.replace(u'\\', u'/');
            if (item.isEmpty())
                continue;
            if (!isSafeRelative(item)) {
                if (!failed)
                    failed = DvError{FileIo::ReadFailed, u"Entwurfsdatei außerhalb des Entwurfs: "_s + item};
                continue;
            }
            if (FolderAnchors::exists(dest, item))
                continue;
            if (auto r = copyDesignFile(design, item, dest, within); !r && !failed)
                failed = r.error();
        }
    }
    if (failed)
        return std::unexpected(*failed);
    return true;
}

} // namespace

QString DesignSectionValue(const QString& header, const QString& key, const QString& designPath,
                           const QString& archiveDesign)
{
    QStringList lines;
    const qsizetype at = findSection(AddBackslash(designPath) + archiveDesign + u".ini"_s, header, lines);
    for (qsizetype i = at + 1; at >= 0 && i <= at + 3 && i < lines.size(); ++i) {
        if (lines[i].trimmed().startsWith(u'['))
            break;
        const qsizetype eq = lines[i].indexOf(u'=');
        if (eq >= 0 && lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return lines[i].mid(eq + 1).trimmed();
    }
    return {};
}

QString DesignSectionHeader(int section)
{
    static const QStringView headers[] = {u"[TreeIndex]",
                                          u"[MessageIndexByDate]",
                                          u"[MessageIndexBySubject]",
                                          u"[MessageIndexByAddress]",
                                          u"[Messages]",
                                          u"[Fax]",
                                          u"[Voice]",
                                          u"[MessageIndexByThread]"};
    if (section < 0 || section > 7)
        return {};
    return headers[section].toString();
}

DvResult<void> CopyDesignFileInto(const QString& source, const FolderAnchors::Frame& in, const QString& name,
                                  const QString& within)
{
    return copyInto(source, in, name, within);
}

DvResult<bool> ReadTemplateIniSection(int section, const FolderAnchors::Frame& dest, const QString& designPath,
                                      const QString& archiveDesign, const QString& within)
{
    const QString header = DesignSectionHeader(section);
    if (header.isEmpty())
        return false;
    return copySection(header, dest, designPath, archiveDesign, within);
}

DvResult<bool> ReadTemplateIniSection(const QString& header, const FolderAnchors::Frame& dest,
                                      const QString& designPath, const QString& archiveDesign, const QString& within)
{
    return copySection(header, dest, designPath, archiveDesign, within);
}

QString AutorunInfText(const QDateTime& now)
{
    return u"[autorun]\r\nopen=petrel.exe index.html\r\nicon=petrel.exe\r\n\r\n\r\n"_s + kOwnAutorunLine
           + u"\r\n;Created "_s + FormatDateText(now) + u"\r\n"_s;
}

void WriteAutorunInf(const FolderAnchors::Frame& folder, bool create, const QString& programFolder,
                     const QDateTime& now, const QString& within)
{
    const QString inf = u"autorun.inf"_s;
    const QString launcher = u"petrel.exe"_s;
    if (create) {
        FileIo::AtomicWrite how;
        how.within = within;
        if (auto w = FileIo::writeAtomic(folder, inf, Cp1252::encode(AutorunInfText(now)), how); !w) {
            WriteErrorLogFailure(AddBackslash(folder.path()) + inf, w.error());
            return;
        }
        // A program set up without its launcher still gives the autorun file: the pages open by hand.
        // A launcher there that cannot be copied leaves a start that names a missing program: told.
        const QString source = AddBackslash(programFolder) + u"petrel"_s;
        if (!QFileInfo::exists(source))
            return;
        if (auto c = copyInto(source, folder, launcher, within); !c)
            WriteErrorLogFailure(AddBackslash(folder.path()) + launcher, c.error());
        return;
    }
    auto bytes = FileIo::readAll(folder, inf);
    if (!bytes || !*bytes)
        return;
    const QStringList lines = Cp1252::decode(**bytes).split(u'\n');
    const bool ours =
        std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.trimmed() == kOwnAutorunLine; });
    if (!ours)
        return;
    // From the folder they were read in; one that stays is told, as the archive then keeps a start not asked for.
    for (const QString& name : {inf, launcher})
        if (auto r = FileIo::remove(folder, name, within); !r)
            WriteErrorLogFailure(AddBackslash(folder.path()) + name, r.error());
}
