#pragma once

#include "common/tablesort.h"
#include "mailarchive/mailarcnav.h"
#include "mailarchive/mailarcthreads.h"
#include "platform/fs/dirscan.h"
#include "platform/fs/filesig.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

struct AppContext;
namespace FolderAnchors {
class Frame;
class SharedFrame;
} // namespace FolderAnchors
class MailArcWritten;
struct OpState;
class HtmlReport;

/** What the index pages of a mail archive are made from. */
struct MailArcIndexSettings
{
    QString designPath;
    QString archiveDesign = QStringLiteral("Standard");
    QString treeTemplate = QStringLiteral("StdMoxDeskTreeIndexForm.htm");
    QString dateTemplate = QStringLiteral("StdMoxDeskIndexForm.htm");
    QString subjectTemplate = QStringLiteral("StdMoxDeskIndex2Form.htm");
    QString addressTemplate = QStringLiteral("StdMoxDeskIndex3Form.htm");
    QString threadTemplate = QStringLiteral("StdMoxDeskIndex4Form.htm"); ///< empty: no "index4.html"
    bool subArchivesAscending = true;                                    ///< the file pane's sort direction
    bool createAutorun = false;
    /** Rows per index page; 0 keeps each index one page, however long. */
    int idxSize = 0;
    /** Addresses as mail links; off, crawlers find none to harvest. */
    bool mailtoLinks = true;
    QString programFolder; ///< where the launcher for the autorun file lies
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    /** The folder whose search page the index pages link to (%ARCMOX_SEARCHLINK%); empty: none. Set by the run. */
    QString searchTop;
    /** Threads that make sibling folders' pages without progress; unset: as the machine allows, 0: none. */
    std::optional<int> threads;
    /** What the export run before this index run wrote (MailArcWriter::keepWritten); taken instead of read. */
    std::shared_ptr<MailArcWritten> written;
};

/** The settings of the program now. */
MailArcIndexSettings MailArcIndexSettingsFrom(const AppContext& ctx);

/**
 * @brief Builds "index.html", "index2.html", "index3.html" and the thread index "index4.html" of the
 * root and sub-archive folders of an exported mail archive from the entry and folder descriptors on
 * disk, and fills in the way on (thread, neighbours, indexes) of the folder's entry pages.
 *
 * Pages are written through the report primitives of a report of its own, each page as a whole
 * (a failed write keeps the earlier page). Every value is escaped, every link segment encoded.
 */
class MailArcIndexWriter
{
public:
    /** op holds the counters the progress window shows while a run shows progress. */
    MailArcIndexWriter(MailArcIndexSettings settings, OpState& op);
    ~MailArcIndexWriter();

    /** The pages of folder, with includeSub those of the sub-archive folders below, then the autorun file. */
    void UpdateMailArcIndex(const QString& folder, bool includeSub, bool showProgress, bool dateAscending);
    void UpdateMailArcSubIndexes(const QString& folder, bool showProgress, bool dateAscending);
    /** The pages of one folder, or their removal (with its descriptor) when it holds nothing any more. */
    void WriteFolderIndexPages(const QString& folder, bool showProgress, bool dateAscending);
    bool CollectIndexEntries(const QString& folder);
    bool CollectIndexSubArchives(const QString& folder);
    /** page 1 "index.html", 2 "index2.html", 3 "index3.html", 4 "index4.html"; one page with every row. */
    void WriteIndexPage(int page, const QString& fileName, const QString& folder, bool showProgress, bool isRoot,
                        bool hasEntries);

