#include "mailarchive/mailarcwriter.h"
#include "mailarchive/mailarcnav.h"

#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvreadahead.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcfolders.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcnames.h"
#include "mailarchive/mailarcwriterparts.h"
#include "panes/panereader.h"
#include "platform/core/chandles.h"
#include "platform/excel/excelworkbook.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fileiobase.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/fserror.h"
#include "platform/text/cp1252.h"
#include "reports/htmlclean.h"
#include "reports/htmlescape.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace MailArcWriterParts;

namespace MailArcWriterParts {

const QString kNotArchived = u"DvHost Mailstatus Error (nicht archiviert)"_s;
const QString kArchivedAnyway = u"DvHost Mailstatus Error (trotzdem archiviert)"_s;

QString fieldText(const DvItem& item, quint32 id)
{
    auto v = item.Field(id);
    return v ? v->toText() : QString();
}

qint32 fieldInt(const DvItem& item, quint32 id)
{
    auto v = item.Field(id);
    return v ? v->toInt() : 0;
}

QDateTime fieldDate(const DvItem& item, quint32 id)
{
    auto v = item.Field(id);
    return v ? v->toDateTime() : QDateTime();
}

QString link(const QString& href, const QString& text, bool newWindow)
{
    return (newWindow ? u"<a  target=\"_blank\" href=\""_s : u"<a href=\""_s) + href + u"\">"_s + text + u"</a><br>"_s;
}

DvError deniedError() { return DvError{70, u"Zugriff verweigert"_s}; }

/**
 * Replaces the file whole through the safe writer, so a failure or a kill leaves the old file or
 * none, never a truncated one. Only a move waits for the disk: its source is deleted afterwards. A
 * valid stamp becomes the file's times before the rename, on the open file, so no second walk of the
 * path is needed.
 */
DvResult<void> writeReplacing(const QString& path, const QByteArray& bytes, const ReplacingWrite& how)
{
    FileIo::AtomicWrite atomic;
    atomic.durable = how.durable;
    atomic.folder = how.folder;
    atomic.folderId = how.folderId;
    atomic.knownNew = how.knownNew;
    atomic.madeAhead = false; // the entries' folders take turns, on several threads
    const std::optional<qint64> stamp = how.stamp;
    auto written = FileIo::writeAtomicWith(
        path,
        [&](int fd) -> DvResult<void> {
            if (auto w = FileIo::writeFully(fd, bytes.constData(), bytes.size(), 0, path); !w)
                return w;
            if (stamp) {
                struct timespec times[2];
                times[0].tv_sec = time_t(*stamp);
                times[0].tv_nsec = 0;
                times[1] = times[0];
                (void)::futimens(fd, times); // as SetFileDateTime: a time that cannot be set leaves the file's own
            }
            return {};
        },
        atomic);
    if (written)
        return {};
    // A folder of that name is refused, as the folder test before the write did.
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        return fail(75, u"Pfad-/Dateizugriffsfehler"_s);
    return fail(75, written.error().text);
}

DvResult<void> writeReplacing(const QString& path, const QByteArray& bytes, bool durable, std::optional<qint64> stamp)
{
    ReplacingWrite how;
    how.durable = durable;
    how.stamp = stamp;
    return writeReplacing(path, bytes, how);
}

QString contentText(const DvItem& item, bool html)
{
    auto c = item.Content();
    if (!c)
        return {};
    return (html ? c->Html() : c->Text()).value_or(QString());
}

/**
 * What the import will read back of a written entry: a part the descriptor does not lead back to, or
 * a file it names that holds anything but what was written for this entry, would be lost with a move.
 */
std::optional<DvError> readBackFault(const Destination& to, const QString& pageName, const EntryDescriptor& d,
                                     const EntryDigests& digests, FileSig* pageAs)
{
    // In the folder the files were written to, as the run holds it.
    const FolderAnchors::SharedFrame in =
        to.held ? to.held->target() : FolderAnchors::SharedFrame::byPath(RemoveBackslash(to.folder));
    const QString mismatch = EntryDescriptorMismatch(*in, pageName, d, digests, pageAs);
    if (mismatch.isEmpty())
        return std::nullopt;
    return DvError{qint32(DvErr::ReadFailed), u"Eintrag im Mailarchiv nicht wieder lesbar: "_s + mismatch};
}
/** A held folder: its frame, the descriptor files are written through, and those opened below it by name. */
struct HeldFolders::Node
{
    FolderAnchors::SharedFrame frame;
    UniqueFd fd;
    FileId id;
    std::map<QString, std::unique_ptr<Node>> below;
};

HeldFolders::HeldFolders(QString folder, std::optional<FolderAnchors::SharedFrame> target)
    : m_folder(RemoveBackslash(std::move(folder)))
    , m_target(std::move(target))
{}

HeldFolders::~HeldFolders() = default;

DvResult<std::unique_ptr<HeldFolders::Node>> HeldFolders::heldNode(FolderAnchors::SharedFrame frame)
{
    auto opened = FileIo::openFolderForWrite(*frame);
    if (!opened)
        return std::unexpected(opened.error());
    struct ::stat st = {};
    if (::fstat(opened->get(), &st) != 0)
        return std::unexpected(DvError{75, u"Pfad-/Dateizugriffsfehler"_s, errno});
    auto node = std::make_unique<HeldFolders::Node>();
    node->frame = std::move(frame);
    node->fd = std::move(*opened);
    node->id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
    return node;
}

HeldFolders::Node* HeldFolders::root()
{
    if (m_root)
        return m_root.get();
    // Resolved once from the path given, where the export did not hand its folder down.
    if (!m_target)
        if (auto opened = std::make_shared<const FolderAnchors::Frame>(m_folder); opened->ok())
            m_target = FolderAnchors::SharedFrame(std::move(opened));
    if (m_target)
        if (auto node = heldNode(*m_target))
            m_root = std::move(*node);
    return m_root.get();
}

FolderAnchors::SharedFrame HeldFolders::target()
{
    std::lock_guard lock(m_mutex);
    return root() ? m_root->frame : FolderAnchors::SharedFrame::byPath(m_folder);
}

HeldFolders::Node* HeldFolders::nodeOf(const QString& relative, DvError& error)
{
    Node* at = root();
    for (const QString& name : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (!at)
            return nullptr;
        auto it = at->below.find(name);
        if (it == at->below.end()) {
            // The folder the name holds now, a real one, opened from the one above and proved to be it.
            struct ::stat st = {};
            const QString path = at->frame->path() + u'/' + name;
            if (!FolderAnchors::stat(*at->frame, name, st, false)) {
                error = FsError::fromErrno(errno, path);
                return nullptr;
            }
            auto frame =
                S_ISDIR(st.st_mode) ? std::make_shared<const FolderAnchors::Frame>(
                    FolderAnchors::Frame::child, *at->frame, name, FileId{quint64(st.st_dev), quint64(st.st_ino)})
                                    : nullptr;
            if (!frame || !frame->ok()) {
                error = FileIo::replacedError(path);
                return nullptr;
            }
            auto node = heldNode(FolderAnchors::SharedFrame(std::move(frame)));
            if (!node) {
                error = node.error();
                return nullptr;
            }
            it = at->below.emplace(name, std::move(*node)).first;
        }
        at = it->second.get();
    }
    return at;
}

DvResult<HeldFolders::Held> HeldFolders::of(const QString& relative)
{
    std::lock_guard lock(m_mutex);
    if (!root())
        return Held{
            -1, {}, FolderAnchors::SharedFrame::byPath(relative.isEmpty() ? m_folder : m_folder + u'/' + relative)};
    DvError error;
    const Node* at = nodeOf(relative, error);
    if (!at)
        return std::unexpected(error);
    return Held{at->fd.get(), at->id, at->frame};
}

void HeldFolders::adopt(const QString& relative, FolderAnchors::SharedFrame frame)
{
    std::lock_guard lock(m_mutex);
    const qsizetype cut = relative.lastIndexOf(u'/');
    DvError error; // a parent not held holds nothing: the folder is opened by its name at its first file
    Node* parent = root() ? nodeOf(cut < 0 ? QString() : relative.left(cut), error) : nullptr;
    if (!parent)
        return;
    if (auto node = heldNode(std::move(frame)))
        parent->below.insert_or_assign(relative.mid(cut + 1), std::move(*node));
}

QString PathKey(const QString& path)
{
    QStringList parts = path.split(u'/');
    for (QString& part : parts)
        part = FileNameKey(part);
    return parts.join(u'/');
}
} // namespace MailArcWriterParts

