#pragma once

#include <QString>
#include <QStringView>

/**
 * @brief The one reader of HTML as text: what a browser shows of a page, and the characters its
 * references stand for, read as HTML5 reads them (the whole table of named references, numeric ones,
 * the old names without ';'), in one pass from left to right.
 */
namespace HtmlText {

/**
 * The reference at text[i] (an '&') appended to out as the characters it stands for, and i moved
 * past it; false, with nothing changed, when none begins there (the '&' is then text). In an
 * attribute's value an old name without ';' before '=', a letter or a digit is no reference (HTML5).
 */
bool readReference(QStringView text, qsizetype& i, QString& out, bool inAttribute = false);

/** text with every reference read (an attribute's value when inAttribute). */
QString decodeReferences(QStringView text, bool inAttribute = false);

/**
 * The text a browser shows of html: references read; what a script, a style or the title holds
 * left out; a comment or a tag that marks words within a line (b, span, a …) as nothing, so a word
 * marked in part stays one word; every other tag as a blank.
 */
QString toText(QStringView html);

} // namespace HtmlText
