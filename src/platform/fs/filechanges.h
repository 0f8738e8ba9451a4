#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

namespace FileIo {
/**
 * Counts changes made through the file layer in the process (writes, renames, removals, folders
 * made or removed), any thread, before and after each: a cache of file signatures taken while it
 * stayed the same has seen none of our own changes since.
 */
quint64 changes();
/**
 * Counts a change of path (or of two, a rename's) as it starts and as it ends, for changes() and
 * changedSince(): a signature taken while one runs is never trusted afterwards. The file layer uses
 * it; writers of their own too. No path stands for a change of unknown reach.
 */
class Changing
{
public:
    explicit Changing(QString path = {});
    Changing(const QString& from, const QString& to);
    ~Changing();
    Changing(const Changing&) = delete;
    Changing& operator=(const Changing&) = delete;

private:
    QString m_path, m_second;
};
/**
 * Appends to paths the files and folders changed through the file layer since changes() returned
 * `since`. False when that is no longer known (too many changes since, or one of unknown reach):
 * anything may have changed then.
 */
[[nodiscard]] bool changedSince(quint64 since, QStringList& paths);

/**
 * @brief The one rule for trusting again what was seen of the tree: all of it for at most kTrustMs
 * (so what another process changes shows within that time), less what this process changed since
 * through the file layer.
 *
 * A cache built on it asks refresh() before each look-up and keeps a new answer only while
 * keepable().
 */
class TrustWindow
{
public:
    /** How long what was seen is trusted. */
    static constexpr int kTrustMs = 100;

    enum class Drop
    {
        Nothing,
        Changed,
        All
    };
    /** What the cache must forget now; for Changed, the paths changed since (each once) go to changed. */
    Drop refresh(QStringList& changed);
    /** No change of ours ran since refresh(): an answer taken meanwhile holds. */
    bool keepable() const;
    /** The next refresh() forgets everything. */
    void reset() { m_age.invalidate(); }
    /**
     * What was seen when seenAt started is still within kTrustMs: for one sighting timed on its own,
     * whose holder rules out our changes its own way (a batch's folder, data read ahead). refresh()
     * ages by it too.
     */
    static bool stillTrusted(const QElapsedTimer& seenAt) { return seenAt.isValid() && seenAt.elapsed() < kTrustMs; }

private:
    quint64 m_changes = 0;
    QElapsedTimer m_age;
};
} // namespace FileIo
