/*
 * Tells whether a message still equals the source it was read from. fingerprint() serialises the
 * values and hashes them; markSourceCurrent() stores that hash, and isSourceCurrent() compares it
 * with a fresh one. A value left out of fingerprint() can change without the source being seen as
 * outdated.
 */
#include "platform/mime/mimemessage.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

namespace {

void writeAddresses(QDataStream& out, const QList<MimeAddress>& list)
{
    // The count keeps neighbouring lists apart: an address moved from to into cc changes the
    // bytes.
    out << qint32(list.size());
    for (const MimeAddress& a : list)
        out << a.name << a.address;
}

} // namespace

QByteArray MimeMessage::fingerprint() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << subject << from.name << from.address;
    writeAddresses(out, to);
    writeAddresses(out, cc);
    writeAddresses(out, bcc);
    writeAddresses(out, replyTo);
    // Only the wall clock counts, not how the caller tagged its time spec.
    out << date.date() << date.time();
    out << messageId << qint32(priority) << readReceipt << deliveryReceipt;
    out << qint32(otherHeaders.size());
    for (const MimeHeader& h : otherHeaders)
        out << h.name << h.value;
    out << text << html << charset;
    out << qint32(attachments.size());
    for (const MimeAttachment& a : attachments)
        out << a.fileName << a.contentType << a.contentId << a.isInline << a.data;
    // Compared within the process only (never stored): a fast hash of the values will do.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
}

bool MimeMessage::isSourceCurrent() const
{
    // Without a source or a stored hash the answer is false, so a message built from scratch never
    // counts as current.
    return !source.isEmpty() && !sourceFingerprint.isEmpty() && sourceFingerprint == fingerprint();
}

void MimeMessage::markSourceCurrent() { sourceFingerprint = source.isEmpty() ? QByteArray() : fingerprint(); }

void MimeMessage::dropSource()
{
    source.clear();
    sourceFingerprint.clear();
}
