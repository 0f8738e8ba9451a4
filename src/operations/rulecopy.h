#pragma once

#include "common/workerparts.h"
#include "operations/copymove.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

// Copying, moving and deleting the routing rules selected in the rule view of an archive pane.
// The workers take the counters, the panes and their options from whoever starts them.

/** The neighbours the rule workers reach; defaults are the program's services. */
struct RuleHooks
{
    std::function<void()> refreshActiveView;
    /** Switches the pane (0 left, 1 right) to its rule view and rebuilds it. */
    std::function<void(int pane)> showRules;
    /** DvRule::Save of a copied or a deleted rule; tests refuse or cancel here. */
    std::function<DvResult<void>(DvRule&)> saveRule;
};

/** Texts of the rule workers. */
namespace RuleText {
inline constexpr QStringView NoDestination = u"Regel hat kein Zielarchiv und wird nicht kopiert";
inline constexpr QStringView NotSaved = u"Regel konnte nicht gespeichert werden und bleibt im Quellarchiv";
} // namespace RuleText

/** The field a copied condition tests when its own cannot be carried over. */
inline constexpr quint32 FldSRFromDisplay = 0x80008062;

/** The rule numbers of the selected rule entries (kind 4, tag "R" + number), in list order. */
QList<int> SelectedRuleNumbers(const CopyMoveRequest& request);

/**
 * @brief Copies or moves the selected routing rules into another archive as new rules with their
 * members and conditions; a distribution rule's destinations follow the options, and one left without
 * its first destination is logged, not copied. A moved rule leaves its source only once its copy is
 * on the disk.
 */
class RuleCopyWorker
{
public:
    RuleCopyWorker(WorkerParts parts, const CopyMoveOptions& options, RuleHooks hooks = {});

    /** Copies or moves the selected rules into op.TargetArchive; the other pane then shows its rules. */
    void CopyMoveRules(const CopyMoveRequest& request);
    /** Copies the rules of the given numbers, highest number first. */
    void CopyRule(const QString& sourceArchiveId, const QString& targetArchiveId, int mode, QList<int> numbers);
    /** The archive at a "/"-separated full path, created along the way with RuleCreateArcs; null when none. */
    DvArchive OpenOrCreateArchivePath(const QString& baseArchiveId, QString path) const;

private:
    DvServer& server() const { return m_parts.session.DvSession; }
    DvArchive open(const QString& key) const;
    /** Sets the destinations of a distribution rule; the verdict whether it keeps a target (error number). */
    bool copyDestinations(const DvRule& source, DvRule& copy, const DvArchive& sourceArchive,
                          const DvArchive& targetArchive, qint32& errorNumber);
    void finish(const DvRule& source, DvRule& copy, int mode, const QString& name);

    WorkerParts m_parts;
    const CopyMoveOptions& m_options;
    RuleHooks m_hooks;
    /** Moved rules whose source waits for the sync that covers the copy. */
    std::shared_ptr<QStringList> m_waiting = std::make_shared<QStringList>();
};

/**
 * @brief Deletes the selected rules of the active pane's archive for a user who may edit rules, highest
 * number first so the numbers still to come stay right; a rule that cannot go stays, as the refreshed
 * pane shows.
 */
class RuleDeleteWorker
{
public:
    explicit RuleDeleteWorker(WorkerParts parts, RuleHooks hooks = {});

    /** Deletes the selected rules of the active pane, highest number first. */
    void DeleteRules(const CopyMoveRequest& request);

private:
    WorkerParts m_parts;
    RuleHooks m_hooks;
};
