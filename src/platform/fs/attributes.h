#pragma once

#include "platform/core/dverror.h"

#include <QString>

/**
 * @brief The file attributes callers test and set, on POSIX modes.
 *
 * Read-only is the owner's write bit being clear; hidden, system and archive read as
 * clear and are ignored when written (a dot-file is not taken as hidden).
 */
namespace FolderAnchors {
class Frame;
}

namespace Attributes {

enum Bits : int
{
    Normal = 0,
    ReadOnly = 1,
    Hidden = 2,
    System = 4,
    Directory = 16,
    Archive = 32,
    Alias = 1024, // a symbolic link
};

/** The attributes of a path without following a final link; fails 53/76 when missing. */
[[nodiscard]] DvResult<int> get(const QString& path);

/** Sets read-only (clears every write bit) or clears it (adds the owner's); other bits are ignored. */
[[nodiscard]] DvResult<void> set(const QString& path, int attributes);

bool isReadOnly(const QString& path);
/** isReadOnly of name in the frame's folder, looked at from its descriptor. */
bool isReadOnly(const FolderAnchors::Frame& in, const QString& name);

} // namespace Attributes
