#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

/**
 * What a list shows of an entry, in one value of the entry's row: a find that lists thousands of rows
 * reads one column of each instead of seven, each of which costs as much as the rest of the row's read.
 */
struct SearchShown
{
    qint64 archive = 0; ///< the row of its archive
    qint32 number = 0;
    qint64 wallSeconds = 0;
    qint32 kind = 0;
    /** UTF-8; views into the bytes unpacked. */
    QByteArrayView subject, sender, recipients;
};

QByteArray packSearchShown(qint64 archive, qint32 number, qint64 wallSeconds, qint32 kind, const QString& subject,
                           const QString& sender, const QString& recipients);
/** The values packSearchShown packed into bytes; none where the bytes are not such a value (a damaged file). */
std::optional<SearchShown> unpackSearchShown(QByteArrayView bytes);
