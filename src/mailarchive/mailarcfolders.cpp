#include "mailarchive/mailarcfolders.h"

#include "common/pathtext.h"
#include "mailarchive/mailarcnames.h"
#include "platform/fs/folderanchors.h"

#include <QHash>
#include <QSet>

#include <sys/stat.h>

QString ChooseMailArcFolderName(const QString& parent, const QString& name, const QStringList& reserved,
                                const std::function<bool(const QString& path, bool reserved)>& takes,
                                const FolderAnchors::Frame* at)
{
    const QString dir = RemoveBackslash(parent);
    // Every candidate begins with name: a listed name whose first letter differs cannot be one of
    // them (the key of the others is worked out, a folder of entries holds thousands).
    const QChar first = name.isEmpty() ? QChar() : name.front();
    const auto mayBeCandidate = [&first](const QString& n) {
        if (n.isEmpty())
            return false;
        const QChar c = n.front();
        if (c.unicode() < 128 && first.unicode() < 128)
            return c.toCaseFolded() == first.toCaseFolded();
        return true;
    };
    QHash<QString, QString> present; // key -> the name there, the first in sort order for a key
    if (const auto names = FolderAnchors::names(dir, at))
        for (const QString& n : *names)
            if (mayBeCandidate(n)) {
                const QString key = FileNameKey(n);
                if (const auto it = present.constFind(key); it == present.constEnd() || n < *it)
                    present.insert(key, n);
            }
    QSet<QString> kept;
    for (const QString& r : reserved)
        kept.insert(FileNameKey(r));
    for (qint64 n = 0;; ++n) {
        const QString candidate = n == 0 ? name : name + QString::number(n);
        const QString key = FileNameKey(candidate);
        const bool isReserved = kept.contains(key);
        const auto there = present.constFind(key);
        if (there == present.constEnd()) {
            if (!isReserved)
                return candidate;
            continue;
        }
        const QString path = AddBackslash(dir) + *there;
        struct ::stat st;
        if (FolderAnchors::stat(path, st, false, at) && S_ISDIR(st.st_mode) && takes(path, isReserved))
            return *there;
    }
}
