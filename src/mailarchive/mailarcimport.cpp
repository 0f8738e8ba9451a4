#include "mailarchive/mailarcimport.h"

#include "common/archivetests.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/summaries.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvmime.h"
#include "dvhost/fieldtable.h"
#include "mailarchive/importoptions.h"
#include "panes/paneoptions.h"
#include "platform/core/chandles.h"
#include "platform/core/errorlogport.h"
#include "platform/core/localclock.h"
#include "platform/core/orderedprefetch.h"
#include "platform/core/pump.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fserror.h"
#include "platform/mime/mimebridge.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Comment and header files beside an entry are small; a larger one is no comment of ours.
constexpr qint64 kMaxSideFileBytes = 16 * 1024 * 1024;
// A mail's source bigger than this waits for its save in the work folder, not in memory: mails
// read ahead would otherwise each hold a second copy of their bytes.
constexpr qsizetype kSourceInMemory = 1024 * 1024;

void logFailure(const QString& subject, const DvError& e) { WriteErrorLogFailure(subject, e); }

void logText(const QString& subject, const QString& text) { WriteErrorLog(subject, QString(), text, 0); }

/**
 * A moved file whose entry is stored. One that cannot go stays where it is, without a line (a
 * read-only file is kept so on purpose): its entry is stored, so nothing is lost.
 */
void deleteMovedFile(const QString& path) { (void)FileSystem::DeleteFile(path, false); }

/** The whole text of a side file (comment, SMTP header: ANSI, or UTF-8 with its mark); nullopt when it cannot be read. */
std::optional<QString> readSideFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.size() > kMaxSideFileBytes)
        return std::nullopt;
    auto bytes = FileIo::readAll(path);
    if (!bytes || !*bytes)
        return std::nullopt;
    return Cp1252::decodeKeeping(**bytes);
}

/** A descriptor value as text; a line the descriptor lacks reads as "". */
QString valueText(const QVariant& v) { return v.typeId() == QMetaType::Bool ? QString() : v.toString(); }

QString folderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString idOf(const DvArchive& a) { return a.ArchiveID().value_or(QString()); }

/** The number of attachments of a stored entry as read back from the store; -1 when it cannot be opened. */
int storedAttachmentCount(const DvArchive& archive, qint64 record)
{
    auto item = archive.OpenItem(record);
    if (!item)
        return -1;
    auto atts = item->Attachments();
    return atts ? atts->Count().value_or(-1) : -1;
}

/** The size of a stored entry's first attachment; -1 when there is none. */
qint64 storedAttachmentSize(const DvArchive& archive, qint64 record)
{
    auto item = archive.OpenItem(record);
    if (!item)
        return -1;
    auto atts = item->Attachments();
    if (!atts || atts->Count().value_or(0) < 1)
        return -1;
    auto first = atts->Item(0);
    return first ? first->Size().value_or(-1) : -1;
}

bool holdsPagesOrFolders(const QString& folder)
{
    const QDir dir(folder);
    return !dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()
           || !dir.entryList({u"*.htm"_s}, QDir::Files | QDir::Hidden).isEmpty();
}

/**
 * The names of a folder's regular files (no links, no devices) in the order PlainFilesOf gives them,
 * from the listing's file types alone: a folder of thousands of pages needs no stat per file.
 */
