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
/** searchResultsCsv in Windows-1252 where that holds every text, else UTF-8 behind a byte-order mark. */
QByteArray searchResultsCsvBytes(const QList<SearchHit>& hits);
/** Writes searchResultsCsvBytes to file through the safe writer. */
[[nodiscard]] DvResult<void> writeSearchResultsCsv(const QString& file, const QList<SearchHit>& hits);
