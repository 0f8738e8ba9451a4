#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>
#include <QString>

/** @brief A broadcast list file: an optional ";description" line, then the address text as stored. */
namespace RndFile {

struct Content
{
    QString description; ///< as stored after the ";", trailing blanks included
    QString addresses;   ///< the rest of the file exactly, line breaks as stored
};

/** Splits the file's text: a first line that begins with ";" after blanks is the description. */
Content parse(const QByteArray& bytes);
/** Blanks (not tabs) removed at both ends, as the description is saved. */
QString TrimBlanks(const QString& text);
/** The file's bytes: ";" + the trimmed description and CR LF when it is not empty, then the addresses unchanged. */
QByteArray compose(const QString& description, const QString& addresses);

/** Reads a list; fails when the file cannot be opened (also when it is missing). */
[[nodiscard]] DvResult<Content> read(const QString& path);
/** Replaces the file atomically, so a failure leaves the old list as it was. */
[[nodiscard]] DvResult<void> write(const QString& path, const QString& description, const QString& addresses);

} // namespace RndFile
