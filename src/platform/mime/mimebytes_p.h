#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <gmime/gmime.h>

#include <optional>

/** Byte-level steps of reading a body, ahead of decoding it to text. */
namespace MimeBytes {

/**
 * A charset in which the bytes CR and LF are those characters and never part of another: there CR LF
 * can be made LF before the bytes are decoded, in a pass over half the memory.
 */
bool newlinesAsBytes(QByteArrayView charset);

/** CR LF to LF in the bytes, in place: the stretches between them moved down whole. */
void normalizeNewlines(QByteArray& bytes);

/**
 * The bytes of a base64 body that holds nothing but whole groups of the alphabet between line breaks,
 * padded at its end only; nullopt for anything else (blanks, stray characters, data after the end),
 * which GMime's decoder reads its own way.
 */
std::optional<QByteArray> plainBase64(QByteArrayView in);

/** The raw bytes of a part's stream as they stand in the message, before any decoding. */
QByteArray rawContent(GMimeStream* stream);

} // namespace MimeBytes