QStringList plainFileNamesOf(const QString& folder)
{
    QStringList names;
    const DirPtr dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return names;
    const int dfd = ::dirfd(dir.get());
    while (const dirent* de = ::readdir(dir.get())) {
        bool regular = de->d_type == DT_REG;
        if (de->d_type == DT_UNKNOWN) {
            struct stat st = {};
            regular = ::fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            names << QFile::decodeName(de->d_name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool isPageName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && name.mid(dot).toLower() == u".htm";
}

/** Copies the import made of a mail's attachments for the store to take; removed with this. */
class WorkFiles
{
public:
    WorkFiles() = default;
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;
    WorkFiles(WorkFiles&& o) noexcept
        : m_paths(std::exchange(o.m_paths, {}))
    {}
    WorkFiles& operator=(WorkFiles&& o) noexcept
    {
        if (this != &o) {
            clear();
            m_paths = std::exchange(o.m_paths, {});
        }
        return *this;
    }
    ~WorkFiles() { clear(); }

    void add(const QString& path) { m_paths << path; }
    const QStringList& paths() const { return m_paths; }
    void clear()
    {
        for (const QString& p : std::as_const(m_paths))
            (void)FileIo::remove(p); // the work folder is swept as the importer ends
        m_paths.clear();
    }

private:
    QStringList m_paths;
};

/**
 * Writes data as folder + name, or in the first numbered sub-folder where that name is free (two
 * attachments of one mail may share a name). Created exclusively and never through a link, so a
 * file of another entry or a planted link is never written over.
 * Not through the safe writer: the folder is the import's own private work folder, never the server
 * tree, and the file is new, read only by the store's copy and removed after the save: there is no
 * owner, mode or access list to keep and no other reader to shield from a partial file.
 */
DvResult<QString> writeWorkFile(const QString& folder, const QString& name, const QByteArray& data)
{
    for (int counter = 0;; ++counter) {
        const QString dir = counter == 0 ? folder : folder + QString::number(counter) + u'/';
        if (!FileIo::makePath(dir))
            return std::unexpected(FsError::fromErrno(errno, dir));
        const QString path = dir + name;
        auto opened = FileIo::openNew(path, 0600);
        if (!opened) {
            if (opened.error().number == FsError::FileExists)
                continue;
            return std::unexpected(opened.error());
        }
        UniqueFd fd = std::move(*opened);
        auto written = FileIo::writeFully(fd.get(), data.constData(), data.size(), 0, path);
        if (fd.close() != 0 && written)
            written = std::unexpected(FsError::fromErrno(errno, path));
        if (!written) {
            (void)FileIo::remove(path); // a partial copy is litter of the work folder, swept with it
            return std::unexpected(written.error());
        }
        return path;
    }
}

} // namespace

struct MailArcImporter::PreparedEml
{
    QString fullPath;
    QString pathNoExt;
    DvResult<MimeMessage> message = std::unexpected(DvError{});
    std::optional<QString> comment;
    std::optional<QString> smtpHeader;
    /** The written copy of each attachment, up to the first that could not be written. */
    WorkFiles files;
    qsizetype attachmentCount = 0;
    std::optional<DvError> writeFailure; ///< for attachment number files.paths().size()
    /** The mail as the file holds it, headers and all: in memory, or in sourceFile when big. */
    QByteArray source;
    WorkFiles sourceFile;

    /** The source for the entry to keep; a work copy that cannot be read back fails. */
    DvResult<QByteArray> takeSource()
    {
        if (sourceFile.paths().isEmpty())
            return std::move(source);
        auto bytes = FileIo::readAll(sourceFile.paths().constFirst());
        if (!bytes)
            return std::unexpected(bytes.error());
        if (!*bytes)
            return fail(DvErr::ReadFailed,
                        u"Lesefehler: %1 (%2)"_s.arg(sourceFile.paths().constFirst(), u"Datei fehlt"_s));
        return std::move(**bytes);
    }

    /**
     * Reads and parses the mail, reads its side files and writes its attachments into workFolder.
     * Touches neither the store nor the log: runs on any thread.
     */
    static PreparedEml read(const QString& fullPath, const QString& pathNoExt, const QString& commentFile,
                            const QString& workFolder)
    {
        PreparedEml p;
        p.fullPath = fullPath;
        p.pathNoExt = pathNoExt;
        p.message = MimeBridge::readEmlFile(fullPath);
        if (!p.message) {
            p.message = std::unexpected(
                DvError{MimeBridge::ConversionFailed, u"MIME-Konvertierung fehlgeschlagen: "_s + fullPath});
            return p;
        }
        p.comment = readSideFile(commentFile);
        p.smtpHeader = readSideFile(pathNoExt.isEmpty() ? QString() : pathNoExt + u".smtp"_s);
        MimeMessage& m = *p.message;
        p.attachmentCount = m.attachments.size();
        for (qsizetype i = 0; i < m.attachments.size(); ++i) {
            // The name the entry's attachment gets, as the store would have named it.
            const int nn = int(i + 1);
            const QString name =
                DvAttachment::StoredName(SafeComponentName(DvAttachment::StoredName(m.attachments[i].fileName, nn),
                                                           u"Anhang%1"_s.arg(nn, 2, 10, QLatin1Char('0'))),
                                         nn);
            auto written = writeWorkFile(workFolder, name, m.attachments[i].data);
            if (!written) {
                p.writeFailure = written.error();
                break;
            }
            p.files.add(*written);
        }
        // Only the values are needed from here on, not a second copy of the bytes.
        for (MimeAttachment& a : m.attachments)
            a.data = QByteArray();
        p.source = std::exchange(m.source, QByteArray());
        if (p.source.size() > kSourceInMemory) {
            // Where no work copy can be made, the bytes stay in memory: the entry still gets them.
            if (auto copy = writeWorkFile(workFolder, u"Quelle.eml"_s, p.source)) {
                p.sourceFile.add(*copy);
                p.source = QByteArray();
            }
        }
        return p;
    }
};

namespace {
/** What a file's name makes of it: the part after its last dot, or the whole name without one, in lower case. */
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}
} // namespace

struct MailArcImporter::PreparedFile
{
    /** The file as the import sees it; nullopt while it was not looked at ahead. */
    std::optional<DvResult<FileSystem::File>> file;
    bool regularFile = false;
    std::optional<PreparedEml> mail;

    /** Looks at the file and, for a regular ".eml", reads its mail; runs on any thread. */
    static PreparedFile read(const QString& path, const QString& commentFile, const QString& workFolder)
    {
        PreparedFile p;
        p.file = FileSystem::GetFile(path);
        if (!*p.file)
            return p;
        const FileSystem::File& f = **p.file;
        p.regularFile = QFileInfo(f.Path).isFile();
        if (!p.regularFile || extensionOf(f.Name) != u"eml")
            return p;
        const qsizetype pathDot = f.Path.lastIndexOf(u'.');
        p.mail = PreparedEml::read(f.Path, pathDot < 0 ? QString() : f.Path.left(pathDot), commentFile, workFolder);
        return p;
    }
};

struct MailArcImporter::PreparedPage
{
    std::array<QVariant, 8> components;
    int kind = 0;
    /** For a mail: the file the descriptor names, nullopt when it lies outside the entry's folder. */
    std::optional<QString> eml;
    /** For a mail: its comment file, "" for none, nullopt when it lies outside the entry's folder. */
    std::optional<QString> comment;
    /** For a mail whose names are sound: the file, and the mail read when it is an ".eml". */
    PreparedFile file;

    /** Reads what the entry's import needs before it touches the store; runs on any thread. */
    static PreparedPage read(const QString& pagePath, const QString& workFolder)
    {
        PreparedPage p;
        p.components = ReadMailArcEntryComponents(pagePath);
        if (p.components[0].typeId() == QMetaType::Bool)
            return p;
        bool ok = false;
        p.kind = valueText(p.components[4]).trimmed().toInt(&ok);
        if (!ok)
            p.kind = 0;
        if (p.kind & 1)
            p.kind -= 1;
        if (p.kind != 2 && p.kind != 16 && p.kind != 32 && p.kind != 64)
            return p;
        const QString entryFolder = folderOfPath(pagePath);
        p.eml = PathInsideFolder(entryFolder, valueText(p.components[1]));
        if (!p.eml)
            return p;
        const QString commentValue = valueText(p.components[7]);
        p.comment =
            commentValue.isEmpty() ? std::optional<QString>(QString()) : PathInsideFolder(entryFolder, commentValue);
        if (!p.comment)
            return p;
        p.file = PreparedFile::read(*p.eml, *p.comment, workFolder);
        return p;
    }
};

QString SafeComponentName(const QString& name, const QString& fallback)
{
    QString n = name;
    const qsizetype cut = std::max(n.lastIndexOf(u'/'), n.lastIndexOf(u'\\'));
    if (cut >= 0)
        n = n.mid(cut + 1);
    QString clean;
    for (const QChar c : std::as_const(n))
        if (c.unicode() >= 32 && c.unicode() != 127 && c != u':')
            clean += c;
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == u"." || clean == u"..")
        return fallback;
    return clean;
}

