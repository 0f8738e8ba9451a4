#pragma once

#include <QString>

#include <optional>

class DvItem;
class DvItems;
struct DvItemIndex;

/** What the index holds of an entry's texts, composed as the index takes them. */
struct EntryTexts
{
    QString subject, sender, recipients, attachments, body;
};

/** The texts of the entry: the listing's values, and what only the entry's files hold. */
EntryTexts entryTexts(const DvItem& item, const DvItemIndex& idx);

/** The listing values' own digest: changes when the entry's row does. */
qint64 fingerprint(const DvItemIndex& x);
/**
 * What tells an entry's listing values changed: its index record's digest where the record holds them
 * all, so an unchanged entry costs no decoding; else the values themselves, as Index gives them.
 */
std::optional<qint64> recordPrint(const DvItems& items, int i);
qint64 entryPrint(const DvItems& items, int i, const DvItemIndex& idx);
