#pragma once

#include "platform/core/programmodule.h"
#include "platform/mime/mimebridge.h"

#include <QStringList>

/**
 * @brief What MimeBridge asks of GMime, behind one table: the program loads it from its module
 * "moxdesk-mime.so" on first use, so a start that reads no mail never loads GMime and GLib.
 */
struct MimeCodecCalls
{
    DvResult<MimeMessage> (*parse)(const QByteArray& eml, MimeBridge::SourceTracking tracking,
                                   MimeBridge::UnstoredHeaders unstored);
    QByteArray (*build)(const MimeMessage& message);
    QString (*decodeHeaderText)(const QString& text);
    QByteArray (*bodyCharset)(const QString& text, const QByteArray& preferred);
    QStringList (*parseMessageIdList)(const QString& value);

    static constexpr const char* kFile = "moxdesk-mime.so";
    /** const void* moxdeskMimeCodec(int version): this table for kVersion only. */
    static constexpr const char* kSymbol = "moxdeskMimeCodec";
    static constexpr int kVersion = 1;
};

using MimeCodec = CodecModule<MimeCodecCalls>;

/** The linked-in codec's table, for link(); defined beside the codec. */
const MimeCodecCalls* GMimeCodecCalls();
