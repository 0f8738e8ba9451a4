/*
 * Finds how a path is really spelled on disk when its letter case may be off. The path as written
 * is tried first; only if nothing is there does a walk from the root settle each part, an exact
 * entry going before a case-insensitive one.
 */
#include "platform/fs/folderanchors.h"
#include "platform/fs/realpath.h"

#include <QDir>

std::optional<QString> RealPath::spelled(const QString& path)
{
    FileSig unused;
    return spelled(path, unused);
}

std::optional<QString> RealPath::spelled(const QString& path, FileSig& found, const FolderAnchors::Frame* holder)
{
    found = FileSig();
    const auto parts = lexicalParts(path);
    if (!parts)
        return std::nullopt;
    const QString asWritten = u'/' + parts->join(u'/');
    // A walk asks for the signature of what it lists next: one look for both.
    if (found = FolderAnchors::sig(asWritten, holder); found.exists)
        return asWritten;
    QString cur = QStringLiteral("/");
    for (const QString& part : *parts) {
        const QString exact = joinPath(cur, part);
        if (FolderAnchors::exists(exact)) {
            cur = exact;
            continue;
        }
        const QStringList names =
            QDir(cur).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QString match;
        int count = 0;
        for (const QString& n : names)
            if (n.compare(part, Qt::CaseInsensitive) == 0) {
                match = n;
                ++count;
            }
        // For "mail", a folder holding both "Mail" and "MAIL" gives no answer rather than a guess.
        if (count != 1)
            return std::nullopt;
        cur = joinPath(cur, match);
    }
    // Here `found` still holds the failed look at the path as written.
    return cur;
}
