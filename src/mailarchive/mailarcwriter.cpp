#include "mailarchive/mailarcwriter.h"

#include "common/addressformats.h"
#include "common/appcontext.h"
#include "common/busystate.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "common/rights.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcnames.h"
#include "panes/panereader.h"
#include "platform/core/workerthreads.h"
#include "platform/excel/excelsheets.h"
#include "platform/excel/excelworkbook.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/text/cp1252.h"
#include "reports/htmlescape.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 FldMailKindFlags = 0x80003002; // bit 0x100000 marks a DFML document
constexpr int AccessTyped = 34;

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
 * Writes the file under a temporary name beside it and renames it over the old one, so a failure
 * or a kill leaves the old file or none, never a truncated one. Only a move waits for the disk: its
 * source is deleted afterwards. A valid stamp becomes the file's times before the rename, on the
 * open file, so no second walk of the path is needed.
 */
DvResult<void> writeReplacing(const QString& path, const QByteArray& bytes, bool durable, std::optional<qint64> stamp)
{
    const QFileInfo fi(path);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp =
        QFile::encodeName(fi.absolutePath() + u"/."_s + fi.fileName() + u'.' + QString::number(FileIo::processId()) + u".tmp"_s);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(75, FileIo::osText(errno));
    auto bail = [&](int e) -> DvResult<void> {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(75, FileIo::osText(e));
    };
    if (auto w = FileIo::writeFully(fd, bytes.constData(), bytes.size(), 0, path); !w) {
        ::close(fd);
        ::unlink(temp.constData());
        return std::unexpected(w.error());
    }
    if (stamp) {
        struct timespec times[2];
        times[0].tv_sec = time_t(*stamp);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        (void)::futimens(fd, times); // as SetFileDateTime: a time that cannot be set leaves the file's own
    }
    if (durable && ::fsync(fd) != 0)
        return bail(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(75, FileIo::osText(e));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        // A folder of that name: the rename refuses it, as the folder test before it did.
        if (e == EISDIR)
            return fail(75, u"Pfad-/Dateizugriffsfehler"_s);
        return fail(75, FileIo::osText(e));
    }
    return {};
}

QString contentText(const DvItem& item, bool html)
{
    auto c = item.Content();
    if (!c)
        return {};
    return (html ? c->Html() : c->Text()).value_or(QString());
}


/** Where an export's files go and how; safe on any thread, so queued mails write through it too. */
struct Destination
{
    QString folder; ///< with a trailing separator
    /** A moved mail: each file reaches the disk before its source goes, and its digest is kept to
     *  prove it came back (a copied one's source stays: its files are only looked for). */
    bool durable = false;
    std::function<bool(const QString&)> failWrite;

    QString diskPath(const QString& relative) const { return folder + BackslashToSlash(relative); }
    DvResult<void> write(const QString& relative, const QByteArray& bytes, std::optional<qint64> stamp) const
    {
        const QString path = diskPath(relative);
        if (failWrite && failWrite(path))
            return std::unexpected(deniedError());
        return writeReplacing(path, bytes, durable, stamp);
    }
    /** A comment or header file: in the code page, a script it lacks kept whole (UTF-8), not as question marks. */
    DvResult<void> writeText(const QString& relative, const QString& text, std::optional<qint64> stamp,
                             EntryDigests& digests) const
    {
        const QByteArray bytes = Cp1252::encodeKeeping(text);
        auto w = write(relative, bytes, stamp);
        if (w && durable)
            digests.insert(relative, EntryFileDigest(bytes));
        return w;
    }
};

/**
 * What the import will read back of a written entry: a part the descriptor does not lead back to, or
 * a file it names that holds anything but what was written for this entry, would be lost with a move.
 */
std::optional<DvError> readBackFault(const QString& pagePath, const EntryDescriptor& d, const EntryDigests& digests)
{
    const QString mismatch = EntryDescriptorMismatch(pagePath, d, digests);
    if (mismatch.isEmpty())
        return std::nullopt;
    return DvError{qint32(DvErr::ReadFailed), u"Eintrag im Mailarchiv nicht wieder lesbar: "_s + mismatch};
}
} // namespace

/**
 * The names in the run's folders, without regard to letter case: a mail archive is read from shares
 * and sticks whose file systems ignore it. What the disk holds is listed once per folder, when first
 * asked; the names the run gives out are kept apart from it, for without unique names a file from
 * before the run is overwritten, but one the run wrote for another entry never. The names of a
 * folder's own files that come later (index pages, autorun) count as given out.
 */
class MailArcWriter::FolderNames
{
public:
    /** On the disk (as spelt, or in any case as the folder was listed) or given out in the run. */
    bool taken(const QString& path)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            return true;
        const auto [folder, name] = split(path);
        return given(folder).contains(name) || listed(folder).contains(name);
    }
    bool givenOut(const QString& path)
    {
        const auto [folder, name] = split(path);
        return given(folder).contains(name);
    }
    void claim(const QString& path)
    {
        const auto [folder, name] = split(path);
        given(folder).insert(name);
    }

private:
    static std::pair<QString, QString> split(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        return {path.left(slash), path.mid(slash + 1).toCaseFolded()};
    }
    QSet<QString>& given(const QString& folder)
    {
        auto it = m_given.find(folder);
        if (it == m_given.end()) {
            QSet<QString> own;
            for (QStringView name : {u"index.html", u"index2.html", u"index3.html", u"autorun.inf", u"petrel.exe"})
                own.insert(name.toString());
            it = m_given.insert(folder, own);
        }
        return *it;
    }
    const QSet<QString>& listed(const QString& folder)
    {
        auto it = m_listed.constFind(folder);
        if (it != m_listed.constEnd())
            return *it;
        QSet<QString> names;
        if (DIR* d = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent* e = ::readdir(d))
                names.insert(QFile::decodeName(e->d_name).toCaseFolded());
            ::closedir(d);
        }
        return *m_listed.insert(folder, names);
    }

    QHash<QString, QSet<QString>> m_listed; ///< on the disk when first asked
    QHash<QString, QSet<QString>> m_given;  ///< given out by the run
};

/** The per-entry values; every call starts with empty ones. */
struct MailArcWriter::Entry
{
    qint64 key = 0;
    int copyMode = 0;
    qint32 kind = 0;
    DvItem item;  ///< as GetItem gave it
    DvItem typed; ///< opened with the access value 34
    QString rawSubject;
    QString subject; ///< EntrySubject
    QString from, to;
    QDateTime date;
    QString base; ///< EntryBaseName
    QString pageName, descriptorName;
    bool sendError = false;
    QString sendErrorText; ///< the German text of the send-status row
    mutable std::optional<std::optional<qint64>> stamp; ///< the date as file time, once worked out
    mutable EntryDigests digests;                       ///< of each file written for the entry, by its name
};

