#include "mailarchive/mailarcsearch.h"
#include "mailarchive/mailarcwriter.h"
#include "mailarchive/mailarcwriterparts.h"
#include "platform/mime/messageids.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "dvhost/dvmime.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcnames.h"
#include "mailarchive/mailarcnav.h"
#include "mailarchive/mailarcthreads.h"
#include "mailarchive/mailarcwritten.h"
#include "platform/core/pump.h"
#include "platform/core/workerthreads.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/fileio.h"
#include "platform/fs/treepath.h"
#include "platform/fs/winwildcard.h"
#include "platform/mime/mimebridge.h"
#include "platform/text/cp1252.h"
#include "reports/htmlclean.h"
#include "reports/htmlescape.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace MailArcWriterParts;

namespace {

constexpr quint32 FldMailKindFlags = 0x80003002; // bit 0x100000 marks a DFML document

/** The folder a queued mail's file lies in, as settleFolder is asked for it. */
QString folderOf(const QString& path)
{
    return TreePath::withoutTrailingSlashes(path.left(path.lastIndexOf(u'/') + 1));
}

/** How many folders deep a component folder's prefix ("HTMLMails\\") lies below the export's folder. */
int foldersIn(const QString& prefix) { return int(BackslashToSlash(prefix).split(u'/', Qt::SkipEmptyParts).size()); }

/** An HTML attachment's text for its cleaned copy: by its byte order mark, the charset its type or its
 *  markup names, else UTF-8 when it reads as such, else the Windows code page. */
QString attachmentHtmlText(const QByteArray& bytes, const QString& contentType)
{
    for (const QString& parameter : contentType.split(u';').mid(1)) {
        const QString p = parameter.trimmed();
        if (!p.startsWith(u"charset="_s, Qt::CaseInsensitive))
            continue;
        QString name = p.mid(8).trimmed();
        name.remove(u'"');
        if (QStringDecoder declared(name.toLatin1().constData()); declared.isValid()) {
            QString text = declared(bytes);
            if (!declared.hasError())
                return text;
        }
    }
    if (QStringDecoder marked = QStringDecoder::decoderForHtml(bytes);
        marked.isValid() && QString::fromLatin1(marked.name()).compare(u"UTF-8"_s, Qt::CaseInsensitive) != 0)
        return marked(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? Cp1252::decode(bytes) : text;
}

/** ids as the descriptor keeps them: each in angle brackets, blank separated. */
QString idList(const QStringList& ids)
{
    QString out;
    for (const QString& id : ids)
        out += (out.isEmpty() ? u"<"_s : u" <"_s) + id + u'>';
    return out;
}

} // namespace

bool MailArcWriter::searchFollows()
{
    // Only the index run a kept run feeds reads the words, and only a design with a search page wants them.
    if (!m_written)
        return false;
    if (!m_searchFollows)
        m_searchFollows = SearchPageForm(m_options.DesignPath, m_options.ArchiveDesign).has_value();
    return *m_searchFollows;
}

std::shared_ptr<MailArcWritten> MailArcWriter::keepWritten()
{
    if (!m_written)
        m_written = std::make_shared<MailArcWritten>();
    return m_written;
}

const QString& MailArcWriter::smtpHeaderOf(Entry& e) const
{
    if (!e.smtpHeader)
        e.smtpHeader = fieldText(e.typed, DvFld::FldSmtpHeader);
    return *e.smtpHeader;
}

void MailArcWriter::threadIdsOf(Entry& e) const
{
    // The index run threads the folder from these, without reading the mails again.
    QString headers = smtpHeaderOf(e);
    if (headers.isEmpty()) {
        // A mail imported from its file keeps its header only in its source.
        const QByteArray source = e.typed.MimeSource().value_or(QByteArray());
        qsizetype end = source.indexOf("\r\n\r\n");
        if (end < 0)
            end = source.indexOf("\n\n");
        headers = QString::fromLatin1(end < 0 ? source : source.left(end));
    }
    QStringList own = ParseMessageIdList(fieldText(e.typed, DvFld::FldMsgId));
    if (own.isEmpty())
        own = ParseMessageIdList(MailHeaderValue(headers, u"Message-ID"));
    e.messageId = idList(own.mid(0, 1));
    e.inReplyTo = idList(ParseMessageIdList(MailHeaderValue(headers, u"In-Reply-To")).mid(0, 1));
    e.references = idList(ParseMessageIdList(MailHeaderValue(headers, u"References")));
}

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
    e.fromName = sender ? MimeBridge::decodeHeaderText(sender->Name()).trimmed() : QString();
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
    if (m_options.AddOnly && heldFromEarlier(e))
        return;
    threadIdsOf(e);

