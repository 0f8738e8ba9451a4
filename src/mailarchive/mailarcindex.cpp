#include "mailarchive/mailarcindex.h"

#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcsearch.h"
#include "mailarchive/mailarcsearchindex.h"
#include "mailarchive/mailarcvariables.h"
#include "mailarchive/mailarcwritten.h"
#include "platform/core/errorlogport.h"
#include "platform/core/programfolders.h"
#include "platform/core/pump.h"
#include "platform/core/workerthreads.h"
#include "platform/fs/attributes.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/filewrite.h"
#include "platform/fs/folderanchors.h"
#include "platform/fs/safewriter.h"
#include "platform/fs/winwildcard.h"
#include "platform/text/cp1252.h"
#include "reports/htmlclean.h"
#include "reports/htmlreport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using FolderAnchors::Frame;
using FolderAnchors::SharedFrame;

namespace {

constexpr int RowWidth = 6;
const QString LinksMarker = u"%ARCMOX_IDXLINKS%"_s;

bool isIndexPage(const QString& name) { return IsMailArcIndexPage(name); }

/** A following page of an index ("index2_3.html"): its first page's name and its number; none for another name. */
std::optional<std::pair<QString, int>> followingPage(const QString& name)
{
    static thread_local const QRegularExpression page(u"^(index[2-4]?)_([0-9]+)\\.html$"_s,
                                                      QRegularExpression::CaseInsensitiveOption);
    const auto m = page.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    return std::pair{m.captured(1).toLower() + u".html"_s, m.captured(2).toInt()};
}

/** Links between the pages of one index: first, previous, every page's number, next, last. */
QString pageLinks(const QString& firstPage, int number, int count)
{
    auto to = [&](int k, const QString& text) -> QString {
        return u"<a href=\""_s + EscapeHtmlData(MailArcIndexPageName(firstPage, k)) + u"\">"_s + text + u"</a>"_s;
    };
    const bool first = number <= 1;
    const bool last = number >= count;
    QString html = u"Seite %1 von %2: "_s.arg(number).arg(count);
    html += first ? u"&laquo; Erste &lsaquo; Zur&uuml;ck"_s
                  : QString(to(1, u"&laquo; Erste"_s) + u" "_s + to(number - 1, u"&lsaquo; Zur&uuml;ck"_s));
    for (int k = 1; k <= count; ++k)
        html += u" "_s + (k == number ? u"<b>%1</b>"_s.arg(k) : to(k, QString::number(k)));
    html += u" "_s;
    html += last ? u"Weiter &rsaquo; Letzte &raquo;"_s
                 : QString(to(number + 1, u"Weiter &rsaquo;"_s) + u" "_s + to(count, u"Letzte &raquo;"_s));
    return html;
}

const QString PagesMarker = u"%ARCMOX_IDXPAGES%"_s;

QDateTime dateOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString t = v.toString().trimmed();
    QDateTime d = ParseMailArcDate(t);
    if (!d.isValid())
        d = QDateTime::fromString(t, u"dd.MM.yyyy"_s);
    return d;
}

/** A mail link only for an address that cannot carry markup or a second address. */
bool isPlainAddress(const QString& address)
{
    // One per thread: the index pages of sibling folders are made on several.
    static thread_local const QRegularExpression plain(
        u"^[^\\s<>\"'@,;:()\\[\\]\\\\]+@[^\\s<>\"'@,;:()\\[\\]\\\\]+$"_s);
    return plain.match(address).hasMatch();
}

QString lastComponent(const QString& folder)
{
    const QString f = RemoveBackslash(folder);
    return f.mid(f.lastIndexOf(u'/') + 1);
}

/** The page's entry as the run wrote it, while the listing still shows the page so; none without. */
std::optional<MailArcWritten::Entry> keptEntry(const MailArcWritten* written, const Frame& in, const DirEntry& e)
{
    return MailArcWritten::listedIn(written, in, e.name, e.size,
                                    e.lastWriteUtc.isValid() ? e.lastWriteUtc.toSecsSinceEpoch() : qint64(-1));
}

/** A folder named by a path that came in (a dialog, a control file): resolved once, held from then on. */
SharedFrame frameOf(const QString& folder)
{
    return SharedFrame(std::make_shared<const Frame>(RemoveBackslash(folder)));
}

/** An entry page with a readable descriptor in folder, or such a page further down (kinds 1 and 2), or an address archive. */
bool holdsContent(const SharedFrame& folder, const MailArcWritten* written, int depth = 0)
{
    if (depth > 64 || !folder->ok())
        return false;
    const QString base = AddBackslash(folder->path());
    // The first entry page with a readable descriptor answers: the folder is not listed to its end.
    bool found = false;
    QList<DirEntry> folders;
    const auto listed = DirScan::each(*folder, u"*"_s, 0, [&](const DirEntry& e) {
        if (e.isDir()) {
            folders << e;
            return true;
        }
        if (!e.name.endsWith(u".htm"_s, Qt::CaseInsensitive) || isIndexPage(e.name))
            return true;
        // Written in this run and proved by its read-back: its descriptor is readable.
        found =
            keptEntry(written, *folder, e) || ReadMailArcEntryHeader(*folder, e.name)[0].typeId() != QMetaType::Bool;
        return !found;
    });
    if (!listed)
        return false;
    if (found)
        return true;
    for (const DirEntry& e : std::as_const(folders)) {
        if (e.isLink())
            continue;
        const SharedFrame sub = DirScan::folderListed(folder, e);
        const int kind = GetMailArcKind(*sub).kind;
        if (kind == MailArcFolder::Address || (MailArcFolder::isArchive(kind) && holdsContent(sub, written, depth + 1)))
            return true;
    }
    return false;
}

