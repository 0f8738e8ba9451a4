#pragma once

#include <QChar>
#include <QStringView>

namespace FileIo {
/**
 * True when text holds U+0000. The kernel reads a name or path only up to that character, so such a
 * text would name another file than it says ("..\0" the folder above): it names nothing at all.
 */
inline bool holdsNul(QStringView text) { return text.contains(QChar(u'\0')); }
} // namespace FileIo
