#include "dvhost/store.h"

QString DvStoreText::archiveNotFound(const QString& key)
{
    return QStringLiteral("Archiv nicht gefunden: %1").arg(key);
}
QString DvStoreText::noAccess(const QString& key) { return QStringLiteral("Kein Zugriff auf das Archiv: %1").arg(key); }