    if (!m_options.CopyOnlyAtt && !m_options.CopyOnlyEml && !m_options.CopyOnlyCmt) {
        writeMailPage(e);
        return;
    }
    const bool allWritten = writeMailOnlyParts(e);
    // Comments alone never move a mail; the other parts move it once all of them were written.
    if (e.copyMode == 1 && allWritten && (m_options.CopyOnlyEml || m_options.CopyOnlyAtt))
        moveLater(e.typed, e.asRead, statusSubject(e), nullptr, filesCheck(e));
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
    /** None of the stem's files was on the disk when the stem was chosen: each is made new, never
     *  over a file that came since. */
    bool fresh = false;
    std::function<void(const QString&)> entryWritten;
    QString mark; ///< who the entry is, at the page's end (EntryPageMark)
    std::optional<qint64> stamp;
    DesignPage page; ///< the template with every value but the links that depend on written parts
    QString content;
    bool isHtml = false;
    QString htmlPrefix, bodyName, attPrefix, storage;
    bool attStep = false;
    QString commentName;
    std::optional<QString> comment; ///< set: the comment is written
    QString emlWanted;
    std::optional<DvResult<QByteArray>> eml; ///< set: the EML is written
    QString smtpHeader;                      ///< written beside the EML when not empty
    QList<Line> attLines;                    ///< the attachments' failures (saved on the calling thread)
    QString attLinks;
    QStringList attList;  ///< per attachment the file its body references lead to; "" for one not saved
    QStringList attFiles; ///< every attachment file written, as the descriptor lists them
    bool partsOk = true;
    EntryDescriptor descriptor; ///< without the parts
    EntryDigests digests;       ///< of every file written, by its name (the attachments' on the calling thread)

    QList<Line> lines;
    int emlFiles = 0;
    bool mailWritten = false; ///< page, descriptor and every part are there
    /** What a written entry counts up (a copy) or counts once its source goes (a move); none: nothing. */
    qint32 OpState::*counter = &OpState::OpMailCount;
    /**
     * The mail waits, its page unwritten, for the way on of its folder: the page and its descriptor
     * are written once every entry there is known, the page filled in (writeEntry).
     */
    bool waits = false;
    /** A copy that waits: its files before the page are written by a writer while the run reads on. */
    bool writesAhead = false;
    std::mutex running;         ///< run once, by whichever thread comes first
    bool ran = false;           ///< the files before the page are written, the page made
    QByteArray pageBytes;       ///< the page, its places of the way on empty
    QByteArray descriptorBytes; ///< the descriptor as it is written, made once
    QByteArray bodyBytes;       ///< the HTML body as written
    QByteArray writtenPage;     ///< the page as written, its way on filled in where it waited
    FileSig pageAs;             ///< the page as the read-back found it
    /** The search index follows: the words of the mail's text are made with its bytes (prepare). */
    bool wordsAhead = false;
    std::shared_ptr<const WrittenTextWords> textWords;
    std::mutex preparing; ///< not a once flag: that costs a system call each time, this one only when two meet
    bool prepared = false;

    QString diskPath(const QString& relative) const { return to.diskPath(relative); }
    DvResult<void> write(const QString& relative, const QByteArray& bytes, std::optional<qint64> at)
    {
        auto w = to.write(relative, bytes, at, fresh);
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
        if (auto w = to.writeText(relative, text, stamp, digests, fresh); !w) {
            lines << Line{diskPath(relative), w.error(), true};
            return false;
        }
        return true;
    }

