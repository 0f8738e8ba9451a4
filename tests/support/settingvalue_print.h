#pragma once
// Readable SettingValue values in GoogleTest failure messages: kind and text.
#include "platform/settings/settingvalue.h"

#include <ostream>

inline void PrintTo(const SettingValue& v, std::ostream* os)
{
    static const char* kinds[] = {"Empty", "Int16", "Int32", "String", "Other"};
    *os << kinds[int(v.kind())] << "(" << v.toString().toStdString() << ")";
}