/** The link from a folder's index pages to the search page of top, the folder or one above it; empty without. */
QString searchLink(const QString& folder, const QString& top)
{
    const QString f = RemoveBackslash(folder);
    if (top.isEmpty() || (f != top && !f.startsWith(AddBackslash(top))))
        return {};
    const qsizetype depth = f.size() == top.size() ? 0 : f.mid(top.size() + 1).count(u'/') + 1;
    return u"<nav class=\"suchlink\"><a href=\""_s + u"../"_s.repeated(depth) + MailArcSearchText::PageName
           + u"\">Suchen</a></nav>"_s;
}

} // namespace

MailArcIndexSettings MailArcIndexSettingsFrom(const AppContext& ctx)
{
    MailArcIndexSettings s;
    s.designPath = ctx.settings.DesignPath;
    if (!ctx.settings.ArchiveDesign.isEmpty())
        s.archiveDesign = ctx.settings.ArchiveDesign;
    const DesignTemplates& t = ctx.options.mailArchive.templates;
    auto take = [](QString& to, const QString& from) {
        if (!from.isEmpty())
            to = from;
    };
    take(s.treeTemplate, t.TreeIndexTemplate);
    take(s.dateTemplate, t.IndexByDateTemplate);
    take(s.subjectTemplate, t.IndexBySubjectTemplate);
    take(s.addressTemplate, t.IndexByAddressTemplate);
    // A design that names its templates but no thread index gets none: its pages do not link one.
    if (!t.IndexByDateTemplate.isEmpty() || !t.IndexByThreadTemplate.isEmpty())
        s.threadTemplate = t.IndexByThreadTemplate;
    s.subArchivesAscending = ctx.settings.FSSortingDirection;
    s.createAutorun = ctx.settings.CreateAutorunInf;
    s.idxSize = std::max(0, ctx.options.mailArchive.IdxSize);
    s.mailtoLinks = ctx.options.mailArchive.MailtoLinks;
    // The launcher is a program of its own beside this one.
    s.programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : ProgramFolders::installFolder();
    return s;
}

MailArcIndexWriter::MailArcIndexWriter(MailArcIndexSettings settings, OpState& op)
    : m_settings(std::move(settings))
    , m_op(op)
    , m_report(std::make_unique<HtmlReport>())
{
    ClearWorkTable(WorkTable);
    ClearWorkTable(MailArcIndexList);
}

MailArcIndexWriter::~MailArcIndexWriter() = default;

void MailArcIndexWriter::UpdateMailArcIndex(const QString& folder, bool includeSub, bool showProgress,
                                            bool dateAscending)
{
    // The search of the tree this folder is in covers its mails; a run over a whole tree, or over an
    // export's top folder, gives it one.
    const SharedFrame top = frameOf(folder);
    m_within = top->path();
    const int kind = GetMailArcKind(*top).kind;
    std::optional<QString> searchTop = SearchTopOf(folder);
    if (!searchTop && (includeSub || kind == MailArcFolder::Root)
        && SearchPageForm(m_settings.designPath, m_settings.archiveDesign))
        searchTop = RemoveBackslash(folder);
    m_settings.searchTop = searchTop.value_or(QString());
    const auto listing = writeFolderPages(top, kind, showProgress, dateAscending);
    if (showProgress) {
        m_op.ProgressFoldersDone++;
        UpdateFSProgress(folder, true, 0);
    }
    // The folders below change only their index pages and the way on of their entry pages, which
    // holds no word of a mail: the search's mails are read beside the walk. Its top is this folder,
    // held already, or one above it, resolved once here and read and written through from then on.
    std::optional<SharedFrame> searchFrame;
    if (searchTop)
        searchFrame = *searchTop == RemoveBackslash(folder) ? top : frameOf(*searchTop);
    const bool search = searchFrame && FolderAnchors::exists(**searchFrame, u"index.html"_s)
                        && MailArcSearchWanted(**searchFrame, m_settings);
    std::optional<SearchIndexBuilder> collected;
    std::jthread beside; // joined at the latest when the walk leaves this scope
    if (search && includeSub && m_settings.threads.value_or(defaultWorkerThreads()) > 0) {
        collected.emplace();
        beside = std::jthread([this, &collected, from = *searchFrame] {
            CollectSearchMails(from, *collected, m_settings.threads, true, m_settings.written.get());
        });
    }
    if (includeSub) {
        if (listing)
            walkSubIndexes(top, *listing, showProgress, dateAscending);
        else if (auto entries = DirScan::scan(*top, QString(), u"*"_s))
            walkSubIndexes(top, *entries, showProgress, dateAscending);
    }
    if (beside.joinable())
        beside.join();
    if (search) {
        // Each file that fails is logged by the search's writer and keeps the one before.
        if (collected)
            WriteMailArcSearch(*searchFrame, m_settings, *collected);
        else
            WriteMailArcSearch(*searchFrame, m_settings);
    }
    if (FolderAnchors::exists(*top, u"index.html"_s))
        WriteAutorunInf(*top, m_settings.createAutorun, m_settings.programFolder, m_settings.now(), m_within);
}

