#pragma once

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
void MarkNavPlaces(DesignPage& page);

/** One entry as the way on shows it. */
struct NavEntry
{
    QString page; ///< the entry page's file name
    QString subject;
    QString from;
    QDateTime date;
};

/** The nested list of the mails of order[from, to) (one or more whole threads); current is shown unlinked. */
QString ThreadListHtml(const QList<NavEntry>& entries, const MailThreads& threads, qsizetype from, qsizetype to,
                       int current = -1);

/** The content of each place of an entry page (as kNavVariables), HTML. */
QList<std::pair<QString, QString>> NavPlaces(const QList<NavEntry>& entries, const MailThreads& threads,
                                             const MailNavigation& nav, int entry, qsizetype threadFrom,
                                             qsizetype threadTo, bool threadIndex);

/**
 * The page with each marked place filled as given (HTML, written in the page's code page); none when
 * the page has no marked place or all of them hold that already.
 */
std::optional<QByteArray> FillNavPlaces(const QByteArray& page, const QList<std::pair<QString, QString>>& places);
