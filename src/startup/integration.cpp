#include "common/errorlog.h"
#include "common/pathtext.h"
#include "platform/core/appinfo.h"
#include "platform/fs/filesystem.h"
#include "platform/settings/settingsstore.h"
#include "platform/text/cp1252.h"
#include "startup/startup.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

const QStringList kFileTypes{u".smtp"_s, u".add"_s, u".qvr"_s, u".qvw"_s};

struct TypeKeys
{
    QString extension;
    QString progId;
};

TypeKeys typeKeys(const QString& extension)
{
    QString ext = extension.toLower();
    if (!ext.startsWith(u'.'))
        ext.prepend(u'.');
    return {ext, ext.mid(1) + u"file"_s};
}

/** One line of a text with where its end lies. */
struct Line
{
    QString text;
    qsizetype next = 0; ///< offset of the line after it
};

std::vector<Line> splitLines(const QString& text)
{
    std::vector<Line> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        qsizetype stop = end;
        if (stop > pos && text[stop - 1] == u'\r')
            --stop;
        lines.push_back({text.mid(pos, stop - pos), next});
        pos = next;
    }
    return lines;
}

/** The two digits right after the first occurrence of name (any case); -1 when there are none. */
int entryNumber(const QString& line, const QString& name, Qt::CaseSensitivity cs)
{
    const qsizetype at = line.indexOf(name, 0, cs);
    if (at < 0)
        return -1;
    const QString digits = line.mid(at + name.size(), 2);
    if (digits.size() != 2 || !digits[0].isDigit() || !digits[1].isDigit())
        return -1;
    return digits.toInt();
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

std::optional<QString> EditOmbrelIniText(const QString& text, const QString& entryName, const QString& entryLine,
                                         bool enable)
{
    const QString product = AppInfo::product();
    const std::vector<Line> lines = splitLines(text);
    const QString crlf = u"\r\n"_s;
    QString out;
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        out += lines[i].text + crlf;
        if (lines[i].text.contains(u"[DVWIN]"))
            break;
    }
    if (i >= lines.size())
        return std::nullopt; // no section: nothing is ours to change
    ++i;

    int last = 0;
    bool own = false;
    for (; i < lines.size(); ++i) {
        const QString& line = lines[i].text;
        if (line.trimmed().startsWith(u'['))
            break;
        if (const int n = entryNumber(line, entryName, Qt::CaseInsensitive); n >= 0)
            last = n;
        if (line.contains(entryName) && line.contains(product)) {
            own = true;
            break;
        }
        out += line + crlf;
    }

    const auto rest = [&](size_t from) {
        // The line that ends the section with CR LF, everything after it exactly as read.
        if (from < lines.size()) {
            out += lines[from].text + crlf;
            out += text.mid(lines[from].next);
        }
    };
    if (own && !enable) {
        size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            QString line = lines[j].text;
            if (line.trimmed().startsWith(u'['))
                break;
            const int n = entryNumber(line, entryName, Qt::CaseSensitive);
            if (n > 0) {
                const qsizetype at = line.indexOf(entryName) + entryName.size();
                line = line.left(at) + twoDigits(n - 1) + line.mid(at + 2);
            }
            out += line + crlf;
        }
        rest(j);
        return out;
    }
    if (!own && enable) {
        out += entryName + twoDigits(last + 1) + u'=' + entryLine + crlf;
        rest(i);
        return out;
    }
    return std::nullopt;
}

QString Startup::ombrelIniPath()
{
    QString windir = qEnvironmentVariable("windir");
    if (windir.isEmpty())
        windir = qEnvironmentVariable("WINDIR");
    return windir.isEmpty() ? QString() : AddBackslash(windir) + u"ombrel.ini"_s;
}

void Startup::RegisterFileTypes()
{
    SettingsStore::Transaction transaction(m_store);
    const SettingsStore::ReadScope reads(m_store);
    for (const QString& ext : kFileTypes)
        RegisterFileType(ext);
}

void Startup::UnregisterFileTypes()
{
    for (const QString& ext : kFileTypes)
        UnregisterFileType(ext);
}

void Startup::RegisterFileType(const QString& extension)
{
    const TypeKeys k = typeKeys(extension);
    const QString exe = AppInfo::executablePath();
    const struct
    {
        QString path;
        QString value;
    } keys[] = {
        {k.extension, k.progId},
        {k.progId + u"\\shell\\open\\command"_s, exe + u" %1"_s},
        {k.progId + u"\\DefaultIcon"_s, exe + u",0"_s},
    };
    for (const auto& key : keys) {
        // Written anew only where it differs: the same value again costs a write lock at every start.
        SettingValue stored;
        if (m_store.QueryRegValue(RegRoot::ClassesRoot, key.path, QString(), stored) == RegOk
            && stored == SettingValue(key.value))
            continue;
        if (m_store.KeyExists(RegRoot::ClassesRoot, key.path) != RegOk)
            m_store.CreateKeyPath(RegRoot::ClassesRoot, key.path);
        m_store.SetRegValue(RegRoot::ClassesRoot, key.path, QString(), key.value);
    }
}

void Startup::UnregisterFileType(const QString& extension)
{
    const TypeKeys k = typeKeys(extension);
    m_store.DeleteKeyTree(RegRoot::ClassesRoot, k.extension);
    m_store.DeleteKeyTree(RegRoot::ClassesRoot, k.progId);
}

void Startup::DeleteLogFiles()
{
    for (const QString& path : {ErrorLogPath(), savedCommandLinePath()})
        if (FileSystem::FileExists(path))
            (void)FileSystem::DeleteFile(path, false); // silent: one that stays is only read again
}

void Startup::SetDicIntegration(bool enable)
{
    BackupOmbrelIni();
    EditOmbrelIniCommand(u"ArchiveCommand"_s, u"-c"_s, enable);
    EditOmbrelIniCommand(u"EntryCommand"_s, u"-e"_s, enable);
}

void Startup::BackupOmbrelIni()
{
    const QString ini = ombrelIniPath();
    if (ini.isEmpty() || !FileSystem::FileExists(ini))
        return;
    // Silent, as the integration's failures are: the edit below replaces ombrel.ini whole or not at
    // all and changes only our own entries, so no backup is needed to undo half a write.
    (void)FileSystem::CopyFile(ini, FileSystem::GetParentFolderName(ini) + u"/ombrel.bak"_s, true);
}

void Startup::EditOmbrelIniCommand(const QString& entryName, const QString& option, bool enable)
{
    const QString ini = ombrelIniPath();
    if (ini.isEmpty())
        return;
    QFile file(ini);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = Cp1252::decode(file.readAll());
    file.close();
    const QString entry = AppInfo::product() + u", "_s + AppInfo::executablePath() + u' ' + option + u" %s"_s;
    // Replaced whole or left as it was; the setting is applied again at the next load or save.
    if (auto edited = EditOmbrelIniText(text, entryName, entry, enable))
        (void)m_ombrelWriter(ini, Cp1252::encode(*edited));
}
