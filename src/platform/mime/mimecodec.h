#pragma once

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
};

/** The module's entry: const void* moxdeskMimeCodec(int version), the table for kMimeCodecVersion only. */
inline constexpr const char* kMimeCodecSymbol = "moxdeskMimeCodec";
inline constexpr int kMimeCodecVersion = 1;

namespace MimeCodec {

/** The codec, loaded on the first call; the reason when its module cannot be loaded. */
std::expected<const MimeCodecCalls*, QString> calls();

/** A program that links the codec in hands it over before main (see codecslinked.cpp). */
void link(const MimeCodecCalls* linked);

} // namespace MimeCodec

/** The linked-in codec's table, for link(); defined beside the codec. */
const MimeCodecCalls* GMimeCodecCalls();