std::optional<QString> PathInsideFolder(const QString& folder, const QString& relative)
{
    QString rel = relative.trimmed();
    rel.replace(u'\\', u'/');
    if (rel.isEmpty() || rel.startsWith(u'/'))
        return std::nullopt;
    const QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + u'/' + rel);
    if (!path.startsWith(base + u'/'))
        return std::nullopt;
    // A link inside the mail archive must not lead out of it either.
    const QFileInfo fi(path);
    if (fi.exists() || fi.isSymLink()) {
        const QString real = fi.canonicalFilePath();
        const QString realBase = QFileInfo(base).canonicalFilePath();
        if (real.isEmpty() || realBase.isEmpty() || !real.startsWith(realBase + u'/'))
            return std::nullopt;
    }
    return path;
}

bool IsPlainFolderName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.trimmed() != name)
        return false;
    for (const QChar c : name)
        if (c.unicode() < 32 || c == u'/' || c == u'\\' || c == u':' || c == u'{' || c == u'}')
            return false;
    return true;
}

bool IsStoreOwnFileName(const QString& name)
{
    static const QRegularExpression own(u"^(archive\\..*|m[0-9a-f]{8}\\..*|dvremind\\.ini)$"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    return own.match(name).hasMatch();
}

QList<FileSystem::File> PlainFilesOf(const QString& folder)
{
    QList<FileSystem::File> out;
    auto f = FileSystem::GetFolder(folder);
    if (!f)
        return out;
    for (const FileSystem::File& file : f->Files()) {
        const QFileInfo fi(file.Path);
        if (!fi.isSymLink() && fi.isFile())
            out << file;
    }
    return out;
}

QList<FileSystem::Folder> PlainSubFoldersOf(const QString& folder)
{
    QList<FileSystem::Folder> out;
    auto f = FileSystem::GetFolder(folder);
    if (!f)
        return out;
    for (const FileSystem::Folder& sub : f->SubFolders(false))
        if (!QFileInfo(sub.Path).isSymLink())
            out << sub;
    return out;
}

MailArcImporter::MailArcImporter(AppContext& ctx)
    : m_ctx(ctx)
{}

MailArcImporter::~MailArcImporter() { SweepImportWorkFolder(); }

QString MailArcImporter::workFolderPath()
{
    // The import keeps its copies in a folder of its own, so clearing it touches nothing else.
    QString base = m_ctx.session.TempFolder;
    if (base.isEmpty()) {
        if (!m_ownTemp)
            m_ownTemp = std::make_unique<QTemporaryDir>();
        base = m_ownTemp->path();
    }
    return AddBackslash(base) + u"import/"_s;
}

QString MailArcImporter::importWorkFolder()
{
    const QString folder = workFolderPath();
    // Made when missing; a folder that cannot be made fails the write into it, which reports.
    (void)FileIo::makePath(folder);
    return folder;
}

void MailArcImporter::SweepImportWorkFolder()
{
    for (const QString& p : std::as_const(m_tempFiles))
        (void)FileIo::remove(p); // what stays goes with the work folder below
    m_tempFiles.clear();
    const QString base = m_ctx.session.TempFolder.isEmpty() && !m_ownTemp ? QString() : importWorkFolder();
    if (base.isEmpty())
        return;
    (void)FileIo::removeTree(base); // a run after this one sweeps what stays
}

bool MailArcImporter::enterFolder(const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || m_visited.contains(real))
        return false;
    m_visited.insert(real);
    return true;
}

std::optional<DvArchive> MailArcImporter::openArchive(const QString& archiveFolder, const QString& logSubject)
{
    auto a = m_ctx.session.DvSession.GetArchive(NormalizeUncPath(archiveFolder));
    if (!a) {
        logFailure(logSubject, a.error());
        return std::nullopt;
    }
    return *a;
}

