#include "operations/rulecopy.h"

#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/progress.h"
#include "common/rights.h"
#include "common/summaries.h"
#include "dvhost/dvbatch.h"
#include "dvhost/dvrules.h"
#include "dvhost/dvserver.h"
#include "platform/core/errorlogport.h"
#include "platform/core/pump.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString idOf(const DvArchive& a) { return a.isNull() ? QString() : a.ArchiveID().value_or(QString()); }

/** The members a copied rule takes over, in the order they are set. */
constexpr const char16_t* CopiedMembers[] = {
    u"RouteAsCopy",        u"AutoReply",     u"MarkWithColor", u"DeleteMessage", u"Enabled",
    u"ExcludeAttachments", u"Forward",       u"ForwardAs",     u"ForwardTo",     u"IncludeAfter",
    u"IncludeBefore",      u"Miscellaneous", u"NewMessage",    u"OnlySubject",   u"ReplacedSender",
    u"RouteAlways",        u"Symbol",        u"ValidFrom",     u"ValidUntil",
};
constexpr const char16_t* ConditionMembers[] = {u"Comparision", u"object", u"Operator", u"value"};

bool isDistribution(const DvRule& rule)
{
    for (const char* kind : {"Forward", "AutoReply", "NewMessage", "Miscellaneous"})
        if (auto v = rule.Get(QLatin1String(kind)); v && v->toBool())
            return false;
    return true;
}

/** Rules may be copied, moved and deleted only by a user allowed to edit them; a move needs 0x1000 too. */
bool mayChangeRules(const Session& session, int mode)
{
    return LacksRightBit2000(session) && (mode == 0 || HasRightBit1000(session));
}

/** One destination of a rule; a null archive is one that could not be read. */
struct Destination
{
    DvArchive archive;
    qint32 error = 0;
};

} // namespace

QList<int> SelectedRuleNumbers(const CopyMoveRequest& request)
{
    QList<int> numbers;
    for (const CopyMoveItem& item : request.items)
        if (item.selected && item.kind == 4 && item.tag.startsWith(u'R'))
            numbers << item.tag.mid(1).toInt();
    return numbers;
}

RuleCopyWorker::RuleCopyWorker(WorkerParts parts, const CopyMoveOptions& options, RuleHooks hooks)
    : m_parts(parts)
    , m_options(options)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.refreshActiveView)
        m_hooks.refreshActiveView = [] {}; // no window to refresh: batch runs, tests
    if (!m_hooks.showRules)
        m_hooks.showRules = [](int) {};
    if (!m_hooks.saveRule)
        m_hooks.saveRule = [](DvRule& rule) { return rule.Save(); };
}

DvArchive RuleCopyWorker::open(const QString& key) const { return server().GetArchive(key).value_or(DvArchive()); }

void RuleCopyWorker::CopyMoveRules(const CopyMoveRequest& request)
{
    auto& op = m_parts.op;
    Session& session = m_parts.session;
    const bool left = request.activeView == 0;
    const int mode = request.mode;
    if (!mayChangeRules(session, mode))
        return;
    const DvArchive source = left ? session.LeftArchive : session.RightArchive;
    (left ? session.RightArchive : session.LeftArchive) = op.TargetArchive;
    const QString sourceId = idOf(source);
    const QString targetId = idOf(op.TargetArchive);

    if (!IsCancelRequested()) {
        if (m_parts.settings.ClearErrorLog)
            DeleteErrorLog();
        InitMOXProgress(mode == 0 ? u"Regeln kopieren"_s : u"Regeln verschieben"_s, 0, true, true);
        if (request.selectedItemCount > 1) {
            QList<int> numbers;
            qint32 remaining = request.selectedItemCount;
            for (const CopyMoveItem& item : request.items) {
                if (!item.selected || item.kind != 4)
                    continue;
                Pump::letEventsRun();
                numbers << item.tag.mid(1).toInt();
                op.OpRuleCount++;
                if (--remaining == 0)
                    break;
            }
            if (!IsCancelRequested())
                CopyRule(sourceId, targetId, mode, numbers);
            CloseProgress();
            ShowSummary(SummaryKind::RuleCopy, op, session, m_parts.ui);
        } else {
            ResetOpCounters();
            if (request.currentItem >= 0 && request.currentItem < request.items.size()) {
                const CopyMoveItem& item = request.items.at(request.currentItem);
                if (item.kind == 4)
                    CopyRule(sourceId, targetId, mode, {item.tag.mid(1).toInt()});
            }
            CloseProgress();
        }
        if (mode == 1)
            m_hooks.refreshActiveView();
    }
    m_hooks.showRules(left ? 1 : 0);
}