    /** Rows of six: subject, page, sort address, date, sender, flags. */
    FlatTable WorkTable;
    /** Rows of two: folder name, display name. */
    FlatTable MailArcIndexList;
    /** The entries CollectIndexEntries found, in its order, as threading and the way on need them. */
    QList<MailThreadInput> ThreadInputs;
    QList<NavEntry> NavEntries;
    /** The threads of ThreadInputs, made with them. */
    MailThreads Threads;

private:
    struct FolderPages;
    /** The rows [from, to) of WorkTable that page `number` of `count` shows; firstPage names the index. */
    struct PageSlice
    {
        QString firstPage;
        int number = 1;
        int count = 1;
        qsizetype from = 0;
        qsizetype to = 0;
    };
    /** A folder's listing and its pages made, nothing written; none for another kind or no listing. */
    std::optional<FolderPages> makeFolderPages(const FolderAnchors::SharedFrame& folder, int kind, bool showProgress,
                                               bool dateAscending);
    /** Writes the pages made (or removes them and the descriptor of a folder left empty). */
    void storeFolderPages(const FolderPages& made);
    /**
     * The page `name` of the folder `in`; folder: that folder opened for writing. True once written,
     * false where it changed since it was read (the next run fills it in).
     */
    static DvResult<bool> storeEntryPage(const FolderAnchors::Frame& in, const QString& name, const QByteArray& bytes,
                                         const FileSig& as, int folder);
    /** The pages of a folder of the given kind; its listing when it was read (kinds 1 and 2). */
    std::optional<QList<DirEntry>> writeFolderPages(const FolderAnchors::SharedFrame& folder, int kind,
                                                    bool showProgress, bool dateAscending);
    /** The entry pages whose way on changed, with it filled in, as pages of made to write. */
    void addEntryNavigation(FolderPages& made, bool threadIndex);
    void walkSubIndexes(const FolderAnchors::SharedFrame& folder, const QList<DirEntry>& entries, bool showProgress,
                        bool dateAscending);
    bool collectEntries(const FolderAnchors::Frame& in, const QList<DirEntry>& listing);
    bool collectSubArchives(const FolderAnchors::SharedFrame& held, const QList<DirEntry>& listing);
    void writePage(int page, const QString& fileName, const FolderAnchors::SharedFrame& held,
                   const std::array<QVariant, 5>& values, bool showProgress, bool isRoot, bool hasEntries);
    /** A page's bytes (none when its template cannot be read) and its design section. */
    std::optional<QByteArray> makePage(int page, const QString& folder, const std::array<QVariant, 5>& values,
                                       bool showProgress, bool isRoot, bool hasEntries, int& section,
                                       const PageSlice* slice = nullptr);
    /** Where the rows [from, to) of the thread index lie in Threads.order. */
    std::pair<qsizetype, qsizetype> threadSpan(qsizetype from, qsizetype to) const;
    /** Which page of the thread index shows each mail and placeholder, for count pages of size rows. */
    void placeThreadPages(int count, int size);
    /** The sender's name beside the address, and the address as a mail link unless they are off. */
    QString addressCell(qsizetype row) const;

    MailArcIndexSettings m_settings;
    OpState& m_op;
    std::unique_ptr<HtmlReport> m_report;
    bool m_onWorker = false; ///< a worker thread: no window events run
    /** The folder the run was asked for: a folder it holds is written to and removed from only while it lies within. */
    QString m_within;
    QHash<QString, QString> m_senderNames; ///< by entry page: the sender's name its descriptor gives
    QHash<QString, std::pair<QByteArray, FileSig>> m_keptPages; ///< by entry page: as the run wrote it (written)
    QHash<QString, std::optional<QString>> m_templateTexts;     ///< by template name: as read, none when it cannot be
    using RowBytes = QHash<QString, QByteArray>;
    RowBytes* m_rowBytes = nullptr; ///< while a folder's pages are made: by entry page, its row of the table
    QList<qsizetype> m_threadRows;  ///< where each mail of the thread order stands in it, placeholders between
    QStringList m_threadPageOf;     ///< by mail or placeholder: its page of the thread index; empty: "index4.html"
};

/** UpdateMailArcIndex with the settings and counters of the context; written: what the run before wrote. */
void UpdateMailArcIndex(AppContext& ctx, const QString& folder, bool includeSub, bool showProgress, bool dateAscending,
                        std::shared_ptr<MailArcWritten> written = nullptr);
