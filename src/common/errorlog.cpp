// Placeholder until the error log lands; counts but does not write.
#include "common/errorlog.h"

#include "common/appcontext.h"

void ResetCancelRequest()
{
    auto& op = AppContext::current().op;
    op.CancelRequested = false;
    op.CancelLogged = false;
}

bool IsCancelRequested()
{
    return AppContext::current().op.CancelRequested;
}

void WriteErrorLog(const QVariant&, const QVariant&, const QVariant&, int)
{
    ++AppContext::current().op.ErrorCount;
}

void DeleteErrorLog() {}

QString ErrorLogPath()
{
    return {};
}
