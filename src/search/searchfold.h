#pragma once

#include <QString>

struct sqlite3;

// How text is folded for the search: the index and the queries meet in one form, the house's one rule
// (TextWords).

/** text with each word in the form words are found in ("Müller" as "mueller"), the rest kept. */
QString foldSearchText(const QString& text);
/** text with each word in the second form it is indexed under ("Müller" as "muller"). */
QString foldPlain(const QString& text);
/** The text an HTML body shows, as HtmlText::toText reads it (the one reader of the house). */
QString htmlSearchText(const QString& html);

/**
 * Registers the tokenizer "moxfold" on db: the words of TextWords, with the second form at the same
 * position where it differs (queries get the first form only). False when FTS5 is missing.
 */
bool registerSearchTokenizer(sqlite3* db);