void RuleCopyWorker::CopyRule(const QString& sourceArchiveId, const QString& targetArchiveId, int mode,
                              QList<int> numbers)
{
    auto& op = m_parts.op;
    const DvArchive sourceArchive = open(sourceArchiveId);
    const DvArchive targetArchive = open(targetArchiveId);
    if (sourceArchive.isNull() || targetArchive.isNull())
        return;
    auto sourceRules = sourceArchive.Rules();
    auto targetRules = targetArchive.Rules();
    if (!sourceRules || !targetRules)
        return;
    // One sync for all the rules (and the archives their destinations need) instead of one per save.
    DvBatch batch(server());
    m_waiting = std::make_shared<QStringList>();
    const auto settle = qScopeGuard([&] {
        // A failed sync leaves every moved rule in its archive: its copy may not be on the disk.
        if (auto synced = batch.finish(); !synced)
            for (const QString& name : std::exchange(*m_waiting, {}))
                WriteErrorLog(name, synced.error().number, RuleText::NotSaved.toString(), 0);
    });
    // Highest number first: a move then never shifts the numbers still to come, also when the
    // deletes wait for the sync (they run in the order they were asked for).
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (int number : numbers) {
        if (IsCancelRequested())
            return;
        auto rule = sourceRules->Item(number);
        if (!rule)
            continue;
        const QString name = rule->Name().value_or(QString());
        auto copy = targetRules->Add(name);
        if (!copy)
            continue;
        for (const char16_t* member : CopiedMembers) {
            const QString m = QString::fromUtf16(member);
            // A value read from the same member of a rule fits it: Set fails only on an unknown name.
            if (auto v = rule->Get(m))
                (void)copy->Set(m, *v);
        }
        op.ProgressMessagesDone++;
        UpdateProgress(name, false, 0);
        if (!isDistribution(*rule)) {
            finish(*rule, *copy, mode, name);
            continue;
        }
        qint32 error = 0;
        if (copyDestinations(*rule, *copy, sourceArchive, targetArchive, error))
            finish(*rule, *copy, mode, name);
        else
            WriteErrorLog(name, error, RuleText::NoDestination.toString(), 0);
    }
}

bool RuleCopyWorker::copyDestinations(const DvRule& source, DvRule& copy, const DvArchive& sourceArchive,
                                      const DvArchive& targetArchive, qint32& errorNumber)
{
    const CopyMoveOptions& o = m_options;
    QList<Destination> list;
    const int count = source.DestinationCount().value_or(0);
    for (int i = 0; i < count; ++i) {
        auto d = source.Destinations(i);
        if (!d) {
            list.append({DvArchive(), d.error().number});
            continue;
        }
        if (auto name = d->DisplayName(); !name)
            list.append({DvArchive(), name.error().number});
        else
            list.append({*d, 0});
    }
    if (o.RuleDelLostArcs) {
        QList<Destination> kept;
        for (const Destination& d : list)
            if (!d.archive.isNull())
                kept << d;
        // Never shortened below one entry: a lone lost destination stays and is emptied below.
        if (kept.isEmpty() && !list.isEmpty())
            kept << list.first();
        list = kept;
    }
    if (list.size() == 1 && !list.first().archive.isNull())
        if (auto id = list.first().archive.ArchiveID(); !id)
            list.first() = {DvArchive(), id.error().number};
    auto archivesOf = [&list] {
        QList<DvArchive> archives;
        for (const Destination& d : list)
            archives << d.archive;
        return archives;
    };
    // Fails only for a rule no longer held, and the copy was made just now.
    (void)copy.SetDestinations(archivesOf());

    if (o.RuleUpdRouteArcs) {
        const QString from = sourceArchive.FullPath().value_or(QString());
        const QString to = targetArchive.FullPath().value_or(QString());
        const QString targetId = idOf(targetArchive);
        for (Destination& d : list) {
            if (d.archive.isNull() || from.isEmpty())
                continue;
            auto path = d.archive.FullPath();
            // Only the source itself and what lies below it, by whole names: "Sales2" is no part of "Sales".
            if (!path || !(*path == from || path->startsWith(from + u'/')))
                continue;
            const DvArchive moved = OpenOrCreateArchivePath(targetId, to + path->mid(from.size()));
            if (!moved.isNull() && moved.ArchiveID())
                d.archive = moved;
        }
    }
    // The verdict, with or without the rewriting: the first destination must still be there.
    if (list.isEmpty()) {
        errorNumber = 0;
        return false;
    }
    const Destination& first = list.first();
    if (first.archive.isNull()) {
        errorNumber = first.error;
        return false;
    }
    auto path = first.archive.FullPath();
    errorNumber = path ? 0 : path.error().number;
    if (!path || path->isEmpty())
        return false;
    (void)copy.SetDestinations(archivesOf()); // as above: cannot fail on the copy
    return true;
}

