#pragma once

#include "dvhost/dvvalue.h"
#include "platform/core/dverror.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <optional>

struct EntryAttachment
{
    quint16 nn = 0;
    QString name;
    QString displayName;
    QString contentType;
    QString contentId;
    qint64 date = 0;
    quint64 size = 0;
    quint32 flags = 0;
};

/**
 * @brief Content of an entry's data file ("DVEF" container, little-endian, version 1).
 *
 * Header of 32 bytes with a CRC-32 over everything behind it, then tagged chunks; chunks we
 * do not know are carried over unchanged.
 */
struct EntryData
{
    quint32 recordNumber = 0;
    quint32 generation = 0;
    quint16 kind = 0;
    bool mimeCurrent = false;
    QMap<quint32, DvValue> fields;
    QList<QPair<QString, DvValue>> userFields;
    QList<EntryAttachment> attachments;
    QByteArray mime;
    bool hasMime = false;
    /** A CRC-32 worked out before over the bytes `of` holds (a reading thread sums a mail's source). */
    struct KnownCrc
    {
        QByteArray of;
        quint32 crc = 0;
        /** Taken over bytes that no one may change under it: a copy shares them, a change copies. */
        static std::optional<KnownCrc> over(const QByteArray& bytes);
        /** Whether it was worked out over the very bytes that `bytes` holds now. */
        bool covers(const QByteArray& bytes) const;
    };
    /** serialize() sums mime anew unless this covers it. */
    std::optional<KnownCrc> mimeCrc;
    QList<QPair<QByteArray, QByteArray>> otherChunks;

    /** Fails 1015 ("unreadable") on a wrong magic, version, CRC or a cut-off chunk. */
    [[nodiscard]] static DvResult<EntryData> parse(const QByteArray& bytes, const QString& path);
    QByteArray serialize() const;

    static constexpr int HeaderSize = 32;
    /** The generation in a container's header (its first 32 bytes); nullopt when it is none. */
    static std::optional<quint32> headerGeneration(QByteArrayView head);

    static quint32 crc32(QByteArrayView data);
    static bool looksLikeContainer(QByteArrayView data);
};