struct MailArcWriter::PendingBook
{
    QString path;
    QByteArray header; ///< written when the file is new
    QByteArray lines;
    QList<PendingCard> cards;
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
    drain();
    if (!m_finished)
        (void)finish(); // each book that failed is logged there, its moved cards kept
}

void MailArcWriter::setTarget(const DvArchive& source, const QString& folder)
{
    // Queued mails are finished under the source and folder they were written for.
    drain();
    if (source.impl() != m_source.impl())
        m_outBox.reset();
    m_source = source;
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
    return Destination{m_folder, m_durable, m_seams.failWrite}.write(relative, bytes, stamp);
}

DvResult<void> MailArcWriter::copyInto(const DvItem& entry, const QString& source, const QString& relative)
{
    const QString path = diskPath(relative);
    if (seamFails(path))
        return std::unexpected(deniedError());
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return fail(53, u"Datei nicht gefunden"_s);
    // Through the store, never by its path: another account may have put a link in its place.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (auto c = entry.SaveBodyAs(path.left(slash), path.mid(slash + 1)); !c)
        return std::unexpected(c.error());
    return syncIfMoved(path);
}

DvResult<void> MailArcWriter::syncIfMoved(const QString& path) const
{
    // A copied entry's files need not wait for the disk: the entry itself stays.
    if (!m_durable)
        return {};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(75, FileIo::osText(errno));
    const int e = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (e != 0)
        return fail(75, FileIo::osText(e));
    return {};
}

DvResult<void> MailArcWriter::writePage(const Entry& e, const QString& page)
{
    const QByteArray bytes = Cp1252::encodeHtml(page);
    auto w = writeFile(e.pageName, bytes, stampOf(e));
    if (w && m_durable)
        e.digests.insert(e.pageName, EntryFileDigest(bytes));
    return w;
}

bool MailArcWriter::writeEntryText(const Entry& e, const QString& relative, const QString& text)
{
    if (auto w = Destination{m_folder, m_durable, m_seams.failWrite}.writeText(relative, text, stampOf(e), e.digests);
        !w) {
        WriteErrorLogFailure(diskPath(relative), w.error());
        return false;
    }
    return true;
}

bool MailArcWriter::copyEntryFile(const Entry& e, const QString& source, const QString& relative)
{
    if (auto c = copyInto(e.typed, source, relative); !c) {
        WriteErrorLogFailure(diskPath(relative), c.error());
        return false;
    }
    // Taken as written: the read-back then tells whether the name still holds this entry's copy.
    if (m_durable)
        e.digests.insert(relative, EntryFileDigestOf(diskPath(relative)));
    SetFileDateTime(diskPath(relative), e.date);
    return true;
}

QString MailArcWriter::looseName(const Entry& e, const QString& extension)
{
    return uniqueName(m_folder, e.base + extension);
}

QString MailArcWriter::writeCommentPart(const Entry& e, const QString& prefix, const QString& stem,
                                        const QString& comment, QString& page, bool& partsOk)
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
    page.replace(u"%ARCMOX_MSGCOMMENT%"_s, name.isEmpty() ? QString() : link(HrefPath(name), u"Kommentar"_s, false));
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
    const auto fault = readBackFault(diskPath(e.pageName), d, e.digests);
    if (!fault)
        return true;
    WriteErrorLog(diskPath(e.descriptorName), fault->number, fault->text, 0);
    return false;
}

QString MailArcWriter::componentFolder(const QString& setting)
{
    if (!m_options.SeparateAttachmentsFolder || setting.isEmpty())
        return {};
    // Made, checked and marked once per folder and run, not once per entry.
    const QString key = m_folder + u'|' + setting;
    if (auto it = m_componentPrefixes.constFind(key); it != m_componentPrefixes.constEnd())
        return *it;
    // A folder of that name in another letter case is the same folder where the archive is read.
    QString name = setting;
    if (!setting.contains(u'/') && !setting.contains(u'\\'))
        name = FileSystem::findCaseInsensitive(RemoveBackslash(m_folder), setting).value_or(setting);
    const QString path = m_folder + BackslashToSlash(name);
    (void)FileSystem::CreateFolder(path); // whether it is there (made or not) is asked next
    // A file of that name blocks the folder: the components then go into the entry folder itself.
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return {};
    const QString prefix = name + u'\\';
    if (auto marked = WriteMailArcDescriptorFile(path, 3, {}, false, m_durable); !marked) {
        // Unmarked, the folder is still read through the descriptors that name its files; only a
        // walk of the folders stops there. Logged once.
        drain();
        WriteErrorLogFailure(MailArcDescriptorPath(path, 3), marked.error());
    }
    m_componentPrefixes.insert(key, prefix);
    return prefix;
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
    return *m_templates.insert(path, Cp1252::decode(**bytes));
}

void MailArcWriter::fillCommonVariables(Entry& e, QString& page) const
{
    // The values as the descriptor gives them back, so the page shows what the index pages show.
    const QString subject = EscapeHtmlData(DescriptorReadBack(e.subject));
    page.replace(u"%ARCMOX_TITLE%"_s, subject);
    page.replace(u"%ARCMOX_SUBJECT%"_s, subject);
    page.replace(u"%ARCMOX_FROM%"_s, EscapeHtmlData(DescriptorReadBack(e.from)));
    page.replace(u"%ARCMOX_TO%"_s, EscapeHtmlData(DescriptorReadBack(e.to)));
    page.replace(u"%ARCMOX_TIME%"_s, MailArcDateText(e.date));
    page.replace(u"%ARCMOX_ARCDATE%"_s, FormatDateText(m_seams.now()));
    // Texts typed in a text box end their lines with LF alone; the pages break them as CR LF.
    auto crlf = [](QString t) { return t.replace(u"\r\n"_s, u"\n"_s).replace(u"\n"_s, u"\r\n"_s); };
    page.replace(u"%ARCMOX_COPYRIGHT%"_s, TextToHtml(crlf(m_options.MailArcCopyRight), false));
    page.replace(u"%ARCMOX_COMMENT%"_s, TextToHtml(crlf(m_options.MailArcComment), true));
}

bool MailArcWriter::usable(const QString& path, bool onDisk)
{
    return onDisk ? !m_names->taken(path) : !m_names->givenOut(path);
}

