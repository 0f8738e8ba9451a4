#include "mailarchive/mailarcfolders.h"

#include "common/pathtext.h"
#include "mailarchive/mailarcnames.h"
#include "platform/fs/folderanchors.h"

#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace {
/** The parent folder the names are chosen in, by its path. */
struct ParentByPath
{
    QString dir;

    std::optional<QStringList> names() const { return FolderAnchors::names(dir); }
    bool isFolderNoFollow(const QString& name) const
    {
        struct ::stat st;
        return FolderAnchors::stat(AddBackslash(dir) + name, st, false) && S_ISDIR(st.st_mode);
    }
};

/** The parent folder the names are chosen in, through the frame the caller holds. */
struct ParentHeld
{
    QString dir;
    const FolderAnchors::Frame& in;

    std::optional<QStringList> names() const { return FolderAnchors::names(in); }
    bool isFolderNoFollow(const QString& name) const
    {
        struct ::stat st;
        return FolderAnchors::stat(in, name, st, false) && S_ISDIR(st.st_mode);
    }
};

template <typename Parent>
QString chooseIn(const Parent& parent, const QString& name, const QStringList& reserved,
                 const std::function<FolderFit(const QString& path, bool reserved)>& takes)
{
    const QString& dir = parent.dir;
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
    if (const auto names = parent.names())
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
            if (!parent.isFolderNoFollow(spelling))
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
} // namespace

QString ChooseMailArcFolderName(const QString& parent, const QString& name, const QStringList& reserved,
                                const std::function<FolderFit(const QString& path, bool reserved)>& takes)
{
    return chooseIn(ParentByPath{RemoveBackslash(parent)}, name, reserved, takes);
}

QString ChooseMailArcFolderName(const FolderAnchors::Frame& parent, const QString& name, const QStringList& reserved,
                                const std::function<FolderFit(const QString& path, bool reserved)>& takes)
{
    return chooseIn(ParentHeld{RemoveBackslash(parent.path()), parent}, name, reserved, takes);
}
