#pragma once

#include "platform/core/dverror.h"
#include "search/searchindex.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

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
    /** The bytes made; for a stream of writeSearchResultsCsvWith, those not written yet. */
    QByteArray take();

private:
    friend DvResult<void> writeSearchResultsCsvWith(const QString& file,
                                                    const std::function<DvResult<void>(SearchCsvStream&)>& fill,
                                                    bool durable);
    /** A stream that writes its bytes to the file fd is open on (for reading too), a piece at a time. */
    SearchCsvStream(int fd, const QString& path);
    /** The bytes made so far written where they belong in the file, once they are many or `all`. */
    void spill(bool all);
    /** What was written of the list, read back: the bytes of its start, to go over into UTF-8. */
    QByteArray writtenBack();
    DvResult<void> finish();
    /** The date's text as shownDateText writes it for the wall clock's seconds. */
    qsizetype dateOf(qint64 seconds, char (&out)[32]);

    QByteArray m_out;
    bool m_codePage = true;
    qsizetype m_count = 0;
    int m_fd = -1;
    QString m_path;
    qint64 m_written = 0;
    std::optional<DvError> m_failed;
    /** The archive of the row before, and its field; the day of its date, and the date's text up to the hour. */
    QString m_pathOf;
    std::optional<QByteArray> m_pathField;
    qint64 m_day = 0;
    std::array<char, 11> m_dayText{};
};
/**
 * Writes the list fill makes into a stream to file through the safe writer, a piece at a time as it is
 * made, so that a list of 100,000 rows is never held whole (nor its memory touched); with durable false
 * as writeSearchResultsCsv. What fill fails with fails the write, and no file is left; else the file
 * holds the bytes SearchCsvStream::take() would have given.
 */
[[nodiscard]] DvResult<void> writeSearchResultsCsvWith(const QString& file,
                                                       const std::function<DvResult<void>(SearchCsvStream&)>& fill,
                                                       bool durable = true);
/** Writes the bytes of a list (searchResultsCsvBytes, SearchCsvStream) as writeSearchResultsCsv does. */
[[nodiscard]] DvResult<void> writeSearchResultsCsvBytes(const QString& file, const QByteArray& bytes,
                                                        bool durable = true);
/**
 * Writes searchResultsCsvBytes to file through the safe writer; with durable false not flushed to the
 * disk before the rename (a list the batch hands to its caller at once, which the same search makes again).
 */
[[nodiscard]] DvResult<void> writeSearchResultsCsv(const QString& file, const QList<SearchHit>& hits,
                                                   bool durable = true);