    /**
     * What the mail's files are made of before any of them is written, once, on whichever thread comes
     * first (a writer while the run still reads the folder's other mails, or run): the HTML body's
     * bytes, and the words of its text where the search index follows.
     */
    void prepare()
    {
        const std::lock_guard lock(preparing);
        if (std::exchange(prepared, true))
            return;
        if (isHtml) {
            // References of the HTML body to its attachments lead to the exported files.
            if (attStep && !storage.isEmpty()) {
                const QString up = htmlPrefix.isEmpty() ? QString() : u"../"_s;
                for (int j = attList.size(); j >= 1; --j) {
                    if (attList[j - 1].isEmpty())
                        continue;
                    const QString ref =
                        storage + (j < 100 ? u".$%1"_s.arg(j, 2, 10, QLatin1Char('0')) : u".$%1"_s.arg(j));
                    content.replace(ref, up + HrefPath(attPrefix + attList[j - 1]));
                }
            }
            // The mail as received stays in its EML; the page a reader opens runs none of its code
            // and fetches nothing from outside.
            bodyBytes = HtmlEncodeHighChars(CleanMailHtml(content, foldersIn(htmlPrefix)));
            content.clear();
            if (wordsAhead)
                textWords = std::make_shared<const WrittenTextWords>(
                    MakeWrittenTextWords(WrittenTextWords::From::Body, bodyBytes));
        } else if (wordsAhead) {
            // The text between the page's marks, as the page will hold it.
            textWords = std::make_shared<const WrittenTextWords>(
                MakeWrittenTextWords(WrittenTextWords::From::PageText, Cp1252::encodeHtml(content)));
        }
    }

    void run()
    {
        const std::lock_guard lock(running);
        if (ran)
            return;
        // Comment
        if (comment) {
            const bool written = writeText(commentName, *comment);
            partsOk = partsOk && written;
            page.set(DesignVar::MsgComment, written ? link(HrefPath(commentName), u"Kommentar"_s, false) : QString());
        } else {
            page.set(DesignVar::MsgComment, QString());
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
        page.set(DesignVar::Eml, emlName.isEmpty() ? QString() : link(HrefPath(emlName), u"Original Mail"_s, true));

        // Attachments (saved already; their failures come here in the order of the parts)
        lines << attLines;
        if (!attLines.isEmpty())
            partsOk = false;

        prepare();
        if (isHtml) {
            const QString bodyRel = htmlPrefix + bodyName;
            if (auto w = write(bodyRel, bodyBytes, {}); !w)
                logFailure(diskPath(bodyRel), w.error());
        }

        page.set(DesignVar::AttLinks, attLinks);
        pageBytes = Cp1252::encodeHtml(QString(page.text() + mark));
        // A waiting page holds no more than itself: the mail's text and source are written.
        page = DesignPage();
        content.clear();
        eml.reset();

        EntryDescriptor& d = descriptor;
        d.html = isHtml ? htmlPrefix + bodyName : QString();
        d.eml = emlName;
        d.smtp = smtpName;
        d.comment = commentName;
        for (const QString& a : std::as_const(attFiles))
            d.attachments << attPrefix + a;
        descriptorBytes = EntryDescriptorText(d);
        ran = true;
        if (!waits)
            writeEntry(pageBytes);
    }

    /** The page as bytes gives it (pageBytes with its way on filled in, or as it is), then its descriptor, read back. */
    void writeEntry(const QByteArray& bytes)
    {
        const EntryDescriptor& d = descriptor;
        // The page, then its descriptor: cut off between the two, the page's mark tells the next
        // run that it is this entry's own, to be written again in its place.
        if (auto w = write(d.pageName, bytes, stamp); !w) {
            lines << Line{diskPath(d.pageName), w.error(), true};
            return;
        }
        if (auto w = write(d.descriptorName, descriptorBytes, {}); !w) {
            lines << Line{diskPath(d.descriptorName), w.error(), true};
            return;
        }
        // A part that failed was logged and keeps the entry already; its name may stand in the descriptor.
        if (!partsOk)
            return;
        if (entryWritten)
            entryWritten(diskPath(d.pageName));
        if (auto fault = readBackFault(to, d.pageName, d, digests, &pageAs)) {
            lines << Line{diskPath(d.descriptorName), *fault, false};
            return;
        }
        // A move's page is proved again without its way on, which an index run may fill in later.
        if (to.durable && bytes != pageBytes)
            digests.insert(d.pageName, EntryFileDigest(WithoutNavPlaces(bytes)));
        writtenPage = bytes;
        mailWritten = true;
    }
};

MailArcWriter::FileWriters::FileWriters(int count)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { work(); });
}

MailArcWriter::FileWriters::~FileWriters()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