QString MailArcImporter::nameKeepingFolder(const DvArchive& parent, const QString& displayName,
                                           const QString& dirName) const
{
    if (!m_ctx.options.import->FSOrgDirNames || !IsPlainFolderName(dirName))
        return displayName;
    // A folder that no record names (what a run cut off before its records were on the disk leaves)
    // is no archive there: the recorded name takes that folder in again rather than leave it unlisted.
    if (auto there = m_ctx.session.DvSession.GetArchive(AddBackslash(idOf(parent)) + dirName); there && there->Parent())
        return displayName;
    return displayName + u'{' + dirName + u'}';
}

std::optional<DvArchive> MailArcImporter::subArchiveFor(const DvArchive& parent, const QString& name,
                                                        const QString& displayName)
{
    const QString same =
        m_ctx.options.copyMove.CopyDblArcNames ? FindSameNamedSubArchive(parent, displayName) : QString();
    if (!same.isEmpty()) {
        auto a = m_ctx.session.DvSession.GetArchive(same);
        if (a)
            return *a;
        logFailure(name, a.error());
        return std::nullopt;
    }
    auto created = parent.CreateSubArchive(name);
    if (!created) {
        logFailure(name, created.error());
        return std::nullopt;
    }
    created->SetDisplayName(displayName);
    if (auto saved = created->Save(); !saved) {
        logFailure(name, saved.error());
        return std::nullopt;
    }
    return *created;
}

DvResult<void> MailArcImporter::addAttachment(DvItem& item, const QString& filePath, const QVariant& second)
{
    if (m_seams.refuseAttachment)
        if (auto refused = m_seams.refuseAttachment(filePath))
            return std::unexpected(*refused);
    auto atts = item.Attachments();
    if (!atts)
        return std::unexpected(atts.error());
    return atts->Add(filePath, second);
}

void MailArcImporter::dropEntry(DvItem& item)
{
    // An incomplete entry that stays in the store is logged: it is no copy of its source.
    if (item.RecordNumber() > 0)
        if (auto deleted = item.Delete(); !deleted)
            logFailure(u"Import "_s + item.SubjectAsRead().value_or(QString()), deleted.error());
}

// Items from files

bool MailArcImporter::ImportFileAsItem(const QString& filePath, const DvArchive& archive, int moveMode, qint16 kind,
                                       const QString& commentFile)
{
    return importFileAsItem(filePath, archive, moveMode, kind, commentFile, nullptr);
}

bool MailArcImporter::importFileAsItem(const QString& filePath, const DvArchive& archive, int moveMode, qint16 kind,
                                       const QString& commentFile, PreparedFile* prepared)
{
    const bool ahead = prepared && prepared->file;
    auto file = ahead ? std::move(*prepared->file) : FileSystem::GetFile(filePath);
    if (!file) {
        logFailure(u"Import "_s + filePath, file.error());
        return false;
    }
    // A pipe or device would block the import or never end.
    if (!(ahead ? prepared->regularFile : QFileInfo(file->Path).isFile())) {
        logText(u"Import "_s + filePath, u"Keine reguläre Datei"_s);
        return false;
    }
    const QString name = file->Name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = extensionOf(name);
    const QString fullPath = file->Path;
    const qsizetype pathDot = fullPath.lastIndexOf(u'.');
    const QString pathNoExt = pathDot < 0 ? QString() : fullPath.left(pathDot);

    if (extension == u"eml") {
        if (!ahead || !prepared->mail)
            return ImportEmlMessage(filePath, fullPath, pathNoExt, archive, moveMode, kind, commentFile);
        Pump::tick();
        return storeEmlMessage(*prepared->mail, filePath, archive, moveMode, kind);
    }
    if (extension == u"smtp" && dot >= 0 && FileSystem::FileExists(pathNoExt + u".eml"_s))
        return false;
    return ImportDocumentItem(filePath, *file, archive, moveMode);
}

int MailArcImporter::readAheadThreads() const
{
    return m_seams.readAheadThreads < 0 ? defaultWorkerThreads() : m_seams.readAheadThreads;
}

struct MailArcImporter::FilesAhead::Impl
{
    using Prefetch = OrderedPrefetch<PreparedFile>;

    Impl(MailArcImporter& i, const QStringList& p)
        : importer(i)
        , paths(p)
        , window(Prefetch::defaultWindow(i.readAheadThreads()))
        , ahead(paths.size(), i.readAheadThreads(), window,
                [this, work = i.workFolderPath()](qsizetype n) { return read(n, work); })
    {}

    // Only mails are read ahead: a document is copied by the store itself, and a file of any other
    // kind is looked at when its turn comes, as it was. Each mail ahead has a work folder of its own.
    PreparedFile read(qsizetype n, const QString& work) const
    {
        const QString& path = paths.at(n);
        if (extensionOf(path.mid(path.lastIndexOf(u'/') + 1)) != u"eml")
            return PreparedFile();
        return PreparedFile::read(path, QString(), work + u"ahead%1/"_s.arg(Prefetch::slotOf(n, window)));
    }

    MailArcImporter& importer;
    const QStringList paths;
    const qsizetype window;
    qsizetype next = 0;
    Prefetch ahead; // last: its workers read paths, so they stop before it goes
};

