#include "mailarchive/mailarcsearch.h"

#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcindex.h"
#include "mailarchive/mailarcsearchindex.h"
#include "mailarchive/mailarcvariables.h"
#include "mailarchive/mailarcwritten.h"
#include "platform/core/errorlogport.h"
#include "platform/core/workerthreads.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/fserror.h"
#include "platform/fs/winwildcard.h"
#include "platform/text/cp1252.h"
#include "platform/text/htmltext.h"
#include "reports/htmlclean.h"
#include "reports/htmlescape.h"

#include <QDir>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using FolderAnchors::Frame;
using FolderAnchors::SharedFrame;

namespace {

constexpr int MaxDepth = 64;

/** A link segment of a name: percent-encoded, and a ":" too, so no segment reads as a scheme. */
QString segmentOf(const QString& name) { return PercentEncodeHrefSegment(name).replace(u':', u"%3A"_s); }

/** The parts of a body's name as its descriptor gives it; none for one that may lead outside the entry's folder. */
std::optional<QStringList> bodyParts(const QString& relative)
{
    QString rel = relative;
    rel.replace(u'\\', u'/');
    if (rel.isEmpty() || rel.startsWith(u'/') || QDir::isAbsolutePath(rel))
        return std::nullopt;
    const QStringList parts = rel.split(u'/');
    for (const QString& part : parts)
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    return parts;
}

/** An entry's HTML body named by its descriptor, read through the entry's folder while it lies inside it. */
std::optional<QString> bodyText(const SharedFrame& folder, const QString& relative)
{
    const auto named = bodyParts(relative);
    if (!named)
        return std::nullopt;
    const QStringList& parts = *named;
    // The component folders on the way are the export's own: a link there may lead anywhere. Each is
    // opened from the one above as the folder its look found, so none swapped in meanwhile is read.
    SharedFrame at = folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        struct ::stat st;
        if (!FolderAnchors::stat(*at, parts[i], st, false) || !S_ISDIR(st.st_mode))
            return std::nullopt;
        SharedFrame next(
            std::make_shared<const Frame>(Frame::child, *at, parts[i], FileId{quint64(st.st_dev), quint64(st.st_ino)}));
        if (!next->ok())
            return std::nullopt;
        at = std::move(next);
    }
    auto bytes = FileIo::readAll(*at, parts.last());
    if (!bytes || !*bytes)
        return std::nullopt;
    return HtmlPlainText(Cp1252::decode(**bytes));
}

struct Found
{
    SharedFrame frame; ///< the folder listed, which every read of the entry goes through
    QString name;      ///< the entry page's name in it
    QString link;      ///< the link of its folder below the top, ending in "/"
    QString page;
    qint64 size = 0;       ///< the page's, as listed
    qint64 mtimeSecs = -1; ///< the page's modification time as listed; -1 unknown
};

void walk(const SharedFrame& folder, const QString& link, int depth, std::vector<Found>& out)
{
    auto listing = DirScan::scan(*folder, QString(), u"*"_s);
    if (!listing || depth > MaxDepth)
        return;
    const QString base = AddBackslash(folder->path());
    const WinWildcard pages(u"*.htm"_s, WinWildcard::ShortNameExtensions);
    for (const DirEntry& e : *listing)
        if (!e.isDir() && pages.matches(e.name) && !IsMailArcIndexPage(e.name))
            out.push_back({folder, e.name, link, segmentOf(e.name), e.size,
                           e.lastWriteUtc.isValid() ? e.lastWriteUtc.toSecsSinceEpoch() : qint64(-1)});
    for (const DirEntry& e : *listing) {
        // Links are never entered: one back up would walk the tree forever.
        if (!e.isDir() || e.isLink())
            continue;
        const SharedFrame sub = DirScan::folderListed(folder, e);
        if (!sub->ok())
            continue;
        if (MailArcFolder::isArchive(GetMailArcKind(*sub).kind))
            walk(sub, link + segmentOf(e.name) + u'/', depth + 1, out);
    }
}

