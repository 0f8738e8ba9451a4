#pragma once

#include "common/appcontext.h"

// The context of the running program, found rather than passed: only for the services called from
// everywhere (the error log, the busy state, the cancel flag). Everything else takes what it uses
// from its caller. A source file opts in by including this header; scripts/check-layers keeps the
// list of the files that may, and refuses a header that would pass the opt-in on to its includers.

/** The context made most recently and still alive. */
AppContext& CurrentContext();
/** False while no context lives (before main() or a test has made one). */
bool HasCurrentContext();
