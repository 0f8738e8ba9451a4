#include "reports/standins.h"

namespace standin {

void InitSizeClasses() {}

} // namespace standin