/**
 * The names in the run's folders as FileNameKey gives them: a mail archive is read from shares,
 * sticks and folders that take two such names for one file. What the disk holds is listed once per folder, when first
 * asked; the names the run gives out are kept apart from it, for without unique names a file from
 * before the run is overwritten, but one the run wrote for another entry never. The names of a
 * folder's own files that come later (index pages, autorun) count as given out.
 */
namespace {
/**
 * The folder held for a file of the run's folder (folder, with its separator) or one below: there
 * its name is looked at. A descriptor of -1 where the run's folder was found nowhere, or for a file
 * elsewhere (looked at by the path); none where the file's folder cannot be held (missing, or
 * another there now): nothing there is the run's.
 */
std::optional<HeldFolders::Held> heldFolderOf(HeldFolders& held, const QString& folder, const QString& path)
{
    if (!path.startsWith(folder))
        return HeldFolders::Held{-1, {}, FolderAnchors::SharedFrame::byPath(path.left(path.lastIndexOf(u'/')))};
    const QString rel = path.mid(folder.size());
    const qsizetype cut = rel.lastIndexOf(u'/');
    auto found = held.of(cut < 0 ? QString() : rel.left(cut));
    if (!found)
        return std::nullopt;
    return *found;
}
} // namespace

class MailArcWriter::FolderNames
{
public:
    /** The path's key, its folder's worked out once per folder of the run; the same as PathKey gives. */
    NameKey key(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash < 0) {
            const QString k = FileNameKey(path);
            return {k, k};
        }
        const QString folder = path.left(slash);
        auto it = m_folderKeys.constFind(folder);
        if (it == m_folderKeys.constEnd())
            it = m_folderKeys.insert(folder, PathKey(folder));
        return {*it, FileNameKey(path.mid(slash + 1))};
    }
    /**
     * On the disk (as spelt, or by its key as the folder was listed) or given out in the run. Without
     * lookNow the listing alone answers for the disk: for a name whose file is made new, which never
     * replaces one that came since.
     */
    bool taken(const QString& path, const NameKey& k, bool lookNow, const HeldFolders::Held* in)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        struct stat st;
        if (lookNow && in && FolderAnchors::stat(*in->frame, path.mid(slash + 1), st, false))
            return true;
        return IsMailArcIndexPage(k.name) || given(k.folder).contains(k.name) || listed(in).contains(k.name);
    }
    bool givenOut(const NameKey& k)
    {
        // The index pages of any size come later, whatever this run gives out.
        return IsMailArcIndexPage(k.name) || given(k.folder).contains(k.name);
    }
    void claim(const NameKey& k) { given(k.folder).insert(k.name); }

