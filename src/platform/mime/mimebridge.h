#pragma once

#include "platform/core/dverror.h"
#include "platform/mime/mimemessage.h"

#include <QByteArray>
#include <QString>

#include <functional>

/**
 * @brief Converts between MIME messages (EML files) and MimeMessage, on GMime 3.
 *
 * Parsing is tolerant: broken structure, unknown charsets, 8-bit header bytes and
 * truncated encodings give a best-effort message; only input without any message
 * (empty, binary junk) fails. All failures are DvError 1022
 * "MIME-Konvertierung fehlgeschlagen…". One thread; GMime is initialised on first use.
 */
class MimeBridge
{
public:
    static constexpr qint32 ConversionFailed = 1022;

    static DvResult<MimeMessage> parse(const QByteArray& eml);
    /// The stored source while current, else a message built from the values.
    static QByteArray build(const MimeMessage& message);

    /// Writes build(message) to "<stem>-<n>.eml" in folder (first free n from 1); returns the path.
    static DvResult<QString> writeEmlFile(const MimeMessage& message, const QString& folder,
                                          const QString& stem = QStringLiteral("dvmime"));
    static DvResult<MimeMessage> readEmlFile(const QString& path);

    /// Points "cid:" references of an HTML body at files: target(i) for the attachment i
    /// whose content id matches; references without a match stay as they are.
    static QString replaceContentIds(const QString& html, const QList<MimeAttachment>& attachments,
                                     const std::function<QString(qsizetype)>& target);

    /// The charset build() writes a body in: preferred when it holds the text, else
    /// Windows-1252 for a Latin-1 preference it outgrows, else UTF-8.
    static QByteArray bodyCharset(const QString& text, const QByteArray& preferred);
};
