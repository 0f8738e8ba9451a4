#pragma once

#include "platform/core/dverror.h"

#include <QByteArray>

#include <vector>

namespace FileIo {
/** How DeferredSync makes its writes durable. */
enum class SyncMethod
{
    /**
     * One syncfs per file system at each flush, which writes out what the files written since hold
     * (a file that replaces another is still written out and waited for before its rename).
     */
    FileSystem,
    /**
     * Each file written out and waited for as it is written (no cache flush), then one fsync per
     * folder written at each flush: the journal commit that fsync forces carries the renames and
     * flushes the disk's cache once (Git's batch scheme). Relies on a journalling file system
     * (ext4, XFS) committing all pending metadata together.
     */
    WriteOutThenFlush,
};

/**
 * @brief Many writes made durable together instead of one by one.
 *
 * While one exists, writes through the file layer that would be flushed one by one (durable atomic
 * writes) are only written out, and positioned writes are noted too; flush() makes everything
 * written since the last flush durable at once. What a flush has not covered may be lost to a
 * power failure (never to a killed process): callers delete nothing whose copy is not yet flushed.
 * One thread. A second scope made while one exists joins it: both flush the same writes.
 */
class DeferredSync
{
public:
    explicit DeferredSync(SyncMethod method = SyncMethod::FileSystem);
    /** Closes what the scope holds without a flush: the owner decides whether to flush. */
    ~DeferredSync();
    DeferredSync(const DeferredSync&) = delete;
    DeferredSync& operator=(const DeferredSync&) = delete;

    /** True while a scope exists. */
    static bool active();
    SyncMethod method() const;
    /** Makes every write since the last flush durable. WriteFailed when the file system reports a failure. */
    [[nodiscard]] DvResult<void> flush();
    /**
     * Starts making every write since the last flush durable and returns at once: the file systems
     * are flushed on a thread of their own while the caller writes on. The flush started before is
     * waited for first, and its failure returned (it fails every later flush too); flush() and the
     * scope's end wait for a flush under way. Covers nothing the caller may delete yet: a caller that
     * owes deletes to a flush calls flush(). As flush() where a flush cannot run behind (the method
     * WriteOutThenFlush, a recorded power cut, an injected failure).
     */
    [[nodiscard]] DvResult<void> flushBehind();
    /** Writes since the last flush. */
    int pending() const;

    struct State;

private:
    State* m_state;
};

/**
 * Names the caller will soon look up in the folder it holds open as dirFd and writes new files into
 * (AtomicWrite::folder, as a scope's files made ahead go there): inside a scope they are looked up
 * ahead on the thread that makes those files, so that the caller's own look, made under its lock,
 * finds what the kernel already holds in memory instead of searching a big folder. Only a look, never
 * through a link: the caller's look answers as ever. Nothing outside a scope or for another folder.
 */
void lookUpSoon(int dirFd, std::vector<QByteArray> names);
} // namespace FileIo
