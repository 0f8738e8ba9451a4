#include "dvhost/store.h"

#include "platform/core/programfolders.h"
#include "platform/fs/fileio.h"
#include "platform/fs/realpath.h"
#include "platform/text/cp1252.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

using namespace Qt::StringLiterals;

QString DvStoreText::archiveNotFound(const QString& key)
{
    // A key cut short by a U+0000 is shown with it, not cut short in the log.
    return QStringLiteral("Archiv nicht gefunden: %1").arg(QString(key).replace(QChar(u'\0'), QStringLiteral("\\0")));
}
QString DvStoreText::noAccess(const QString& key) { return QStringLiteral("Kein Zugriff auf das Archiv: %1").arg(key); }
QString DvStoreText::leftTree(const QString& folder)
{
    return QStringLiteral("Archivordner nicht mehr im Archivbaum: %1").arg(folder);
}

DvResult<void> DvInternal::refusal(const DvStore& s, const QString& folder, const QString& op)
{
    // A path that leads nowhere now reads as inside the tree by its text: asked by what it names.
    if (!s.paths().inArchiveTree(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)) || !FileId::of(folder))
        return fail(DvErr::ArchiveNotFound, DvStoreText::leftTree(folder));
    return fail(DvErr::NotPermitted, QStringLiteral("Keine Berechtigung: %1").arg(op));
}

DvResult<void> DvInternal::stillAtItsName(const ArchiveImpl& a)
{
    const std::optional<FileId> named = FileId::of(a.ref.folder);
    if (!named || (a.frame->ok() && a.frame->id() != *named))
        return fail(DvErr::ArchiveNotFound, DvStoreText::leftTree(a.ref.folder));
    return {};
}

DvResult<void> DvStore::batchSync()
{
    return m_batch.batchSync([this](const QString& folder, quint32 number, const FolderLock& lock) {
        DvInternal::writeHighWaterLocked(*this, folder, number, lock);
    });
}

void DvStore::entrySaved()
{
    m_batch.entrySaved([this](const QString& folder, quint32 number, const FolderLock& lock) {
        DvInternal::writeHighWaterLocked(*this, folder, number, lock);
    });
}

void DvInternal::writeHighWaterLocked(DvStore& s, const QString& folder, quint32 number, const FolderLock& lock)
{
    quint32 stored = 0;
    if (auto a = s.records().add(folder, lock.frame()); a && (*a)->record)
        stored = (*a)->record->highWater();
    raiseHighWater(s, folder, number, stored, lock);
}

void DvInternal::raiseHighWater(DvStore& s, const QString& folder, quint32 number, quint32 highWater,
                                const FolderLock& lock)
{
    if (number <= highWater)
        return;
    ArcRecord add;
    if (auto a = s.records().add(folder, lock.frame()); a && (*a)->record) {
        add = *(*a)->record;
    } else {
        add.markOurs();
        add.setEntries({{ArcTag::Folder, Cp1252::encode(folder)}, {ArcTag::Name, {}}});
        if (auto h = s.index().findHolder(FolderAnchors::nowhere(), folder))
            if (auto hr = s.index().currentRecord(FolderAnchors::nowhere(), *h); hr && *hr)
                add = **hr;
        add.setLinkFlag(false);
    }
    add.setHighWater(number);
    // The high-water mark only guards against reuse; the index already holds the number, so a
    // failed write here loses nothing and the entry stands.
    (void)RecordFile::replace(lock, QFileInfo(StorePaths::fileIn(lock.frame(), u"archive.add"_s)).fileName(), {add},
                              s.paths().realDorvanRoot());
}

void DvStore::makeOwnTempFolder() const
{
    // Its name (the process id, in a temp folder other users share) is known ahead: one that stands
    // there already and is not ours, or a link, is never spooled into; a fresh one of ours is made.
    if (ProgramFolders::privateFolder(m_tempFolder))
        return;
    QByteArray fresh = QFile::encodeName(m_tempFolder + u"-XXXXXX"_s);
    // Neither: the first spool into the named folder fails, and reports.
    if (::mkdtemp(fresh.data()))
        m_tempFolder = QFile::decodeName(fresh);
}
