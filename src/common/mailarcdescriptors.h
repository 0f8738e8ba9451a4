#pragma once

#include "platform/core/dverror.h"
#include "platform/fs/folderanchors.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

struct FileSig;

// The small text files that make a folder tree an HTML mail archive: the folder descriptor (one
// hidden ".qvr" file naming the folder's kind and the archive it came from) and the entry
// descriptor (".add" beside each entry page, naming the entry's header values and files).
// Everything that reads or writes either file goes through here.

/** The kinds of folder a descriptor names, as its file and its first line say them. */
namespace MailArcFolder {
enum Kind : int
{
    None = 0,
    Root = 1,    ///< the top of an export
    Sub = 2,     ///< an archive below it
    Data = 3,    ///< the files of a folder's entries
    Address = 4, ///< an address book's export
};
/** A root or a sub-archive: a folder that stands for an archive and has index pages. */
constexpr bool isArchive(int kind) { return kind == Root || kind == Sub; }
} // namespace MailArcFolder

/** What GetMailArcKind found in a folder. */
struct MailArcKind
{
    int kind = MailArcFolder::None; ///< a MailArcFolder::Kind
    bool IsMailArc = false;
    bool IsMailArcFolder = false; ///< a root- or sub-archive descriptor lies in the folder
    QString MailArcDescriptorFile;
};

/*
 * Each look here acts in the folder a caller holds, reached from its frame: in a folder nested deep,
 * a look by its path costs the whole depth. A folder named by a text is handed in as a frame that
 * found none (FolderAnchors::Frame::noFolder), looked at by its path.
 */

/** The folder's kind by the descriptor file it holds; kind 0 when it holds none or cannot be read. */
MailArcKind GetMailArcKind(const FolderAnchors::Frame& folder);

/** The helper files of an exported mail archive ("index2.html", its following pages, descriptors, ".add" …); not
 *  "index.html". */
bool IsMailArcOwnFile(const QString& fileName);

/** Deletes every descriptor name of the folder, read-only ones too; a missing file is no failure. */
void DeleteMailArcDescriptors(const FolderAnchors::Frame& folder);

/** The values a root, sub-archive or address descriptor holds. */
struct MailArcDescriptorValues
{
    QString displayName;
    QString fullPath;
    QString dirName;       ///< the archive's folder; only its last component is stored
    QString commentHtml;   ///< already in its HTML form ("<BR>" for line breaks)
    QString copyrightHtml; ///< already in its HTML form
};

/** The descriptor file's text for a kind (1 to 4); empty for any other kind. */
QByteArray MailArcDescriptorText(int kind, const MailArcDescriptorValues& values);

/**
 * Marks a folder. Kind 0 or replace removes every earlier descriptor first (kind 0 then stops);
 * without replace an existing mark of any kind stays, also one another writer puts there while this
 * one writes (the name is taken without replacing): a caller that must own the folder reads the mark
 * back (MailArcDescriptorIsOf). The file is written under a temporary name and renamed; a failed
 * write is the result (the folder then has no mark), and so is a folder that does not exist. Not
 * durable: the mark of a copy whose data stays elsewhere (a copied export), which then needs no
 * flush to the disk.
 */
[[nodiscard]] DvResult<void> WriteMailArcDescriptorFile(const FolderAnchors::Frame& folder, int kind,
                                                        const MailArcDescriptorValues& values, bool replace,
                                                        bool durable = true);

/**
 * True when the folder's mark is the one WriteMailArcDescriptorFile writes for a kind and values: of
 * that kind and, for kinds 1, 2 and 4, recording the same archive path and archive folder (the folder
 * without regard to case). Whose a folder is goes by this alone, never by the folder's name.
 */
bool MailArcDescriptorIsOf(const FolderAnchors::Frame& folder, int kind, const MailArcDescriptorValues& values);

/** Where WriteMailArcDescriptorFile puts the descriptor of a kind (1 to 4): the subject of its failure. */
QString MailArcDescriptorPath(const QString& folder, int kind);

/** Five values of the folder's root, sub or address descriptor: 0 display name (false when none), 1 full path,
 *  2 comment, 3 copyright (both as stored), 4 folder name. */
