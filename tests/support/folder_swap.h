#pragma once
// A folder taken away under a run the moment the safe writer starts its first file there.
#include "platform/fs/faultseam.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

/** Moves folder to folder + ".weg" and puts a link with the text `target` at its name; false when a step failed. */
inline bool replaceByLink(const QString& folder, const char* target)
{
    const QByteArray from = QFile::encodeName(folder), away = from + ".weg";
    return ::rename(from.constData(), away.constData()) == 0 && ::symlink(target, from.constData()) == 0;
}

/** Exchanges two folders in one step, each taking the other's name; false when it failed. */
inline bool exchangeFolders(const QString& a, const QString& b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE)
           == 0;
}

/** Faults that run swap once, as the safe writer makes its first temporary file in folder; swapped tells it ran. */
inline FileIo::Faults swapAtFirstWriteIn(const QString& folder, bool& swapped, std::function<void()> swap)
{
    FileIo::Faults faults;
    faults.atAtomicStep = [&swapped, folder, swap = std::move(swap)](FileIo::AtomicStep step, const QString& path) {
        if (swapped || step != FileIo::AtomicStep::TemporaryMade || QFileInfo(path).path() != folder)
            return;
        swapped = true;
        swap();
    };
    return faults;
}
