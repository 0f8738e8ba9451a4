/*
 * Two service bodies that ignore their arguments: the rename reports false and the index update
 * changes nothing.
 */
#include "panes/standins.h"

#include "common/appcontext.h"
#include "common/pathtext.h"
#include "platform/fs/filesystem.h"
#include "platform/ui/uiport.h"

using namespace Qt::StringLiterals;

namespace standin {

bool RenameMailArcEntry(const QString&, const QString&, const QString&) { return false; }

void UpdateMailArcIndex(const QString&, bool, bool, bool) {}

} // namespace standin
