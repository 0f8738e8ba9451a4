#pragma once

#include "common/appcontext.h"

class UiPort;

/**
 * @brief What a worker of an operation works on, owned by whoever starts it (a dialog, a
 * command, a batch run, a test) and alive for the worker's life: the counters and cancel flag,
 * the logon with the panes' archives and the rights, the settings, and the boxes (null: none).
 * Each worker takes its own options besides.
 */
struct WorkerParts
{
    OpState& op;
    Session& session;
    const Settings& settings;
    UiPort* ui = nullptr;

    static WorkerParts of(AppContext& ctx) { return {ctx.op, ctx.session, ctx.settings, ctx.ui}; }
};