void MailArcIndexWriter::UpdateMailArcSubIndexes(const QString& folder, bool showProgress, bool dateAscending)
{
    const SharedFrame top = frameOf(folder);
    m_within = top->path();
    if (auto entries = DirScan::scan(*top, QString(), u"*"_s))
        walkSubIndexes(top, *entries, showProgress, dateAscending);
}

/** What a folder's index pages were made from, and the pages, before anything is written. */
struct MailArcIndexWriter::FolderPages
{
    QString folder;
    /** The folder listed: every page is read, written and removed through it, never by the path again. */
    SharedFrame frame;
    QList<DirEntry> listing;
    bool empty = false; ///< no entry and no sub-archive: the pages and the descriptor go
    struct Page
    {
        int section = 0;
        QString fileName;
        std::optional<QByteArray> bytes;
        /** An entry page with its way on filled in: written only while it is still the file read. */
        std::optional<FileSig> entryAs;
    };
    QList<Page> pages;
    QHash<QString, int> pageCounts; ///< by first page: how many pages its index has now
};

DvResult<bool> MailArcIndexWriter::storeEntryPage(const Frame& in, const QString& name, const QByteArray& bytes,
                                                  const FileSig& as, int folder)
{
    const QString path = AddBackslash(in.path()) + name;
    // Changed since it was read (an export writing it again): the next run fills that one in.
    if (!(FolderAnchors::sig(in, name) == as))
        return false;
    FileIo::AtomicWrite how;
    how.durable = false; // made again from the descriptors by any index run
    how.folder = folder;
    auto written = FileIo::writeAtomicWith(
        path,
        [&](int fd) -> DvResult<void> {
            if (auto w = FileIo::writeFully(fd, bytes.constData(), bytes.size(), 0, path); !w)
                return w;
            // The page keeps the entry's date the export gave it.
            struct timespec times[2];
            times[0].tv_sec = time_t(as.mtimeNs / 1000000000);
            times[0].tv_nsec = long(as.mtimeNs % 1000000000);
            times[1] = times[0];
            // A time that cannot be set leaves the page's own, and nothing is lost: its bytes are the same,
            // and the one reader of the time, a later run's look for what it wrote, reads the page again.
            (void)::futimens(fd, times);
            return {};
        },
        how);
    if (!written)
        return std::unexpected(written.error());
    return true;
}

namespace {

/**
 * A page the run could not write or remove: the run goes on, as the page is made again from the
 * descriptors by the next one, but the log says which page is missing or stale until then.
 */
void pageFailed(const FolderAnchors::Frame& in, const QString& name, const DvError& error)
{
    WriteErrorLogFailure(AddBackslash(in.path()) + name, error);
}

/** Removes the page `name` from the folder listed, unless it is read-only; only while that lies within `within`. */
template <class Made>
void removePage(const Made& made, const QString& name, const QString& within)
{
    if (Attributes::isReadOnly(*made.frame, name))
        return;
    if (auto removed = FileIo::remove(*made.frame, name, within); !removed)
        pageFailed(*made.frame, name, removed.error());
}

/** Removes the following index pages of the folder's listing that `stale` names; regular files only. */
template <class Made, class Stale>
void removeFollowingPages(const Made& made, const QString& within, Stale stale)
{
    for (const DirEntry& e : made.listing) {
        if (e.isDir() || e.isLink())
            continue;
        const auto page = followingPage(e.name);
        if (page && stale(page->first, page->second))
            removePage(made, e.name, within);
    }
}

/** The folder's page `name` holds bytes already: a plain file its listing shows with their size, read now. */
template <class Made>
bool holdsAlready(const Made& made, const QString& name, const QByteArray& bytes)
{
    // The size from the listing spares reading a page that has grown or shrunk, as most have.
    const auto listed =
        std::find_if(made.listing.cbegin(), made.listing.cend(), [&](const DirEntry& e) { return e.name == name; });
    if (listed == made.listing.cend() || listed->isDir() || listed->isLink() || listed->size != bytes.size())
        return false;
    const auto held = FileIo::readAll(*made.frame, name);
    return held && *held && **held == bytes;
}

} // namespace