std::array<QVariant, 5> ReadMailArcDescriptor(const FolderAnchors::Frame& folder);

/** The descriptor of an entry page: the page's file name with its ".htm" replaced by ".add". */
QString EntryDescriptorPath(const QString& pagePath);

/** An entry descriptor as the entry writer fills it. */
struct EntryDescriptor
{
    enum Kind
    {
        Mail,
        Fax,
        Voice
    };
    Kind kind = Mail;
    QString sortAddress;
    QString subject;
    QDateTime date;
    QString from;
    QString to;
    int flags = 0;
    QString pageName;
    QString descriptorName;
    QString html, eml, smtp, comment; ///< mail ("COMMENT" also for faxes)
    QString fax;                      ///< fax image
    QString voice;                    ///< recording
    QStringList attachments;          ///< mail; relative names, the line only when not empty
    /** Mail: what threads it, each line only when not empty; ids in angle brackets, blank separated. */
    QString messageId, inReplyTo, references;
    QString fromName; ///< the sender's display name; the line only when not empty
    QString source;   ///< EntrySourceKey of the entry exported; the line only when not empty
};

/** The descriptor text, CR LF after every line. Control characters in values become blanks, so no
 *  value can start a line of its own; values go through EncodeDescriptorValue. */
QByteArray EntryDescriptorText(const EntryDescriptor& d);

/**
 * True for a character no descriptor line holds: a control character (C0, DEL, C1) or a line or
 * paragraph separator, which a value stores as a blank. File names the descriptors record blank the
 * same characters, so a name reads back as the file is called.
 */
bool DescriptorBlanks(QChar c);

/**
 * A value as the descriptors store it: on one line (control characters as blanks) and in
 * Windows-1252, which lacks most of Unicode. A character the code page lacks is kept as "&#N;"
 * (its code point), and a "&" that would read as such a reference as "&#38;", so every value reads
 * back as it was written; a value within the code page is stored unchanged.
 */
QString EncodeDescriptorValue(const QString& value);
/** A stored value as written: each "&#N;" of a character Windows-1252 lacks, and "&#38;", decoded. */
QString DecodeDescriptorValue(const QString& stored);
/** What a descriptor gives back of a value: encoded, trimmed as the reader trims the line, decoded. */
QString DescriptorReadBack(const QString& value);

/** The digest of what was written for each of an entry's files, by the name its descriptor records. */
using EntryDigests = QHash<QString, QByteArray>;

/** The digest of a file's bytes, as EntryDigests holds it. */
QByteArray EntryFileDigest(QByteArrayView bytes);
/**
 * The digest of the regular file `name` (which may name a file in a folder below) in the frame's
 * folder, read without following a link; empty when there is none.
 */
QByteArray EntryFileDigestOf(const FolderAnchors::Frame& in, const QString& name);
/**
 * An entry page with every marked place of its way on ("<!--ARCMOX_X-->…<!--/ARCMOX_X-->") empty,
 * as the entry writer leaves them: the index run fills them in, and a page differing only there still
 * holds what the writer wrote.
 */
QByteArray WithoutNavPlaces(QByteArray page);
/** An entry page's bytes, opened without following a link, and what it was as read; none for no regular file. */
std::optional<QByteArray> ReadEntryPage(const QString& path, FileSig& as);
/** ReadEntryPage of the page `name` in the frame's folder, reached from its descriptor. */
std::optional<QByteArray> ReadEntryPage(const FolderAnchors::Frame& in, const QString& name, FileSig& as);
/** EntryFileDigestOf of the entry page `name` as WithoutNavPlaces gives it; empty when there is none. */
QByteArray EntryPageDigestOf(const FolderAnchors::Frame& in, const QString& name);

/**
 * Reads the entry descriptor of pagePath back and compares it with what was written: the header
 * values as the reader gives them back, every file name exactly as written, and every file the
 * descriptor read back names: a regular file inside the entry's folder whose digest, where one is
 * given, is the one of what was written for this entry. Empty when all agree, else what did not (the
 * key and value, or the file's name), for the log.
 */
