#pragma once

#include "dvhost/dvarchive.h"

#include <QList>
#include <QString>

class HtmlReport;
struct AppContext;
struct SendStatusTable;

// The documentation block of one archive entry: a title bar with its subject, the table
// "Eigenschaften" of its properties and, extended, its SMTP header and the table "Internals"
// of every field. Written into a report the caller has opened; the context's server names users
// and linked archives. Nothing is kept between calls.
// A value the object API cannot deliver leaves its row out; no box, no error-log entry.

/** One row of a two-column table: a title row heads a group and has no value. */
struct MsgDocRow
{
    QString label;
    QString value;
    bool title = false;

    friend bool operator==(const MsgDocRow&, const MsgDocRow&) = default;
};
using MsgDocRows = QList<MsgDocRow>;

/** The rows of "Eigenschaften": "Typ", the linked archive, the physical size, then the rows of the kind. */
MsgDocRows ItemPropertyRows(const AppContext& ctx, const DvArchive& archive, qint64 entryKey);

/**
 * The rows of "Internals", sorted case-blind by label: every field, the user fields as
 * "UserField:<name>", the address-card fields, the task and appointment members; values
 * decoded by field name and cut at 90 characters. The attachment rows follow "attachcount".
 */
MsgDocRows InternalRows(const AppContext& ctx, const DvArchive& archive, qint64 entryKey,
                        const SendStatusTable& sendStatus);

/** Writes the property table: break, caption, the rows, table end, break. */
void WriteItemProperties(const AppContext& ctx, HtmlReport& report, const DvArchive& archive, qint64 entryKey);

/** Writes the whole block into the open report; extended adds the SMTP header and "Internals". */
void WriteMessageDocumentation(const AppContext& ctx, HtmlReport& report, const DvArchive& archive, qint64 entryKey,
                               bool extended);