MailArcImporter::FilesAhead::FilesAhead(MailArcImporter& importer, const QStringList& paths)
    : d(std::make_unique<Impl>(importer, paths))
{}

MailArcImporter::FilesAhead::~FilesAhead() = default;

bool MailArcImporter::FilesAhead::importFile(const QString& path, const DvArchive& archive, int moveMode, qint16 kind)
{
    // Without workers nothing runs ahead: the file is read in its turn, as it always was.
    if (d->ahead.threads() == 0 || d->next >= d->paths.size() || d->paths.at(d->next) != path)
        return d->importer.importFileAsItem(path, archive, moveMode, kind, QString(), nullptr);
    PreparedFile prepared = d->ahead.take(d->next++);
    const bool stored = d->importer.importFileAsItem(path, archive, moveMode, kind, QString(), &prepared);
    d->ahead.dispose(std::move(prepared));
    return stored;
}

bool MailArcImporter::ImportDocumentItem(const QString& filePath, const FileSystem::File& file,
                                         const DvArchive& archive, int moveMode)
{
    const ImportOptions& o = *m_ctx.options.import;
    const QString name = file.Name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    const QString baseName = dot < 0 ? QString() : name.left(dot);

    auto item = archive.NewItem(DvKind::EMail);
    if (!item) {
        logFailure(u"Import "_s + filePath, item.error());
        return false;
    }
    const QString address = [&] {
        auto user = m_ctx.session.DvSession.CurrentUser();
        return user ? user->EMail().value_or(QString()) : QString();
    }();
    const qint32 status = 1 + (o.ExtMarkRead ? 256 : 0);
    const QDateTime when = o.ExtOrgDate ? file.DateLastModified : QDateTime::currentDateTime();
    auto fields = item->Fields();
    if (fields) {
        auto set = [&](const QString& field, const DvValue& v) {
            // A new entry's known, writable fields take values of their type; only an ended
            // session refuses them, and then the save below fails and is logged.
            if (auto f = fields->Item(field))
                (void)f->SetValue(v);
        };
        set(u"ExtDocType"_s, DvValue::fromInt(2));
        set(u"ErrorNo"_s, DvValue::fromInt(72));
        set(u"Subject"_s, DvValue::fromText(baseName));
        set(u"SRFrom"_s, DvValue::fromText(address));
        set(u"SRTo"_s, DvValue::fromText(address));
        set(u"RoutingID"_s, DvValue::fromText(address));
        set(u"Status"_s, DvValue::fromInt(status));
        set(u"StatusTime"_s, DvValue::fromDateTime(when));
        set(u"ExternalExtension"_s, DvValue::fromText(extension));
    }
    (void)item->SetContent(o.ExtDocPath ? u"Imported from "_s + file.Path : baseName); // as the fields above
    // Without its attachment a document has no content: nothing is stored and the source stays.
    if (auto added = addAttachment(*item, filePath, QString()); !added) {
        logFailure(u"Import "_s + filePath, added.error());
        return false;
    }
    if (auto saved = item->Save(); !saved) {
        logFailure(u"Import "_s + item->Subject().value_or(baseName), saved.error());
        return false;
    }
    // The stored copy must be whole before the only other copy goes.
    if (storedAttachmentSize(archive, item->RecordNumber()) != file.Size) {
        logText(u"Import "_s + filePath, u"Anhang wurde nicht vollständig gespeichert"_s);
        dropEntry(*item);
        return false;
    }
    ++m_ctx.op.OpMailCount;
    if (moveMode == 1) // the only other copy goes once the entry is on the disk
        DvBatch::whenDurable(m_ctx.session.DvSession, [filePath] { deleteMovedFile(filePath); });
    return true;
}

bool MailArcImporter::ImportEmlMessage(const QString& filePath, const QString& fullPath, const QString& pathNoExt,
                                       const DvArchive& archive, int moveMode, qint16 kind, const QString& commentFile)
{
    Pump::tick();
    PreparedEml eml = PreparedEml::read(fullPath, pathNoExt, commentFile, workFolderPath());
    return storeEmlMessage(eml, filePath, archive, moveMode, kind);
}

