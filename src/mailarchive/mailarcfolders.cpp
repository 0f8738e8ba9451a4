#include "mailarchive/mailarcfolders.h"

#include "common/pathtext.h"
#include "mailarchive/mailarcnames.h"
#include "platform/fs/folderanchors.h"

#include <QHash>
#include <QSet>

#include <sys/stat.h>

QString ChooseMailArcFolderName(const QString& parent, const QString& name, const QStringList& reserved,
                                const std::function<FolderFit(const QString& path, bool reserved)>& takes,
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
    QHash<QString, QStringList> present; // key -> every name there of that key
    if (const auto names = FolderAnchors::names(dir, at))
        for (const QString& n : *names)
            if (mayBeCandidate(n))
                present[FileNameKey(n)].append(n);
    QSet<QString> kept;
    for (const QString& r : reserved)
        kept.insert(FileNameKey(r));
    for (qint64 n = 0;; ++n) {
        const QString candidate = n == 0 ? name : name + QString::number(n);
        const QString key = FileNameKey(candidate);
        const bool isReserved = kept.contains(key);
        const auto there = present.find(key);
        if (there == present.end()) {
            if (!isReserved)
                return candidate;
            continue;
        }
        // In sort order, so the choice between two free ones does not hang on the listing's order.
        QStringList& spellings = *there;
        spellings.sort();
        QString chosen;
        for (const QString& spelling : std::as_const(spellings)) {
            const QString path = AddBackslash(dir) + spelling;
            struct ::stat st;
            if (!FolderAnchors::stat(path, st, false, at) || !S_ISDIR(st.st_mode))
                continue;
            const FolderFit fit = takes(path, isReserved);
            if (fit == FolderFit::Own)
                return spelling;
            if (fit == FolderFit::Free && chosen.isEmpty())
                chosen = spelling;
        }
        if (!chosen.isEmpty())
            return chosen;
    }
}
