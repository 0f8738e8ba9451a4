#pragma once
// The batch runner is built later; until then the start-up calls this stand-in, which has the
// name and contract of the real one. Whoever builds the batch runner deletes this file.

#include <QString>

namespace standin {

/** Runs a batch control file (a name without "/" is taken from the data folder); reports nothing. */
inline void RunBatchFile(const QString& fileName) { Q_UNUSED(fileName); }

} // namespace standin