/** The row and words of one entry page; none when it has no readable descriptor. kept: as this run wrote it. */
std::optional<SearchMail> readMail(const Found& f, const std::optional<MailArcWritten::Entry>& kept)
{
    EntryDescriptorExtras extras;
    const auto header =
        kept ? MailArcEntryHeaderOf(kept->descriptor, extras) : ReadMailArcEntryHeader(*f.frame, f.name, extras);
    if (header[0].typeId() == QMetaType::Bool)
        return std::nullopt;
    SearchMail m;
    m.subject = header[0].toString();
    const QString address = header[3].toString();
    m.sender =
        extras.fromName.isEmpty() || extras.fromName == address ? address : extras.fromName + u" <"_s + address + u'>';
    m.date = header[2].typeId() == QMetaType::QDateTime ? header[2].toDateTime()
                                                        : ParseMailArcDate(header[2].toString().trimmed());
    m.folder = f.link;
    m.page = f.page;
    QString text = m.subject + u' ' + m.sender;
    // The words of the text made ahead by the run, taken where the bytes it wrote are those they were made of.
    const QStringList* madeAhead = nullptr;
    const WrittenTextWords* ahead = kept ? kept->textWords.get() : nullptr;
    // Faxes and voice mails have no text of their own: subject and sender are theirs.
    if ((header[5].toInt() & ~1) == 2) {
        const auto parts =
            kept ? MailArcEntryComponentsOf(kept->descriptor) : ReadMailArcEntryComponents(*f.frame, f.name);
        const QString html = parts[0].typeId() == QMetaType::Bool ? QString() : parts[0].toString();
        // An HTML mail's page only links its body: one that cannot be read leaves subject and sender.
        std::optional<QString> body;
        if (html.isEmpty()) {
            if (kept) {
                const auto marked = ahead && ahead->from == WrittenTextWords::From::PageText
                                        ? EntryPageTextBytes(kept->page)
                                        : std::nullopt;
                if (marked && *marked == ahead->bytes)
                    madeAhead = &ahead->words;
                else
                    body = EntryPageText(Cp1252::decode(kept->page));
            } else if (auto page = FileIo::readAll(*f.frame, f.name); page && *page) {
                body = EntryPageText(Cp1252::decode(**page));
            }
        } else if (kept && kept->bodyName == html) {
            if (bodyParts(html)) {
                if (ahead && ahead->from == WrittenTextWords::From::Body && ahead->bytes == kept->body)
                    madeAhead = &ahead->words;
                else
                    body = HtmlPlainText(Cp1252::decode(kept->body));
            }
        } else {
            body = bodyText(f.frame, html);
        }
        if (body)
            text += u' ' + *body;
    }
    m.words = madeAhead ? JoinSearchWords(SearchWords(text), *madeAhead) : SearchWords(text);
    return m;
}

} // namespace

QString HtmlPlainText(QStringView html) { return HtmlText::toText(html); }

QString EntryPageText(QStringView page)
{
    const qsizetype from = page.indexOf(MailArcSearchText::TextBegin);
    if (from >= 0) {
        const qsizetype begin = from + MailArcSearchText::TextBegin.size();
        const qsizetype end = page.indexOf(MailArcSearchText::TextEnd, begin);
        if (end >= 0)
            return HtmlPlainText(page.sliced(begin, end - begin));
    }
    const qsizetype body = page.indexOf(u"<body", 0, Qt::CaseInsensitive);
    return HtmlPlainText(body < 0 ? page : page.sliced(body));
}

std::optional<QByteArrayView> EntryPageTextBytes(QByteArrayView page)
{
    // The marks are ASCII, and a page's bytes are one to one its letters: found where the text finds them.
    const QByteArray begin = MailArcSearchText::TextBegin.toLatin1();
    const qsizetype from = page.indexOf(begin);
    if (from < 0)
        return std::nullopt;
    const qsizetype at = from + begin.size();
    const qsizetype end = page.indexOf(MailArcSearchText::TextEnd.toLatin1(), at);
    if (end < 0)
        return std::nullopt;
    return page.sliced(at, end - at);
}