private:
    QSet<QString>& given(const QString& folder)
    {
        auto it = m_given.find(folder);
        if (it == m_given.end()) {
            QSet<QString> own;
            for (QStringView name :
                 {u"index.html", u"index2.html", u"index3.html", u"index4.html", u"autorun.inf", u"petrel.exe"})
                own.insert(FileNameKey(name.toString()));
            it = m_given.insert(folder, own);
        }
        return *it;
    }
    /** The keys of what the folder held when first asked: the folder held, known by its identity. */
    const QSet<QString>& listed(const HeldFolders::Held* in)
    {
        static const QSet<QString> none;
        if (!in)
            return none;
        const QString key = FolderAnchors::identityKey(*in->frame);
        auto it = m_listed.constFind(key);
        if (it != m_listed.constEnd())
            return *it;
        QSet<QString> names;
        for (const QString& name : FolderAnchors::names(*in->frame).value_or(QStringList()))
            names.insert(FileNameKey(name));
        return *m_listed.insert(key, names);
    }

    QHash<QString, QSet<QString>> m_listed; ///< on the disk when first asked, by the folder's identity
    QHash<QString, QSet<QString>> m_given;  ///< given out by the run, by the folder's key
    /// Each folder's key by its path as spelt: a memo of PathKey, the folder itself is known by its key.
    QHash<QString, QString> m_folderKeys;
};

MailArcWriter::MailArcWriter(MailArcExportOptions options, OpState& op, DvServer server)
    : m_options(std::move(options))
    , m_op(op)
    , m_server(std::move(server))
    , m_names(std::make_unique<FolderNames>())
{
    m_sendStatus.InitSendStatusTable();
}

MailArcWriter::~MailArcWriter()
{
    writeWaitingPages();
    if (!m_finished)
        (void)finish(); // each book that failed is logged there, its moved cards kept
    settleMoves();      // moves made after a finish
}

void MailArcWriter::setTarget(const DvArchive& source, const QString& folder,
                              std::optional<FolderAnchors::SharedFrame> held)
{
    // Queued mails are finished under the source and folder they were written for; the waiting
    // pages of a folder once its last entry is known.
    if (source.impl() != m_source.impl() || AddBackslash(folder) != m_folder)
        writeWaitingPages();
    else
        drain();
    if (source.impl() != m_source.impl()) {
        m_outBox.reset();
        m_sourceFolder = source.ArchiveID().value_or(QString());
    }
    m_source = source;
    // The folders of another target are let go of: no queued mail writes there any more.
    if (AddBackslash(folder) != m_folder) {
        m_heldFolders.reset();
        m_targetFrame = std::move(held);
    }
    m_folder = AddBackslash(folder);
}

void MailArcWriter::ResetMailArcTemplateFlags()
{
    m_mailTemplateReady = false;
    m_faxTemplateReady = false;
    m_voiceTemplateReady = false;
    m_componentPrefixes.clear();
    m_templates.clear();
}

QString MailArcWriter::CounterText(const OpState& op)
{
    return u"Mail:%1/Att:%2/Fax:%3/Voice:%4/Addr:%5/Err:%6"_s.arg(op.OpMailCount)
        .arg(op.OpAttachmentCount)
        .arg(op.OpFaxCount)
        .arg(op.OpVoiceMailCount)
        .arg(op.OpAddressCount)
        .arg(op.ErrorCount);
}

// ---- files --------------------------------------------------------------------------------

QString MailArcWriter::diskPath(const QString& relative) const { return m_folder + BackslashToSlash(relative); }

Destination MailArcWriter::destination()
{
    if (!m_heldFolders)
        m_heldFolders = std::make_shared<HeldFolders>(m_folder, m_targetFrame);
    return Destination{m_folder, m_durable, m_seams.failWrite, m_heldFolders};
}

std::optional<qint64> MailArcWriter::stampOf(const Entry& e)
{
    // The local time is converted once per entry: each conversion looks at the time zone file again.
    if (!e.stamp)
        e.stamp = e.date.isValid() ? std::optional<qint64>(e.date.toSecsSinceEpoch()) : std::nullopt;
    return *e.stamp;
}

bool MailArcWriter::seamFails(const QString& path) const { return m_seams.failWrite && m_seams.failWrite(path); }

DvResult<void> MailArcWriter::writeFile(const QString& relative, const QByteArray& bytes, std::optional<qint64> stamp)
{
    return destination().write(relative, bytes, stamp);
}

DvResult<void> MailArcWriter::copyInto(const DvItem& entry, const QString& source, const QString& relative,
                                       const std::function<void(QByteArrayView)>& seen)
{
    const QString path = diskPath(relative);
    if (seamFails(path))
        return std::unexpected(deniedError());
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return fail(53, u"Datei nicht gefunden"_s);
    // Through the store, never by its path: another account may have put a link in its place.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (auto c = entry.SaveBodyAs(path.left(slash), path.mid(slash + 1), seen); !c)
        return std::unexpected(c.error());
    return syncIfMoved(path);
}

DvResult<void> MailArcWriter::syncIfMoved(const QString& path) const
{
    // A copied entry's files need not wait for the disk: the entry itself stays.
    if (!m_durable)
        return {};
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return fail(75, FileIo::osText(errno));
    const int e = ::fsync(fd.get()) == 0 ? 0 : errno;
    if (e != 0)
        return fail(75, FileIo::osText(e));
    return {};
}

DvResult<void> MailArcWriter::writePage(const Entry& e, const DesignPage& page)
{
    // Its descriptor comes next: cut off between the two, the mark tells the next run whose page it is.
    const QString source = sourceKey(e.key);
    const QString text = page.text();
    const QByteArray bytes = Cp1252::encodeHtml(source.isEmpty() ? text : QString(text + EntryPageMark(source)));
    auto w = writeFile(e.pageName, bytes, stampOf(e));
    if (w && m_durable)
        e.digests.insert(e.pageName, EntryFileDigest(bytes));
    return w;
}