void MailArcIndexWriter::walkSubIndexes(const SharedFrame& folder, const QList<DirEntry>& entries, bool showProgress,
                                        bool dateAscending)
{
    QList<SharedFrame> subs;
    for (const DirEntry& e : entries) {
        // Links are never entered: a link back up would walk the tree forever.
        if (!e.isDir() || e.isLink())
            continue;
        const SharedFrame sub = DirScan::folderListed(folder, e);
        if (GetMailArcKind(*sub).kind != MailArcFolder::Sub)
            continue;
        if (showProgress) {
            m_op.ProgressFoldersDone++;
            UpdateFSProgress(e.name, true, 0);
        }
        if (showProgress || m_settings.threads.value_or(defaultWorkerThreads()) <= 0) {
            if (const auto listing = writeFolderPages(sub, 2, showProgress, dateAscending))
                walkSubIndexes(sub, *listing, showProgress, dateAscending);
            continue;
        }
        subs << sub;
    }
    if (subs.isEmpty())
        return;
    if (subs.size() == 1) {
        // A folder alone fills its entry pages side by side itself, which a worker may not.
        if (const auto listing = writeFolderPages(subs.front(), 2, false, dateAscending))
            walkSubIndexes(subs.front(), *listing, showProgress, dateAscending);
        return;
    }
    // Sibling folders share nothing: their pages are made side by side (reading only), then written
    // here in folder order, each before the walk below it, as one after the other would.
    const int threads = m_settings.threads.value_or(defaultWorkerThreads());
    const qsizetype chunk = qsizetype(4) * (threads + 1);
    for (qsizetype from = 0; from < subs.size(); from += chunk) {
        const qsizetype n = std::min(chunk, subs.size() - from);
        std::vector<std::optional<FolderPages>> made(size_t(n), std::nullopt);
        std::atomic<qsizetype> next{0};
        auto work = [&] {
            MailArcIndexWriter w(m_settings, m_op);
            w.m_onWorker = true;
            w.m_within = m_within;
            for (qsizetype i; (i = next++) < n;)
                made[size_t(i)] = w.makeFolderPages(subs.at(from + i), 2, false, dateAscending);
        };
        std::vector<std::thread> helpers;
        for (int t = 0; t < threads && t + 1 < n; ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers)
            t.join();
        for (qsizetype i = 0; i < n; ++i) {
            if (!made[size_t(i)])
                continue;
            storeFolderPages(*made[size_t(i)]);
            walkSubIndexes(subs.at(from + i), made[size_t(i)]->listing, showProgress, dateAscending);
        }
    }
}

void MailArcIndexWriter::WriteFolderIndexPages(const QString& folder, bool showProgress, bool dateAscending)
{
    const SharedFrame held = frameOf(folder);
    m_within = held->path();
    (void)writeFolderPages(held, GetMailArcKind(*held).kind, showProgress, dateAscending); // the listing, for walks
}

std::optional<QList<DirEntry>> MailArcIndexWriter::writeFolderPages(const SharedFrame& folder, int kind,
                                                                    bool showProgress, bool dateAscending)
{
    auto made = makeFolderPages(folder, kind, showProgress, dateAscending);
    if (!made)
        return std::nullopt;
    storeFolderPages(*made);
    return std::move(made->listing);
}

std::optional<MailArcIndexWriter::FolderPages>
MailArcIndexWriter::makeFolderPages(const SharedFrame& held, int kind, bool showProgress, bool dateAscending)
{
    if (!MailArcFolder::isArchive(kind) || !held->ok())
        return std::nullopt;
    // One listing serves the entry pages, the sub-archives and the walk below. A folder that
    // cannot be listed is left as it is: it is not known to be empty.
    auto listing = DirScan::scan(*held, QString(), u"*"_s);
    if (!listing)
        return std::nullopt;
    const QString& folder = held->path();
    FolderPages made;
    made.folder = folder;
    made.frame = held;
    made.listing = std::move(*listing);
    const bool hasEntries = collectEntries(*held, made.listing);
    const bool hasSubs = collectSubArchives(held, made.listing);
    if (!hasEntries && !hasSubs) {
        made.empty = true;
        return made;
    }
    const bool isRoot = kind == MailArcFolder::Root;
    const auto values = ReadMailArcDescriptor(*held);
    const qint32 last = qint32(WorkTable.size()) - RowWidth;
    const qsizetype rows = hasEntries ? WorkTable.size() / RowWidth : 0;
    const int size = m_settings.idxSize;
    // A folder that fits one page keeps it as it has always been, without links to further pages.
    const int count = size > 0 && rows > size ? int((rows + size - 1) / size) : 1;
    auto add = [&](int page, const QString& fileName, bool progress) {
        bool madeAll = true;
        for (int k = 1; k <= count; ++k) {
            const PageSlice slice{fileName, k, count, qsizetype(k - 1) * size, std::min(rows, qsizetype(k) * size)};
            FolderPages::Page p;
            p.fileName = MailArcIndexPageName(fileName, k);
            p.bytes =
                makePage(page, folder, values, progress, isRoot, hasEntries, p.section, count > 1 ? &slice : nullptr);
            madeAll = madeAll && p.bytes.has_value();
            made.pages << std::move(p);
        }
        // Pages beyond the count go only once the index is whole without them.
        if (madeAll)
            made.pageCounts.insert(fileName, count);
    };
    RowBytes rowBytes;
    m_rowBytes = &rowBytes;
    const auto forget = qScopeGuard([this] { m_rowBytes = nullptr; });
    SortWorkTableByDate(WorkTable, 0, last, dateAscending, RowWidth, 3);
    add(1, u"index.html"_s, showProgress);
    if (!isRoot || hasEntries) {
        SortWorkTableByText(WorkTable, 0, last, true, RowWidth, 1);
        add(2, u"index2.html"_s, false);
        SortWorkTableByText(WorkTable, 0, last, true, RowWidth, 2);
        add(3, u"index3.html"_s, false);
    }
    if (hasEntries) {
        bool threadIndex = false;
        placeThreadPages(count, size);
        if (!m_settings.threadTemplate.isEmpty()) {
            add(4, u"index4.html"_s, false);
            threadIndex = made.pages.last().bytes.has_value();
        }
        addEntryNavigation(made, threadIndex);
    }
    return made;
}

