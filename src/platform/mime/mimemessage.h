#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

/** @brief One mailbox: display name (may be empty) and address. */
struct MimeAddress
{
    QString name;
    QString address;

    friend bool operator==(const MimeAddress&, const MimeAddress&) = default;
};

/** @brief A header the message keeps besides the ones with their own member. */
struct MimeHeader
{
    QByteArray name;
    QString value; // decoded (RFC 2047), unfolded

    friend bool operator==(const MimeHeader&, const MimeHeader&) = default;
};

/** @brief One attachment, its bytes held in memory. */
struct MimeAttachment
{
    QString fileName;       // one safe path component
    QByteArray contentType; // "image/png"; empty = guessed from the name when written
    QByteArray contentId;   // without angle brackets; referenced as "cid:" from the HTML body
    bool isInline = false;
    QByteArray data;

    friend bool operator==(const MimeAttachment&, const MimeAttachment&) = default;
};

/** @brief Values match the store's priority field: 0 normal, 1 low, 2 high. */
enum class MimePriority : int
{
    Normal = 0,
    Low = 1,
    High = 2
};

/**
 * @brief A mail as plain values, independent of GMime and of the object API.
 *
 * Dates are wall-clock values: only date() and time() count, the time spec is ignored.
 * Bodies use "\n" line ends once parsed; build() accepts "\n" and "\r\n".
 */
struct MimeMessage
{
    QString subject;
    MimeAddress from;
    QList<MimeAddress> to;
    QList<MimeAddress> cc;
    QList<MimeAddress> bcc;
    QList<MimeAddress> replyTo;
    QDateTime date;    // wall clock; parse() gives the machine's zone; invalid = not set
    QString messageId; // without angle brackets; empty = generated when built
    MimePriority priority = MimePriority::Normal;
    bool readReceipt = false;     // Disposition-Notification-To
    bool deliveryReceipt = false; // Return-Receipt-To
    QList<MimeHeader> otherHeaders;

    QString text;
    QString html;
    QByteArray charset; // lower case; the charset the body was read in or should be written in

    QList<MimeAttachment> attachments;

    /// Header block of the source as received (up to the empty line); filled by parse only.
    QString rawHeaders;

    /// MIME source as received, and the fingerprint of the values it was read into.
    /// build() writes the source unchanged while the fingerprint still matches.
    QByteArray source;
    QByteArray sourceFingerprint;

    /// Content fingerprint over every value that build() writes.
    QByteArray fingerprint() const;
    /// True while source is set and no value changed since it was read (or marked).
    bool isSourceCurrent() const;
    /// Declares source to be the message as it stands now (for an owner that tracks this itself).
    void markSourceCurrent();
    /// Drops the source, so the next build() writes the values.
    void dropSource();
};