bool MailArcImporter::storeEmlMessage(PreparedEml& eml, const QString& filePath, const DvArchive& archive, int moveMode,
                                      qint16 kind)
{
    const ImportOptions& o = *m_ctx.options.import;
    const QString fullPath = eml.fullPath;
    const QString pathNoExt = eml.pathNoExt;
    if (!eml.message) {
        logFailure(u"Import "_s + fullPath, eml.message.error());
        return false;
    }
    const MimeMessage& mail = *eml.message;
    auto created = archive.NewItem(DvKind::EMail);
    if (!created) {
        logFailure(u"Import "_s + fullPath, created.error());
        return false;
    }
    DvItem& item = *created;
    const QString subject = mail.subject;

    // A new entry's known, writable fields take values of their type; only an ended session refuses
    // them, and then its save below fails and is logged. So for every field set up to the save.
    (void)item.SetSubject(subject);
    (void)item.SetField(DvFld::FldRecipientAddress, DvValue::fromText(MimeBridge::addressText(mail.to)));
    (void)item.SetField(DvFld::FldSender, DvValue::fromText(mail.from.address));
    // What the mail says of itself, kept as a mail the server receives keeps it: its sender's name
    // and its id (its other headers stay in its source, set last below). Refused only as the fields
    // above are: the save then fails and is logged.
    if (!mail.from.name.isEmpty())
        (void)item.SetField(DvFld::FldSRFromDisplay, DvValue::fromText(mail.from.name));
    if (!mail.messageId.isEmpty())
        (void)item.SetField(DvFld::FldMsgId, DvValue::fromText(mail.messageId));
    if (eml.comment)
        (void)item.SetField(DvFld::FldComment, DvValue::fromText(*eml.comment));
    if (eml.smtpHeader)
        (void)item.SetField(DvFld::FldSmtpHeader, DvValue::fromText(*eml.smtpHeader));
    // A mail without a date of its own has the time it was read in.
    const QDateTime date = o.ExtOrgDate && mail.date.isValid() ? mail.date : LocalClock::now();
    (void)item.SetField(DvFld::FldDate, DvValue::fromDateTime(date));

    if (kind & 1)
        kind = qint16(kind - 1);
    int statusBase = 1;
    switch (kind) {
    case 16:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(72));
        (void)item.SetField(DvFld::FldMsgFlags, DvValue::fromInt(0));
        (void)item.SetField(DvFld::FldStatusFlags, DvValue::fromInt(0x2000));
        break;
    case 64:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(72));
        (void)item.SetField(DvFld::FldStatusFlags, DvValue::fromInt(0x2000));
        (void)item.SetField(DvFld::FldMsgFlags, DvValue::fromInt(0x100000));
        break;
    case 32:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(72));
        (void)item.SetField(DvFld::FldSubType, DvValue::fromInt(68));
        (void)item.SetField(DvFld::FldMsgFlags, DvValue::fromInt(0x380));
        (void)item.SetField(DvFld::FldStatusFlags, DvValue::fromInt(0x2100));
        (void)item.SetField(DvFld::FldMsgFlags2, DvValue::fromInt(0x101000));
        break;
    default:
        (void)item.SetField(DvFld::FldErrorStatus, DvValue::fromInt(0));
        statusBase = 9;
        break;
    }
    (void)item.SetField(DvFld::FldHtmlContent, DvValue::fromText(mail.html));
    (void)item.SetField(DvFld::FldTextContent, DvValue::fromText(mail.text));
    const QString charset = QString::fromLatin1(mail.charset);
    if (auto fields = item.Fields()) {
        if (auto f = fields->Item(u"Charset"_s))
            (void)f->SetValue(DvValue::fromText(charset));
        if (auto f = fields->Item(u"CharsetHTML"_s))
            (void)f->SetValue(DvValue::fromText(charset));
    }
    (void)item.SetField(DvFld::FldStatus, DvValue::fromInt(statusBase + (o.ExtMarkRead ? 256 : 0)));
    (void)item.SetField(DvFld::FldExtDocType, DvValue::fromInt(0));

    // Recipients, options and attachments go into the same entry before its one save.
    if (auto stored = item.AsEMailItem()) {
        if (auto to = stored->Options())
            (void)to->SetValue((mail.readReceipt ? DvMailOption::ReadReceipt : 0)
                               | (mail.deliveryReceipt ? DvMailOption::DeliveryReceipt : 0));
        const std::pair<const QList<MimeAddress>&, DvResult<DvAddressList>> lists[] = {
            {mail.to, stored->To()}, {mail.cc, stored->Cc()}, {mail.bcc, stored->Bcc()}};
        for (const auto& [src, dst] : lists) {
            if (!dst)
                continue;
            DvAddressList target = *dst;
            for (const MimeAddress& a : src)
                (void)target.Add(a.address, a.name);
        }
    }
    const QStringList& written = eml.files.paths();
    for (qsizetype i = 0; i < eml.attachmentCount; ++i) {
        if (i >= written.size()) {
            logFailure(u"Import "_s + subject, eml.writeFailure.value_or(DvError{}));
            return false;
        }
        if (auto added = addAttachment(item, written[i], QString()); !added) {
            logFailure(u"Import "_s + subject, added.error());
            return false;
        }
    }
    // Last: the source stays current only while nothing of the entry changes after it. Its headers
    // (In-Reply-To, References …) thread the mail in an export, which writes the mail as it came.
    auto source = eml.takeSource();
    if (!source) {
        logFailure(u"Import "_s + subject, source.error());
        return false;
    }
    (void)item.SetMimeSource(*source); // as the fields above
    // The work copies go with eml, once the store has its own.
    auto saved = item.Save();
    Pump::tick();
    if (!saved) {
        logFailure(u"Import "_s + subject, saved.error());
        return false;
    }
    // Read back before the source may go: a mail that cannot be opened is no stored mail.
    if (storedAttachmentCount(archive, item.RecordNumber()) != eml.attachmentCount) {
        logText(u"Import "_s + subject, u"Nachricht wurde nicht vollständig gespeichert"_s);
        dropEntry(item);
        return false;
    }
    ++m_ctx.op.OpMailCount;
    if (moveMode == 1) // the only other copy goes once the entry is on the disk
        DvBatch::whenDurable(m_ctx.session.DvSession, [filePath, pathNoExt] {
            deleteMovedFile(filePath);
            if (!pathNoExt.isEmpty() && FileSystem::FileExists(pathNoExt + u".smtp"_s))
                deleteMovedFile(pathNoExt + u".smtp"_s);
        });
    return true;
}

// Fax and voice mails

