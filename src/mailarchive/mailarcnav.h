#pragma once

#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcthreads.h"
#include "mailarchive/mailarcvariables.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The way on from an entry page: its thread and links to its neighbours and its folder's indexes.
// The entry writer leaves a marked, empty place for each variable of the design; the index run,
// which knows the whole folder, fills those places in again whenever the folder changes. A design
// without these variables gives pages without marks, which the index run leaves alone.

/** The design variables of the way on, in the order the index run fills them. */
inline constexpr const char16_t* kNavVariables[] = {
    u"ARCMOX_NAVLINKS",   u"ARCMOX_THREAD",     u"ARCMOX_PREVDATE", u"ARCMOX_NEXTDATE",
    u"ARCMOX_PREVTHREAD", u"ARCMOX_NEXTTHREAD", u"ARCMOX_IDXBACK",
};

/** Gives each "%ARCMOX_…%" of the way on in an entry page's template its empty, marked place. */
/** The link of an entry page's part of its thread to the whole thread in the thread index. */
inline constexpr QStringView WholeThreadText = u"Die ganze Diskussion";

void MarkNavPlaces(DesignPage& page);

/** One entry as the way on shows it. */
struct NavEntry
{
    QString page; ///< the entry page's file name
    QString subject;
    QString from;
    QDateTime date;
};

/** How many levels the thread index nests; deeper replies are listed at that level, in thread order. */
inline constexpr int kThreadIndexLevels = 10;

/** What an entry page shows of its thread around it: nearest parents, siblings on each side, replies. */
inline constexpr int kExcerptParents = 4;
inline constexpr int kExcerptSiblings = 2;
inline constexpr int kExcerptReplies = 10;

/** The id of an entry's (or a placeholder's) place in the thread index: the page name's letters, the rest as ".XX". */
QString ThreadAnchor(const QList<NavEntry>& entries, const MailThreads& threads, int node);

/**
 * The list of the thread index for order[from, to) (one or more whole threads, or a page's part of
 * them): nested up to kThreadIndexLevels, each item with its anchor. pageOf names for each node the
 * index page it is on, for the link to the parent of a reply listed flat; empty: all on "index4.html".
 */
QString ThreadListHtml(const QList<NavEntry>& entries, const MailThreads& threads, qsizetype from, qsizetype to,
                       const QStringList& pageOf = {});

/**
 * The part of entry's thread its page shows, at most a fixed number of mails however long the thread;
 * empty for a mail alone. wholeThread, where there is a thread index, links the thread there.
 */
QString ThreadExcerptHtml(const QList<NavEntry>& entries, const MailThreads& threads, const QList<QList<int>>& children,
                          int entry, const QString& wholeThread);

/**
 * The content of each place of an entry page (as kNavVariables), HTML. wholeThread: the link to the
 * entry's thread in the thread index ("index4.html#…"); empty where there is no thread index.
 */
QList<std::pair<QString, QString>> NavPlaces(const QList<NavEntry>& entries, const MailThreads& threads,
                                             const QList<QList<int>>& children, const MailNavigation& nav, int entry,
                                             const QString& wholeThread);

/**
 * The page with each marked place filled as given (HTML, written in the page's code page); none when
 * the page has no marked place or all of them hold that already.
 */
std::optional<QByteArray> FillNavPlaces(const QByteArray& page, const QList<std::pair<QString, QString>>& places);

/** What the way on takes of one entry: page is its file name, values its descriptor's as the index run reads them. */
struct WayOnEntry
{
    NavEntry nav;
    MailThreadInput thread;
};
/** None for an entry whose descriptor gave no header: the index run passes it over. */
std::optional<WayOnEntry> WayOnEntryOf(const QString& page, const EntryIndexValues& values);
/** The same of a descriptor about to be written, as it will read back, without making its text. */
WayOnEntry WayOnEntryOf(const EntryDescriptor& written);

/** Which page of the thread index shows each mail and placeholder, at rowsPerPage rows a page; empty: all on "index4.html". */
QStringList ThreadIndexPageOf(const MailThreads& threads, int rowsPerPage);

/**
 * The way on of every entry of one folder, worked out once from all of them, as the index run fills
 * it in: known before the pages are written, so each page is written once. threadIndex: the folder
 * gets a thread index; rowsPerPage: the rows of an index page (0: each index one page).
 * Read only once made, so pages may be filled on several threads.
 */
class FolderWayOn
{
public:
    FolderWayOn(const QList<WayOnEntry>& entries, bool threadIndex, int rowsPerPage);
    /** The content of each place of the entry's page (as NavPlaces). */
    QList<std::pair<QString, QString>> places(int entry) const;

private:
    QList<NavEntry> m_entries;
    MailThreads m_threads;
    QList<MailNavigation> m_nav;
    QList<QList<int>> m_children;
    QStringList m_pageOf;
    bool m_threadIndex = false;
};
