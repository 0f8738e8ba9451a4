#pragma once
// Whole files as bytes, for fixtures and byte-exact comparisons.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <gtest/gtest.h>

/** The file's bytes; empty when it cannot be read. */
inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/** Replaces the file with the bytes; fails the test when it cannot. */
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

/** Every file below folder with its bytes, links not followed. */
inline QMap<QString, QByteArray> files(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path.mid(folder.size()), QFileInfo(path).isSymLink() ? QByteArray("->") : readBytes(path));
    }
    return out;
}