bool MailArcImporter::ImportMailArcFaxEntry(const QString& pagePath, const DvArchive& archive)
{
    return importMailArcBodyEntry(pagePath, archive, false);
}

bool MailArcImporter::ImportMailArcVoiceEntry(const QString& pagePath, const DvArchive& archive)
{
    return importMailArcBodyEntry(pagePath, archive, true);
}

bool MailArcImporter::importMailArcBodyEntry(const QString& pagePath, const DvArchive& archive, bool voice)
{
    const QString pageFolder = folderOfPath(pagePath);
    const auto components = ReadMailArcEntryComponents(pagePath);
    if (components[0].typeId() == QMetaType::Bool) {
        logText(u"Import Descriptorfehler"_s, u"Kein Mailarchiv-Eintrag"_s);
        return false;
    }
    const auto header = ReadMailArcEntryHeader(pagePath);
    const QString subject = valueText(header[0]);
    const auto body = PathInsideFolder(pageFolder, valueText(components[0]));
    if (!body || !QFileInfo(*body).isFile()) {
        logText(u"Import "_s + subject,
                u"Datei fehlt oder liegt außerhalb des Mailarchivs: "_s + valueText(components[0]));
        return false;
    }
    auto item = archive.NewItem(voice ? DvKind::Voice : DvKind::Fax);
    if (!item) {
        logFailure(u"Import "_s + subject, item.error());
        return false;
    }
    // As for a mail: a new entry's fields refuse nothing its save would not refuse too.
    (void)item->SetSubject(subject);
    (void)item->SetField(DvFld::FldSender, DvValue::fromText(valueText(header[3])));
    (void)item->SetField(DvFld::FldRecipientAddress, DvValue::fromText(valueText(header[4])));
    if (header[2].typeId() == QMetaType::QDateTime)
        (void)item->SetField(DvFld::FldDate, DvValue::fromDateTime(header[2].toDateTime()));
    if (const auto commentPath = PathInsideFolder(pageFolder, valueText(header[6])))
        if (auto comment = readSideFile(*commentPath))
            (void)item->SetField(DvFld::FldComment, DvValue::fromText(*comment));
    if (voice)
        if (auto added = addAttachment(*item, *body, QString()); !added) {
            logFailure(u"Import "_s + subject, added.error());
            return false;
        }
    // The store puts the body beside the entry as its ".001" in the same save.
    if (auto set = item->SetBodyFile(*body); !set) {
        logFailure(u"Import "_s + subject, set.error());
        return false;
    }
    if (auto saved = item->Save(); !saved) {
        logFailure(u"Import "_s + subject, saved.error());
        return false;
    }
    ++(voice ? m_ctx.op.OpVoiceMailCount : m_ctx.op.OpFaxCount);
    return true;
}

// Mail archives

bool MailArcImporter::mailArcImportStopped() const { return m_ctx.op.CancelRequested; }

void MailArcImporter::ImportMailArcEntry(const QString& pagePath, const QString& archiveFolder)
{
    PreparedPage prepared = PreparedPage::read(pagePath, workFolderPath());
    importMailArcEntry(pagePath, archiveFolder, prepared);
}

void MailArcImporter::importMailArcEntry(const QString& pagePath, const QString& archiveFolder, PreparedPage& prepared)
{
    const QString folder = NormalizeUncPath(archiveFolder);
    const auto& components = prepared.components;
    if (components[0].typeId() == QMetaType::Bool) {
        logText(u"Import "_s + pagePath, u"Kein Mailarchiv-Eintrag"_s);
        return;
    }
    auto archive = openArchive(folder, u"Import "_s + folder);
    if (!archive)
        return;
    switch (prepared.kind) {
    case 4: ImportMailArcFaxEntry(pagePath, *archive); break;
    case 8: ImportMailArcVoiceEntry(pagePath, *archive); break;
    case 2:
    case 16:
    case 32:
    case 64: {
        if (!prepared.eml) {
            logText(u"Import "_s + pagePath, u"Ungültiger Dateiname im Descriptor: "_s + valueText(components[1]));
            break;
        }
        if (!prepared.comment) {
            logText(u"Import "_s + pagePath, u"Ungültiger Dateiname im Descriptor: "_s + valueText(components[7]));
            break;
        }
        importFileAsItem(*prepared.eml, *archive, 0, qint16(prepared.kind), *prepared.comment, &prepared.file);
        break;
    }
    default: break;
    }
    ++m_ctx.op.ProgressFilesDone;
    ++m_ctx.op.OpFileCount;
    UpdateFSProgress(pagePath, false, 0);
}

bool MailArcImporter::importMailArcPages(const QString& folder, const DvArchive& archive)
{
    const QStringList names = plainFileNamesOf(folder);
    if (names.isEmpty() || m_ctx.options.import->FSCopyOnlyDirs)
        return true;
    UpdateFSProgress(folder, true, 0);
    QStringList pages;
    for (const QString& name : names)
        if (isPageName(name))
            pages << folder + name;
    // Reading and parsing run ahead on other threads; the saves, the log and the progress stay here,
    // in the order of the pages. Each page ahead has a work folder of its own for its attachments.
    const QString work = workFolderPath();
    using Prefetch = OrderedPrefetch<PreparedPage>;
    const int threads = readAheadThreads();
    const qsizetype window = Prefetch::defaultWindow(threads);
    Prefetch ahead(pages.size(), threads, window, [&pages = std::as_const(pages), work, window](qsizetype i) {
        return PreparedPage::read(pages.at(i), work + u"ahead%1/"_s.arg(Prefetch::slotOf(i, window)));
    });
    const QString archiveId = idOf(archive);
    qsizetype next = 0;
    for (const QString& name : names) {
        Pump::tick();
        if (mailArcImportStopped())
            return false;
        if (!name.contains(u'.'))
            continue;
        if (isPageName(name)) {
            PreparedPage prepared = ahead.take(next++);
            importMailArcEntry(folder + name, archiveId, prepared);
            ahead.dispose(std::move(prepared));
        }
        if (IsCancelRequested())
            return false;
    }
    return true;
}

