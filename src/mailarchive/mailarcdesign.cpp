#include "mailarchive/mailarcdesign.h"

#include "common/pathtext.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/text/cp1252.h"

#include <QDir>
#include <QFileInfo>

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

/** Creates the folders of `parts` below base one by one; false when one cannot be made. */
bool makeFolders(const QString& base, const QStringList& parts)
{
    QString path = RemoveBackslash(base);
    for (const QString& p : parts) {
        path += u'/' + p;
        if (QFileInfo(path).isDir())
            continue;
        if (!FileSystem::CreateFolder(path))
            return false;
    }
    return true;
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

bool ReadTemplateIniSection(int section, const QString& destFolder, const QString& designPath,
                            const QString& archiveDesign)
{
    const QString header = DesignSectionHeader(section);
    if (header.isEmpty())
        return false;
    return ReadTemplateIniSection(header, destFolder, designPath, archiveDesign);
}

bool ReadTemplateIniSection(const QString& header, const QString& destFolder, const QString& designPath,
                            const QString& archiveDesign)
{
    const QString design = AddBackslash(designPath);
    QStringList lines;
    const qsizetype at = findSection(design + archiveDesign + u".ini"_s, header, lines);
    if (at < 0)
        return false;

    const QString dest = AddBackslash(destFolder);
    bool ok = true;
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
                ok = false;
                continue;
            }
            if (QFileInfo::exists(dest + item))
                continue;
            QStringList parts = item.split(u'/');
            parts.removeLast();
            if (!makeFolders(dest, parts) || !FileSystem::CopyFile(design + item, dest + item, true))
                ok = false;
        }
    }
    return ok;
}

QString AutorunInfText(const QDateTime& now)
{
    return u"[autorun]\r\nopen=petrel.exe index.html\r\nicon=petrel.exe\r\n\r\n\r\n"_s + kOwnAutorunLine
           + u"\r\n;Created "_s + FormatDateText(now) + u"\r\n"_s;
}

void WriteAutorunInf(const QString& folder, bool create, const QString& programFolder, const QDateTime& now)
{
    const QString f = AddBackslash(folder);
    const QString inf = f + u"autorun.inf"_s;
    const QString launcher = f + u"petrel.exe"_s;
    if (create) {
        if (!FileIo::writeAtomic(inf, Cp1252::encode(AutorunInfText(now))))
            return;
        // The launcher only opens the index; without it the pages still open by hand.
        (void)FileSystem::CopyFile(AddBackslash(programFolder) + u"petrel"_s, launcher, true);
        return;
    }
    auto bytes = FileIo::readAll(inf);
    if (!bytes || !*bytes)
        return;
    const QStringList lines = Cp1252::decode(**bytes).split(u'\n');
    const bool ours =
        std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.trimmed() == kOwnAutorunLine; });
    if (!ours)
        return;
    // Our own two files, made again at will: one that stays loses nothing.
    (void)FileSystem::DeleteFile(inf, true);
    (void)FileSystem::DeleteFile(launcher, true);
}
