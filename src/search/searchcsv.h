#pragma once

#include "platform/core/dverror.h"
#include "search/searchindex.h"

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * The results as the list file of a pane: a header line, ";" between fields, every field in double
 * quotes (a quote inside doubled), CR LF; columns Archiv, Nr, Betreff, Absender, Empfänger, Datum.
 */
QString searchResultsCsv(const QList<SearchHit>& hits);
/**
 * searchResultsCsv in Windows-1252 where that holds every text, else UTF-8 behind a byte-order mark;
 * written as bytes straight away, with the same bytes as Cp1252::encodeKeeping(searchResultsCsv(hits)).
 */
QByteArray searchResultsCsvBytes(const QList<SearchHit>& hits);
/**
 * Writes searchResultsCsvBytes to file through the safe writer; with durable false not flushed to the
 * disk before the rename (a list the batch hands to its caller at once, which the same search makes again).
 */
[[nodiscard]] DvResult<void> writeSearchResultsCsv(const QString& file, const QList<SearchHit>& hits,
                                                   bool durable = true);