void MailArcIndexWriter::storeFolderPages(const FolderPages& made)
{
    const QString base = AddBackslash(made.folder);
    if (made.empty) {
        // The pages are made from the descriptors: one that stays is stale, nothing is lost.
        for (const QString& name : {u"index2.html"_s, u"index3.html"_s, u"index4.html"_s, u"index.html"_s})
            removePage(made, name, m_within);
        removeFollowingPages(made, m_within, [](const QString&, int) { return true; });
        DeleteMailArcDescriptors(*made.frame);
        return;
    }
    QList<int> sections;
    // One look at the folder listed for all its pages, not one for each; within the run's folder.
    std::optional<DvResult<UniqueFd>> folder;
    auto opened = [&]() -> const DvResult<UniqueFd>& {
        if (!folder)
            folder.emplace(FileIo::openFolderForWrite(*made.frame, m_within));
        return *folder;
    };
    // A folder that does not open (or lies elsewhere now) takes none of its pages: said once, and the
    // next index run makes them.
    bool folderSaid = false;
    const auto folderFailed = [&](const DvError& error) {
        if (!std::exchange(folderSaid, true))
            WriteErrorLogFailure(made.frame->path(), error);
    };
    for (const FolderPages::Page& p : made.pages) {
        if (p.entryAs) {
            bool stored = false;
            if (const auto& fd = opened(); !fd)
                folderFailed(fd.error());
            else if (auto result = storeEntryPage(*made.frame, p.fileName, *p.bytes, *p.entryAs, fd->get()); !result)
                pageFailed(*made.frame, p.fileName, result.error());
            else
                stored = *result;
            if (m_settings.written) {
                // What the run keeps of the page follows it; one not written may hold anything now.
                if (stored)
                    m_settings.written->pageRewritten(*made.frame, p.fileName, *p.bytes);
                else
                    m_settings.written->forget(*made.frame, p.fileName);
            }
            continue;
        }
        // The design's pictures, copied again by every run, once for all pages of a kind; one that is
        // missing leaves the pages without it until the next run copies it.
        if (!sections.contains(p.section)) {
            sections << p.section;
            if (auto copied = ReadTemplateIniSection(p.section, *made.frame, m_settings.designPath,
                                                     m_settings.archiveDesign, m_within);
                !copied)
                WriteErrorLogFailure(made.frame->path(), copied.error());
        }
        // Else a page of that name from earlier stays; one that holds these bytes already is left as it is.
        if (p.bytes && !holdsAlready(made, p.fileName, *p.bytes)) {
            FileIo::AtomicWrite how;
            how.durable = false;
            if (const auto& fd = opened(); !fd) {
                folderFailed(fd.error());
            } else {
                how.folder = fd->get();
                if (auto written = FileIo::writeAtomic(base + p.fileName, *p.bytes, how); !written)
                    pageFailed(*made.frame, p.fileName, written.error());
            }
        }
    }
    // An index that has fewer pages than before (fewer entries, a larger page size) loses the rest.
    removeFollowingPages(made, m_within, [&made](const QString& first, int number) {
        const auto it = made.pageCounts.constFind(first);
        return it != made.pageCounts.constEnd() && number > *it;
    });
}

void MailArcIndexWriter::addEntryNavigation(FolderPages& made, bool threadIndex)
{
    const QString base = AddBackslash(made.folder);
    const QList<MailNavigation> nav = NavigateMails(ThreadInputs, Threads);
    const QList<QList<int>> children = ThreadChildren(Threads);
    // Read only from here on, on every thread: const, so that no list detaches under another.
    const QList<NavEntry>& entries = NavEntries;
    const MailThreads& threads = Threads;
    const auto& keptPages = m_keptPages;
    const auto& threadPageOf = m_threadPageOf;
    const qsizetype count = ThreadInputs.size();
    std::vector<std::optional<FolderPages::Page>> filledPages(static_cast<size_t>(count));
    auto fill = [&](qsizetype i) {
        FileSig as;
        // Never through a link: what is written back replaces the page itself.
        std::optional<QByteArray> bytes;
        if (const auto kept = keptPages.constFind(entries.at(i).page); kept != keptPages.constEnd()) {
            bytes = kept->first;
            as = kept->second;
        } else {
            bytes = ReadEntryPage(*made.frame, entries.at(i).page, as);
        }
        if (!bytes)
            return;
        const int root = threads.root.at(i);
        const QString wholeThread =
            threadIndex ? threadPageOf.value(root, u"index4.html"_s) + u'#' + ThreadAnchor(entries, threads, root)
                        : QString();
        auto filled = FillNavPlaces(*bytes, NavPlaces(entries, threads, children, nav.at(i), int(i), wholeThread));
        if (!filled)
            return; // a design without the way on, or nothing changed
        FolderPages::Page p;
        p.section = -1;
        p.fileName = entries.at(i).page;
        p.bytes = std::move(*filled);
        p.entryAs = as;
        filledPages[size_t(i)] = std::move(p);
    };
    // Each page on its own: side by side where there are many, then taken in the entries' order.
    const int helpers =
        m_onWorker ? 0 : std::min<int>(m_settings.threads.value_or(defaultWorkerThreads()), int(count / 256));
    SideBySide(count, helpers, fill, [&] {
        if (!m_onWorker)
            Pump::tick();
    });
    for (std::optional<FolderPages::Page>& p : filledPages)
        if (p)
            made.pages << std::move(*p);
}