QString MailArcWriter::uniqueStem(const QString& stem, const QList<StemPart>& parts)
{
    // Every file named after the stem is numbered together: none may be another entry's, whatever
    // its kind, its folder or the case of its letters. Overwriting a file from before the run is
    // what a user asks for without unique names; taking one the run wrote for another entry would
    // lose that entry once its source is gone.
    const bool onDisk = m_options.CopyDstNum;
    auto pathsOf = [&](const QString& s) {
        QStringList paths;
        for (const StemPart& p : parts)
            paths << diskPath(p.prefix + s + p.suffix);
        return paths;
    };
    auto free = [&](const QStringList& paths) {
        return std::all_of(paths.cbegin(), paths.cend(), [&](const QString& p) { return usable(p, onDisk); });
    };
    QString chosen = stem;
    QStringList paths = pathsOf(stem);
    if (!free(paths)) {
        // Many entries of one subject: the numbering goes on where the last one stopped.
        QString key = (onDisk ? u"d|"_s : u"r|"_s) + m_folder + u'|' + stem;
        for (const StemPart& p : parts)
            key += u'|' + p.prefix + u'|' + p.suffix;
        qint64& from = m_nextNumber[key];
        for (qint64 n = std::max<qint64>(from, 1);; ++n) {
            paths = pathsOf(stem + QString::number(n));
            if (free(paths)) {
                from = n;
                chosen = stem + QString::number(n);
                break;
            }
        }
    }
    for (const QString& p : std::as_const(paths))
        m_names->claim(p);
    return chosen;
}

