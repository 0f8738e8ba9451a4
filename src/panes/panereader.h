#pragma once

#include "dvhost/dvarchive.h"
#include "panes/entrytable.h"
#include "panes/itemfilter.h"

#include <QHash>
#include <QString>

class SystemArchiveTable;

/** @brief What one archive pane's readers take from the settings and the pane's state. */
struct ArchiveReadOptions
{
    bool leftPane = true; ///< the left pane shows a rule condition's message type by name
    quint32 itemFilter = kStandardItemFilter;
    bool inhibitItems = false; ///< list entries the user has hidden too
    qint32 sizeCheck = 0;      ///< display limit; 0 or less: none
    bool limitActive = true;   ///< the limit applies to this pane
    bool displayCircularReferences = false;
    qint32 sortColumn = 1;
    bool sortAscending = true;
};

/**
 * @brief Reads an archive into its pane's entry table: the "[..]" entry, the sub-archives,
 * then the messages or the rules, filtered, limited and sorted. Left and right panes share it.
 *
 * No failure of the object API is reported: what could not be read stays empty or is left out.
 * The readers let pending events run per entry (Pump::tick); the caller keeps the window busy.
 */
namespace PaneReader {

void ReadArchives(ArchivePaneTable& table, const DvArchive& shown, const DvArchive& root,
                  const SystemArchiveTable& systemArchives, const ArchiveReadOptions& options);

/** Appends the message block; returns the count text of the pane's status panel. */
QString ReadMessages(ArchivePaneTable& table, const DvArchive& shown, const ArchiveReadOptions& options);

/** Appends the rule block; returns the count text of the pane's status panel. */
QString ReadRules(ArchivePaneTable& table, const DvArchive& shown, const ArchiveReadOptions& options);

/** n, " Item" and "s" unless n is 1; in parentheses for a limited pane. */
QString ItemCountText(qint32 n, bool limited);
/** What the count panel shows after a fill. */
QString CountPanelText(const ArchivePaneTable& table, bool limitActive);

/** The item type of a listing row: its kind, refined for e-mails by the document fields. */
int MessageItemType(const DvItemIndex& row);
/** 0 … 4 and 6 from the rule's five flags, the last true one winning. */
int RoutingMode(const DvRule& rule);

/** Sorts the message or rule block by a sort key of the pane; unknown rule keys leave the order. */
void SortItemBlock(ArchivePaneTable& table, qint32 sortColumn, bool ascending, bool rules);

/**
 * A column sort of the whole pane: the sub-archives by name for key 1 (kept for any other key),
 * then the message or rule block by the key; "[..]" stays first.
 */
void SortMOXView(ArchivePaneTable& table, qint32 sortColumn, bool ascending, bool rules);

/** The archive's FullPath, "" when it equals its id; "/" appended to a non-empty one on request. */
QString GetArchiveFullPath(const DvArchive& archive, bool appendSlash);

/**
 * What a pane says of a folder or record file it could not read: "Zugriff verweigert" for a refusal,
 * "Ordner nicht gefunden" for a folder gone, "Datensatzdatei beschädigt" for a file that reads as
 * garbage, the system's cause for any other failed call; "" for a failure a pane does not tell.
 */
QString UnreadableText(const DvError& e);

/**
 * @brief Tells the user of an archive pane that the record file behind it is damaged, so that
 * damage is not taken for an archive without sub-archives: one error-log entry per damage seen,
 * and a short text for the pane while it shows that archive.
 */
class RecordDamageReport
{
public:
    /** "" when the shown archive's record file reads as records; else the pane's text naming the
     *  cause (UnreadableText), the details logged once per archive and failure. */
    QString check(const DvArchive& shown);

private:
    QHash<QString, QString> m_logged; ///< archive folder → the failure last written to the log
};

} // namespace PaneReader
