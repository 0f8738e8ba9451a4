#pragma once
// Copies a move takes back because another run took their sources first, and the notes that let the
// next run finish what a run cut off among those take-backs left. Only the dvhost sources include this.
#include "dvhost/dvbatch.h"
#include "dvhost/store.h"

#include <QList>
#include <memory>

/** One copy to take back: where it was made, its number and kind, and its record as written. */
struct TakeBack
{
    std::shared_ptr<ArchiveImpl> into;
    quint32 number = 0;
    int kind = 0;
    QByteArray record; ///< empty (never saved) matches no record: the copy then stays
    QString subject;   ///< the source's, for the log
};

/** The copies a batch takes back once the work of its sync has run. */
struct PendingTakeBacks
{
    QList<TakeBack> copies;
};

namespace DvInternal {
/** What a copy says of a source another run deleted or moved meanwhile. */
QString sourceGoneText();
/**
 * Takes the copy back, proved the one made here by its number (never handed out twice) and its
 * record as written; one changed since, or one that cannot go, stays, and the text names it. The
 * error to report either way.
 */
DvError takeBackCopy(const TakeBack& copy);
/**
 * In the work after a batch's sync: the copy goes back once all that work has run, after a note in
 * the user's data folder names it with the others of that sync. A run cut off among the take-backs
 * leaves the note; the sync that covers them removes it.
 */
void takeBackAfterWork(DvStore& s, TakeBack copy);
/** What DvBatch::finishCutTakeBacks does. */
QList<DvBatchFailure> finishTakeBackNotes(const DvServer& server);
} // namespace DvInternal