std::optional<DvArchive> MailArcImporter::archiveForMailArcFolder(const DvArchive& parent, const QString& folder)
{
    const auto d = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
    QString displayName = valueText(d[0]);
    if (displayName.isEmpty())
        displayName = QDir(folder).dirName();
    return subArchiveFor(parent, nameKeepingFolder(parent, displayName, d[4].toString()), displayName);
}

void MailArcImporter::ImportMailArcFolder(const QString& folderPath, const QString& parentArchiveFolder)
{
    auto parent = openArchive(parentArchiveFolder, parentArchiveFolder);
    if (!parent)
        return;
    if (auto f = FileSystem::GetFolder(folderPath); !f) {
        logFailure(folderPath, f.error());
        return;
    }
    if (mailArcImportStopped())
        return;
    if (!GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folderPath)).IsMailArc) {
        logText(folderPath, u"Verzeichnis ist kein Mailarchiv"_s);
        if (m_ctx.ui)
            m_ctx.ui->msgBox(u"Das Verzeichnis "_s + folderPath + u" ist kein Mailarchiv."_s,
                             VbMsg::OKOnly | VbMsg::Critical, u"Fehler"_s);
        return;
    }
    auto archive = archiveForMailArcFolder(*parent, folderPath);
    if (!archive)
        return;
    if (!mailArcImportStopped())
        ImportMailArcSubtree(folderPath, idOf(*archive));
}

void MailArcImporter::ImportMailArcSubtree(const QString& folderPath, const QString& archiveFolder)
{
    Pump::tick();
    const QString folder = AddBackslash(folderPath);
    if (!enterFolder(folder))
        return;
    auto archive = openArchive(archiveFolder, archiveFolder);
    if (!archive)
        return;
    if (GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind == MailArcFolder::Sub) {
        if (mailArcImportStopped())
            return;
        if (!importMailArcPages(folder, *archive))
            return;
    }
    if (mailArcImportStopped())
        return;
    ++m_ctx.op.ProgressFoldersDone;
    ++m_ctx.op.OpFolderCount;
    UpdateFSProgress(QDir(folder).dirName(), true, 0);
    for (const FileSystem::Folder& sub : PlainSubFoldersOf(folder)) {
        if (mailArcImportStopped())
            break;
        const MailArcKind k = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, sub.Path));
        if (!k.IsMailArc) {
            // The design's picture folders lie in every exported folder; only a folder whose pages or
            // sub-folders the import leaves behind is worth a line.
            if (holdsPagesOrFolders(sub.Path))
                logText(sub.Path, u"Verzeichnis ist kein Mailarchiv"_s);
        } else if (MailArcFolder::isArchive(k.kind)) {
            if (auto child = archiveForMailArcFolder(*archive, sub.Path)) {
                Pump::tick();
                ImportMailArcSubtree(sub.Path, idOf(*child));
            }
        }
        if (IsCancelRequested())
            break;
    }
}

void MailArcImporter::ImportMailArcToMOX(const ImportSelection& selection, const ImportHooks& hooks)
{
    InitFSProgress(u"Mailarchiv-Struktur in MOX kopieren"_s, 0);
    Pump::letEventsRun();
    ResetCancelRequest();
    clearVisited();
    m_ctx.session.LeftArchive = m_ctx.op.TargetArchive;
    if (m_ctx.settings.ClearErrorLog)
        DeleteErrorLog();
    const QString target = idOf(m_ctx.session.LeftArchive);
    // One sync for the import, not one per entry.
    DvBatch batch(m_ctx.session.DvSession);
    const auto settle = [&] {
        if (auto r = batch.finish(); !r)
            logFailure(u"Import "_s + target, r.error());
    };
    qint32& count = m_ctx.options.panes->SelectedFSItemCount;
    const auto importItem = [&](const ImportPaneItem& item) {
        if (item.kind == 2)
            ImportMailArcFolder(AddBackslash(item.key), target);
        else if (item.kind == 3)
            ImportMailArcEntry(AddBackslash(selection.folder) + item.key, target);
    };
    if (count < 2) {
        if (selection.current >= 0 && selection.current < selection.items.size())
            importItem(selection.items[selection.current]);
        settle();
        CloseProgress();
    } else {
        for (const ImportPaneItem& item : selection.items) {
            if (item.selected && (item.kind == 2 || item.kind == 3)) {
                importItem(item);
                if (--count == 0)
                    break;
            }
            Pump::tick();
            if (IsCancelRequested())
                break;
        }
        settle();
        CloseProgress();
        ShowSummary(SummaryKind::Import, m_ctx.op, m_ctx.session, m_ctx.ui);
    }
    if (hooks.updateLeftPane)
        hooks.updateLeftPane();
    SetStatusText(u"Bereit"_s);
}
