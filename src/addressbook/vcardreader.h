#pragma once

#include "common/addressformats.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// Reads vCard files (versions 2.1, 3.0 and 4.0) into address records: our own export's cards field by
// field, and what other address books write into the fields that come nearest.

/** One card of a vCard file. */
struct VCardCard
{
    AddrRecord record;
    /** X-DORVAN-DEFAULTADDR, which our own export writes and no record field holds. */
    std::optional<qint32> defaultAddress;
};

/** A card that could not be read whole, for the error log. */
struct VCardSkipped
{
    int number = 0;     ///< its place among the file's cards, from 1
    qsizetype line = 0; ///< the line its BEGIN:VCARD stands on
    QString name;       ///< its FN (or the name N gives), empty when none was read
    QString reason;
};

/** What a vCard file holds. */
struct VCardFile
{
    QList<VCardCard> cards; ///< in file order
    QList<VCardSkipped> skipped;
    QList<qsizetype> strayLines;    ///< lines with text outside every card
    QList<qsizetype> ansiLines;     ///< lines whose values beyond ASCII read as Windows-1252 in a card read as UTF-8
    bool utf8Lines = false;         ///< some value beyond ASCII read as UTF-8 for want of a CHARSET
    QList<qsizetype> utf8LikeLines; ///< lines valid as UTF-8 read as Windows-1252 with their card's first such value
};

/**
 * The cards of a vCard file. `bytes` are the file's own bytes when it has no byte-order mark: each value
 * then reads in its CHARSET; one without reads in the first CHARSET its card names, else as the card's
 * first such value beyond ASCII shows (UTF-8 when it is valid UTF-8, Windows-1252 otherwise): a file may
 * join cards of several programs.
 * With `utf8` the bytes are the UTF-8 of a file whose byte-order mark named its encoding, and a CHARSET
 * counts only for quoted-printable values. Lines end with CR LF, LF or a lone CR; folded lines and
 * quoted-printable soft line breaks are joined.
 */
VCardFile ReadVCardFile(QByteArrayView bytes, bool utf8 = false);

/** The card's text for the error log: "vCard 3 (Zeile 17, „Weiß“)". */
QString VCardSkippedName(const VCardSkipped& card);
