#pragma once

#include <QString>
#include <utility>

// What the space bar writes into the selected archive or folder row: counts and size on disk.

/** A whole number with thousands grouped, German whatever the locale ("3.397.170"); nothing for 0. */
QString GroupedNumber(double value);

/**
 * The date and the next column of the measured row: "3 Arc(s)/ 120 Msg(s)" (archive) or
 * "0 Dir(s)/ 0 File(s)" (folder), and the size with "(… MB)" or "(… KB)" from 1 KB on.
 * trees counts the measured archive or folder itself; an unread size (negative) shows as 0.
 */
std::pair<QString, QString> SelectionSizeTexts(bool archive, qint32 trees, qint32 items, qint64 bytes);