std::future<void> MailArcWriter::FileWriters::post(std::shared_ptr<MailFiles> files)
{
    return post([files = std::move(files)] { files->run(); });
}

std::future<void> MailArcWriter::FileWriters::post(std::function<void()> job)
{
    std::packaged_task<void()> task(std::move(job));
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

void MailArcWriter::FileWriters::work()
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

void MailArcWriter::submitMail(Entry& e, std::shared_ptr<MailFiles> files)
{
    if (files->waits) {
        // Its page and descriptor are not written yet: a run cut off meanwhile leaves no entry of it,
        // at most its parts, as a cut between a part and the page does.
        m_waitingBytes += kPageBytes + files->content.size() * qint64(sizeof(QChar))
                          + (files->eml && *files->eml ? (*files->eml)->size() : 0);
        // Its bytes and words are made beside this thread while it reads the folder's other mails,
        // and a copy's files before the page written: the page alone waits for the way on, as the
        // page is written after them on one thread too. One the run lets go meanwhile is not made.
        files->writesAhead = e.copyMode == 0 && !m_seams.entryWritten;
        if (files->isHtml || files->wordsAhead || files->writesAhead) {
            if (!m_writerThreads)
                m_writerThreads = defaultWorkerThreads();
            if (const int threads = m_seams.writerThreads.value_or(*m_writerThreads); threads > 0) {
                // A few mails to a job: a thread woken for each would cost about what one mail does.
                m_toPrepare.push_back(files);
                if (m_toPrepare.size() >= kPrepareBatch) {
                    if (!m_writers)
                        m_writers = std::make_unique<FileWriters>(threads);
                    // Not waited for: the page's turn runs what no writer has yet, and a batch whose
                    // mails the run let go makes nothing. No page nor descriptor is written here.
                    (void)m_writers->post([batch = std::exchange(m_toPrepare, {})] {
                        for (const std::weak_ptr<MailFiles>& weak : batch)
                            if (const auto f = weak.lock()) {
                                if (f->writesAhead)
                                    f->run();
                                else
                                    f->prepare();
                            }
                    });
                    m_writers->wake();
                }
            }
        }
        auto waiting = std::make_unique<PendingMail>();
        waiting->entry = e;
        waiting->files = std::move(files);
        m_waiting.push_back(std::move(waiting));
        return;
    }
    // The cores are asked once per run, not per mail.
    if (!m_writerThreads)
        m_writerThreads = defaultWorkerThreads();
    const int threads = m_seams.writerThreads.value_or(*m_writerThreads);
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
    QStringList& keys = pending->reservedKeys;
    for (const QString& p : std::as_const(paths))
        keys << nameKey(p).path();
    for (const QString& k : std::as_const(keys))
        while (m_reserved.contains(k) && !m_pending.empty())
            finishOldest();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        m_reserved.insert(keys[i]);
        ++m_busyFolders[folderOf(paths[i])];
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
    for (const QString& k : std::as_const(p->reservedKeys))
        m_reserved.remove(k);
    for (const QString& r : std::as_const(p->reserved)) {
        const QString folder = folderOf(r);
        if (--m_busyFolders[folder] <= 0)
            m_busyFolders.remove(folder);
    }
    finishMail(p->entry, *p->files);
}

void MailArcWriter::writeWaitingPages()
{
    drain();
    if (m_waiting.empty())
        return;
    std::deque<std::unique_ptr<PendingMail>> waiting;
    waiting.swap(m_waiting);
    m_toPrepare.clear(); // the last few are made as they are written
    m_waitingBytes = 0;
    QList<int> at;
    const std::optional<FolderWayOn> wayOn = folderWayOn(waiting, at);
    const FolderWayOn* ways = wayOn ? &*wayOn : nullptr;
    auto write = [&](size_t k) {
        MailFiles& files = *waiting[k]->files;
        files.run(); // the files before the page, unless a writer wrote them ahead; the page waits on
        const int entry = at.value(qsizetype(k), -1);
        const auto filled = ways && entry >= 0 ? FillNavPlaces(files.pageBytes, ways->places(entry)) : std::nullopt;
        files.writeEntry(filled ? *filled : files.pageBytes);
    };
    // As the mail itself was written: a moved one, and one the seam looks at, on this thread in
    // entry order; the copied ones on every thread, this one too, each taking the next.
    if (!m_writerThreads)
        m_writerThreads = defaultWorkerThreads();
    const int threads = m_seams.writerThreads.value_or(*m_writerThreads);
    const bool share = threads > 0 && !m_seams.entryWritten;
    std::vector<size_t> shared;
    for (size_t k = 0; k < waiting.size(); ++k) {
        if (share && waiting[k]->entry.copyMode == 0) {
            shared.push_back(k);
        } else {
            Pump::tick();
            write(k);
        }
    }
    if (!shared.empty()) {
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next++) < shared.size();)
                write(shared[i]);
        };
        if (!m_writers)
            m_writers = std::make_unique<FileWriters>(threads);
        std::vector<std::future<void>> helpers;
        for (int t = 0; t < threads && size_t(t) + 1 < shared.size(); ++t)
            helpers.push_back(m_writers->post(work));
        m_writers->wake();
        for (size_t i; (i = next++) < shared.size();) {
            Pump::tick();
            write(shared[i]);
        }
        for (std::future<void>& h : helpers)
            h.wait();
    }
    for (const auto& p : waiting)
        finishMail(p->entry, *p->files);
}

