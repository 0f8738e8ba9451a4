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
 * searchResultsCsvBytes made hit by hit as a find gives them, with no list of the hits held: the same
 * bytes. Windows-1252 until a text needs more; then what was made so far goes over into UTF-8.
 */
class SearchCsvStream
{
public:
    SearchCsvStream();
    void add(const SearchHit& h);
    /** add(row.hit()), the row written from its bytes where they are ASCII. */
    void add(const SearchRow& row);
    /** Starts over with the header alone (a find that begins again). */
    void clear();
    qsizetype count() const { return m_count; }
    QByteArray take();

private:
    QByteArray m_out;
    bool m_codePage = true;
    qsizetype m_count = 0;
};
/** Writes the bytes of a list (searchResultsCsvBytes, SearchCsvStream) as writeSearchResultsCsv does. */
[[nodiscard]] DvResult<void> writeSearchResultsCsvBytes(const QString& file, const QByteArray& bytes,
                                                        bool durable = true);
/**
 * Writes searchResultsCsvBytes to file through the safe writer; with durable false not flushed to the
 * disk before the rename (a list the batch hands to its caller at once, which the same search makes again).
 */
[[nodiscard]] DvResult<void> writeSearchResultsCsv(const QString& file, const QList<SearchHit>& hits,
                                                   bool durable = true);
