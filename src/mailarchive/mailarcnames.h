#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// Names and small text routines of the HTML mail archive: file names from subjects, unique
// names in a folder, file times, high characters for pages, link paths.

/** Subject or archive name → file name: composed (NFC), then separators, wildcards, ".", umlauts and
 *  control characters (as DescriptorBlanks) replaced, then composed again; the result is NFC and stable. */
QString MakeValidFileName(const QString& text, bool replaceHash);

/** Every control character (and line or paragraph separator) as a blank, as descriptor lines hold them; the length stays. */
QString BlankControlChars(const QString& text);

/** The name itself when no file of it exists in folder, else base + n + rest, split at the first ".". */
QString GetUniqueFileName(const QString& folder, const QString& fileName);
/**
 * The same, trying numbers from `from` on and leaving the number taken there: a run that numbers
 * many files of one name goes on where it stopped instead of testing every name before again.
 */
QString GetUniqueFileName(const QString& folder, const QString& fileName, qint64& from);

/**
 * What a file name is to the file systems a mail archive is read from (shares, sticks, folders
 * that fold case): two names of one key are one file there. Unicode composed (NFC), case folded in
 * full ("ß" and "SS" alike), trailing dots and blanks dropped ("bericht." is "BERICHT").
 */
QString FileNameKey(const QString& name);

/** Creation, access and write time to a local date-time, as far as the file system lets us; false when missing. */
bool SetFileDateTime(const QString& path, const QDateTime& localTime);

/**
 * The page's bytes of text: umlauts and "ß" as named entities, every other character of 128 and
 * above as "&#" + code point + ";", so that the bytes are ASCII.
 */
QByteArray HtmlEncodeHighChars(const QString& text);

/** Every "\" as "/". */
QString BackslashToSlash(const QString& path);

/** A relative link path with each segment percent-encoded for an href; "/" stays between segments. */
QString HrefPath(const QString& relativePath);

/** Cuts a name to its first 59 characters, the length every entry writer allows its base names. */
QString CutBaseName(const QString& name);

/**
 * A name the entry descriptor (Windows-1252) can record: every character the code page lacks
 * becomes "_", and a name that lost characters so ends in "_" and eight hex digits taken from the
 * name it had, so that names differing only there stay apart and the same name gives the same file.
 * A name within the code page comes back as it is.
 */
QString AnsiFileName(const QString& name);

/** The base name of an entry's files from its subject: MakeValidFileName, ANSI, at most 59 characters, a
 *  leading blank as "_". Every name made from it reads back from a descriptor as it is written. */
QString EntryBaseName(const QString& subject);

/**
 * An attachment's name from a mail, safe as a file name in the target folder: only its last path
 * component, "", "." and ".." replaced by "Anhang<n>". With `clean`, the base before the last dot
 * goes through MakeValidFileName and so does the extension (the dot stays), and the name is one the
 * entry descriptor can record (AnsiFileName); without, it stays as the mail names it.
 */
QString AttachmentFileName(const QString& name, int index, bool clean);

/**
 * The mark an entry page ends with: who the entry is (its EntrySourceKey), so that a page a killed
 * run left without its descriptor is known as that entry's own and written again in its place,
 * never beside it as a second copy. Nothing of a mail can make it: a page shows mail text escaped.
 */
QString EntryPageMark(const QString& source);
/** The source an entry page's mark names (the page's last line); empty when it has none. */
QString EntryPageSource(QByteArrayView page);

/**
 * Whether a browser would show the attachment as a document or a picture that can run script or
 * load from outside (HTML, XHTML, SVG, XML and XSL of any kind, MHTML): by the extension of its
 * name, which is what a browser and a web server go by, or by the type it was sent as, whichever
 * says so; an attachment sent as application/octet-stream is known by its name.
 */
bool IsActiveAttachment(const QString& fileName, const QString& contentType);

/** What a browser that is given no type makes of a file's first bytes (as the HTML standard sniffs them). */
enum class SniffedMarkup
{
    None,
    Html,
    Xml
};
SniffedMarkup SniffMarkup(QByteArrayView head);

/**
 * Whether the name's extension is one every server types as something no browser shows as markup
 * (pictures, PDF, office files, archives, sound, video, plain text): a file of any other name may
 * reach a browser without a type, and the browser then goes by its bytes.
 */
bool HasInertExtension(const QString& fileName);

/** Whether an active attachment reads as an HTML page, by its name or its type: it gets a cleaned copy. */
bool IsHtmlAttachment(const QString& fileName, const QString& contentType);

/** The name an active attachment's own bytes are saved under: its name and ".bin", which a browser
 *  from a disk or a web server offers as a download and never shows. */
QString InertAttachmentName(const QString& fileName);

/** The name of the cleaned copy of an HTML attachment saved as `inertName`: the name it had
 *  before InertAttachmentName with ".html" for its extension. */
QString ReadableAttachmentName(const QString& inertName);