std::optional<FolderWayOn> MailArcWriter::folderWayOn(const std::deque<std::unique_ptr<PendingMail>>& waiting,
                                                      QList<int>& at)
{
    // Only where an index run follows and reads the folder; else the places stay empty as it leaves them.
    if (!m_options.FillWayOn || IsCancelRequested())
        return std::nullopt;
    // The folder the pages go to, as held: its kind, its pages and their descriptors.
    const FolderAnchors::SharedFrame target = destination().held->target();
    const FolderAnchors::Frame& in = *target;
    if (!MailArcFolder::isArchive(GetMailArcKind(in).kind))
        return std::nullopt;
    // The pages alone are looked at, as the index run takes them from its listing.
    auto listing = DirScan::scan(in, QString(), u"*.htm"_s, WinWildcard::ShortNameExtensions);
    if (!listing)
        return std::nullopt;
    // The folder's entries as the index run will find them: those from before by their descriptors
    // (read once in the run), the waiting ones by the descriptors they are about to get.
    QSet<QString> own;
    for (const auto& p : waiting)
        own.insert(p->files->descriptor.pageName);
    const QHash<QString, EntryIndexValues> known = m_heldValues.value(runFolderKey());
    QList<WayOnEntry> entries;
    for (const DirEntry& e : std::as_const(*listing)) {
        if (e.isDir() || IsMailArcIndexPage(e.name))
            continue;
        const QString name = e.name.trimmed();
        if (own.contains(name))
            continue;
        const auto it = known.constFind(name);
        if (auto w = WayOnEntryOf(name, it != known.constEnd() ? *it : ReadMailArcEntryIndexValues(in, name)))
            entries << *w;
    }
    // What the way on takes of a descriptor is there before its parts are named.
    for (const auto& p : waiting) {
        at << int(entries.size());
        entries << WayOnEntryOf(p->files->descriptor);
    }
    if (!m_threadIndexReady) {
        const QString& name = m_options.ThreadIndexTemplate;
        const auto bytes = name.isEmpty() ? DvResult<std::optional<QByteArray>>()
                                          : FileIo::readAll(AddBackslash(m_options.DesignPath) + name);
        m_threadIndexReady = !name.isEmpty() && bytes && *bytes;
    }
    return FolderWayOn(entries, *m_threadIndexReady, m_options.IdxSize);
}

void MailArcWriter::settleFolder(const QString& folder)
{
    const QString key = TreePath::withoutTrailingSlashes(folder);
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
    if (files.mailWritten && m_written)
        m_written->add(*files.to.folderOf(files.descriptor.pageName),
                       BackslashToSlash(files.descriptor.pageName).section(u'/', -1),
                       {files.descriptorBytes, files.writtenPage, files.pageAs, files.descriptor.html, files.bodyBytes,
                        files.textWords});
    if (files.mailWritten) {
        if (e.copyMode == 1)
            moveLater(e.typed, e.asRead, statusSubject(e), files.counter,
                      pageCheck(e, files.descriptor, files.digests));
        else if (files.counter)
            ++(m_op.*files.counter);
    }
    warnIfSendError(e, kArchivedAnyway);
}