WrittenTextWords MakeWrittenTextWords(WrittenTextWords::From from, QByteArray bytes)
{
    WrittenTextWords made;
    made.from = from;
    made.words = SearchWords(HtmlPlainText(Cp1252::decode(bytes)));
    made.bytes = std::move(bytes);
    return made;
}

SearchCollected CollectSearchMails(const QString& top, SearchIndexBuilder& into, std::optional<int> threads,
                                   bool takeOver, const MailArcWritten* kept)
{
    return CollectSearchMails(SharedFrame(std::make_shared<const Frame>(RemoveBackslash(top))), into, threads, takeOver,
                              kept);
}

SearchCollected CollectSearchMails(const SharedFrame& top, SearchIndexBuilder& into, std::optional<int> threads,
                                   bool takeOver, const MailArcWritten* kept)
{
    // The index written last, and when: what it holds of a page not changed since is taken over.
    QHash<QString, SearchMail> before;
    struct ::timespec written = {};
    const QString data = MailArcSearchText::DataName.toString();
    if (struct ::stat st; takeOver && FolderAnchors::stat(*top, data, st, false) && S_ISREG(st.st_mode)) {
        written = st.st_mtim;
        if (auto bytes = FileIo::readAll(*top, data); bytes && *bytes)
            before = SearchIndexBuilder::readScript(**bytes).value_or(QHash<QString, SearchMail>());
    }
    const auto unchanged = [&written](const Frame& in, const QString& name) {
        struct ::stat st;
        if (!FolderAnchors::stat(in, name, st, false))
            return false;
        return st.st_ctim.tv_sec < written.tv_sec
               || (st.st_ctim.tv_sec == written.tv_sec && st.st_ctim.tv_nsec < written.tv_nsec);
    };

    std::vector<Found> found;
    if (top->ok())
        walk(top, QString(), 0, found);
    // Each page is read on its own: they are read side by side, then added in the walk's order.
    std::vector<std::optional<SearchMail>> mails(found.size());
    std::atomic<int> taken{0};
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < found.size();) {
            const Found& f = found[i];
            // Written in this run: its values as written, its files not read again.
            if (auto entry = MailArcWritten::listedIn(kept, *f.frame, f.name, f.size, f.mtimeSecs)) {
                mails[i] = readMail(f, entry);
                continue;
            }
            if (!before.isEmpty()) {
                const auto was = before.constFind(f.link + f.page);
                if (was != before.constEnd() && unchanged(*f.frame, f.name)
                    && unchanged(*f.frame, EntryDescriptorPath(f.name))) {
                    mails[i] = *was;
                    ++taken;
                    continue;
                }
            }
            mails[i] = readMail(f, std::nullopt);
        }
    };
    const int helpers = std::min<int>(threads.value_or(defaultWorkerThreads()), int(found.size() / 64));
    std::vector<std::thread> running;
    for (int t = 0; t < helpers; ++t)
        running.emplace_back(work);
    work();
    for (std::thread& t : running)
        t.join();
    SearchCollected got;
    got.taken = taken;
    for (std::optional<SearchMail>& m : mails)
        if (m) {
            into.add(std::move(*m));
            ++got.read;
        }
    got.read -= got.taken;
    return got;
}

std::optional<QString> SearchPageForm(const QString& designPath, const QString& archiveDesign)
{
    const QString form =
        DesignSectionValue(MailArcSearchText::Section.toString(), u"form"_s, designPath, archiveDesign);
    if (form.isEmpty())
        return std::nullopt;
    return form;
}

std::optional<QString> SearchTopOf(const QString& folder)
{
    std::optional<QString> top;
    QString at = RemoveBackslash(folder);
    for (int depth = 0; depth <= MaxDepth && !at.isEmpty(); ++depth) {
        if (FileSystem::FileExists(AddBackslash(at) + MailArcSearchText::PageName))
            top = at;
        const int kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, at)).kind;
        if (!MailArcFolder::isArchive(kind))
            break;
        const qsizetype slash = at.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        at = at.left(slash);
    }
    return top;
}