std::pair<qsizetype, qsizetype> MailArcIndexWriter::threadSpan(qsizetype from, qsizetype to) const
{
    // A placeholder goes with the reply listed after it.
    const qsizetype rows = m_threadRows.size();
    const qsizetype start = from <= 0 ? 0 : m_threadRows.value(from - 1, Threads.order.size() - 1) + 1;
    const qsizetype end = to >= rows ? Threads.order.size() : m_threadRows[to - 1] + 1;
    return {start, std::max(start, end)};
}

void MailArcIndexWriter::placeThreadPages(int count, int size)
{
    m_threadPageOf.clear();
    if (count <= 1)
        return; // all on "index4.html"
    m_threadPageOf.resize(Threads.order.size());
    for (int k = 1; k <= count; ++k) {
        const auto [start, end] = threadSpan(qsizetype(k - 1) * size, qsizetype(k) * size);
        const QString name = MailArcIndexPageName(u"index4.html"_s, k);
        for (qsizetype pos = start; pos < end; ++pos)
            m_threadPageOf[Threads.order[pos]] = name;
    }
}

bool MailArcIndexWriter::CollectIndexEntries(const QString& folder)
{
    const SharedFrame held = frameOf(folder);
    auto listing = DirScan::scan(*held, QString(), u"*"_s);
    return collectEntries(*held, listing ? *listing : QList<DirEntry>());
}

bool MailArcIndexWriter::collectEntries(const Frame& in, const QList<DirEntry>& listing)
{
    WorkTable.clear();
    ThreadInputs.clear();
    NavEntries.clear();
    m_senderNames.clear();
    m_keptPages.clear();
    const QString base = AddBackslash(in.path());
    const WinWildcard pages(u"*.htm"_s, WinWildcard::ShortNameExtensions);
    struct Found
    {
        QString name;
        std::optional<MailArcWritten::Entry> kept;
        EntryIndexValues values;
    };
    std::vector<Found> found;
    for (const DirEntry& e : listing) {
        if (e.isDir() || !pages.matches(e.name) || isIndexPage(e.name))
            continue;
        const QString name = e.name.trimmed();
        // An entry this run wrote is taken as written, not read back once more.
        auto kept = name == e.name ? keptEntry(m_settings.written.get(), in, e) : std::nullopt;
        found.push_back({name, std::move(kept), {}});
    }
    // Each descriptor on its own: read side by side where there are many, then taken in the listing's order.
    const auto count = qsizetype(found.size());
    const int helpers =
        m_onWorker ? 0 : std::min<int>(m_settings.threads.value_or(defaultWorkerThreads()), int(count / 256));
    SideBySide(
        count, helpers,
        [&](qsizetype i) {
            Found& f = found[size_t(i)];
            f.values = f.kept ? MailArcEntryIndexValuesOf(f.kept->descriptor) : ReadMailArcEntryIndexValues(in, f.name);
        },
        [&] {
            if (!m_onWorker)
                Pump::tick();
        });
    for (const Found& f : found) {
        const QString& name = f.name;
        const auto& kept = f.kept;
        const EntryIndexValues& values = f.values;
        if (kept && kept->pageAs.exists)
            m_keptPages.insert(name, {kept->page, kept->pageAs});
        const auto& header = values.header;
        const EntryDescriptorExtras& extras = values.extras;
        if (header[0].typeId() == QMetaType::Bool)
            continue;
        if (!extras.fromName.isEmpty())
            m_senderNames.insert(name, extras.fromName);
        const QString subject = header[0].toString();
        const QDateTime date = dateOf(header[2]);
        WorkTable << (subject.isEmpty() ? name : subject) << name << header[1].toString() << date
                  << header[3].toString() << header[5].toString();
        ThreadInputs << MailThreadInput{
            name, values.messageId, values.inReplyTo, values.references.split(u' ', Qt::SkipEmptyParts), subject, date};
        NavEntries << NavEntry{name, subject.isEmpty() ? name : subject, header[3].toString(), date};
    }
    // With the entries, so no page is ever made from another folder's threads.
    Threads = ThreadMails(ThreadInputs);
    m_threadRows.clear();
    for (qsizetype pos = 0; pos < Threads.order.size(); ++pos)
        if (!Threads.isMissing(Threads.order[pos]))
            m_threadRows << pos;
    m_threadPageOf.clear();
    if (WorkTable.isEmpty()) {
        ClearWorkTable(WorkTable);
        return false;
    }
    return true;
}

bool MailArcIndexWriter::CollectIndexSubArchives(const QString& folder)
{
    const SharedFrame held = frameOf(folder);
    auto listing = DirScan::scan(*held, QString(), u"*"_s);
    return collectSubArchives(held, listing ? *listing : QList<DirEntry>());
}

