#pragma once

#include "common/summaries.h"
#include "common/workerparts.h"
#include "operations/copymove.h"
#include "operations/maintenanceoptions.h"
#include "panes/paneoptions.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Bulk work on the selection of an archive pane through the object API: deleting the messages
// that match the cleaning filter, and changing owner, creator, time, read state and priority of
// many messages. The workers take the counters, the panes, the boxes and their options from
// whoever starts them.

/** A partial result of the cleaning filter: a criterion that is off takes no part. */
enum class FilterResult
{
    Unset,
    True,
    False,
};

/**
 * Joins two partial results with a link code (0 Und, 1 Oder, 2 Und nicht, 3 Oder nicht).
 * An unset side yields the other one, except that "nicht" still negates a lone right side;
 * an unknown code between two set sides yields Unset.
 */
FilterResult CombineFilterResult(int code, FilterResult left, FilterResult right);

/** What the filter reads of one message; nullopt where the field could not be read. */
struct CleanMessageValues
{
    std::optional<QDateTime> date; ///< null QDateTime: the message has no date
    std::optional<bool> viewed;
    std::optional<qint32> errorStatus;
    std::optional<QString> sender;
    std::optional<QString> recipient;
    std::optional<QString> distributionId;
    std::optional<QString> subject;
    std::optional<QString> text;
};

/** The verdict of the filter on one message. */
struct CleanVerdict
{
    FilterResult total = FilterResult::Unset;
    /** The caption of an active criterion the message could not be judged by; the message then stays. */
    QString unreadable;

    bool remove() const { return total == FilterResult::True && unreadable.isEmpty(); }
};

/** The keywords of a subject or text criterion: lower-cased, split at ";", empty ones dropped. */
QStringList CleanKeywords(const QString& criterion);

/** Tests one message's values against the filter of the options. */
CleanVerdict MatchCleanValues(const MaintenanceOptions& filter, const CleanMessageValues& values);

/**
 * The cut-off date of a position of the age list ("1 Tag" … "31 Tage", "1 Monat" … "24 Monate"):
 * today minus n + 1 days up to 30, else minus n − 30 months (the month's last day where it is shorter).
 */
QDate CalcDateDiff(int n, const QDate& today);

/** Reads what the active criteria of the filter need of a message. */
CleanMessageValues ReadCleanValues(const DvItem& message, const MaintenanceOptions& filter);

/** The neighbours the bulk workers reach; defaults are the program's services. */
struct CleanHooks
{
    std::function<void()> refreshActiveView;
    /** DvItem::Delete; tests cancel or fail here. */
    std::function<DvResult<void>(DvItem&)> deleteItem;
    /** DvItem::Save; tests fail here. */
    std::function<DvResult<void>(DvItem&)> saveItem;
};

/** Texts of the cleaning and the bulk change. */
namespace CleanText {
inline constexpr QStringView CleanTitle = u"Archive bereinigen";
inline constexpr QStringView ChangeTitle = u"Eigenschaften ändern";
inline constexpr QStringView Unreadable = u"Nachricht bleibt: Kriterium nicht lesbar: ";
} // namespace CleanText

/**
 * @brief The walk the cleaning and the bulk change share: a selected message by itself, a
 * selected archive with its messages and, when asked, its sub-archives depth first, skipping
 * links and sub-archives outside their parent's folder.
 */
class CleanWorker
{
public:
    /** panes.SelectedItemCount counts down the selection as the walk takes it. */
    CleanWorker(WorkerParts parts, const MaintenanceOptions& options, PaneOptions& panes, CleanHooks hooks = {});

    /** Deletes the matching messages of the selection (the cleaning filter of the options). */
    void CleanArchives(const CopyMoveRequest& request);
    /** Applies the change options to every message of the selection. */
    void ApplyChangeItemProps(const CopyMoveRequest& request);

    /** Tests one message and deletes it when it matches. */
    void MatchCleanFilter(DvItem& message);
    /** Sets what the change options ask for on one message and saves it. */
    void ChangeItemProps(DvItem& message);

private:
    using PerMessage = void (CleanWorker::*)(DvItem&);
    void walk(const CopyMoveRequest& request, const QString& title, bool subArcs, PerMessage perMessage,
              SummaryKind summary);
    /** False when the walk must end (cancel). */
    bool walkArchive(const QString& archiveDir, bool isLink);
    bool walkSubArchives(const DvArchive& archive);
    bool walkEntries(const DvArchive& archive);

    WorkerParts m_parts;
    const MaintenanceOptions& m_options;
    PaneOptions& m_panes;
    CleanHooks m_hooks;
    PerMessage m_perMessage = nullptr;
    bool m_subArcs = false;
};

/**
 * The opener of the bulk change: resets owner, creator and time of the options, counts the
 * selection into panes and, when the one selected entry is a message of session's panes, presets
 * the options from it. False without the administrator right (then nothing is changed).
 */
bool ShowChangeItemProps(const Session& session, MaintenanceOptions& options, PaneOptions& panes,
                         const CopyMoveRequest& request);
/** Presets the change options from one message. */
void LoadChangeItemProps(MaintenanceOptions& options, const DvServer& server, const DvItem& message);