bool MailArcWriter::writeEntryText(const Entry& e, const QString& relative, const QString& text)
{
    if (auto w = destination().writeText(relative, text, stampOf(e), e.digests); !w) {
        WriteErrorLogFailure(diskPath(relative), w.error());
        return false;
    }
    return true;
}

bool MailArcWriter::copyEntryFile(const Entry& e, const QString& source, const QString& relative)
{
    ReadDigest read;
    if (auto c = copyInto(e.typed, source, relative, m_durable ? read.sink() : nullptr); !c) {
        WriteErrorLogFailure(diskPath(relative), c.error());
        return false;
    }
    if (m_seams.partCopied)
        m_seams.partCopied(diskPath(relative));
    // Of the bytes read from the store, not of the target: another process may have written there since.
    if (m_durable)
        e.digests.insert(relative, read.result());
    SetFileDateTime(diskPath(relative), e.date);
    return true;
}

QString MailArcWriter::looseName(const Entry& e, const QString& extension)
{
    return uniqueName(m_folder, e.base + extension);
}

QString MailArcWriter::writeCommentPart(const Entry& e, const QString& prefix, const QString& stem,
                                        const QString& comment, DesignPage& page, bool& partsOk)
{
    QString name;
    if (m_options.CopySaveCmt && !comment.isEmpty()) {
        // The numbered page stem keeps two entries of one name from sharing a comment file.
        name = prefix + stem + u".txt"_s;
        if (!writeEntryText(e, name, comment)) {
            partsOk = false;
            name.clear();
        }
    }
    page.set(DesignVar::MsgComment, name.isEmpty() ? QString() : link(HrefPath(name), u"Kommentar"_s, false));
    return name;
}

EntryDescriptor MailArcWriter::descriptorOf(const Entry& e, int kind, int kindValue) const
{
    EntryDescriptor d;
    d.kind = EntryDescriptor::Kind(kind);
    // Asked once per source archive and run: it is the same for every entry.
    if (!m_outBox)
        m_outBox = m_source.ShowAs().value_or(0) == DvDisplayMode::DvDisplayAsOutBox;
    const bool outBox = *m_outBox;
    d.sortAddress = outBox ? e.to : e.from;
    d.subject = e.subject;
    d.date = e.date;
    d.from = e.from;
    d.to = e.to;
    d.flags = kindValue | (outBox ? 1 : 0);
    d.pageName = e.pageName;
    d.descriptorName = e.descriptorName;
    d.messageId = e.messageId;
    d.inReplyTo = e.inReplyTo;
    d.references = e.references;
    d.fromName = e.fromName;
    d.source = sourceKey(e.key);
    return d;
}

bool MailArcWriter::writeDescriptor(const Entry& e, const EntryDescriptor& d, bool partsWritten)
{
    if (auto w = writeFile(e.descriptorName, EntryDescriptorText(d)); !w) {
        WriteErrorLogFailure(diskPath(e.descriptorName), w.error());
        return false;
    }
    // A part that failed was logged and keeps the entry already; its name may stand in the descriptor.
    if (!partsWritten)
        return false;
    if (m_seams.entryWritten)
        m_seams.entryWritten(diskPath(e.pageName));
    const auto fault = readBackFault(destination(), e.pageName, d, e.digests);
    if (!fault)
        return true;
    WriteErrorLog(diskPath(e.descriptorName), fault->number, fault->text, 0);
    return false;
}

QStringList MailArcWriter::componentFolderNames() const
{
    if (!m_options.SeparateAttachmentsFolder)
        return {};
    QStringList names;
    for (const QString* setting :
         {&m_options.AttachmentFolder, &m_options.HTMLMailFolder, &m_options.EMLFolder, &m_options.CommentFolder,
          &m_options.FaxFolder, &m_options.VCFFolder, &m_options.VoiceMailFolder}) {
        const QString first = BackslashToSlash(*setting).section(u'/', 0, 0, QString::SectionSkipEmpty);
        if (!first.isEmpty())
            names << first;
    }
    return names;
}

QString MailArcWriter::componentFolder(const QString& setting)
{
    if (!m_options.SeparateAttachmentsFolder || setting.isEmpty())
        return {};
    // Made, checked and marked once per folder and run, not once per entry.
    const QString key = m_folder + u'|' + setting;
    if (auto it = m_componentPrefixes.constFind(key); it != m_componentPrefixes.constEnd())
        return *it;
    // Taken is a component folder or a plain one, in any letter case; an archive's folder of that
    // name (an earlier export wrote it there) keeps its own, and the components go to a numbered one.
    const QString relative = RemoveBackslash(BackslashToSlash(setting));
    const qsizetype cut = relative.lastIndexOf(u'/');
    if (relative.isEmpty() || cut == relative.size() - 1)
        return {};
    const QString parent = m_folder + relative.left(cut + 1);
    const QString parentRelative = relative.left(std::max<qsizetype>(0, cut));
    const auto takes = [](const QString& path, bool) {
        const int kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, path)).kind;
        return kind == MailArcFolder::Data   ? FolderFit::Own
               : kind == MailArcFolder::None ? FolderFit::Free
                                             : FolderFit::Refused;
    };
    // Made and marked from the folder above as the run holds it; found nowhere, by its path.
    const Destination to = destination();
    const auto above = to.held->of(parentRelative);
    if (!above)
        return {}; // no folder above to make it in: the components go into the entry folder itself
    const FolderAnchors::Frame& in = *above->frame;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString name = ChooseMailArcFolderName(in, relative.mid(cut + 1), {}, takes);
        const QString path = parent + name;
        bool made = false;
        // What is there after it decides: a folder that could not be made (a file came in its
        // place) sends the components into the entry folder itself.
        (void)FileIo::makeFolder(in, path, made, m_durable);
        struct ::stat st = {};
        if (!FolderAnchors::stat(in, name, st, false) || !S_ISDIR(st.st_mode))
            return {};
        auto frame = std::make_shared<const FolderAnchors::Frame>(FolderAnchors::Frame::child, in, name,
                                                                  FileId{quint64(st.st_dev), quint64(st.st_ino)});
        if (!frame->ok())
            return {};
        const QString prefix = setting.left(cut + 1) + name + u'\\';
        if (auto marked = WriteMailArcDescriptorFile(*frame, MailArcFolder::Data, {}, false, m_durable); !marked) {
            // Unmarked, the folder is still read through the descriptors that name its files; only a
            // walk of the folders stops there. Logged once.
            drain();
            WriteErrorLogFailure(MailArcDescriptorPath(path, MailArcFolder::Data), marked.error());
        } else if (!made && !MailArcDescriptorIsOf(*frame, MailArcFolder::Data, {})) {
            // Marked by another process since it was looked at.
            continue;
        }
        // Its files go to the folder made and marked, whatever takes its name later.
        to.held->adopt(parentRelative.isEmpty() ? name : parentRelative + u'/' + name,
                       FolderAnchors::SharedFrame(std::move(frame)));
        m_componentPrefixes.insert(key, prefix);
        return prefix;
    }
    return {};
}

