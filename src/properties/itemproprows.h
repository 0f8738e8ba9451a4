#pragma once

#include "dvhost/dvarchive.h"
#include "properties/sendstatustable.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

struct AppContext;
class DvServer;

// The rows of the item-properties window: every field of a message under the object API's
// own names, twelve properties of an archive, every member of a routing rule; and the text
// file the window saves them to. Values are shown "as is" unless a field has its own form.

struct ItemPropRow
{
    QString name;
    QString value;

    friend bool operator==(const ItemPropRow&, const ItemPropRow&) = default;
};
using ItemPropRows = QList<ItemPropRow>;

/** A field value as a QVariant of its own type; a table (a list of values) gives an empty variant. */
QVariant DvValueVariant(const DvValue& value);
/** The value as is: numbers in decimal, dates with their time unless midnight, "Wahr"/"Falsch", tables empty. */
QString ItemPropValueText(const DvValue& value);

/** "A1(Anna); B2": the first column, the trimmed second in parentheses when it is not empty. */
QString JoinAddressTable(const DvValue& value);
/** "0x" and two hex digits per character of its Windows-1252 byte: "AB" gives "0x4142". */
QString FormatMsgIdHex(const QString& text);
/** The name of the server's user and " (0x0000001A)". */
QString FormatUserIdText(const DvServer& server, qint32 id);
/**
 * A field's value in the form its lower-cased name asks for (flags, user ids, message ids, address
 * tables …); the server names the users.
 */
QString ItemFieldValueText(const DvServer& server, const QString& lowerName, const DvValue& value,
                           const SendStatusTable& sendStatus);

ItemPropRows MessageItemPropRows(const DvServer& server, const DvItem& item, const SendStatusTable& sendStatus);
/**
 * The twelve archive rows. linkCaption is the pane's caption of a link entry (it replaces the
 * display name); isShortCut whether the pane shows the entry as a link.
 */
ItemPropRows ArchiveItemPropRows(const DvArchive& archive, const std::optional<QString>& linkCaption, bool isShortCut,
                                 bool displayArcSize);
/** The rule rows; a rule that cannot be read still gives the fixed rows, with empty values. */
ItemPropRows RuleItemPropRows(const DvResult<DvRule>& rule);

/** By name as text, case-blind, equal names in their order. */
void SortItemPropRows(ItemPropRows& rows);

/** A value as one saved line: breaks and form feeds as blanks; over 60 characters its first 64 and "...". */
QString ItemPropSaveValue(const QString& value);
/** The saved file's text: the caption, an empty line and "name = value" per row, each line ended by CR LF. */
QString ItemPropFileText(const QString& caption, const ItemPropRows& rows);

/** The selected entry of an archive pane as the properties command reads it. */
struct ItemPropEntry
{
    int kind = 0; ///< 1 "[..]", 2 archive, 3 message, 4 rule
    QString caption;
    QString tag;
    bool link = false; ///< an archive entry shown as a link
};

/** What the item-properties window shows for one entry. */
struct ItemPropContent
{
    QString caption; ///< empty for a rule: the window keeps its own
    ItemPropRows rows;
    DvItem item; ///< the message; null for archives and rules
    qint64 recordNumber = 0;
};

/**
 * The window's content for the pane's selected entry, sorted. Nothing for "[..]", for a kind
 * without rows, and for an archive or rule the user of the context's session may not open (rights
 * 0x200, 0x2000): the caller then leaves the main window as it is.
 */
std::optional<ItemPropContent> ReadItemPropContent(const AppContext& ctx, const ItemPropEntry& entry,
                                                   const DvArchive& paneArchive, const SendStatusTable& sendStatus);
