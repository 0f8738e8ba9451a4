#include "mailarchive/mailarcindex.h"

#include "common/appcontext.h"
#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "common/progress.h"
#include "mailarchive/mailarcdesign.h"
#include "platform/core/programfolders.h"
#include "platform/core/pump.h"
#include "platform/core/workerthreads.h"
#include "platform/fs/attributes.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/fileio.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/winwildcard.h"
#include "platform/text/cp1252.h"
#include "reports/htmlclean.h"
#include "reports/htmlreport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int RowWidth = 6;
const QString LinksMarker = u"%ARCMOX_IDXLINKS%"_s;

bool isIndexPage(const QString& name)
{
    return name.compare(u"index.html"_s, Qt::CaseInsensitive) == 0
           || name.compare(u"index2.html"_s, Qt::CaseInsensitive) == 0
           || name.compare(u"index3.html"_s, Qt::CaseInsensitive) == 0;
}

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

/** An entry page with a readable descriptor in folder, or such a page further down (kinds 1 and 2), or an address archive. */
bool holdsContent(const QString& folder, int depth = 0)
{
    auto entries = DirScan::scan(folder, u"*"_s);
    if (!entries || depth > 64)
        return false;
    const QString base = AddBackslash(folder);
    for (const DirEntry& e : *entries)
        if (!e.isDir() && e.name.endsWith(u".htm"_s, Qt::CaseInsensitive) && !isIndexPage(e.name)
            && ReadMailArcEntryHeader(base + e.name)[0].typeId() != QMetaType::Bool)
            return true;
    for (const DirEntry& e : *entries) {
        if (!e.isDir() || e.isLink())
            continue;
        const int kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, base + e.name)).kind;
        if (kind == 4 || ((kind == 1 || kind == 2) && holdsContent(base + e.name, depth + 1)))
            return true;
    }
    return false;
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
    s.subArchivesAscending = ctx.settings.FSSortingDirection;
    s.createAutorun = ctx.settings.CreateAutorunInf;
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
    const auto listing =
        writeFolderPages(folder, GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind,
                         showProgress, dateAscending);
    if (showProgress) {
        m_op.ProgressFoldersDone++;
        UpdateFSProgress(folder, true, 0);
    }
    if (includeSub) {
        if (listing)
            walkSubIndexes(folder, *listing, showProgress, dateAscending);
        else
            UpdateMailArcSubIndexes(folder, showProgress, dateAscending);
    }
    if (FileSystem::FileExists(AddBackslash(folder) + u"index.html"_s))
        WriteAutorunInf(folder, m_settings.createAutorun, m_settings.programFolder, m_settings.now());
}

void MailArcIndexWriter::UpdateMailArcSubIndexes(const QString& folder, bool showProgress, bool dateAscending)
{
    if (auto entries = DirScan::scan(folder, u"*"_s))
        walkSubIndexes(folder, *entries, showProgress, dateAscending);
}

/** What a folder's index pages were made from, and the pages, before anything is written. */
struct MailArcIndexWriter::FolderPages
{
    QString folder;
    QList<DirEntry> listing;
    bool empty = false; ///< no entry and no sub-archive: the pages and the descriptor go
    struct Page
    {
        int section = 0;
        QString fileName;
        std::optional<QByteArray> bytes;
    };
    QList<Page> pages;
};

void MailArcIndexWriter::walkSubIndexes(const QString& folder, const QList<DirEntry>& entries, bool showProgress,
                                        bool dateAscending)
{
    const QString base = AddBackslash(folder);
    QStringList subs;
    for (const DirEntry& e : entries) {
        // Links are never entered: a link back up would walk the tree forever.
        if (!e.isDir() || e.isLink())
            continue;
        const QString sub = base + e.name;
        if (GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, sub)).kind != 2)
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
    (void)writeFolderPages(folder, GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind,
                           showProgress, dateAscending); // the listing, for walks
}

std::optional<QList<DirEntry>> MailArcIndexWriter::writeFolderPages(const QString& folder, int kind, bool showProgress,
                                                                    bool dateAscending)
{
    auto made = makeFolderPages(folder, kind, showProgress, dateAscending);
    if (!made)
        return std::nullopt;
    storeFolderPages(*made);
    return std::move(made->listing);
}

