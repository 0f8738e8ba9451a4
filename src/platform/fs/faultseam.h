#pragma once

#include "platform/core/dverror.h"

#include <QString>

#include <functional>

namespace FileIo {
/** A step of the safe writer's whole-content write, before the rename that gives it its name. */
enum class AtomicStep
{
    TemporaryMade, ///< the temporary file was just made
    Write,         ///< the temporary file is about to be written
};

/** A step that acts in a folder a walk listed and proves it still is that folder. */
enum class FolderStep
{
    Lock,
    Read,
    Removal,
};

/**
 * @brief The file layer's test seam: every way tests make it fail, or behave as another system
 * would, in one place. Each point is taken up where the layer reaches it. Only a FaultScope puts
 * one in force; the program never does.
 */
struct Faults
{
    /** The n-th following atomic write of whole content (0: the next) fails after writing half its temporary file. */
    int atomicWriteFailsAfter = -1;
    /** The n-th following in-place write (writeInPlace, HeldFile::write) stops after half its bytes and fails. */
    int inPlaceWriteFailsAfter = -1;
    /** The next DeferredSync flush fails with this errno, as a disk reporting a lost write does; 0: none. */
    int flushFailsWith = 0;
    /** The next flush that runs behind (DeferredSync::flushBehind) fails with this errno there; 0: none. */
    int flushBehindFailsWith = 0;
    /** Carrying a file's access list over to its rewrite fails, and so does reading a model's. */
    bool accessListCopyFails = false;
    /**
     * Signatures as a file system keeping whole seconds gives them, their stamps' nanoseconds
     * dropped (what stat itself reports is not changed). Crosses a fork.
     */
    bool wholeSecondStamps = false;
    /** Looks bound to a folder go name by name, as on a kernel without openat2. */
    bool withoutOpenat2 = false;
    /** The wait of FolderLock::acquire when none is given, in ms; negative: the program's 5 s. */
    int lockTimeoutMs = -1;
    /**
     * A power failure's stand-in: when set, every write, rename and removal made through the layer
     * is recorded with what it replaced in this folder (outside the tree written), and forgotten at
     * each flush of a DeferredSync; PowerLoss::restore then puts back the state of the last flush.
     * While it records, a flush does not wait for the disk. Crossing a fork: the child records and
     * is cut off, the parent restores. One recording at a time.
     */
    QString powerLossLog;
    /** While recording, the process ends (PowerLoss::CutExit) just before its n-th event (1-based); 0: never. */
    qint64 powerCutAt = 0;
    /**
     * Called just before a step acts in a folder whose identity the caller holds from a listing,
     * with the folder as named: tests swap, exchange or move the folder there.
     */
    std::function<void(FolderStep step, const QString& folder)> beforeStepIn;
    /**
     * The process ends (PowerLoss::CutExit) right after the n-th following DeferredSync flush that
     * succeeds (1-based), as a run killed there: what waited for that flush is never done. 0: never.
     */
    int cutAfterFlush = 0;
    /**
     * The next folder made through the layer fails with this errno before it is asked of the system,
     * as one in a folder without rights would, also for root; 0: none.
     */
    int makeFolderFailsWith = 0;
    /** Listings give no entry's type, as some NFS and FUSE mounts and XFS without ftype do. */
    bool listingsWithoutTypes = false;
    /**
     * Every folder is taken to lie on a share another machine changes unheard: no kept name, each
     * step proved by a look from the root, as on NFS, SMB or FUSE.
     */
    bool everyFolderOnShare = false;
    /**
     * Called with the target just before the safe writer gives its whole temporary file the
     * target's name: tests let another writer take that name, or the folder, meanwhile.
     */
    std::function<void(const QString& path)> beforeAtomicRename;
    /**
     * Called with the target at each step of the safe writer's temporary file before that rename:
     * tests let another account act there as an inotify watcher would.
     */
    std::function<void(AtomicStep step, const QString& path)> atAtomicStep;
    /**
     * The target behaves as vfat or an SMB share without Unix extensions: a rename that must not
     * replace fails with EINVAL and a hard link with EPERM.
     */
    bool noReplaceRenameNorLinks = false;
    /**
     * Called with the target when a write that must not replace has no rename or link that refuses
     * an existing name, just before it takes the name: tests let another writer take it there.
     */
    std::function<void(const QString& path)> beforeNameTaken;
    /**
     * Called with the path of each file a reader of the tree opens through a folder it holds
     * (TreeRoot::openFileIn), and with the folder when it lists one to find a name in another case:
     * tests count what a run reads.
     */
    std::function<void(const QString& path)> onTreeFileOpened;
    std::function<void(const QString& folder)> onFolderListed;
};

/**
 * @brief Puts faults in force for its lifetime and those before it back at its end, so a failed
 * assertion leaves nothing set for the tests after it. Made on the thread that runs the code under
 * test, before that code starts; the countdowns count down in the faults in force.
 */
class FaultScope
{
public:
    explicit FaultScope(const Faults& faults);
    ~FaultScope();
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;

private:
    Faults m_before;
};

namespace PowerLoss {
constexpr int CutExit = 86;
/** Events recorded since the recording started: writes, renames, removals, flushes. */
qint64 events();
/**
 * Undoes every change recorded in logFolder, newest first, except that removals stay done (a
 * journal may commit them before the data around them).
 */
[[nodiscard]] DvResult<void> restore(const QString& logFolder);
} // namespace PowerLoss
} // namespace FileIo
