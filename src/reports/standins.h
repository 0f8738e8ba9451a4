#pragma once

// Services of the resources section and the message statistics that the documentation needs
// before that code exists. Each keeps the name and contract of the service it stands for, so
// that its callers switch to the real one by dropping the "standin::" prefix.

#include <QString>
#include <QStringList>

class SystemDoc;
struct AppContext;

namespace standin {

/** Builds the size classes of the message statistics. */
void InitSizeClasses();

} // namespace standin