std::optional<MailArcIndexWriter::FolderPages>
MailArcIndexWriter::makeFolderPages(const QString& folder, int kind, bool showProgress, bool dateAscending)
{
    if (kind != 1 && kind != 2)
        return std::nullopt;
    // One listing serves the entry pages, the sub-archives and the walk below. A folder that
    // cannot be listed is left as it is: it is not known to be empty.
    auto listing = DirScan::scan(folder, u"*"_s);
    if (!listing)
        return std::nullopt;
    FolderPages made;
    made.folder = folder;
    made.listing = std::move(*listing);
    const bool hasEntries = collectEntries(folder, made.listing);
    const bool hasSubs = collectSubArchives(folder, made.listing);
    if (!hasEntries && !hasSubs) {
        made.empty = true;
        return made;
    }
    const bool isRoot = kind == 1;
    const auto values = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
    const qint32 last = qint32(WorkTable.size()) - RowWidth;
    auto add = [&](int page, const QString& fileName, bool progress) {
        FolderPages::Page p;
        p.fileName = fileName;
        p.bytes = makePage(page, folder, values, progress, isRoot, hasEntries, p.section);
        made.pages << std::move(p);
    };
    SortWorkTableByDate(WorkTable, 0, last, dateAscending, RowWidth, 3);
    add(1, u"index.html"_s, showProgress);
    if (!isRoot || hasEntries) {
        SortWorkTableByText(WorkTable, 0, last, true, RowWidth, 1);
        add(2, u"index2.html"_s, false);
        SortWorkTableByText(WorkTable, 0, last, true, RowWidth, 2);
        add(3, u"index3.html"_s, false);
    }
    return made;
}

void MailArcIndexWriter::storeFolderPages(const FolderPages& made)
{
    const QString base = AddBackslash(made.folder);
    if (made.empty) {
        // The pages are made from the descriptors: one that stays is stale, nothing is lost.
        for (const QString& name : {u"index2.html"_s, u"index3.html"_s, u"index.html"_s})
            if (!Attributes::isReadOnly(base + name))
                (void)FileSystem::DeleteFile(base + name);
        DeleteMailArcDescriptors(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, made.folder));
        return;
    }
    for (const FolderPages::Page& p : made.pages) {
        // The design's pictures, copied again by every run. The pages are made again from the
        // descriptors at any time: atomic, not flushed page by page, and one that fails loses nothing.
        (void)ReadTemplateIniSection(p.section, made.folder, m_settings.designPath, m_settings.archiveDesign);
        if (p.bytes) // else a page of that name from earlier stays
            (void)FileIo::writeAtomic(base + p.fileName, *p.bytes, 0644, {}, {}, false);
    }
}

bool MailArcIndexWriter::CollectIndexEntries(const QString& folder)
{
    auto listing = DirScan::scan(folder, u"*"_s);
    return collectEntries(folder, listing ? *listing : QList<DirEntry>());
}

bool MailArcIndexWriter::collectEntries(const QString& folder, const QList<DirEntry>& listing)
{
    WorkTable.clear();
    const QString base = AddBackslash(folder);
    const WinWildcard pages(u"*.htm"_s, WinWildcard::ShortNameExtensions);
    for (const DirEntry& e : listing) {
        if (e.isDir() || !pages.matches(e.name) || isIndexPage(e.name))
            continue;
        if (!m_onWorker)
            Pump::tick();
        const QString name = e.name.trimmed();
        const auto header = ReadMailArcEntryHeader(base + name);
        if (header[0].typeId() == QMetaType::Bool)
            continue;
        const QString subject = header[0].toString();
        WorkTable << (subject.isEmpty() ? name : subject) << name << header[1].toString() << dateOf(header[2])
                  << header[3].toString() << header[5].toString();
    }
    if (WorkTable.isEmpty()) {
        ClearWorkTable(WorkTable);
        return false;
    }
    return true;
}

bool MailArcIndexWriter::CollectIndexSubArchives(const QString& folder)
{
    auto listing = DirScan::scan(folder, u"*"_s);
    return collectSubArchives(folder, listing ? *listing : QList<DirEntry>());
}

bool MailArcIndexWriter::collectSubArchives(const QString& folder, const QList<DirEntry>& listing)
{
    MailArcIndexList.clear();
    const QString base = AddBackslash(folder);
    for (const DirEntry& e : listing) {
        if (!e.isDir() || e.isLink())
            continue;
        const auto values = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, base + e.name));
        if (values[0].typeId() == QMetaType::Bool || values[0].toString().isEmpty())
            continue;
        // A sub-archive folder left empty loses its pages in this run: no link may lead there.
        const int kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, base + e.name)).kind;
        if ((kind == 1 || kind == 2) && !holdsContent(base + e.name))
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
    writePage(page, fileName, folder,
              ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)), showProgress, isRoot,
              hasEntries);
}

