#include "dvhost/store.h"
#include "platform/fs/realpath.h"

QString DvStoreText::archiveNotFound(const QString& key)
{
    return QStringLiteral("Archiv nicht gefunden: %1").arg(key);
}
QString DvStoreText::noAccess(const QString& key) { return QStringLiteral("Kein Zugriff auf das Archiv: %1").arg(key); }
QString DvStoreText::leftTree(const QString& folder)
{
    return QStringLiteral("Archivordner nicht mehr im Archivbaum: %1").arg(folder);
}

DvResult<void> DvInternal::refusal(const DvStore& s, const QString& folder, const QString& op)
{
    // A path that leads nowhere now reads as inside the tree by its text: asked by what it names.
    if (!s.paths().inArchiveTree(folder) || !FileId::of(folder))
        return fail(DvErr::ArchiveNotFound, DvStoreText::leftTree(folder));
    return fail(DvErr::NotPermitted, QStringLiteral("Keine Berechtigung: %1").arg(op));
}