bool MailArcWriter::pageWaits(Entry& e, const DesignPage& page, const EntryDescriptor& d, bool partsOk,
                              qint32 OpState::*counter)
{
    if (!m_options.FillWayOn || m_waitingBytes >= kWaitingBytes)
        return false;
    auto files = std::make_shared<MailFiles>();
    files->to = destination(); // written later, through the folders held now
    files->entryWritten = m_seams.entryWritten;
    files->stamp = stampOf(e);
    const QString source = sourceKey(e.key);
    files->pageBytes =
        Cp1252::encodeHtml(source.isEmpty() ? page.text() : QString(page.text() + EntryPageMark(source)));
    files->descriptor = d;
    files->descriptorBytes = EntryDescriptorText(d);
    files->digests = e.digests;
    files->partsOk = partsOk;
    files->counter = counter;
    files->waits = true;
    files->ran = true;
    m_waitingBytes += files->pageBytes.size();
    auto waiting = std::make_unique<PendingMail>();
    waiting->entry = e;
    waiting->files = std::move(files);
    m_waiting.push_back(std::move(waiting));
    return true;
}

void MailArcWriter::writeMailPage(Entry& e)
{
    const DvItem& m = e.typed;
    auto files = std::make_shared<MailFiles>();
    MailFiles& f = *files;
    f.to = destination();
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
        m_mailTemplateReady = copyDesignSection(DesignSection::Messages);
    const QString templatePath = AddBackslash(m_options.DesignPath) + m_options.MailFormTemplate;
    auto loaded = loadTemplate(m_options.MailFormTemplate);
    if (!loaded) {
        drain();
        WriteErrorLogFailure(templatePath, loaded.error());
        return;
    }
    DesignPage& page = f.page;
    page = DesignPage(*loaded);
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
    const QString smtpHeader = m_options.CopySaveEml && m_options.CopySaveSmtp ? smtpHeaderOf(e) : QString();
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
    const QString source = sourceKey(e.key);
    if (!source.isEmpty())
        f.mark = EntryPageMark(source);
    e.base = uniqueStem(
        e.base, parts,
        [&](const QString& stem) {
            return isHtml ? leftWithoutDescriptor(stem + u"_inf.htm"_s, stem + u"_inf.add"_s, source)
                          : leftWithoutDescriptor(stem + u".htm"_s, stem + u".add"_s, source);
        },
        &f.fresh);

    QString& bodyName = f.bodyName;
    if (isHtml) {
        bodyName = e.base + u".htm"_s;
        e.pageName = e.base + u"_inf.htm"_s;
        e.descriptorName = e.base + u"_inf.add"_s;
        // The mail's own HTML is shown through a link, never inside our page, so its scripts
        // cannot act on the archive's pages.
        page.set(DesignVar::Content,
                 link(HrefPath(htmlPrefix + bodyName), u'[' + EscapeHtmlData(e.base) + u']', true) + u"\r\n"_s);
    } else {
        e.pageName = e.base + u".htm"_s;
        e.descriptorName = e.base + u".add"_s;
        // Marked, so the search index reads the mail's text back without the page around it.
        page.set(DesignVar::Content, MailArcSearchText::TextBegin + content + MailArcSearchText::TextEnd);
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
        const int levels = foldersIn(attPrefix);
        for (int i = 0; i < attCount; ++i) {
            auto att = attachments->Item(i);
            const QString given = att ? att->Name().value_or(QString()) : QString();
            const QString type = att ? att->ContentType().value_or(QString()) : QString();
            const QString clean = AttachmentFileName(given, i, true);
            // One a browser would open as a page or picture with script is saved as a download, its
            // bytes and name kept whole; an HTML one gets a cleaned copy beside it to read.
            bool active = IsActiveAttachment(clean, type) || IsActiveAttachment(given, QString());
            bool readable = active && (IsHtmlAttachment(clean, type) || IsHtmlAttachment(given, QString()));
            // A name a server may send without a type leaves a browser to go by the bytes.
            if (!active && att && !HasInertExtension(clean))
                if (const auto data = att->Data()) {
                    const SniffedMarkup sniffed =
                        SniffMarkup(QByteArrayView(*data).first(std::min<qsizetype>(data->size(), 1445)));
                    active = sniffed != SniffedMarkup::None;
                    readable = sniffed == SniffedMarkup::Html;
                }
            // Numbered also without unique names when the run gave the name out already, to this
            // entry's other attachment too: overwritten, the first would be lost with a move.
            const QString name = uniqueName(folder, active ? InertAttachmentName(clean) : clean);
            const QString target = diskPath(attPrefix + name);
            // A queued mail's file of that name (all parts in one folder) is written first.
            settleFolder(folder);
            DvResult<QString> saved = att ? DvResult<QString>() : std::unexpected(att.error());
            ReadDigest read;
            QByteArray bytes; // for the cleaned copy
            std::function<void(QByteArrayView)> seen;
            if (m_durable || readable)
                seen = [this, readable, &bytes, digest = read.sink()](QByteArrayView piece) {
                    if (m_durable)
                        digest(piece);
                    if (readable)
                        bytes.append(piece);
                };
            if (seamFails(target))
                saved = std::unexpected(deniedError());
            else if (att)
                saved = att->SaveAs(RemoveBackslash(folder), name, seen);
            if (saved)
                if (auto synced = syncIfMoved(*saved); !synced)
                    saved = std::unexpected(synced.error());
            if (saved && m_seams.partCopied)
                m_seams.partCopied(*saved);
            // Written where asked needs no second look; a name the store changed must still be there.
            if (!saved || (*saved != target && !QFileInfo(target).isFile())) {
                f.attLines << MailFiles::Line{target, saved ? DvError{53, u"Datei nicht gefunden"_s} : saved.error(),
                                              true};
                f.attList << QString(); // keeps the numbering of the body's references
                continue;
            }
            // Of the bytes read from the store, not of the target: another process may have written there since.
            if (m_durable)
                f.digests.insert(attPrefix + name, read.result());
            QString shown = name;
            if (readable) {
                const QString copy = uniqueName(folder, ReadableAttachmentName(name));
                const QByteArray cleaned = HtmlEncodeHighChars(CleanMailHtml(attachmentHtmlText(bytes, type), levels));
                if (auto w = writeFile(attPrefix + copy, cleaned); !w) {
                    f.attLines << MailFiles::Line{diskPath(attPrefix + copy), w.error(), true};
                } else {
                    if (m_durable)
                        f.digests.insert(attPrefix + copy, EntryFileDigest(cleaned));
                    f.attLinks += link(HrefPath(attPrefix + copy), EscapeHtmlData(copy), true) + u"\r\n"_s;
                    f.attFiles << copy;
                    shown = copy;
                }
            }
            f.attLinks += link(HrefPath(attPrefix + name), EscapeHtmlData(name), true) + u"\r\n"_s;
            f.attFiles << name;
            f.attList << shown;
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
    // Where an index run follows, the mail waits until the folder's way on is known and its page is
    // written once, filled in; within a bound, past which the index run fills it in as before.
    f.waits = m_options.FillWayOn && m_waitingBytes < kWaitingBytes;
    f.wordsAhead = searchFollows();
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
            if (m_durable)
                e.digests.insert(emlName, EntryFileDigest(*eml));
            ++m_op.OpEmlFileCount;
        }
        warnIfSendError(e, u"DvHost-Error (trotzdem archiviert)"_s);
        const QString header = fieldText(m, DvFld::FldSmtpHeader);
        if (m_options.CopySaveSmtp && !header.isEmpty()) {
            // Named after the entry and overwritten, not numbered with its EML; only a name the run
            // gave out to another entry is not, and then the EML's number pairs the two.
            const QString smtpPath = diskPath(e.base + u".smtp"_s);
            const QString smtpName = usable(smtpPath, nameKey(smtpPath), false)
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
            ReadDigest read;
            if (seamFails(target))
                saved = std::unexpected(deniedError());
            else if (att)
                saved = att->SaveAs(RemoveBackslash(m_folder), name, m_durable ? read.sink() : nullptr);
            if (saved)
                if (auto synced = syncIfMoved(*saved); !synced)
                    saved = std::unexpected(synced.error());
            if (saved && m_seams.partCopied)
                m_seams.partCopied(*saved);
            if (!saved || !QFileInfo(target).isFile()) {
                WriteErrorLogFailure(target, saved ? DvError{53, u"Datei nicht gefunden"_s} : saved.error());
                ok = false;
                continue;
            }
            if (m_durable)
                e.digests.insert(name, read.result());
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
