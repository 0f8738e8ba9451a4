#pragma once

#include "search/searchindex.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

/** The columns of a list of hits as a file: the window's export and the batch's search write the same. */
QStringList SearchCsvCaptions();

/**
 * The hits as ";"-separated text with a header line, every field in quotes (a quote inside
 * doubled), lines ended by CR LF: Windows-1252 where it holds every text, else UTF-8 behind a
 * byte-order mark, so no name is lost to the code page.
 */
QByteArray SearchCsvBytes(const QList<SearchHit>& hits);