QString EntryDescriptorMismatch(const QString& pagePath, const EntryDescriptor& written,
                                const EntryDigests& digests = {}, FileSig* pageAs = nullptr);
/** EntryDescriptorMismatch of the page `pageName` in the folder `in` holds, every file read through the frame. */
QString EntryDescriptorMismatch(const FolderAnchors::Frame& in, const QString& pageName, const EntryDescriptor& written,
                                const EntryDigests& digests = {}, FileSig* pageAs = nullptr);

/** "DD.MM.YYYY HH:MM:SS". */
QString MailArcDateText(const QDateTime& date);
/** A descriptor's date ("dd.MM.yyyy HH:mm:ss") as local time; invalid when it is none. */
QDateTime ParseMailArcDate(const QString& text);

/** The header view of an entry descriptor: 0 Subject (false when none), 1 Sortaddr, 2 Date, 3 From, 4 To, 5 Flags,
 *  6 COMMENT. Values are decoded (DecodeDescriptorValue), as in the component view. */
std::array<QVariant, 7> ReadMailArcEntryHeader(const QString& pagePath);
/** The header view of the page `pageName` in the frame's folder, its descriptor read from the frame's descriptor. */
std::array<QVariant, 7> ReadMailArcEntryHeader(const FolderAnchors::Frame& in, const QString& pageName);

/** What an entry descriptor holds beyond the header view: the sender's name and the entry's source. */
struct EntryDescriptorExtras
{
    QString fromName;
    QString source;
};

/** The header view and the extras of the page `pageName` in the frame's folder, read from the frame's descriptor. */
std::array<QVariant, 7> ReadMailArcEntryHeader(const FolderAnchors::Frame& in, const QString& pageName,
                                               EntryDescriptorExtras& extras);

/**
 * Who an exported entry is: its archive's folder (the last component, as the folder descriptor keeps
 * it, without regard to case) and its record number, which the archive never gives out again.
 */
QString EntrySourceKey(const QString& archiveFolder, qint64 recordNumber);

/**
 * The paged index file names: "index.html", "index2.html" … "index4.html" and their following pages
 * "index_2.html", "index2_2.html" …, without regard to case. Entry pages end in ".htm" and never meet them.
 */
bool IsMailArcIndexPage(const QString& fileName);
/** The file name of page `page` (from 1) of the index whose first page is firstPage ("index2.html"). */
QString MailArcIndexPageName(const QString& firstPage, int page);

/** What an index run takes of an entry, from one read of its descriptor. */
struct EntryIndexValues
{
    std::array<QVariant, 7> header; ///< as ReadMailArcEntryHeader
    QString messageId, inReplyTo, references;
    EntryDescriptorExtras extras; ///< the sender's name and the entry's source
};
EntryIndexValues ReadMailArcEntryIndexValues(const QString& pagePath);
/** ReadMailArcEntryIndexValues of the page `pageName` in the frame's folder, read from the frame's descriptor. */
EntryIndexValues ReadMailArcEntryIndexValues(const FolderAnchors::Frame& in, const QString& pageName);
/** The views above of a descriptor's bytes at hand (as written), parsed as a read of the file parses them. */
EntryIndexValues MailArcEntryIndexValuesOf(const QByteArray& descriptor);
std::array<QVariant, 7> MailArcEntryHeaderOf(const QByteArray& descriptor, EntryDescriptorExtras& extras);
std::array<QVariant, 8> MailArcEntryComponentsOf(const QByteArray& descriptor);

/** The component view: 0 HTML/FAX/VOICE (false when none), 1 EML, 2 SMTP, 3 Attachments, 4 Flags, 5 MailArcEntry,
 *  6 MailArcAdd, 7 COMMENT. */
std::array<QVariant, 8> ReadMailArcEntryComponents(const QString& pagePath);
/** The component view of the page `pageName` in the frame's folder, read from the frame's descriptor. */
std::array<QVariant, 8> ReadMailArcEntryComponents(const FolderAnchors::Frame& in, const QString& pageName);

/** The names of a stored "Attachments" value ("a","b"). */
QStringList SplitAttachmentList(const QString& value);
