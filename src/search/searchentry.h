#pragma once

#include <QString>

class DvItem;
struct DvItemIndex;

/** What the index holds of an entry's texts, composed as the index takes them. */
struct EntryTexts
{
    QString subject, sender, recipients, attachments, body;
};

/** The texts of the entry: the listing's values, and what only the entry's files hold. */
EntryTexts entryTexts(const DvItem& item, const DvItemIndex& idx);
