#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The INI files the server reads beside an archive (archive.ini) and in a user's archive
// (dvremind.ini): Windows-1252 lines ending in CR LF, rewritten line by line.

/** The lines of a file's bytes; the empty text after a final CR LF is no line. */
QStringList SplitIniLines(const QByteArray& bytes);
/** Every line followed by CR LF, in Windows-1252. */
QByteArray JoinIniLines(const QStringList& lines);
/** A value that goes into one line: control characters become blanks. */
QString IniLineValue(const QString& value);

/** @brief The remote-access section of archive.ini. */
namespace ArchiveIni {
/** The lines of a new archive.ini. */
QStringList TemplateLines();
/**
 * Sets "UserName" and "PassWord" of the "[DvHost Archive Access Form]" section; keys in other
 * sections and keys that merely begin alike stay. Missing keys follow the section header, a
 * missing header goes first. Every other line is kept as it stands.
 */
QStringList SetCredentials(QStringList lines, const QString& userName, const QString& password);
} // namespace ArchiveIni

/** @brief The watched archives of a user's dvremind.ini. */
namespace RemindIni {
/** True for an archive line (its trimmed text begins with "archive", any case). */
bool IsArchiveLine(const QString& line);
/** The folder text of an archive line: after the first "=", trimmed. */
QString FolderText(const QString& line);
/** Whether a folder text is active, and the folder it names ("-" mark removed). */
bool IsActive(const QString& folderText);
QString FolderOf(const QString& folderText);
/** The folder text for a folder and its state: "\\srv\x" ↔ "-\srv\x", "/a/b" ↔ "-/a/b". */
QString MarkedFolder(const QString& folder, bool active);
/** The three lines of a new file; serverName completes the option key. */
QStringList DefaultLines(const QString& serverName);
/**
 * Adds, re-states or removes the archive folder in the lines; all archive lines are renumbered from 0,
 * empty lines dropped, a missing "[ArchivePath]" header put first.
 */
QStringList UpdateArchive(const QStringList& lines, const QString& folder, bool active, bool remove);
struct Entry
{
    QString folder;
    bool active = true;
};
/**
 * The lines as the user editor saves them: the archive lines of the file replaced by the entries,
 * right after the "[ArchivePath]" header (first when there is none), then one empty line.
 */
QStringList WithEntries(const QStringList& lines, const QList<Entry>& entries);
} // namespace RemindIni
