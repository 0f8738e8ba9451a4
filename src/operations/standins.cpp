/*
 * Each pane refresh only appends its own call text to the shared record and rebuilds no pane.
 */
#include "operations/standins.h"

#include "common/appcontext.h"
#include "common/standins.h"

using namespace Qt::StringLiterals;

namespace standin {

void RefreshActiveView() { record().calls << u"RefreshActiveView()"_s; }
void UpdateLeftPane() { record().calls << u"UpdateLeftPane()"_s; }
void UpdateRightPane() { record().calls << u"UpdateRightPane()"_s; }

} // namespace standin
