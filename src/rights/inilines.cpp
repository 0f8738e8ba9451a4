/*
 * Edits INI files as lists of lines, so that sections and keys it does not know are carried along
 * as text. SplitIniLines turns the bytes into lines and JoinIniLines turns them back; the
 * functions in between take a list and return a new one without touching a file. ArchiveIni sets
 * the user name and password in one section. RemindIni keeps numbered archive lines whose folder
 * carries a leading "-" when it is inactive, and it renumbers them from 0 whenever it rewrites
 * them.
 */
#include "rights/inilines.h"

#include "platform/fs/treepath.h"
#include "platform/text/cp1252.h"

using namespace Qt::StringLiterals;

namespace {

// Strips blanks and tabs only; other white space stays part of the text.
QString trimBlanks(const QString& s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
        --b;
    return s.mid(a, b - a);
}

// Lower case, so callers compare with lower-case names. A line without "=" gives an empty key,
// which matches none of them.
QString keyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : trimBlanks(line.left(eq)).toLower();
}

bool isArchivePathHeader(const QString& line)
{
    return trimBlanks(line).startsWith(u"[ArchivePath]"_s, Qt::CaseInsensitive);
}

} // namespace

QStringList SplitIniLines(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QStringList lines = Cp1252::decode(bytes).split(u"\r\n"_s);
    // The line end that closes the file leaves one empty element after the split. Only that one
    // goes: "a\r\n\r\n" still gives "a" and an empty line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray JoinIniLines(const QStringList& lines)
{
    QByteArray out;
    // The last line gets a line end too, so a file that had none there gains one.
    for (const QString& line : lines)
        out += Cp1252::encode(line) + "\r\n";
    return out;
}

QString IniLineValue(const QString& value)
{
    QString out = value;
    // A line break inside a value would start a new line in the file and could pass for a key or a
    // section. Each control character becomes one blank, so the length stays the same.
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return out;
}

namespace ArchiveIni {

QStringList TemplateLines()
{
    return {u"[DvHost Archive Access Form]"_s, u"UserName="_s, u"PassWord="_s, u"[ArchiveProperties]"_s,
            u"LayoutFile="_s};
}

QStringList SetCredentials(QStringList lines, const QString& userName, const QString& password)
{
    const QString userLine = u"UserName="_s + IniLineValue(userName);
    const QString passwordLine = u"PassWord="_s + IniLineValue(password);
    qsizetype header = -1, user = -1;
    bool inSection = false, hasUser = false, hasPassword = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = trimBlanks(lines[i]);
        if (t.startsWith(u'[')) {
            // Every line that starts with "[" ends the section before it; keys count only while
            // the wanted section is open.
            inSection = t.startsWith(u"[dvhost archive access form]"_s, Qt::CaseInsensitive);
            if (inSection && header < 0)
                header = i;
            continue;
        }
        if (!inSection)
            continue;
        const QString key = keyOf(lines[i]);
        // Repeated keys are all overwritten, so no old value survives, but only the first position
        // is remembered.
        if (key == u"username") {
            lines[i] = userLine;
            if (!hasUser)
                user = i;
            hasUser = true;
        } else if (key == u"password") {
            lines[i] = passwordLine;
            hasPassword = true;
        }
    }
    // Without the section no key was counted either, so the new header goes to the top and both
    // keys are inserted below it.
    if (header < 0) {
        lines.insert(0, u"[DvHost Archive Access Form]"_s);
        header = 0;
        if (user >= 0)
            ++user;
    }
    // Goes in before the password, whose place is derived from user: with the header at 2, the
    // name lands at 3 and the password at 4.
    if (!hasUser)
        lines.insert(user = header + 1, userLine);
    // A missing password follows the user name.
    if (!hasPassword)
        lines.insert(user + 1, passwordLine);
    return lines;
}

} // namespace ArchiveIni

