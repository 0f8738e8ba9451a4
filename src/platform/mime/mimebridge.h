#pragma once

#include "platform/core/dverror.h"
#include "platform/mime/mimemessage.h"

#include <QByteArray>
#include <QString>

#include <functional>

/**
 * @brief Converts between MIME messages (EML files) and MimeMessage, on GMime 3.
 *
 * GMime itself is loaded with the codec (mimecodec.h) on the first call that needs it.
 *
 * Parsing is tolerant: broken structure, unknown charsets, 8-bit header bytes and
 * truncated encodings give a best-effort message; only input without any message
 * (empty, binary junk) fails. All failures are DvError 1022
 * "MIME-Konvertierung fehlgeschlagen…". Separate messages may be read on separate threads (the
 * read-ahead of the bulk paths does); GMime is initialised once, on first use.
 *
 * Joining a mail entry (DvItem / DvEMailItem) to MimeMessage, field ids as in the store:
 *
 *   MimeMessage             entry
 *   subject                 FldSubject 0x8000803B (DvItem.Subject)
 *   from.address / .name    FldSender 0x80008039 / FldSRFromDisplay 0x80008062
 *   to, cc, bcc             tables 0xC200800B "To", 0xC200F001 "Cc", 0xC200F002 "Bcc"
 *                           (column 0 address, column 1 display name)
 *   addressText(to)         FldReceiver 0x80008038 (only when reading a mail in)
 *   date                    FldDate 0x80007007: wall-clock seconds; 0 <-> invalid QDateTime
 *   messageId               "MsgId" 0xC000F002 (no angle brackets)
 *   priority                FldPriority 0x8000304C (same values 0/1/2)
 *   readReceipt             "MailOptions" 0x8000F003 bit 0x1 (DvMailOptions.ReadReceipt)
 *   deliveryReceipt         "MailOptions" 0x8000F003 bit 0x2 (DvMailOptions.DeliveryReceipt)
 *   text                    FldTextContent 0xC000801C
 *   html                    FldHtmlContent 0xC0008000; FldHtmlDisplayContent 0xC0008022 =
 *                           replaceContentIds(html, attachments, i -> FldFilePath + ".$NN" of i)
 *   charset                 "Charset" 0xC000F003; reading in also sets "CharsetHTML" 0xC000F004
 *   rawHeaders              FldSmtpHeader 0xC0008005 (only when reading a mail in)
 *   attachments[i]          DvAttachments.Item(i): fileName = Name, data = bytes of <FldFilePath>.$NN,
 *                           contentType / contentId from the attachment table,
 *                           isInline <-> Flags bit 0x08 (inline HTML image)
 *   source                  DvItem.MimeSource() (empty unless current) / SetMimeSource
 *   replyTo, otherHeaders   not stored; empty when built from an entry
 *
 * DVEmlFromMailItem: fill a MimeMessage from the entry as above, set source from
 * MimeSource() and call markSourceCurrent() (the entry keeps the "current" flag itself),
 * then writeEmlFile(message, TempFolder, "dvmime-<record>").
 * DVMailItemFromEml: readEmlFile(path), then a new unsaved kind-2 entry with the fields
 * above, FldExternal 0x8000B052 true, the attachments as pending copies and
 * SetMimeSource(message.source).
 */
class MimeBridge
{
public:
    static constexpr qint32 ConversionFailed = 1022;

    /// Whether parse() fingerprints the values so build() can tell the source is still current.
    enum class SourceTracking
    {
        Fingerprint,
        /// For an owner that keeps the source and its "current" state itself (the store's entries):
        /// no fingerprint, so build() of this message writes the values, never the source.
        None,
    };
    /**
     * Whether parse() fills replyTo and otherHeaders. The store's entries keep neither, and decoding
     * every header of a mail is a good part of reading it in; a message read without them is for
     * its values only, never for build() nor a fingerprint.
     */
    enum class UnstoredHeaders
    {
        Read,
        Skip,
    };
    [[nodiscard]] static DvResult<MimeMessage> parse(const QByteArray& eml);
    [[nodiscard]] static DvResult<MimeMessage> parse(const QByteArray& eml, SourceTracking tracking,
                                                     UnstoredHeaders unstored = UnstoredHeaders::Read);
    /// The stored source while current, else a message built from the values; empty only when the
    /// MIME codec cannot be loaded (a built message always has its headers).
    static QByteArray build(const MimeMessage& message);

    /// Writes build(message) to "<stem>-<n>.eml" in folder (first free n from 1, never
    /// overwriting; the folder is created when missing); returns the path.
    [[nodiscard]] static DvResult<QString> writeEmlFile(const MimeMessage& message, const QString& folder,
                                                        const QString& stem = QStringLiteral("dvmime"));
    [[nodiscard]] static DvResult<MimeMessage> readEmlFile(const QString& path);
    [[nodiscard]] static DvResult<MimeMessage> readEmlFile(const QString& path, SourceTracking tracking,
                                                           UnstoredHeaders unstored = UnstoredHeaders::Read);

    /// A header text with its encoded words (RFC 2047) decoded; a text without them comes back as it is.
    static QString decodeHeaderText(const QString& text);

    /// Points "cid:" references of an HTML body at files: target(i) for the attachment i
    /// whose content id matches; references without a match stay as they are.
    static QString replaceContentIds(const QString& html, const QList<MimeAttachment>& attachments,
                                     const std::function<QString(qsizetype)>& target);

    /// The list as one line of text, "Name <address>, address" (names as they are, not encoded).
    static QString addressText(const QList<MimeAddress>& list);

    /// An outside name reduced to one harmless path component; "" when nothing usable is left.
    static QString safeFileName(const QString& raw);

    /// Error 1022 "MIME-Konvertierung fehlgeschlagen", with the detail after a colon.
    static DvError conversionFailed(const QString& detail = {});

    /// The charset build() writes a body in: preferred when it holds the text (and keeps ASCII
    /// as ASCII), else ISO-8859-1 or Windows-1252 for a western preference, else UTF-8.
    static QByteArray bodyCharset(const QString& text, const QByteArray& preferred);
};
