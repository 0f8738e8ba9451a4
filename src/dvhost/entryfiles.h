#pragma once

#include <QString>

/** The name an entry's files share in its archive folder, before their extensions ("M0000002A"). */
QString DvEntryFileBase(quint32 recordNumber);
