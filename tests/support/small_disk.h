#pragma once
// A tmpfs of its own for a test that needs a disk that fills up.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

/** Mounted over a folder for the object's life; nothing where mounting is not allowed (not root). */
class SmallDisk
{
public:
    SmallDisk(const QString& folder, const char* size)
        : m_folder(QFile::encodeName(folder))
    {
        if (::geteuid() != 0)
            return;
        const QByteArray options = QByteArray("size=") + size + ",mode=700";
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

    /** Fills the disk to its last byte with the file; true when the disk is full. */
    static bool fill(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
        const QByteArray byte(1, 'x');
        while (f.write(byte) == 1 && f.flush()) {
        }
        return true;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