bool MailArcSearchWanted(const Frame& top, const MailArcIndexSettings& settings)
{
    return SearchPageForm(settings.designPath, settings.archiveDesign)
           || FolderAnchors::exists(top, MailArcSearchText::PageName.toString());
}

namespace {

void writeSearch(const SharedFrame& top, const MailArcIndexSettings& settings, SearchIndexBuilder* collected)
{
    const QString pageName = MailArcSearchText::PageName.toString();
    const auto form = SearchPageForm(settings.designPath, settings.archiveDesign);
    // A page an earlier design made stays, and its data keeps covering the tree.
    const bool earlier = !form && FolderAnchors::exists(*top, pageName);
    if (!form && !earlier)
        return;
    // Each failure is logged here, on the index run's thread; the files from before then stay.
    // Written into the folder held, and only while it is the one found when the run began.
    if (!top->ok())
        return WriteErrorLogFailure(top->path(), FileIo::replacedError(top->path()));
    std::optional<QByteArray> bytes;
    if (form) {
        const QString design = AddBackslash(settings.designPath) + *form;
        auto read = FileIo::readAll(design);
        if (!read)
            return WriteErrorLogFailure(design, read.error());
        if (!*read)
            return WriteErrorLogFailure(design, FsError::fromErrno(ENOENT, design));
        bytes = std::move(**read);
    }
    SearchIndexBuilder own;
    if (!collected)
        CollectSearchMails(top, own, settings.threads, true, settings.written.get());
    SearchIndexBuilder& index = collected ? *collected : own;
    // Made again from the pages at any time: atomic, not flushed.
    FileIo::AtomicWrite how;
    how.durable = false;
    how.within = top->path();
    how.folderListed = top->id();
    const QString dataName = MailArcSearchText::DataName.toString();
    if (auto w = FileIo::writeAtomic(*top, dataName, index.script(), how); !w)
        return WriteErrorLogFailure(AddBackslash(top->path()) + dataName, w.error());
    if (!bytes)
        return;

    const auto values = ReadMailArcDescriptor(*top);
    const QString display = values[0].typeId() == QMetaType::Bool ? QString() : values[0].toString();
    const QString name = display.isEmpty() ? QDir(top->path()).dirName() : display;
    const QString fullPath = values[1].toString().isEmpty() ? name : values[1].toString();
    DesignValues fill;
    fill.set(DesignVar::Title, EscapeHtmlData(QString(u"Suche in "_s + name)));
    fill.set(DesignVar::IdxFolder, EscapeHtmlData(fullPath));
    fill.set(DesignVar::IdxArcDate, FormatDateText(settings.now()));
    // This page may run scripts of the folder: what the descriptor holds as HTML comes as text.
    fill.set(DesignVar::Copyright, EscapeHtmlData(HtmlPlainText(values[3].toString()).simplified()));
    fill.set(DesignVar::Comment, EscapeHtmlData(HtmlPlainText(values[2].toString()).simplified()));
    const QString page = fill.fill(WithSearchPagePolicy(Cp1252::decode(*bytes)));
    // The design's script and pictures, copied again by every run as the index pages' are; one that
    // is missing leaves the page without it until the next run copies it.
    if (auto copied = ReadTemplateIniSection(MailArcSearchText::Section.toString(), *top, settings.designPath,
                                             settings.archiveDesign, top->path());
        !copied)
        WriteErrorLogFailure(top->path(), copied.error());
    if (auto w = FileIo::writeAtomic(*top, pageName, Cp1252::encodeHtml(page), how); !w)
        return WriteErrorLogFailure(AddBackslash(top->path()) + pageName, w.error());
}

} // namespace

void WriteMailArcSearch(const SharedFrame& top, const MailArcIndexSettings& settings)
{
    writeSearch(top, settings, nullptr);
}

void WriteMailArcSearch(const SharedFrame& top, const MailArcIndexSettings& settings, SearchIndexBuilder& collected)
{
    writeSearch(top, settings, &collected);
}
