#pragma once

#include <QString>
#include <QStringView>

// Text filters for HTML pages. The report primitives escape their texts with EscapeHtmlData
// unless a writer hands them HtmlMarkup (reports/htmlreport.h), and apply EscapeUmlauts to both.

/** Full entity escaping: "&", umlauts, "ß", "<", ">", '"', blanks as "&nbsp;", "©";
 *  CR LF as "<BR>" when lineBreaks. Apostrophes are kept. */
QString TextToHtml(QStringView text, bool lineBreaks);

/** Umlauts and "ß" as named entities; nothing else. */
QString EscapeUmlauts(QStringView text);
/** EscapeUmlauts that hands back text itself, not a copy, when nothing in it is escaped. */
QString EscapeUmlautsOf(const QString& text);

/** "<" and ">" only; "&" stays. */
QString EscapeAngleBrackets(QStringView text);

/** Data placed into page text or an attribute: "&", "<", ">", '"' and "'" only,
 *  so a clean text comes out unchanged. */
QString EscapeHtmlData(QStringView text);
/** EscapeHtmlData that hands back text itself, not a copy, when nothing in it is escaped: report
 *  rows hold full archive paths, thousands of characters deep in a tree. */
QString EscapeHtmlDataOf(const QString& text);

/** TextToHtml without line breaks, and "'" as "&#39;": for values inside apostrophe-quoted attributes. */
QString HtmlAttributeText(QStringView text);

/** "%", "#", "?", blanks, quotes and every byte beyond ASCII of the name's file-system form (UTF-8)
 *  percent-encoded, for one segment of a relative href. */
QString PercentEncodeHrefSegment(QStringView text);

/**
 * @brief Cuts escaped HTML text to at most maxChars shown characters.
 *
 * An entity counts as one character and is never split, so cutting the escaped text
 * gives what escaping the cut plain text gives.
 */
QString CutHtmlText(QStringView html, qsizetype maxChars);