bool MailArcIndexWriter::collectSubArchives(const SharedFrame& held, const QList<DirEntry>& listing)
{
    MailArcIndexList.clear();
    for (const DirEntry& e : listing) {
        if (!e.isDir() || e.isLink())
            continue;
        const SharedFrame sub = DirScan::folderListed(held, e);
        const auto values = ReadMailArcDescriptor(*sub);
        if (values[0].typeId() == QMetaType::Bool || values[0].toString().isEmpty())
            continue;
        // A sub-archive folder left empty loses its pages in this run: no link may lead there.
        const int kind = GetMailArcKind(*sub).kind;
        if (MailArcFolder::isArchive(kind) && !holdsContent(sub, m_settings.written.get()))
            continue;
        MailArcIndexList << e.name << values[0].toString();
    }
    if (MailArcIndexList.isEmpty()) {
        ClearWorkTable(MailArcIndexList);
        return false;
    }
    if (MailArcIndexList.size() >= 4)
        SortIndexSubArchives(MailArcIndexList, 0, qint32(MailArcIndexList.size()) - 2, m_settings.subArchivesAscending);
    return true;
}

void MailArcIndexWriter::WriteIndexPage(int page, const QString& fileName, const QString& folder, bool showProgress,
                                        bool isRoot, bool hasEntries)
{
    const SharedFrame held = frameOf(folder);
    m_within = held->path();
    writePage(page, fileName, held, ReadMailArcDescriptor(*held), showProgress, isRoot, hasEntries);
}

void MailArcIndexWriter::writePage(int page, const QString& fileName, const SharedFrame& held,
                                   const std::array<QVariant, 5>& values, bool showProgress, bool isRoot,
                                   bool hasEntries)
{
    const QString& folder = held->path();
    FolderPages made;
    made.folder = folder;
    made.frame = held;
    FolderPages::Page p;
    p.fileName = fileName;
    p.bytes = makePage(page, folder, values, showProgress, isRoot, hasEntries, p.section);
    made.pages << std::move(p);
    storeFolderPages(made);
}