namespace RemindIni {

// The header "[ArchivePath]" does not match, because its first character is the bracket.
bool IsArchiveLine(const QString& line) { return trimBlanks(line).startsWith(u"archive"_s, Qt::CaseInsensitive); }

QString FolderText(const QString& line)
{
    // Cuts at the first "=", so a folder name may contain further ones.
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : trimBlanks(line.mid(eq + 1));
}

bool IsActive(const QString& folderText) { return !folderText.startsWith(u'-'); }

QString FolderOf(const QString& folderText)
{
    // "-\srv\x" stands for "\\srv\x"; any other "-" was put in front of the folder.
    if (folderText.startsWith(u"-\\"_s))
        return u'\\' + folderText.mid(1);
    if (folderText.startsWith(u'-'))
        return folderText.mid(1);
    return folderText;
}

QString MarkedFolder(const QString& folder, bool active)
{
    if (active)
        return folder;
    // The mark replaces the first of the two backslashes: "\\srv\x" becomes "-\srv\x", which
    // FolderOf turns back. A folder such as "/data" simply becomes "-/data".
    if (folder.startsWith(u'\\'))
        return u'-' + folder.mid(1);
    return u'-' + folder;
}

QStringList DefaultLines(const QString& serverName)
{
    return {u"[ArchivePath]"_s, u"[DVREMIND]"_s, u"ADDCOMMONIN_"_s + serverName + u" = False"_s};
}

// Works in two passes: the first counts the archive lines and looks for the folder, the second
// writes the new list. The count must be known beforehand, because a new entry goes right behind
// the last archive line.
QStringList UpdateArchive(const QStringList& lines, const QString& folder, bool active, bool remove)
{
    // Folders are compared without the separators that end them, either kind.
    const auto trimmed = [](const QString& f) {
        return TreePath::withoutTrailingSlashes(f, TreePath::SlashOrBackslash);
    };
    const QString w = trimmed(folder);
    bool hasHeader = false, anyMatch = false;
    qsizetype archives = 0;
    for (const QString& line : lines) {
        if (isArchivePathHeader(line))
            hasHeader = true;
        if (IsArchiveLine(line)) {
            ++archives;
            if (trimmed(FolderOf(FolderText(line))).compare(w, Qt::CaseInsensitive) == 0)
                anyMatch = true;
        }
    }
    QStringList out;
    qsizetype k = 0;
    const auto newLine = [&]() -> QString {
        return u"Archive"_s + QString::number(k++) + u'=' + MarkedFolder(w, active);
    };
    // A folder that is already listed only has its mark changed, and a removal never adds one.
    const bool append = !remove && !anyMatch;
    if (!hasHeader) {
        out << u"[ArchivePath]"_s;
        if (append && archives == 0)
            out << newLine();
    }
    bool headerSeen = !hasHeader;
    for (const QString& line : lines) {
        if (IsArchiveLine(line)) {
            const QString text = FolderText(line);
            const bool match = trimmed(FolderOf(text)).compare(w, Qt::CaseInsensitive) == 0;
            // Skipped before k is raised, so the numbers of the following archives close up.
            if (match && remove)
                continue;
            // A match keeps its folder as spelled in the file, trailing separators included; only
            // the mark is set anew.
            const QString written = match ? MarkedFolder(FolderOf(text), active) : text;
            out << u"Archive"_s + QString::number(k++) + u'=' + written;
            // When appending, nothing is skipped, so k reaches the count at the last archive line.
            // After Archive0 and Archive1 the new line becomes Archive2 and k moves on to 3, so
            // this happens once.
            if (append && k == archives)
                out << newLine();
            continue;
        }
        if (line.isEmpty())
            continue;
        out << line;
        // Without archive lines the new entry goes directly below the first header; headerSeen
        // keeps a repeated header from getting it again.
        if (!headerSeen && isArchivePathHeader(line)) {
            headerSeen = true;
            if (append && archives == 0)
                out << newLine();
        }
    }
    return out;
}

// Drops the archive lines present and writes the given entries in their place, numbered by their
// position in the list.
QStringList WithEntries(const QStringList& lines, const QList<Entry>& entries)
{
    QStringList block;
    for (qsizetype i = 0; i < entries.size(); ++i)
        block << u"Archive"_s + QString::number(i) + u'=' + MarkedFolder(entries[i].folder, entries[i].active);
    // Sets the block off from what follows; blank lines from the input are dropped below, so they
    // do not pile up with repeated saving.
    block << QString();
    const auto isHeader = [](const QString& l) {
        return trimBlanks(l).compare(u"[ArchivePath]"_s, Qt::CaseInsensitive) == 0;
    };
    QStringList out;
    if (std::none_of(lines.begin(), lines.end(), isHeader))
        out << u"[ArchivePath]"_s << block;
    for (const QString& line : lines) {
        if (IsArchiveLine(line) || trimBlanks(line).isEmpty())
            continue;
        out << line;
        if (isHeader(line))
            out << block;
    }
    return out;
}

} // namespace RemindIni