QString MailArcWriter::nameIn(const QString& folder, const QString& name, bool onDisk)
{
    // Only the disk can hold what a queued mail has still to write there.
    if (onDisk)
        settleFolder(BackslashToSlash(folder));
    // As GetUniqueFileName: the number goes before the first dot; taken is any name of another case.
    const QString dir = AddBackslash(BackslashToSlash(folder));
    const qsizetype dot = name.indexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    QString chosen = name;
    if (!usable(dir + name, onDisk)) {
        qint64& from = m_nextNumber[(onDisk ? u"d|"_s : u"r|"_s) + dir + u'|' + name];
        for (qint64 n = std::max<qint64>(from, 1);; ++n) {
            chosen = base + QString::number(n) + ext;
            if (usable(dir + chosen, onDisk)) {
                from = n;
                break;
            }
        }
    }
    m_names->claim(dir + chosen);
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

bool MailArcWriter::deleteSource(DvItem& item, const QString& subject)
{
    m_reading.reset(); // the store is written now: later reads look at the disk again
    DvResult<void> deleted;
    if (m_seams.failDelete && m_seams.failDelete(item.RecordNumber()))
        deleted = std::unexpected(deniedError());
    else
        deleted = item.Delete();
    if (deleted)
        return true;
    // Written but not moved: the entry stays in the source and is not counted as moved.
    WriteErrorLogFailure(subject, deleted.error());
    return false;
}

void MailArcWriter::WriteMailArcEntry(qint64 itemKey, int copyMode)
{
    // The entry's twenty-odd reads look at its files once, not once per read.
    m_reading.emplace(m_source);
    const auto endReading = qScopeGuard([this] { m_reading.reset(); });
    Entry e;
    e.key = itemKey;
    e.copyMode = copyMode;
    m_durable = copyMode == 1;
    if (auto it = m_source.GetItem(itemKey)) {
        e.item = *it;
        e.kind = it->ItemKind().value_or(0);
        // A mail's page needs its data file: read first, the status comes with it and needs no
        // look at the file's header of its own.
        if (e.kind == 2 || e.kind == 4 || e.kind == 9 || e.kind == 10)
            (void)e.item.Field(DvFld::FldTextContent); // a data file that fails stops the entry in openTyped
    }
    if (IsCancelRequested())
        return;

    const bool mail = e.kind == 2 || e.kind == 4 || e.kind == 9 || e.kind == 10;
    const bool fax = e.kind == 3 && !m_options.CopyOnlyAtt;
    const bool address = e.kind == 1 && !m_options.CopyOnlyAtt;
    const bool voice = e.kind == 5;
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

// ---- e-mails --------------------------------------------------------------------------------

void MailArcWriter::writeMail(Entry& e)
{
    auto typed = openTyped(e);
    if (!typed) {
        logWrongId(typed.error());
        return;
    }
    e.typed = *typed;
    auto mailItem = e.typed.AsEMailItem();
    if (!mailItem)
        return;
    const DvEMailItem& m = *mailItem;
    e.rawSubject = m.Subject().value_or(QString());
    if (!sendStatusGate(e, qint16(m.SendStatus().value_or(0))))
        return;

    const auto sender = m.Sender();
    e.from = sender ? sender->Address() : QString();
    e.to = m.RecipientText().value_or(QString());
    if (e.to.isEmpty())
        e.to = fieldText(m, DvFld::FldDistributionId);
    if (e.to.isEmpty()) {
        // The recipients as the message documents list them under "An".
        QStringList names;
        if (auto to = m.To())
            for (int i = 0; i < to->Count().value_or(0); ++i)
                if (auto a = to->Item(i))
                    names << (a->Address().isEmpty() ? a->Name() : a->Address());
        e.to = names.join(u"; "_s);
    }
    e.subject = e.rawSubject.trimmed();
    if (e.subject.isEmpty())
        e.subject = e.from;
    if (e.subject.isEmpty())
        e.subject = e.to;
    e.base = EntryBaseName(e.subject);
    e.date = m.Date().value_or(QDateTime());

    if (!m_options.CopyOnlyAtt && !m_options.CopyOnlyEml && !m_options.CopyOnlyCmt) {
        writeMailPage(e);
        return;
    }
    const bool allWritten = writeMailOnlyParts(e);
    // Comments alone never move a mail; the other parts move it once all of them were written.
    if (e.copyMode == 1 && allWritten && (m_options.CopyOnlyEml || m_options.CopyOnlyAtt))
        deleteSource(e.typed, statusSubject(e));
}

/**
 * What writing a mail's files needs, worked out on the calling thread from the entry, and what came
 * of it. The writing itself touches neither the store, the log nor the writer, so a worker thread
 * may do it; its log lines wait in `lines` until the mail is finished in entry order.
 */
struct MailArcWriter::MailFiles
{
    struct Line
    {
        QString subject;
        DvError error;
        bool failure = true; ///< WriteErrorLogFailure; else WriteErrorLog with the error's number and text
    };

    Destination to;
    std::function<void(const QString&)> entryWritten;
    std::optional<qint64> stamp;
    QString page; ///< the template with everything but the links that depend on written parts
    QString content;
    bool isHtml = false;
    QString htmlPrefix, bodyName, attPrefix, storage;
    bool attStep = false;
    QString commentName;
    std::optional<QString> comment; ///< set: the comment is written
    QString emlWanted;
    std::optional<DvResult<QByteArray>> eml; ///< set: the EML is written
    QString smtpHeader;                      ///< written beside the EML when not empty
    QList<Line> attLines; ///< the attachments' failures (saved on the calling thread)
    QString attLinks;
    QStringList attList;
    bool partsOk = true;
    EntryDescriptor descriptor; ///< without the parts
    EntryDigests digests;       ///< of every file written, by its name (the attachments' on the calling thread)

    QList<Line> lines;
    int emlFiles = 0;
    bool mailWritten = false; ///< page, descriptor and every part are there

    QString diskPath(const QString& relative) const { return to.diskPath(relative); }
    DvResult<void> write(const QString& relative, const QByteArray& bytes, std::optional<qint64> at)
    {
        auto w = to.write(relative, bytes, at);
        if (w && to.durable)
            digests.insert(relative, EntryFileDigest(bytes));
        return w;
    }
    void logFailure(const QString& subject, const DvError& error)
    {
        lines << Line{subject, error, true};
        partsOk = false;
    }
    bool writeText(const QString& relative, const QString& text)
    {
        if (auto w = to.writeText(relative, text, stamp, digests); !w) {
            lines << Line{diskPath(relative), w.error(), true};
            return false;
        }
        return true;
    }

    void run()
    {
        // Comment
        if (comment) {
            const bool written = writeText(commentName, *comment);
            partsOk = partsOk && written;
            page.replace(u"%ARCMOX_MSGCOMMENT%"_s, written ? link(HrefPath(commentName), u"Kommentar"_s, false) : QString());
        } else {
            page.replace(u"%ARCMOX_MSGCOMMENT%"_s, QString());
        }

        // EML and SMTP header
        QString emlName, smtpName;
        if (eml) {
            if (!*eml) {
                logFailure(diskPath(emlWanted), eml->error());
            } else if (auto w = write(emlWanted, **eml, stamp); !w) {
                logFailure(diskPath(emlWanted), w.error());
            } else {
                emlName = emlWanted;
                ++emlFiles;
                if (!smtpHeader.isEmpty()) {
                    smtpName = emlWanted.left(emlWanted.size() - 4) + u".smtp"_s;
                    if (!writeText(smtpName, smtpHeader)) {
                        partsOk = false;
                        smtpName.clear();
                    }
                }
            }
        }
        page.replace(u"%ARCMOX_EML%"_s, emlName.isEmpty() ? QString() : link(HrefPath(emlName), u"Original Mail"_s, true));

        // Attachments (saved already; their failures come here in the order of the parts)
        lines << attLines;
        if (!attLines.isEmpty())
            partsOk = false;

        // References of the HTML body to its attachments lead to the exported files.
        if (isHtml && attStep && !storage.isEmpty()) {
            const QString up = htmlPrefix.isEmpty() ? QString() : u"../"_s;
            for (int j = attList.size(); j >= 1; --j) {
                if (attList[j - 1].isEmpty())
                    continue;
                const QString ref = storage + (j < 100 ? u".$%1"_s.arg(j, 2, 10, QLatin1Char('0')) : u".$%1"_s.arg(j));
                content.replace(ref, up + HrefPath(attPrefix + attList[j - 1]));
            }
        }

        if (isHtml) {
            const QString bodyRel = htmlPrefix + bodyName;
            if (auto w = write(bodyRel, Cp1252::encodeHtml(HtmlEncodeHighChars(content)), {}); !w)
                logFailure(diskPath(bodyRel), w.error());
        }

        page.replace(u"%ARCMOX_ATTLINKS%"_s, attLinks);

        EntryDescriptor& d = descriptor;
        if (auto w = write(d.pageName, Cp1252::encodeHtml(page), stamp); !w) {
            lines << Line{diskPath(d.pageName), w.error(), true};
            return;
        }
        d.html = isHtml ? htmlPrefix + bodyName : QString();
        d.eml = emlName;
        d.smtp = smtpName;
        d.comment = commentName;
        for (const QString& a : std::as_const(attList))
            if (!a.isEmpty())
                d.attachments << attPrefix + a;
        if (auto w = write(d.descriptorName, EntryDescriptorText(d), {}); !w) {
            lines << Line{diskPath(d.descriptorName), w.error(), true};
            return;
        }
        // A part that failed was logged and keeps the entry already; its name may stand in the descriptor.
        if (!partsOk)
            return;
        if (entryWritten)
            entryWritten(diskPath(d.pageName));
        if (auto fault = readBackFault(diskPath(d.pageName), d, digests)) {
            lines << Line{diskPath(d.descriptorName), *fault, false};
            return;
        }
        mailWritten = true;
    }
};

/** Worker threads that write queued mails' files, each mail whole on one thread. */
class MailArcWriter::FileWriters
{
public:
    explicit FileWriters(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~FileWriters()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    std::future<void> post(std::shared_ptr<MailFiles> files)
    {
        std::packaged_task<void()> task([files = std::move(files)] { files->run(); });
        auto done = task.get_future();
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
            // Waking a thread costs about as much as writing a small file: a few mails go at once.
            wake = m_queue.size() >= kBatch;
        }
        if (wake)
            m_wake.notify_all();
        return done;
    }
    /** Sets the threads on what is queued: before waiting for a mail. */
    void wake() { m_wake.notify_all(); }

private:
    static constexpr size_t kBatch = 4;

    void work()
    {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

struct MailArcWriter::PendingMail
{
    Entry entry;
    std::shared_ptr<MailFiles> files;
    std::future<void> done;
    QStringList reserved;
};

void MailArcWriter::submitMail(Entry& e, std::shared_ptr<MailFiles> files)
{
    const int threads = m_seams.writerThreads.value_or(defaultWorkerThreads());
    // A moved mail waits for its files before its source goes; the seam looks between the writes.
    if (threads <= 0 || e.copyMode != 0 || m_seams.entryWritten) {
        drain();
        files->run();
        finishMail(e, *files);
        return;
    }
    if (!m_writers)
        m_writers = std::make_unique<FileWriters>(threads);
    auto pending = std::make_unique<PendingMail>();
    QStringList& paths = pending->reserved;
    paths << diskPath(files->descriptor.pageName) << diskPath(files->descriptor.descriptorName);
    if (files->isHtml)
        paths << diskPath(files->htmlPrefix + files->bodyName);
    if (files->comment)
        paths << diskPath(files->commentName);
    if (files->eml) {
        paths << diskPath(files->emlWanted);
        if (!files->smtpHeader.isEmpty())
            paths << diskPath(files->emlWanted.left(files->emlWanted.size() - 4) + u".smtp"_s);
    }
    // A file an earlier mail still writes (an EML of the same base name) is written after it, as
    // one thread would.
    for (const QString& p : std::as_const(paths))
        while (m_reserved.contains(p) && !m_pending.empty())
            finishOldest();
    for (const QString& p : std::as_const(paths)) {
        m_reserved.insert(p);
        ++m_busyFolders[p.left(p.lastIndexOf(u'/'))];
    }
    pending->done = m_writers->post(files);
    pending->files = std::move(files);
    pending->entry = e;
    m_pending.push_back(std::move(pending));
    // Bounded: the pages wait in memory until they are finished.
    while (m_pending.size() > size_t(4 * threads)
           || (!m_pending.empty()
               && m_pending.front()->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
        finishOldest();
}

void MailArcWriter::finishOldest()
{
    std::unique_ptr<PendingMail> p = std::move(m_pending.front());
    m_pending.pop_front();
    if (p->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        m_writers->wake();
        p->done.wait();
    }
    for (const QString& r : std::as_const(p->reserved)) {
        m_reserved.remove(r);
        const QString folder = r.left(r.lastIndexOf(u'/'));
        if (--m_busyFolders[folder] <= 0)
            m_busyFolders.remove(folder);
    }
    finishMail(p->entry, *p->files);
}

void MailArcWriter::settleFolder(const QString& folder)
{
    QString key = folder;
    while (key.endsWith(u'/'))
        key.chop(1);
    while (m_busyFolders.contains(key) && !m_pending.empty())
        finishOldest();
}

void MailArcWriter::drain()
{
    while (!m_pending.empty())
        finishOldest();
}

void MailArcWriter::finishMail(Entry& e, MailFiles& files)
{
    for (const MailFiles::Line& l : std::as_const(files.lines)) {
        if (l.failure)
            WriteErrorLogFailure(l.subject, l.error);
        else
            WriteErrorLog(l.subject, l.error.number, l.error.text, 0);
    }
    m_op.OpEmlFileCount += files.emlFiles;
    if (files.mailWritten) {
        if (e.copyMode != 1 || deleteSource(e.typed, statusSubject(e)))
            ++m_op.OpMailCount;
    }
    warnIfSendError(e, kArchivedAnyway);
}

void MailArcWriter::writeMailPage(Entry& e)
{
    const DvItem& m = e.typed;
    auto files = std::make_shared<MailFiles>();
    MailFiles& f = *files;
    f.to = Destination{m_folder, m_durable, m_seams.failWrite};
    f.entryWritten = m_seams.entryWritten;

    // Body
    const QString html = contentText(m, true);
    const bool isHtml = !html.isEmpty();
    f.isHtml = isHtml;
    QString& content = f.content;
    if (isHtml) {
        content = fieldText(m, DvFld::FldHtmlDisplayContent);
        if (content.isEmpty())
            content = html;
    } else {
        // Our page shows the text: it is escaped, its line breaks kept.
        content = EscapeHtmlData(contentText(m, false)).replace(u"\r\n"_s, u"<br>\r\n"_s);
    }

    if (!m_mailTemplateReady)
        m_mailTemplateReady =
            ReadTemplateIniSection(DesignSection::Messages, m_folder, m_options.DesignPath, m_options.ArchiveDesign);
    const QString templatePath = AddBackslash(m_options.DesignPath) + m_options.MailFormTemplate;
    auto loaded = loadTemplate(m_options.MailFormTemplate);
    if (!loaded) {
        drain();
        WriteErrorLogFailure(templatePath, loaded.error());
        return;
    }
    QString& page = f.page;
    page = *loaded;
    fillCommonVariables(e, page);

    auto attachments = m.Attachments();
    const int attCount = attachments ? attachments->Count().value_or(0) : 0;
    QString& attPrefix = f.attPrefix;
    QString& htmlPrefix = f.htmlPrefix;
    if (m_options.CopySaveAtt)
        attPrefix = componentFolder(m_options.AttachmentFolder);
    if (isHtml)
        htmlPrefix = componentFolder(m_options.HTMLMailFolder);

    const QString comment = fieldText(m, DvFld::FldComment);
    const bool commented = m_options.CopySaveCmt && !comment.isEmpty();
    const QString commentPrefix = commented ? componentFolder(m_options.CommentFolder) : QString();
    const QString emlPrefix = m_options.CopySaveEml ? componentFolder(m_options.EMLFolder) : QString();
    const QString smtpHeader =
        m_options.CopySaveEml && m_options.CopySaveSmtp ? fieldText(m, DvFld::FldSmtpHeader) : QString();
    QList<StemPart> parts;
    if (isHtml)
        parts = {{htmlPrefix, u".htm"_s}, {{}, u"_inf.htm"_s}, {{}, u"_inf.add"_s}};
    else
        parts = {{{}, u".htm"_s}, {{}, u".add"_s}};
    if (commented)
        parts.append({commentPrefix, u".txt"_s});
    if (m_options.CopySaveEml)
        parts.append({emlPrefix, u".eml"_s});
    if (!smtpHeader.isEmpty())
        parts.append({emlPrefix, u".smtp"_s});
    e.base = uniqueStem(e.base, parts);

    QString& bodyName = f.bodyName;
    if (isHtml) {
        bodyName = e.base + u".htm"_s;
        e.pageName = e.base + u"_inf.htm"_s;
        e.descriptorName = e.base + u"_inf.add"_s;
        // The mail's own HTML is shown through a link, never inside our page, so its scripts
        // cannot act on the archive's pages.
        page.replace(u"%ARCMOX_CONTENT%"_s,
                     link(HrefPath(htmlPrefix + bodyName), u'[' + EscapeHtmlData(e.base) + u']', true) + u"\r\n"_s);
    } else {
        e.pageName = e.base + u".htm"_s;
        e.descriptorName = e.base + u".add"_s;
        page.replace(u"%ARCMOX_CONTENT%"_s, content);
    }
    f.stamp = stampOf(e);

    // Comment
    if (commented) {
        f.commentName = commentPrefix + e.base + u".txt"_s;
        f.comment = comment;
    }

    // EML and SMTP header
    if (m_options.CopySaveEml) {
        f.emlWanted = emlPrefix + e.base + u".eml"_s;
        // The entry as opened above: opening it again would read its data file once more.
        f.eml = EmlBytesFromMailItem(m);
        if (*f.eml)
            f.smtpHeader = smtpHeader;
    }

    // Attachments: saved from the store here, their failures logged in their turn.
    if (m_options.CopySaveAtt && attCount > 0) {
        f.attStep = true;
        QString& storage = f.storage;
        storage = NormalizeUncPath(fieldText(m, DvFld::FldFilePath));
        if (!m_options.ServerShare.isEmpty())
            storage.replace(m_options.ServerShare + u'\\', m_options.ServerDrive + u'\\');
        const QString folder = diskPath(attPrefix);
        for (int i = 0; i < attCount; ++i) {
            auto att = attachments->Item(i);
            // Numbered also without unique names when the run gave the name out already, to this
            // entry's other attachment too: overwritten, the first would be lost with a move.
            const QString name =
                uniqueName(folder, AttachmentFileName(att ? att->Name().value_or(QString()) : QString(), i, true));
            const QString target = diskPath(attPrefix + name);
            // A queued mail's file of that name (all parts in one folder) is written first.
            settleFolder(folder);
            DvResult<QString> saved = att ? DvResult<QString>() : std::unexpected(att.error());
            if (seamFails(target))
                saved = std::unexpected(deniedError());
            else if (att)
                saved = att->SaveAs(RemoveBackslash(folder), name);
            if (saved)
                if (auto synced = syncIfMoved(*saved); !synced)
                    saved = std::unexpected(synced.error());
            // Written where asked needs no second look; a name the store changed must still be there.
            if (!saved || (*saved != target && !QFileInfo(target).isFile())) {
                f.attLines << MailFiles::Line{target, saved ? DvError{53, u"Datei nicht gefunden"_s} : saved.error(), true};
                f.attList << QString(); // keeps the numbering of the body's references
                continue;
            }
            if (m_durable)
                f.digests.insert(attPrefix + name, EntryFileDigestOf(target));
            f.attLinks += link(HrefPath(attPrefix + name), EscapeHtmlData(name), true) + u"\r\n"_s;
            f.attList << name;
            ++m_op.OpAttachmentCount;
        }
    }

    int kindValue = 2;
    if (fieldInt(m, FldMailKindFlags) & 0x100000)
        kindValue = 64;
    else if (fieldInt(m, DvFld::FldSendStatus) == 72)
        kindValue = 16;
    if (auto docType = m.Field(DvFld::FldDocType); docType && qint64(docType->toDouble()) == 68)
        kindValue = 32;
    f.descriptor = descriptorOf(e, EntryDescriptor::Mail, kindValue);
    submitMail(e, std::move(files));
}

bool MailArcWriter::writeMailOnlyParts(Entry& e)
{
    const DvItem& m = e.typed;
    bool ok = true;
    if (m_options.CopyOnlyEml) {
        const QString emlName = uniqueName(m_folder, e.base + u".eml"_s);
        auto again = m_source.OpenItem(e.key, AccessTyped);
        if (!again) {
            logWrongId(again.error());
            ok = false;
        } else if (auto eml = EmlBytesFromMailItem(*again); !eml) {
            WriteErrorLogFailure(diskPath(emlName), eml.error());
            ok = false;
        } else if (auto w = writeFile(emlName, *eml, stampOf(e)); !w) {
            WriteErrorLogFailure(diskPath(emlName), w.error());
            ok = false;
        } else {
            ++m_op.OpEmlFileCount;
        }
        warnIfSendError(e, u"DvHost-Error (trotzdem archiviert)"_s);
        const QString header = fieldText(m, DvFld::FldSmtpHeader);
        if (m_options.CopySaveSmtp && !header.isEmpty()) {
            // Named after the entry and overwritten, not numbered with its EML; only a name the run
            // gave out to another entry is not, and then the EML's number pairs the two.
            const QString smtpName = usable(diskPath(e.base + u".smtp"_s), false)
                                         ? nameIn(m_folder, e.base + u".smtp"_s, false)
                                         : nameIn(m_folder, emlName.chopped(4) + u".smtp"_s, false);
            if (!writeEntryText(e, smtpName, header))
                ok = false;
        }
    }
    if (m_options.CopyOnlyAtt) {
        auto attachments = m.Attachments();
        const int count = attachments ? attachments->Count().value_or(0) : 0;
        for (int i = 0; i < count; ++i) {
            auto att = attachments->Item(i);
            const QString name =
                uniqueName(m_folder, AttachmentFileName(att ? att->Name().value_or(QString()) : QString(), i, false));
            const QString target = diskPath(name);
            DvResult<QString> saved = att ? DvResult<QString>() : std::unexpected(att.error());
            if (seamFails(target))
                saved = std::unexpected(deniedError());
            else if (att)
                saved = att->SaveAs(RemoveBackslash(m_folder), name);
            if (saved)
                if (auto synced = syncIfMoved(*saved); !synced)
                    saved = std::unexpected(synced.error());
            if (!saved || !QFileInfo(target).isFile()) {
                WriteErrorLogFailure(target, saved ? DvError{53, u"Datei nicht gefunden"_s} : saved.error());
                ok = false;
                continue;
            }
            ++m_op.OpAttachmentCount;
        }
    }
    if (m_options.CopyOnlyCmt) {
        const QString comment = fieldText(m, DvFld::FldComment);
        if (!comment.isEmpty() && !writeEntryText(e, looseName(e, u".txt"_s), comment))
            ok = false;
    }
    return ok;
}

// ---- faxes ----------------------------------------------------------------------------------

void MailArcWriter::writeFax(Entry& e)
{
    auto typed = openTyped(e);
    auto faxItem = typed ? typed->AsFaxItem() : DvResult<DvFaxItem>(std::unexpected(typed.error()));
    if (!faxItem) {
        logWrongId(faxItem.error());
        return;
    }
    e.typed = *typed;
    const DvFaxItem& f = *faxItem;
    e.rawSubject = f.Subject().value_or(QString());
    if (!sendStatusGate(e, qint16(fieldInt(f, DvFld::FldSendStatus))))
        return;

    e.to = fieldText(f, DvFld::FldReceiver);
    if (e.to.isEmpty())
        e.to = fieldText(f, DvFld::FldDistributionId);
    e.from = fieldText(f, DvFld::FldSender);
    if (e.from.isEmpty())
        e.from = GetUserNameById(m_server, fieldInt(f, DvFld::FldCreator));
    e.subject = e.rawSubject.trimmed();
    if (e.subject.isEmpty())
        e.subject = e.to;
    if (e.subject.isEmpty())
        e.subject = e.from;
    e.base = EntryBaseName(e.subject);
    e.date = fieldDate(f, DvFld::FldDate);
    const QString comment = fieldText(f, DvFld::FldComment);

    if (!m_options.CopyOnlyEml && !m_options.CopyOnlyCmt) {
        bool partsOk = true;
        if (!m_faxTemplateReady)
            m_faxTemplateReady =
                ReadTemplateIniSection(DesignSection::Fax, m_folder, m_options.DesignPath, m_options.ArchiveDesign);
        auto loaded = loadTemplate(m_options.FaxFormTemplate);
        if (!loaded) {
            WriteErrorLogFailure(AddBackslash(m_options.DesignPath) + m_options.FaxFormTemplate, loaded.error());
        } else {
            QString page = *loaded;
            const QString faxPrefix = componentFolder(m_options.FaxFolder);
            // Faxes and voice mails make the comment folder also for an entry without a comment.
            const QString commentPrefix = m_options.CopySaveCmt ? componentFolder(m_options.CommentFolder) : QString();
            fillCommonVariables(e, page);
            const QString image = f.ImagePath().value_or(QString());
            QList<StemPart> parts{{{}, u".htm"_s}, {{}, u".add"_s}, {faxPrefix, u".tif"_s}};
            if (m_options.CopySaveCmt && !comment.isEmpty())
                parts.append({commentPrefix, u".txt"_s});
            const QString stem = uniqueStem(u"Fax_"_s + e.base, parts);
            e.pageName = stem + u".htm"_s;
            e.descriptorName = stem + u".add"_s;
            const QString imageName = faxPrefix + stem + u".tif"_s;
            page.replace(u"%ARCMOX_FAX%"_s, link(HrefPath(imageName), u"Faximage"_s, true));
            if (!copyEntryFile(e, image, imageName))
                partsOk = false;

            const QString commentName = writeCommentPart(e, commentPrefix, stem, comment, page, partsOk);

            if (auto w = writePage(e, page); !w) {
                WriteErrorLogFailure(diskPath(e.pageName), w.error());
            } else {
                EntryDescriptor d = descriptorOf(e, EntryDescriptor::Fax, 4);
                d.fax = imageName;
                d.comment = commentName;
                if (!writeDescriptor(e, d, partsOk))
                    partsOk = false;
                if (partsOk) {
                    if (e.copyMode != 1 || deleteSource(e.typed, statusSubject(e)))
                        ++m_op.OpFaxCount;
                }
            }
        }
    } else {
        bool asked = true; // every part asked for was written
        if (m_options.CopyOnlyCmt && !comment.isEmpty()) {
            if (writeEntryText(e, looseName(e, u".txt"_s), comment))
                ++m_op.OpFaxCount;
            else
                asked = false;
        }
        if (m_options.CopyOnlyEml) {
            if (!copyEntryFile(e, f.ImagePath().value_or(QString()), looseName(e, u".tif"_s))) {
                asked = false;
            } else if (e.copyMode != 1 || !asked || deleteSource(e.typed, statusSubject(e))) {
                // Only the image carries the fax: a move needs it written.
                ++m_op.OpFaxCount;
            }
        }
    }
    warnIfSendError(e, kArchivedAnyway);
}

// ---- voice mails ----------------------------------------------------------------------------

void MailArcWriter::writeVoice(Entry& e)
{
    auto typed = openTyped(e);
    auto voiceItem = typed ? typed->AsVoiceItem() : DvResult<DvVoiceItem>(std::unexpected(typed.error()));
    if (!voiceItem) {
        logWrongId(voiceItem.error());
        return;
    }
    e.typed = *typed;
    const DvVoiceItem& v = *voiceItem;
    e.rawSubject = v.Subject().value_or(QString());
    if (!sendStatusGate(e, qint16(fieldInt(v, DvFld::FldSendStatus))))
        return;

    e.to = fieldText(v, DvFld::FldReceiver);
    e.from = fieldText(v, DvFld::FldSender);
    if (e.from.isEmpty())
        e.from = u"unbekannt"_s;
    if (e.to.isEmpty())
        e.to = fieldText(v, DvFld::FldDistributionId);
    e.subject = e.rawSubject.trimmed() + u"_Call-from-"_s + e.from + u"-to-"_s + e.to;
    e.base = EntryBaseName(e.subject);
    e.date = fieldDate(v, DvFld::FldDate);
    const QString comment = fieldText(v, DvFld::FldComment);

    if (!m_options.CopyOnlyAtt && !m_options.CopyOnlyCmt) {
        if (!m_voiceTemplateReady)
            m_voiceTemplateReady =
                ReadTemplateIniSection(DesignSection::Voice, m_folder, m_options.DesignPath, m_options.ArchiveDesign);
        auto loaded = loadTemplate(m_options.VoiceMailFormTemplate);
        if (!loaded) {
            WriteErrorLogFailure(AddBackslash(m_options.DesignPath) + m_options.VoiceMailFormTemplate, loaded.error());
            warnIfSendError(e, kArchivedAnyway);
            return;
        }
        bool partsOk = true;
        QString page = *loaded;
        const QString voicePrefix = componentFolder(m_options.VoiceMailFolder);
        const QString commentPrefix = m_options.CopySaveCmt ? componentFolder(m_options.CommentFolder) : QString();
        fillCommonVariables(e, page);
        QList<StemPart> parts{{{}, u".htm"_s}, {{}, u".add"_s}};
        if (m_options.CopySaveAtt)
            parts.append({voicePrefix, u".wav"_s});
        if (m_options.CopySaveCmt && !comment.isEmpty())
            parts.append({commentPrefix, u".txt"_s});
        const QString stem = uniqueStem(e.base, parts);
        e.pageName = stem + u".htm"_s;
        e.descriptorName = stem + u".add"_s;

        QString voiceName;
        bool recorded = false;
        if (m_options.CopySaveAtt) {
            const QString recording = v.RecordingPath().value_or(QString());
            voiceName = voicePrefix + stem + u".wav"_s;
            page.replace(u"%ARCMOX_VOICE%"_s, link(HrefPath(voiceName), u"VoiceMail"_s, true));
            recorded = copyEntryFile(e, recording, voiceName);
            partsOk = partsOk && recorded;
        } else {
            page.replace(u"%ARCMOX_VOICE%"_s, QString());
        }

        const QString commentName = writeCommentPart(e, commentPrefix, stem, comment, page, partsOk);

        if (auto w = writePage(e, page); !w) {
            WriteErrorLogFailure(diskPath(e.pageName), w.error());
            warnIfSendError(e, kArchivedAnyway);
            return;
        }
        EntryDescriptor d = descriptorOf(e, EntryDescriptor::Voice, 8);
        d.voice = voiceName;
        d.comment = commentName;
        if (!writeDescriptor(e, d, partsOk))
            partsOk = false;
        if (partsOk) {
            if ((e.copyMode != 1 || deleteSource(e.typed, statusSubject(e))) && recorded)
                ++m_op.OpVoiceMailCount;
        }
    } else {
        bool asked = true;
        if (m_options.CopyOnlyCmt && !comment.isEmpty()) {
            if (writeEntryText(e, looseName(e, u".txt"_s), comment))
                ++m_op.OpVoiceMailCount;
            else
                asked = false;
        }
        if (m_options.CopyOnlyAtt) {
            if (copyEntryFile(e, v.RecordingPath().value_or(QString()), looseName(e, u".wav"_s))) {
                if (e.copyMode != 1 || !asked || deleteSource(e.typed, statusSubject(e)))
                    ++m_op.OpVoiceMailCount;
            }
        }
    }
    warnIfSendError(e, kArchivedAnyway);
}

// ---- address cards --------------------------------------------------------------------------

void MailArcWriter::writeAddress(Entry& e)
{
    e.rawSubject = e.item.Subject().value_or(QString());
    if (!sendStatusGate(e, qint16(fieldInt(e.item, DvFld::FldSendStatus))))
        return;
    auto typed = openTyped(e);
    auto cardItem = typed ? typed->AsAddressItem() : DvResult<DvAddressItem>(std::unexpected(typed.error()));
    if (!cardItem) {
        logWrongId(cardItem.error());
        warnIfSendError(e, kArchivedAnyway);
        return;
    }
    e.typed = *typed;
    const DvAddressItem& card = *cardItem;
    const AddrRecord record = AddrRecordFromCard(card);
    const bool move = e.copyMode == 1;
    const QString book = m_folder + m_options.DefaultAddressbookName;

    auto collect = [&](const QString& path, const QByteArray& header, const QString& line) {
        auto& pending = m_books[path];
        if (!pending) {
            pending = std::make_shared<PendingBook>();
            pending->path = path;
            pending->header = header;
            m_bookOrder << path;
        }
        pending->lines += Cp1252::encode(line) + "\r\n";
        pending->cards << PendingCard{e.typed, move, statusSubject(e)};
    };

    switch (m_options.AddrExportFormat) {
    case 1:
        collect(book + u".csv"_s, Cp1252::encode(AddrCsvHeaderLine(m_options.AddrCsvSeparator)) + "\r\n",
                AddrCsvLine(record, m_options.AddrCsvSeparator));
        break;
    case 3:
        collect(book + u".nab"_s, Cp1252::encode(NabTagMapLine()) + "\r\n",
                AddrNabLine(record, m_options.AddrNabSeparator));
        break;
    case 2: {
        const QString file = book + u".xls"_s;
        if (!m_excel)
            m_excel = std::make_unique<ExcelBatch>();
        if (!QFileInfo::exists(file)) {
            const QString sheet = AddBackslash(m_options.DesignPath) + m_options.ExcelAddressSheet;
            if (seamFails(file) || !FileSystem::CopyFile(sheet, file, true))
                (void)CreateAddressSheet(file); // a sheet not made fails the row below, which logs it
        }
        QStringList values;
        for (const QString& v : record)
            values << v;
        if (AppendExcelRow(file, u"Adressen"_s, AddrMapiTags(), values))
            m_workbookCards[file] << PendingCard{e.typed, move, statusSubject(e)};
        break;
    }
    case 4: {
        e.subject = e.rawSubject;
        e.base = CutBaseName(MakeValidFileName(e.subject, true));
        const QString prefix = componentFolder(m_options.VCFFolder);
        const QString name = uniqueName(diskPath(prefix), e.base + u".vcf"_s);
        VCardExtras x;
        x.category = card.Category().value_or(0);
        x.defaultAddress = card.DefaultAddress().value_or(0);
        x.notes = card.Notes().value_or(QString());
        x.revUtc = m_seams.now().toUTC();
        if (auto w = writeFile(prefix + name, Cp1252::encode(VCardText(record, x))); !w) {
            WriteErrorLogFailure(diskPath(prefix + name), w.error());
        } else {
            if (!move || deleteSource(e.typed, statusSubject(e)))
                ++m_op.OpAddressCount;
        }
        break;
    }
    default: break;
    }
    warnIfSendError(e, kArchivedAnyway);
}

DvResult<void> MailArcWriter::finish()
{
    m_finished = true;
    return flushAddressBooks();
}

DvResult<void> MailArcWriter::flushAddressBooks()
{
    drain();
    DvResult<void> result;
    for (const QString& path : std::as_const(m_bookOrder)) {
        const auto pending = m_books.value(path);
        if (!pending)
            continue;
        DvResult<void> written;
        if (seamFails(path)) {
            written = std::unexpected(deniedError());
        } else {
            auto old = FileIo::readAll(path);
            if (!old) {
                written = std::unexpected(old.error());
            } else {
                const QByteArray before = *old ? **old : pending->header;
                written = FileIo::writeAtomic(path, QByteArray(before + pending->lines));
            }
        }
        if (!written) {
            WriteErrorLogFailure(path, written.error());
            if (result)
                result = std::unexpected(written.error());
            continue;
        }
        for (PendingCard& c : pending->cards) {
            if (!c.move || deleteSource(c.item, c.subject))
                ++m_op.OpAddressCount;
        }
    }
    m_books.clear();
    m_bookOrder.clear();
    if (m_excel) {
        auto flushed = m_excel->flush();
        m_excel.reset();
        for (auto it = m_workbookCards.begin(); it != m_workbookCards.end(); ++it) {
            // A workbook whose write failed was logged by the batch; its moved cards stay.
            const bool ok = flushed || QFileInfo(it.key()).isFile();
            if (!flushed && result)
                result = std::unexpected(flushed.error());
            if (!ok || !flushed)
                continue;
            for (PendingCard& c : it.value()) {
                if (!c.move || deleteSource(c.item, c.subject))
                    ++m_op.OpAddressCount;
            }
        }
    }
    m_workbookCards.clear();
    return result;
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
    return o;
}
