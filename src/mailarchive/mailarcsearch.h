#pragma once

#include "mailarchive/mailarcwritten.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

struct MailArcIndexSettings;
class SearchIndexBuilder;
namespace FolderAnchors {
class Frame;
class SharedFrame;
} // namespace FolderAnchors

// The search page of an exported mail archive: "suche.html" in the archive's top folder, its data
// "suchindex.js" (every mail below that folder) and the design's script beside it. It works opened
// from a medium with no server: the data is a script the page loads, not a file it fetches.

namespace MailArcSearchText {
inline constexpr QStringView PageName = u"suche.html";
inline constexpr QStringView DataName = u"suchindex.js";
/** The design INI's section of the search page: its form, pictures and files (the script). */
inline constexpr QStringView Section = u"[Search]";
/** Where an entry page holds the mail's own text, for the index to read it back. Outside the
 *  "ARCMOX_" places, which the index run empties and fills with the way on. */
inline constexpr QStringView TextBegin = u"<!--MOXDESK_SUCHTEXT-->";
inline constexpr QStringView TextEnd = u"<!--/MOXDESK_SUCHTEXT-->";
} // namespace MailArcSearchText

/** The readable text of a page, as HtmlText::toText reads it (the one reader of the house). */
QString HtmlPlainText(QStringView html);

/**
 * The mail's text in an entry page: what lies between TextBegin and TextEnd, else (a page written
 * before the marks) the text of its body.
 */
QString EntryPageText(QStringView page);

/** The marked text of a page's bytes, where EntryPageText finds it; none for a page without both marks. */
std::optional<QByteArrayView> EntryPageTextBytes(QByteArrayView page);

/**
 * The words of an entry's own text as the search index reads them: of a page's marked text (bytes as
 * EntryPageTextBytes gives them) or of an HTML body.
 */
WrittenTextWords MakeWrittenTextWords(WrittenTextWords::From from, QByteArray bytes);

/** How CollectSearchMails came by its mails. */
struct SearchCollected
{
    int read = 0;  ///< from their descriptors and pages
    int taken = 0; ///< from the index written before, their files unchanged since
};

/**
 * Adds every entry below top to the builder: the entry pages of top and of the root and sub-archive
 * folders below it (links are never entered), read from their descriptors, pages and HTML bodies.
 * Each folder is read through as the listing above it showed it, opened from the one above.
 * An entry whose page and descriptor have not changed (by their status change time, which no copy
 * of dates sets) since top's index was written is taken over from that index instead; an HTML body
 * changed alone, outside the program, is noticed once its page or descriptor changes.
 * threads: helpers that read pages beside this thread; unset as the machine allows. Without
 * takeOver every page is read. An entry that written holds (this run wrote it, and its page is listed
 * as written) is taken from there.
 */
SearchCollected CollectSearchMails(const FolderAnchors::SharedFrame& top, SearchIndexBuilder& into,
                                   std::optional<int> threads = std::nullopt, bool takeOver = true,
                                   const MailArcWritten* written = nullptr);
/** CollectSearchMails of the folder top names, resolved once and read through from then on. */
SearchCollected CollectSearchMails(const QString& top, SearchIndexBuilder& into,
                                   std::optional<int> threads = std::nullopt, bool takeOver = true,
                                   const MailArcWritten* written = nullptr);

/** The form of the design's search page, or none when the design has no search section. */
std::optional<QString> SearchPageForm(const QString& designPath, const QString& archiveDesign);

/**
 * The top folder whose search covers folder: the highest of folder and the mail-archive folders
 * above it that holds a search page; none when none does.
 */
std::optional<QString> SearchTopOf(const QString& folder);

/**
 * Writes the search page and its data into the folder top holds (through the safe writer, and only
 * while it is the folder found) and copies the design's search files beside them; nothing when the
 * design has no search section. Each file that could not be written is logged where it fails (an
 * earlier one then stays).
 */
void WriteMailArcSearch(const FolderAnchors::SharedFrame& top, const MailArcIndexSettings& settings);
/** WriteMailArcSearch with its mails collected already (CollectSearchMails of top, as it collects them). */
void WriteMailArcSearch(const FolderAnchors::SharedFrame& top, const MailArcIndexSettings& settings,
                        SearchIndexBuilder& collected);
/** Whether WriteMailArcSearch of top writes anything: the design has a search page, or top has one from before. */
bool MailArcSearchWanted(const FolderAnchors::Frame& top, const MailArcIndexSettings& settings);
