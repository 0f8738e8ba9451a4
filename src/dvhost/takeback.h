#pragma once
// Copies a move takes back because another run took their sources first, and the notes in the tree
// that let any later run into the target finish what a run cut off after its copies left. Only the
// dvhost sources include this.
#include "dvhost/dvbatch.h"
#include "dvhost/store.h"

#include <QList>
#include <functional>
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

/** A copy a move made in a batch, and its source, which goes once the copy is on the disk. */
struct MoveCopy
{
    TakeBack copy;
    std::shared_ptr<ArchiveImpl> from;
    quint32 sourceNumber = 0;
    /** Deletes the source as it was read; ItemDeleted where another run took it first. */
    std::function<DvResult<void>()> deleteSource;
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
 * In a batch: the copy is named in a note in the tree before the sync that covers it, its source
 * deleted after that sync, or the copy taken back where the source is gone by then. Outside a batch
 * the source is deleted at once.
 */
void afterCopyOfMove(DvStore& s, MoveCopy copy);
/**
 * In a batch, before a move's copy of source into `into` is saved: the copy is named as planned in
 * the note its sync's note replaces, with the target's highest number now and what proves the copy
 * later (its source, and a digest of what it carries of it), so a cut before that note leaves none
 * unnamed.
 */
void beforeCopyOfMove(DvStore& s, ItemImpl& source, const std::shared_ptr<ArchiveImpl>& into);
/** The folder the batch's move notes go into (DvBatch::keepNotesIn). */
void keepMoveNotesIn(DvStore& s, std::shared_ptr<ArchiveImpl> target);
/** The notes in target's folder that no run still going holds: what DvBatch::finishCutTakeBacks does there. */
QList<DvBatchFailure> finishMoveNotes(const DvServer& server, const ArchiveImpl& target);
/** The notes an earlier version left in the user's data folder. */
QList<DvBatchFailure> finishTakeBackNotes(const DvServer& server);
} // namespace DvInternal
