#pragma once

#include "platform/volumes/volumes.h"

#include <optional>

/**
 * The drive box's tool tip: label and value lines (CR LF between them) about a volume; a line
 * whose value cannot be read is left out, so a network volume that did not answer the size
 * probe has no size lines.
 */
QString DriveInfoText(const Volume& volume, const std::optional<VolumeProbe::Sizes>& sizes);

/** The English type names of the drive types; empty for unknown and RAM disks. */
QString DriveTypeName(int type);