std::optional<QByteArray> MailArcIndexWriter::makePage(int page, const QString& folder,
                                                       const std::array<QVariant, 5>& values, bool showProgress,
                                                       bool isRoot, bool hasEntries, int& section,
                                                       const PageSlice* slice)
{
    section = page == 4 ? DesignSection::MessageIndexByThread : page;
    QString templateName = page == 2   ? m_settings.subjectTemplate
                           : page == 4 ? m_settings.threadTemplate
                                       : m_settings.addressTemplate;
    if (page == 1) {
        const bool tree = isRoot && !hasEntries;
        section = tree ? DesignSection::TreeIndex : DesignSection::MessageIndexByDate;
        templateName = tree ? m_settings.treeTemplate : m_settings.dateTemplate;
    }
    // Read once per run: the following pages of an index, and every folder, take the same.
    auto cached = m_templateTexts.constFind(templateName);
    if (cached == m_templateTexts.constEnd()) {
        auto bytes = FileIo::readAll(AddBackslash(m_settings.designPath) + templateName);
        cached = m_templateTexts.insert(
            templateName, bytes && *bytes ? std::optional(WithPagePolicy(Cp1252::decode(**bytes))) : std::nullopt);
    }
    if (!*cached)
        return std::nullopt;

    const QString display = values[0].typeId() == QMetaType::Bool ? QString() : values[0].toString();
    const QString titleName = display.isEmpty() ? lastComponent(folder) : display;
    const QString fullPath = values[1].toString().isEmpty() ? titleName : values[1].toString();
    const QString& text = **cached;
    DesignValues fill;
    fill.set(DesignVar::Title, EscapeHtmlData(QString(u"Inhalt von "_s + titleName)));
    fill.set(DesignVar::IdxFolder, EscapeHtmlData(fullPath));
    fill.set(DesignVar::IdxArcDate, FormatDateText(m_settings.now()));
    // Comment and copyright are kept in the descriptor in their HTML form already.
    fill.set(DesignVar::Copyright, values[3].toString());
    fill.set(DesignVar::Comment, values[2].toString());
    fill.set(DesignVar::SearchLink, searchLink(folder, m_settings.searchTop));
    // A design may place the links between the pages itself; else they go above and below the table.
    const QString links = slice ? pageLinks(slice->firstPage, slice->number, slice->count) : QString();
    const bool linksPlaced = text.contains(PagesMarker);
    fill.set(DesignVar::IdxPages, links);
    // Cut where the template itself has the marker, not where a name put in would have one.
    const qsizetype at = text.indexOf(LinksMarker);
    const QString head = fill.fill(at < 0 ? QStringView(text) : QStringView(text).left(at));
    const QString tail = at < 0 ? QString() : fill.fill(QStringView(text).mid(at + LinksMarker.size()));

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    buffer.write(Cp1252::encodeHtml(head));
    HtmlReport& r = *m_report;
    r.attachStream(&buffer);
    r.ReportFontFace = u"Arial"_s;
    r.ReportFontSize = u"3"_s;
    r.ReportBorder = u"0"_s;
    // The link bars get colours of their own instead of whatever a report left behind.
    r.ReportBgColor = u"#E8EEF4"_s;
    r.ReportFontColor = u"#000000"_s;
    r.ReportTableWidth = u"100%"_s;
    r.ReportAlign = u"left"_s;
    if (!isRoot)
        r.WriteHtmlBoldTextBar(HtmlMarkup(u"<a href=\"../index.html\">..</a><br>"_s));
    for (qsizetype i = 0; i + 1 < MailArcIndexList.size(); i += 2) {
        const QString href = PercentEncodeHrefSegment(MailArcIndexList.at(i).toString()) + u"/index.html"_s;
        r.WriteHtmlBoldTextBar(HtmlMarkup(u"<a href=\""_s + EscapeHtmlData(href) + u"\">"_s
                                          + EscapeHtmlData(MailArcIndexList.at(i + 1).toString()) + u"</a><br>"_s));
    }
    r.WriteHtmlBreak(1);
    if (hasEntries && page == 4) {
        // A page of the thread index holds the same rows as a page of the others, in thread order.
        const auto [from, to] =
            slice ? threadSpan(slice->from, slice->to) : std::pair<qsizetype, qsizetype>(0, Threads.order.size());
        if (!links.isEmpty() && !linksPlaced)
            r.WriteHtmlTextBar(HtmlMarkup(links));
        r.detachStream();
        buffer.write(Cp1252::encodeHtml(ThreadListHtml(NavEntries, Threads, from, to, m_threadPageOf)));
        if (showProgress)
            m_op.ProgressFilesDone += qint32(slice ? slice->to - slice->from : qsizetype(m_threadRows.size()));
        if (!links.isEmpty() && !linksPlaced) {
            r.attachStream(&buffer);
            r.WriteHtmlTextBar(HtmlMarkup(links));
            r.detachStream();
        }
        buffer.write(Cp1252::encodeHtml(tail));
        buffer.close();
        return out;
    }
    if (hasEntries && !links.isEmpty() && !linksPlaced)
        r.WriteHtmlTextBar(HtmlMarkup(links));
    if (hasEntries) {
        r.colWidth(3, 1) = u"15%"_s;
        r.colWidth(3, 2) = u"20%"_s;
        r.colWidth(3, 3) = u"70%"_s;
        r.ReportFontSize = u"3"_s;
        r.WriteHtmlTableHead(u" "_s, 3);
        r.WriteHtmlRow3(HtmlMarkup(u"<B>Datum</B>"_s), HtmlMarkup(u"<B>Von / An</B>"_s),
                        HtmlMarkup(u"<B>Betreff</B>"_s));
        r.ReportFontSize = u"2"_s;
        const qsizetype first = slice ? slice->from * RowWidth : 0;
        const qsizetype end = slice ? slice->to * RowWidth : WorkTable.size();
        for (qsizetype i = first; i + RowWidth <= end; i += RowWidth) {
            const QString subject = WorkTable.at(i).toString();
            // An entry's row is the same in the indexes by date, subject and address: made once.
            const QString entry = WorkTable.at(i + 1).toString();
            if (const auto row = m_rowBytes ? m_rowBytes->constFind(entry) : RowBytes::const_iterator();
                m_rowBytes && row != m_rowBytes->constEnd()) {
                buffer.write(*row);
            } else {
                const qint64 rowAt = buffer.pos();
                const HtmlMarkup who(addressCell(i));
                const QString href = PercentEncodeHrefSegment(entry);
                const HtmlMarkup link(u"<a href=\""_s + EscapeHtmlData(href) + u"\">"_s + TextToHtml(subject, false)
                                      + u"</a><br>"_s);
                r.WriteHtmlRow3(FormatDateText(WorkTable.at(i + 3).toDateTime()), who, link);
                if (m_rowBytes)
                    m_rowBytes->insert(entry, out.sliced(rowAt));
            }
            if (showProgress) {
                m_op.ProgressFilesDone++;
                UpdateFSProgress(subject, false, 0);
            }
        }
        r.WriteHtmlTableEnd();
        if (!links.isEmpty() && !linksPlaced)
            r.WriteHtmlTextBar(HtmlMarkup(links));
    }
    r.detachStream();
    buffer.write(Cp1252::encodeHtml(tail));
    buffer.close();
    return out;
}

QString MailArcIndexWriter::addressCell(qsizetype row) const
{
    const QString address = WorkTable.at(row + 2).toString();
    const QString shown = EscapeHtmlData(address);
    const QString cell = m_settings.mailtoLinks && isPlainAddress(address)
                             ? QString(u"<a href=\"mailto:"_s + shown + u"\">"_s + shown + u"</a>"_s)
                             : shown;
    // The name belongs to the sender: an outbox's rows are sorted by the recipient.
    const QString name = m_senderNames.value(WorkTable.at(row + 1).toString());
    if (name.isEmpty() || address != WorkTable.at(row + 4).toString() || name == address)
        return cell;
    return EscapeHtmlData(name) + (address.isEmpty() ? QString() : QString(u" &lt;"_s + cell + u"&gt;"_s));
}

void UpdateMailArcIndex(AppContext& ctx, const QString& folder, bool includeSub, bool showProgress, bool dateAscending,
                        std::shared_ptr<MailArcWritten> written)
{
    MailArcIndexSettings settings = MailArcIndexSettingsFrom(ctx);
    settings.written = std::move(written);
    MailArcIndexWriter writer(std::move(settings), ctx.op);
    writer.UpdateMailArcIndex(folder, includeSub, showProgress, dateAscending);
}