FolderAnchors::SharedFrame MailArcWriter::heldTarget() const
{
    return m_heldFolders ? m_heldFolders->target() : FolderAnchors::SharedFrame::byPath(RemoveBackslash(m_folder));
}

bool MailArcWriter::copyDesignSection(int section)
{
    // Not ready while a file failed: tried again for the next entry, and logged the first time only.
    const auto copied = ReadTemplateIniSection(section, *destination().held->target(), m_options.DesignPath,
                                               m_options.ArchiveDesign, {});
    if (!copied && !std::exchange(m_designCopyFailed[section], true))
        WriteErrorLogFailure(destination().held->target()->path(), copied.error());
    return copied && *copied;
}

DvResult<QString> MailArcWriter::loadTemplate(const QString& name)
{
    // Read once per run; a template that failed is tried again, and logged, for every entry.
    const QString path = AddBackslash(m_options.DesignPath) + name;
    if (auto it = m_templates.constFind(path); it != m_templates.constEnd())
        return *it;
    auto bytes = FileIo::readAll(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (!*bytes)
        return fail(53, u"Datei nicht gefunden"_s);
    // Every entry page carries the policy that keeps a reader's browser from running or fetching
    // anything, whatever the template set holds.
    return *m_templates.insert(path, WithPagePolicy(Cp1252::decode(**bytes)));
}

void MailArcWriter::fillCommonVariables(Entry& e, DesignPage& page) const
{
    // The values as the descriptor gives them back, so the page shows what the index pages show.
    const QString subject = EscapeHtmlData(DescriptorReadBack(e.subject));
    page.set(DesignVar::Title, subject);
    page.set(DesignVar::Subject, subject);
    page.set(DesignVar::From, EscapeHtmlData(DescriptorReadBack(e.from)));
    page.set(DesignVar::To, EscapeHtmlData(DescriptorReadBack(e.to)));
    page.set(DesignVar::Time, MailArcDateText(e.date));
    page.set(DesignVar::ArcDate, FormatDateText(m_seams.now()));
    // Texts typed in a text box end their lines with LF alone; the pages break them as CR LF.
    auto crlf = [](QString t) { return t.replace(u"\r\n"_s, u"\n"_s).replace(u"\n"_s, u"\r\n"_s); };
    page.set(DesignVar::Copyright, TextToHtml(crlf(m_options.MailArcCopyRight), false));
    page.set(DesignVar::Comment, TextToHtml(crlf(m_options.MailArcComment), true));
    // The places go where the template has their variables, never where a value of the mail names one.
    MarkNavPlaces(page);
}

MailArcWriter::NameKey MailArcWriter::nameKey(const QString& path) { return m_names->key(path); }

bool MailArcWriter::usable(const QString& path, const NameKey& key, bool onDisk, bool lookNow)
{
    if (!onDisk)
        return !m_names->givenOut(key);
    const auto in = heldFolderOf(*destination().held, m_folder, path);
    return !m_names->taken(path, key, lookNow, in ? &*in : nullptr);
}

bool MailArcWriter::leftWithoutDescriptor(const QString& page, const QString& descriptor, const QString& source)
{
    if (source.isEmpty())
        return false;
    // Looked at in the folder the run writes into, as its pages are written there.
    const auto in = heldFolderOf(*destination().held, m_folder, diskPath(descriptor));
    if (!in)
        return false;
    struct stat st;
    if (FolderAnchors::stat(*in->frame, QFileInfo(diskPath(descriptor)).fileName(), st, false) || errno != ENOENT)
        return false;
    FileSig as;
    const auto bytes = ReadEntryPage(*in->frame, QFileInfo(diskPath(page)).fileName(), as);
    return bytes && EntryPageSource(*bytes).compare(source, Qt::CaseInsensitive) == 0;
}

QString MailArcWriter::uniqueStem(const QString& stem, const QList<StemPart>& parts,
                                  const std::function<bool(const QString& stem)>& leftByUs, bool* seenFree)
{
    // Every file named after the stem is numbered together: none may be another entry's, whatever
    // its kind, its folder or how its name is spelt (FileNameKey). Overwriting a file from before the run is
    // what a user asks for without unique names; taking one the run wrote for another entry would
    // lose that entry once its source is gone.
    const bool onDisk = keepsNamesUnique();
    // Each candidate's names are keyed once, for the looks and the claims alike.
    auto pathsOf = [&](const QString& s) {
        QList<std::pair<QString, NameKey>> paths;
        for (const StemPart& p : parts) {
            const QString path = diskPath(p.prefix + s + p.suffix);
            paths.append({path, nameKey(path)});
        }
        return paths;
    };
    auto free = [&](const auto& paths) {
        return std::all_of(paths.cbegin(), paths.cend(),
                           [&](const auto& p) { return usable(p.first, p.second, onDisk, !seenFree); });
    };
    // A killed run's files of this entry are its own: written again there, not beside them as a second
    // copy. Never a name this run gave out.
    bool chosenFree = false;
    auto fits = [&](const QString& s, const auto& paths) {
        // Free on the disk only where it was looked at there.
        if (free(paths)) {
            chosenFree = onDisk;
            return true;
        }
        return (onDisk && leftByUs
                && std::none_of(paths.cbegin(), paths.cend(),
                                [&](const auto& p) { return !usable(p.first, p.second, false); })
                && leftByUs(s));
    };
    QString chosen = stem;
    auto paths = pathsOf(stem);
    if (!fits(stem, paths)) {
        // Many entries of one subject: the numbering goes on where the last one stopped.
        QString key = (onDisk ? u"d|"_s : u"r|"_s) + m_folder + u'|' + stem;
        for (const StemPart& p : parts)
            key += u'|' + p.prefix + u'|' + p.suffix;
        qint64& from = m_nextNumber[key];
        for (qint64 n = std::max<qint64>(from, 1);; ++n) {
            paths = pathsOf(stem + QString::number(n));
            if (fits(stem + QString::number(n), paths)) {
                from = n;
                chosen = stem + QString::number(n);
                break;
            }
        }
    }
    for (const auto& p : std::as_const(paths))
        m_names->claim(p.second);
    if (seenFree)
        *seenFree = chosenFree;
    return chosen;
}

QString MailArcWriter::nameIn(const QString& folder, const QString& name, bool onDisk)
{
    // Only the disk can hold what a queued mail has still to write there.
    if (onDisk)
        settleFolder(BackslashToSlash(folder));
    // As GetUniqueFileName: the number goes before the first dot; taken is any name of the same key.
    const QString dir = AddBackslash(BackslashToSlash(folder));
    const qsizetype dot = name.indexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    QString chosen = name;
    NameKey key = nameKey(dir + name);
    if (!usable(dir + name, key, onDisk)) {
        qint64& from = m_nextNumber[(onDisk ? u"d|"_s : u"r|"_s) + dir + u'|' + name];
        for (qint64 n = std::max<qint64>(from, 1);; ++n) {
            chosen = base + QString::number(n) + ext;
            key = nameKey(dir + chosen);
            if (usable(dir + chosen, key, onDisk)) {
                from = n;
                break;
            }
        }
    }
    m_names->claim(key);
    return chosen;
}

// ---- send status ----------------------------------------------------------------------------

QString MailArcWriter::statusSubject(const Entry& e) const
{
    return PaneReader::GetArchiveFullPath(m_source, true) + e.rawSubject;
}

bool MailArcWriter::sendStatusGate(Entry& e, qint16 code)
{
    const SendStatusEntry row = m_sendStatus.entry(code);
    e.sendError = row.isError.toBool();
    e.sendErrorText = row.german.toString();
    if (e.sendError && !m_options.CopyWithErr) {
        drain();
        WriteErrorLog(statusSubject(e), e.sendErrorText, kNotArchived, 0);
        return false;
    }
    return true;
}

void MailArcWriter::logWrongId(const DvError& error)
{
    drain();
    m_op.LogErrNumber = error.number;
    m_op.LogErrText = error.text;
    if (m_options.AdminWarnings)
        WriteErrorLog(QString(m_source.FullPath().value_or(QString()) + u" vID falsch"_s), error.number,
                      u"DvHost-Error "_s, 0);
}

void MailArcWriter::logUnsoundFiles(Entry& e, const DvError& error)
{
    // Nothing of it is written: a link planted among its files would copy what it names.
    drain();
    e.rawSubject = e.item.Subject().value_or(QString());
    e.subject = e.rawSubject.trimmed();
    WriteErrorLog(statusSubject(e), error.number, error.text, 0);
}

void MailArcWriter::warnIfSendError(const Entry& e, const QString& text)
{
    if (m_options.AdminWarnings && e.sendError)
        WriteErrorLog(statusSubject(e), e.sendErrorText, text, 1);
}

// ---- the frame ------------------------------------------------------------------------------

DvResult<DvItem> MailArcWriter::openTyped(const Entry& e) const
{
    if (e.item.isNull())
        return m_source.OpenItem(e.key, AccessTyped);
    // The entry as GetItem gave it, fully loaded as OpenItem loads it: its data file is read and
    // parsed once, not once more for a second object of the same entry.
    if (auto f = e.item.Field(DvFld::FldTextContent); !f && f.error().number == DvErr::ReadFailed)
        return std::unexpected(f.error());
    return e.item;
}

MailArcWriter::MoveCheck MailArcWriter::pageCheck(const Entry& e, const EntryDescriptor& d,
                                                  const EntryDigests& digests) const
{
    MoveCheck c;
    c.folder = m_folder;
    c.held = heldTarget();
    c.subject = diskPath(e.descriptorName);
    c.page = d.pageName;
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        c.files.append({it.key(), it.value()});
    if (!digests.contains(e.descriptorName))
        c.files.append({e.descriptorName, EntryFileDigest(EntryDescriptorText(d))});
    return c;
}

MailArcWriter::MoveCheck MailArcWriter::filesCheck(const Entry& e) const
{
    MoveCheck c;
    c.folder = m_folder;
    c.held = heldTarget();
    for (auto it = e.digests.cbegin(); it != e.digests.cend(); ++it)
        c.files.append({it.key(), it.value()});
    return c;
}

void MailArcWriter::moveLater(const DvItem& item, const DvEntryAsRead& asRead, const QString& subject,
                              qint32 OpState::*counter, MoveCheck check)
{
    PendingMove m;
    m.archive = item.Archive().value_or(m_source);
    m.number = item.RecordNumber();
    m.subject = subject;
    m.counter = counter;
    m.check = std::move(check);
    m.asRead = asRead;
    m_moves.push_back(std::move(m));
}

void MailArcWriter::settleMoves()
{
    writeWaitingPages();
    (void)flushAddressBooks(); // each book that failed is logged there, its moved cards kept
    if (m_moves.empty())
        return;
    std::vector<PendingMove> moves;
    moves.swap(m_moves);
    m_reading.reset(); // the store is written now: later reads look at the disk again
    // The deletes are made durable together, not one by one.
    DvBatch batch(m_server);
    for (PendingMove& m : moves) {
        const MoveCheck& c = m.check;
        // A later write of the run, or another process, may have replaced a file since its read-back.
        // Read back in the folder the files were written to, as the run holds it.
        const auto changed = std::find_if(c.files.cbegin(), c.files.cend(), [&c](const auto& f) {
            const QString name = BackslashToSlash(f.first);
            const FolderAnchors::Frame& in = *c.held;
            struct ::stat st = {};
            if (!FolderAnchors::stat(in, name, st, false) || !S_ISREG(st.st_mode))
                return true;
            // An index run in between may have filled in the page's way on.
            const QByteArray now = f.first == c.page ? EntryPageDigestOf(in, name) : EntryFileDigestOf(in, name);
            return !f.second.isEmpty() && now != f.second;
        });
        if (changed != c.files.cend()) {
            const QString subject = c.subject.isEmpty() ? c.folder + BackslashToSlash(changed->first) : c.subject;
            WriteErrorLog(subject, qint32(DvErr::ReadFailed),
                          QString(u"Eintrag im Mailarchiv nicht wieder lesbar: "_s + changed->first), 0);
            continue;
        }
        auto item = m.archive.GetItem(m.number);
        if (!item) {
            WriteErrorLogFailure(m.subject, item.error());
            continue;
        }
        if (deleteSource(*item, m.asRead, m.subject) && m.counter)
            ++(m_op.*m.counter);
    }
    if (auto synced = batch.finish(); !synced)
        WriteErrorLogFailure(u"Export "_s + m_folder, synced.error());
}

bool MailArcWriter::deleteSource(DvItem& item, const DvEntryAsRead& asRead, const QString& subject)
{
    m_reading.reset(); // the store is written now: later reads look at the disk again
    DvResult<void> deleted;
    if (m_seams.failDelete && m_seams.failDelete(item.RecordNumber()))
        deleted = std::unexpected(deniedError());
    else
        deleted = DeleteEntryAsRead(item, asRead);
    if (deleted)
        return true;
    // Written but not moved (or changed by another process since it was read): the entry stays in
    // the source and is not counted as moved.
    WriteErrorLogFailure(subject, deleted.error());
    return false;
}

namespace {

/** The kinds an entry page shows as a mail: mails, short messages and the media entries sent as mails. */
bool writesMailPage(int kind)
{
    return kind == DvKind::EMail || kind == DvKind::Sms || kind == DvKind::Video || kind == DvKind::Audio;
}

} // namespace

bool MailArcWriter::passesOver(qint64 itemKey) { return m_options.AddOnly && heldAlready(itemKey); }

void MailArcWriter::WriteMailArcEntry(qint64 itemKey, int copyMode, MailArcReadAheadAt ahead)
{
    // The entry's twenty-odd reads look at its files once, not once per read.
    m_reading.emplace(m_source);
    const auto endReading = qScopeGuard([this] { m_reading.reset(); });
    Entry e;
    // What stays of the entry past this call (its page waiting for the folder's way on, its move)
    // needs nothing of its data file: 5,000 of them held it all, three times the mails' size.
    const auto letGo = qScopeGuard([&e] {
        e.item.releaseRead();
        e.typed.releaseRead();
    });
    e.key = itemKey;
    e.copyMode = copyMode;
    m_durable = copyMode == 1;
    if (passesOver(itemKey)) {
        // Known by its descriptor: none of its files is written again.
        ++m_op.ProgressMessagesDone;
        return;
    }
    if (auto it = m_source.GetItem(itemKey)) {
        e.item = *it;
        e.kind = it->ItemKind().value_or(0);
        // A mail's page needs its data file: read first, the status comes with it and needs no
        // look at the file's header of its own.
        if (writesMailPage(e.kind)) {
            // What was read ahead is taken only where the entry's own look at its file vouches for it.
            if (ahead.reader)
                ahead.reader->prime(ahead.at, e.item);
            (void)e.item.Field(DvFld::FldTextContent); // a data file that fails stops the entry in openTyped
        }
        // What the move reads of it from here on; its source goes at the run's end only while it
        // is still that (none taken: it stays).
        if (copyMode == 1)
            if (auto asRead = EntryAsRead(e.item))
                e.asRead = std::move(*asRead);
    }
    if (IsCancelRequested())
        return;

    const bool mail = writesMailPage(e.kind);
    const bool fax = e.kind == DvKind::Fax && !m_options.CopyOnlyAtt;
    const bool address = e.kind == DvKind::Address && !m_options.CopyOnlyAtt;
    const bool voice = e.kind == DvKind::Voice;
    // Only a copied mail's page is queued: whatever else an entry writes or logs comes after the queue.
    if (!mail || copyMode != 0 || m_options.CopyOnlyAtt || m_options.CopyOnlyEml || m_options.CopyOnlyCmt)
        drain();
    if (mail || fax || address || voice) {
        const qint32 status = fieldInt(e.item, DvFld::FldStatus);
        const bool taken =
            m_options.DvInhibitItems || (status & DvStatus::Inhibited) || !(status & DvStatus::UserInhibited);
        if (taken) {
            if (auto sound = e.item.CheckFiles(); !sound)
                logUnsoundFiles(e, sound.error());
            else if (mail)
                writeMail(e);
            else if (fax)
                writeFax(e);
            else if (address)
                writeAddress(e);
            else
                writeVoice(e);
            ++m_op.ProgressMessagesDone;
            UpdateProgress(e.subject, false, 0);
        }
    }
    SetStatusText(CounterText(m_op), false);
}

QString MailArcWriter::sourceKey(qint64 recordNumber) const
{
    return m_sourceFolder.isEmpty() ? QString() : EntrySourceKey(m_sourceFolder, recordNumber);
}

namespace {

QString contentKey(const QDateTime& date, const QString& subject, const QString& from)
{
    return MailArcDateText(date) + u'\n' + subject + u'\n' + from;
}

} // namespace

QString MailArcWriter::runFolderKey()
{
    // Another folder put at the run's path since holds other entries.
    const FolderAnchors::SharedFrame target = destination().held->target();
    return target->ok() ? FolderAnchors::identityKey(*target) : m_folder;
}

const MailArcWriter::HeldEntries& MailArcWriter::heldIn()
{
    const QString folder = runFolderKey();
    auto it = m_held.find(folder);
    if (it != m_held.end())
        return *it;
    // Read once per folder and run; the entries this run writes there are new by definition.
    HeldEntries held;
    // Through the run's folder as held.
    const FolderAnchors::SharedFrame target = destination().held->target();
    const FolderAnchors::Frame& in = *target;
    if (auto listing = DirScan::scan(in, QString(), u"*"_s))
        for (const DirEntry& f : *listing) {
            if (f.isDir() || f.isLink() || !f.name.endsWith(u".add"_s, Qt::CaseInsensitive))
                continue;
            const QString page = f.name.chopped(4) + u".htm"_s;
            EntryIndexValues values = ReadMailArcEntryIndexValues(in, page);
            const auto& header = values.header;
            const EntryDescriptorExtras& extras = values.extras;
            if (m_options.FillWayOn)
                m_heldValues[folder].insert(page, values);
            if (!extras.source.isEmpty())
                held.sources.insert(extras.source.toLower());
            else if (header[0].typeId() != QMetaType::Bool)
                held.unsourced.insert(contentKey(header[2].toDateTime(), header[0].toString(), header[3].toString()));
        }
    return *m_held.insert(folder, std::move(held));
}

bool MailArcWriter::heldAlready(qint64 recordNumber)
{
    const QString key = sourceKey(recordNumber);
    return !key.isEmpty() && heldIn().sources.contains(key);
}

bool MailArcWriter::heldFromEarlier(const Entry& e)
{
    const HeldEntries& held = heldIn();
    return !held.unsourced.isEmpty()
           && held.unsourced.contains(contentKey(e.date, DescriptorReadBack(e.subject), DescriptorReadBack(e.from)));
}

MailArcExportOptions MailArcExportOptionsFrom(const AppContext& ctx)
{
    const Settings& s = ctx.settings;
    const MailArchiveOptions& m = ctx.options.mailArchive;
    MailArcExportOptions o;
    o.CopySaveAtt = m.CopySaveAtt;
    o.CopySaveCmt = m.CopySaveCmt;
    o.CopySaveEml = m.CopySaveEml;
    o.CopySaveSmtp = m.CopySaveSmtp;
    o.CopyOnlyAtt = m.CopyOnlyAtt;
    o.CopyOnlyEml = m.CopyOnlyEml;
    o.CopyOnlyCmt = m.CopyOnlyCmt;
    o.CopyWithErr = m.CopyWithErr;
    o.CopyDstNum = ctx.options.copyMove.CopyDstNum;
    o.DvInhibitItems = s.DvInhibitItems;
    o.AddOnly = m.AddOnly;
    o.SeparateAttachmentsFolder = s.SeparateAttachmentsFolder;
    o.AttachmentFolder = s.AttachmentFolder;
    o.HTMLMailFolder = s.HTMLMailFolder;
    o.EMLFolder = s.EMLFolder;
    o.FaxFolder = s.FaxFolder;
    o.VCFFolder = s.VCFFolder;
    o.VoiceMailFolder = s.VoiceMailFolder;
    o.CommentFolder = s.CommentFolder;
    o.MailArcCopyRight = m.MailArcCopyRight;
    o.MailArcComment = m.MailArcComment;
    o.DesignPath = s.DesignPath;
    o.ArchiveDesign = s.ArchiveDesign;
    o.MailFormTemplate = m.templates.MailFormTemplate;
    o.FaxFormTemplate = m.templates.FaxFormTemplate;
    o.VoiceMailFormTemplate = m.templates.VoiceMailFormTemplate;
    o.ExcelAddressSheet = m.templates.ExcelAddressSheet;
    o.AddrExportFormat = ctx.options.addressBook.AddrExportFormat;
    o.DefaultAddressbookName = s.DefaultAddressbookName;
    o.AddrCsvSeparator = ctx.options.addressBook.AddrCsvSeparator;
    o.AddrNabSeparator = ctx.options.addressBook.AddrNabSeparator;
    o.ServerDrive = ctx.session.ServerDrive;
    o.ServerShare = ctx.session.ServerShare;
    o.AdminWarnings = (ctx.session.UserRights & 0x10) != 0;
    o.FillWayOn = m.CopyMakeIdx && !m.CopyOnlyAtt && !m.CopyOnlyEml && !m.CopyOnlyCmt;
    const MailArcIndexSettings index = MailArcIndexSettingsFrom(ctx);
    o.ThreadIndexTemplate = index.threadTemplate;
    o.IdxSize = index.idxSize;
    return o;
}