void MailArcIndexWriter::writePage(int page, const QString& fileName, const QString& folder,
                                   const std::array<QVariant, 5>& values, bool showProgress, bool isRoot,
                                   bool hasEntries)
{
    FolderPages made;
    made.folder = folder;
    FolderPages::Page p;
    p.fileName = fileName;
    p.bytes = makePage(page, folder, values, showProgress, isRoot, hasEntries, p.section);
    made.pages << std::move(p);
    storeFolderPages(made);
}

std::optional<QByteArray> MailArcIndexWriter::makePage(int page, const QString& folder,
                                                       const std::array<QVariant, 5>& values, bool showProgress,
                                                       bool isRoot, bool hasEntries, int& section)
{
    section = page;
    QString templateName = page == 2 ? m_settings.subjectTemplate : m_settings.addressTemplate;
    if (page == 1) {
        const bool tree = isRoot && !hasEntries;
        section = tree ? DesignSection::TreeIndex : DesignSection::MessageIndexByDate;
        templateName = tree ? m_settings.treeTemplate : m_settings.dateTemplate;
    }
    auto bytes = FileIo::readAll(AddBackslash(m_settings.designPath) + templateName);
    if (!bytes || !*bytes)
        return std::nullopt;

    const QString display = values[0].typeId() == QMetaType::Bool ? QString() : values[0].toString();
    const QString titleName = display.isEmpty() ? lastComponent(folder) : display;
    const QString fullPath = values[1].toString().isEmpty() ? titleName : values[1].toString();
    QString text = WithPagePolicy(Cp1252::decode(**bytes));
    text.replace(u"%ARCMOX_TITLE%"_s, EscapeHtmlData(QString(u"Inhalt von "_s + titleName)));
    text.replace(u"%ARCMOX_IDXFOLDER%"_s, EscapeHtmlData(fullPath));
    text.replace(u"%ARCMOX_IDXARCDATE%"_s, FormatDateText(m_settings.now()));
    // Comment and copyright are kept in the descriptor in their HTML form already.
    text.replace(u"%ARCMOX_COPYRIGHT%"_s, values[3].toString());
    text.replace(u"%ARCMOX_COMMENT%"_s, values[2].toString());
    const qsizetype at = text.indexOf(LinksMarker);
    const QString head = at < 0 ? text : text.left(at);
    const QString tail = at < 0 ? QString() : text.mid(at + LinksMarker.size());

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
    if (hasEntries) {
        r.colWidth(3, 1) = u"15%"_s;
        r.colWidth(3, 2) = u"20%"_s;
        r.colWidth(3, 3) = u"70%"_s;
        r.ReportFontSize = u"3"_s;
        r.WriteHtmlTableHead(u" "_s, 3);
        r.WriteHtmlRow3(HtmlMarkup(u"<B>Datum</B>"_s), HtmlMarkup(u"<B>Von / An</B>"_s),
                        HtmlMarkup(u"<B>Betreff</B>"_s));
        r.ReportFontSize = u"2"_s;
        for (qsizetype i = 0; i + RowWidth <= WorkTable.size(); i += RowWidth) {
            const QString subject = WorkTable.at(i).toString();
            const QString address = WorkTable.at(i + 2).toString();
            const HtmlMarkup who = isPlainAddress(address)
                                       ? HtmlMarkup(u"<a href=\"mailto:"_s + EscapeHtmlData(address) + u"\">"_s
                                                    + EscapeHtmlData(address) + u"</a>"_s)
                                       : HtmlMarkup(EscapeHtmlData(address));
            const QString href = PercentEncodeHrefSegment(WorkTable.at(i + 1).toString());
            const HtmlMarkup link(u"<a href=\""_s + EscapeHtmlData(href) + u"\">"_s + TextToHtml(subject, false)
                                  + u"</a><br>"_s);
            r.WriteHtmlRow3(FormatDateText(WorkTable.at(i + 3).toDateTime()), who, link);
            if (showProgress) {
                m_op.ProgressFilesDone++;
                UpdateFSProgress(subject, false, 0);
            }
        }
        r.WriteHtmlTableEnd();
    }
    r.detachStream();
    buffer.write(Cp1252::encodeHtml(tail));
    buffer.close();
    return out;
}

void UpdateMailArcIndex(AppContext& ctx, const QString& folder, bool includeSub, bool showProgress, bool dateAscending)
{
    MailArcIndexWriter writer(MailArcIndexSettingsFrom(ctx), ctx.op);
    writer.UpdateMailArcIndex(folder, includeSub, showProgress, dateAscending);
}
