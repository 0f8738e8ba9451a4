#pragma once

#include <QString>

struct sqlite3;

// How text is folded for the search: the index and the queries meet in one form.

/** Lower case, ä→ae, ö→oe, ü→ue, ß→ss, every other accent removed: the form words are found in. */
QString foldSearchText(const QString& text);
/**
 * The second form a word with an umlaut is indexed under: every accent removed, ä→a (so "muller"
 * finds "Müller"). The same as foldSearchText for a word without ä, ö, ü.
 */
QString foldPlain(const QString& text);
/** The text an HTML body shows, as HtmlText::toText reads it (the one reader of the house). */
QString htmlSearchText(const QString& html);

/**
 * Registers the tokenizer "moxfold" on db: the words of unicode61, folded by foldSearchText, with the
 * foldPlain form at the same position where it differs (queries get the first form only). False when
 * FTS5 is missing.
 */
bool registerSearchTokenizer(sqlite3* db);