DvArchive RuleCopyWorker::OpenOrCreateArchivePath(const QString& baseArchiveId, QString path) const
{
    DvArchive base = open(baseArchiveId);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.endsWith(u'/'))
        path.chop(1);
    if (auto found = server().GetArchive(path))
        return *found;
    const bool create = m_options.RuleCreateArcs && HasRightBit1000(m_parts.session);
    // Below the base only the rest of the path needs walking; the base itself exists.
    QString partial;
    QString rest = path;
    if (const QString basePath = base.isNull() ? QString() : base.FullPath().value_or(QString());
        !basePath.isEmpty() && path.startsWith(basePath + u'/')) {
        partial = basePath + u'/';
        rest = path.mid(partial.size());
    }
    for (const QString& name : rest.split(u'/')) {
        partial += name;
        if (auto found = server().GetArchive(partial)) {
            base = *found;
        } else {
            if (!create || base.isNull())
                return {};
            auto made = base.CreateSubArchive(name);
            if (!made)
                return {};
            base = *made;
        }
        partial += u'/';
    }
    return base;
}

void RuleCopyWorker::finish(const DvRule& source, DvRule& copy, int mode, const QString& name)
{
    auto from = source.Conditions();
    auto to = copy.Conditions();
    const int count = from ? from->Count().value_or(0) : 0;
    for (int i = 0; i < count && to; ++i) {
        auto condition = from->Item(i);
        auto added = to->Add();
        if (!condition || !added)
            continue;
        for (const char16_t* member : ConditionMembers) {
            const QString m = QString::fromUtf16(member);
            auto v = condition->Get(m);
            const bool copied = v && added->Set(m, *v);
            if (!copied && m == u"object"_s) // a field number never empty: this Set cannot fail
                (void)added->Set(m, DvValue::fromInt(qint32(FldSRFromDisplay)));
        }
    }
    if (auto saved = m_hooks.saveRule(copy); !saved) {
        // The source stays where the copy could not be kept.
        WriteErrorLog(name, saved.error().number, RuleText::NotSaved.toString(), 0);
        return;
    }
    if (mode == 1) {
        // The source goes once its copy is on the disk (at once outside a batch).
        *m_waiting << name;
        DvBatch::whenDurable(server(), [waiting = m_waiting, doomed = source, name]() mutable {
            waiting->removeOne(name);
            // The copy is on the disk: a source that cannot go (changed since it was read) is a
            // second copy, nothing lost, but the run says so.
            if (doomed.Delete())
                if (auto saved = doomed.Save(); !saved)
                    WriteErrorLogFailure(name, saved.error());
        });
    }
}

RuleDeleteWorker::RuleDeleteWorker(WorkerParts parts, RuleHooks hooks)
    : m_parts(parts)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.refreshActiveView)
        m_hooks.refreshActiveView = [] {}; // no window to refresh: batch runs, tests
    if (!m_hooks.saveRule)
        m_hooks.saveRule = [](DvRule& rule) { return rule.Save(); };
}

void RuleDeleteWorker::DeleteRules(const CopyMoveRequest& request)
{
    auto& op = m_parts.op;
    ResetCancelRequest();
    Pump::letEventsRun();
    if (!LacksRightBit2000(m_parts.session))
        return;
    const DvArchive archive = request.activeView == 0 ? m_parts.session.LeftArchive : m_parts.session.RightArchive;
    auto rules = archive.isNull() ? DvResult<DvRules>(std::unexpected(DvError{})) : archive.Rules();
    InitMOXProgress(u"Regeln löschen"_s, 0, true, true);
    // A rule that cannot go stays whole; the refreshed pane shows it.
    auto remove = [this](DvRule& rule) {
        if (rule.Delete())
            (void)m_hooks.saveRule(rule);
    };
    if (rules && request.selectedItemCount > 1) {
        QList<int> numbers;
        for (const CopyMoveItem& item : request.items) {
            Pump::tick();
            if (op.CancelRequested)
                break;
            if (item.selected && item.kind == 4)
                numbers << item.tag.mid(1).toInt();
        }
        // Highest first: deleting a rule shifts the numbers of those behind it.
        std::sort(numbers.begin(), numbers.end(), std::greater<int>());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (int number : numbers) {
            if (op.CancelRequested)
                break;
            auto rule = rules->Item(number);
            if (!rule)
                continue;
            op.ProgressMessagesDone++;
            UpdateProgress(rule->Name().value_or(QString()), false, 0);
            remove(*rule);
        }
    } else if (rules && request.currentItem >= 0 && request.currentItem < request.items.size()) {
        const CopyMoveItem& item = request.items.at(request.currentItem);
        if (item.kind == 4)
            if (auto rule = rules->Item(item.tag.mid(1).toInt()))
                remove(*rule);
    }
    CloseProgress();
    m_hooks.refreshActiveView();
}
