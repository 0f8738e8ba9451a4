#pragma once

// The user picker until the address-book subsystem brings it: a plain list of the server's
// users. Keeps the picker's name and contract (a user's name and ID, or nothing on Cancel).

#include "operations/widgets/cleaningdialogs.h"

class QWidget;

namespace standin {

/** The server's users by name; the chosen one, or nullopt on Cancel. caller 0 titles it "Persönliche Archive". */
std::optional<QuickSelResult> UserQuickSel(int caller, QWidget* parent);

} // namespace standin
